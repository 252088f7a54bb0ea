// The command trees, generated from the ordered entity kinds and the
// command table (table.h): one noun-first command per kind (cav dataset
// list), the noun-first commands of no kind (cav lane, cav manifest, cav
// workflow) and the thirty-one verb-first commands (cav list datasets).
// Every mounted command gets a fresh record, a kind row's record bound to
// its kind; a kind row stands for a kind only where the kind's wrapper has
// the capability of its verb.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "types/types.h"

namespace cav::commands::builders {

using CommandPtr = std::shared_ptr<cli::Command>;
using types::EntityPtr;

// The capability tests of the builders, made on the kind and its empty
// wrapper.
enum class Verb {
  Get, List, Header, Property, Attribute, Content, Download, Delete, PreserveMetadata,
  Archive, Unarchive, Rename, Update, Launch, Yield,
};
bool OffersVerb(const EntityPtr& kind, Verb verb);

// The noun-first command of one kind.
CommandPtr EntityCommandBuilder(const EntityPtr& kind);
// The noun-first commands of no kind (lane, manifest, workflow) in
// registration order.
std::vector<CommandPtr> NounCommands();
// The verb-first commands in registration order.
std::vector<CommandPtr> VerbCommands(const std::vector<EntityPtr>& kinds);

// Registers the noun-first commands of no kind in their order.
void RegisterNounCommands();
// Registers one noun-first command per kind, in kind order.
void RegisterEntityCommands(const std::vector<EntityPtr>& kinds = types::EntityTypes());
// Registers the verb-first commands in their order.
void RegisterVerbCommands(const std::vector<EntityPtr>& kinds = types::EntityTypes());

}  // namespace cav::commands::builders

#include "commands/builders/builders.h"

#include <fmt/format.h>

#include <string_view>

#include "cartavokit/entity/types/capabilities.h"
#include "commands/builders/table.h"
#include "types/kinds.h"

namespace cav::commands::builders {

namespace caps = cartavokit::entity::types;
using caps::Capability;

bool OffersVerb(const EntityPtr& kind, Verb verb) {
  const std::string name = kind->Name();
  const caps::CapabilitySet offered = caps::OfferedBy(*kind->Methods());
  switch (verb) {
    case Verb::Get: return types::IsEntityGetter(*kind);
    case Verb::List: return types::IsEntityLister(*kind) && name != types::kFile;
    case Verb::Header: return true;
    case Verb::Property: return offered.Has(Capability::Properties) && offered.Has(Capability::SetProperties);
    case Verb::Attribute: return offered.Has(Capability::Attributes);
    case Verb::Content: return offered.Has(Capability::Getter) && name != types::kFile;
    case Verb::Download: return offered.Has(Capability::Getter);
    case Verb::Delete: return offered.Has(Capability::Delete);
    case Verb::PreserveMetadata: return offered.Has(Capability::DeletePreserveMetadata);
    case Verb::Archive: return offered.Has(Capability::Archive);
    case Verb::Unarchive: return offered.Has(Capability::Unarchive);
    case Verb::Rename: return offered.Has(Capability::Rename);
    case Verb::Update: return offered.Has(Capability::Update);
    case Verb::Launch: return name == types::kApplication;
    case Verb::Yield: return name == types::kBioSample;
  }
  return false;
}

namespace {

// A kind row's text for the kind; the texts of other rows stand as written.
std::string ForKind(std::string_view text, const EntityPtr& kind) {
  if (kind == nullptr || text.find('{') == std::string_view::npos) return std::string(text);
  const std::string name = kind->Name();
  return fmt::format(fmt::runtime(text), fmt::arg("kind", name), fmt::arg("a", cli::PrependArticle(name)));
}

std::vector<std::string> ForKind(const Words& texts, const EntityPtr& kind) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (std::string_view text : texts) out.push_back(ForKind(text, kind));
  return out;
}

// The node of a group row; kind is the kind of a group below one.
CommandPtr GroupCommand(const Words& path, const EntityPtr& kind) {
  for (const GroupRow& group : GroupTable()) {
    if (group.path != path) continue;
    return cli::NewCommand(ForKind(path.back(), kind), ForKind(group.aliases, kind), ForKind(group.shortText, kind),
                           std::string(group.longText), std::string(group.type));
  }
  // Every group has its row; the command tests fail on a node without its texts.
  return cli::NewCommand(std::string(path.back()), {}, "");
}

// The node at path below root, whose own word is path[0]; the groups on the
// way are added where missing, after the children root has already.
cli::Command& NodeAt(cli::Command& root, const Words& path, const EntityPtr& kind) {
  cli::Command* node = &root;
  for (std::size_t depth = 1; depth < path.size(); ++depth) {
    cli::Command* next = nullptr;
    for (const CommandPtr& child : node->Children) {
      if (child->Name == path[depth]) next = child.get();
    }
    if (next == nullptr) {
      CommandPtr group = GroupCommand(path.Prefix(depth + 1), kind);
      next = group.get();
      node->Add(std::move(group));
    }
    node = next;
  }
  return *node;
}

// The command of a row at one of its places; kind is the kind a kind row
// stands for.
CommandPtr RowCommand(const CommandRow& row, const Place& place, const EntityPtr& kind) {
  CommandPtr c = cli::NewCommand(ForKind(place.name, kind), ForKind(place.aliases, kind),
                                 ForKind(place.shortText, kind), std::string(place.longText));
  c->As = row.make(kind);
  return c;
}

// The noun-first command of the one-word group row noun: for a kind, noun
// is kEachKind and the command holds the kind rows the kind offers; then,
// for either, the rows below the noun's own word.
CommandPtr NounCommand(std::string_view noun, const EntityPtr& kind) {
  CommandPtr node = GroupCommand({noun}, kind);
  const std::string name = kind != nullptr ? kind->Name() : std::string(noun);
  for (const CommandRow& row : CommandTable()) {
    const Place& place = row.noun;
    if (place.path.empty()) continue;
    if (row.eachKind) {
      if (kind == nullptr || place.path[0] != kEachKind || !OffersVerb(kind, *row.eachKind)) continue;
      NodeAt(*node, place.path, kind).Add(RowCommand(row, place, kind));
    } else if (place.path[0] == name) {
      NodeAt(*node, place.path, nullptr).Add(RowCommand(row, place, nullptr));
    }
  }
  return node;
}

}  // namespace

CommandPtr EntityCommandBuilder(const EntityPtr& kind) { return NounCommand(kEachKind, kind); }

std::vector<CommandPtr> NounCommands() {
  std::vector<CommandPtr> nouns;
  for (const GroupRow& group : GroupTable()) {
    if (group.path.size() != 1 || group.type != kEntityType || group.path[0] == kEachKind) continue;
    nouns.push_back(NounCommand(group.path[0], nullptr));
  }
  return nouns;
}

std::vector<CommandPtr> VerbCommands(const std::vector<EntityPtr>& kinds) {
  std::vector<CommandPtr> verbs;
  for (const GroupRow& group : GroupTable()) {
    if (group.path.size() != 1 || group.type != kActionType) continue;
    const std::string_view word = group.path[0];
    CommandPtr verb = GroupCommand(group.path, nullptr);
    // The verb's own kind rows come first, one child per kind ...
    for (const CommandRow& row : CommandTable()) {
      if (!row.eachKind || row.verb.path != group.path) continue;
      for (const EntityPtr& kind : kinds) {
        if (OffersVerb(kind, *row.eachKind)) verb->Add(RowCommand(row, row.verb, kind));
      }
    }
    // ... then the groups right below it, in group-table order, so that a
    // group of kind rows stands even when no kind offers its verb ...
    for (const GroupRow& sub : GroupTable()) {
      if (sub.path.size() == 2 && sub.path[0] == word) verb->Add(GroupCommand(sub.path, nullptr));
    }
    // ... then its other commands.
    for (const CommandRow& row : CommandTable()) {
      const Place& place = row.verb;
      if (place.path.empty() || place.path[0] != word || (row.eachKind && place.path.size() == 1)) continue;
      cli::Command& parent = NodeAt(*verb, place.path, nullptr);
      if (!row.eachKind) {
        parent.Add(RowCommand(row, place, nullptr));
        continue;
      }
      for (const EntityPtr& kind : kinds) {
        if (OffersVerb(kind, *row.eachKind)) parent.Add(RowCommand(row, place, kind));
      }
    }
    verbs.push_back(std::move(verb));
  }
  return verbs;
}

void RegisterNounCommands() {
  for (CommandPtr& noun : NounCommands()) cli::Register(std::move(noun));
}

void RegisterEntityCommands(const std::vector<EntityPtr>& kinds) {
  for (const EntityPtr& kind : kinds) cli::Register(EntityCommandBuilder(kind));
}

void RegisterVerbCommands(const std::vector<EntityPtr>& kinds) {
  for (CommandPtr& verb : VerbCommands(kinds)) cli::Register(std::move(verb));
}

}  // namespace cav::commands::builders

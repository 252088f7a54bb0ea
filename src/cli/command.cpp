/*
 * Turns Command records into parser commands and keeps the start-up state around them: the
 * registry, the extra help and the debug notes, held in function-local statics so that
 * registration may run during static initialisation. Register settles name clashes before storing
 * a command; Make later copies a command tree into the parser and files its extra help under the
 * new parser command, where ExtraHelpOf finds it.
 */
#include "cli/command.h"

#include <fmt/format.h>

#include <utility>

#include "base/utf8.h"
#include "flags/parser.h"

namespace cav::cli {
namespace {

// The record of commands without options of their own.
struct NoOptions {
  static const flags::FieldTable& FlagFields() {
    static const auto table = flags::Table<NoOptions>();
    return table;
  }
};

}  // namespace

base::Error Command::Make(flags::Command& parent) const {
  // Static because the parser command is handed its address, which must stay valid after this call
  // returns.
  static NoOptions none;
  flags::Record record = As ? As : flags::Record(&none);
  auto added = parent.AddCommand(Name, Short, Long, record);
  if (!added.ok()) return added.error();
  flags::Command* cmd = *added;
  if (!Type.empty()) cmd->type = Type;
  cmd->hidden = Hidden;
  cmd->aliases = Alias;
  // The maps are keyed by the address of the parser command, so an entry has meaning only while
  // that command exists.
  if (!Extra.empty()) {
    ExtraHelp()[cmd] = Extra;
  } else if (ExtraSource) {
    ExtraHelpSources()[cmd] = ExtraSource;
  }
  for (const auto& child : Children) {
    CAV_RETURN_IF_ERROR(child->Make(*cmd));
  }
  return {};
}

Registry& CommandRegistry() {
  static Registry registry;
  return registry;
}

namespace {

bool IsExternal(const Command& c) { return c.Type == kExternalCommandType; }

void NoteHidden(const Command& external, const Command& builtin) {
  NoteForDebugLog(fmt::format("external command {} is hidden by the built-in command {}",
                              base::Quote(external.Name), base::Quote(builtin.Name)));
}

}  // namespace

void Register(std::shared_ptr<Command> command) {
  Registry& registry = CommandRegistry();
  if (IsExternal(*command)) {
    // The registry is keyed by name alone, so finding a clash with an alias takes a walk over the
    // entries. External entries are passed over, which lets a later external command replace an
    // earlier one of the same name.
    for (const auto& [name, other] : registry) {
      if (IsExternal(*other)) continue;
      bool clash = name == command->Name;
      for (const auto& a : other->Alias) clash = clash || a == command->Name;
      if (clash) {
        NoteHidden(*command, *other);
        return;
      }
    }
  } else {
    // The opposite arrival order: a built-in command evicts external ones already stored under its
    // name or aliases. A built-in "list" with alias "ls" removes an external "ls". Erasing is
    // possible here because the loop runs over the names, not over the registry.
    std::vector<std::string> names = command->Alias;
    names.push_back(command->Name);
    for (const auto& n : names) {
      auto it = registry.find(n);
      if (it == registry.end() || !IsExternal(*it->second)) continue;
      NoteHidden(*it->second, *command);
      registry.erase(it);
    }
  }
  std::string name = command->Name;
  registry[name] = std::move(command);
}

std::map<const flags::Command*, std::string>& ExtraHelp() {
  static std::map<const flags::Command*, std::string> extra;
  return extra;
}

std::map<const flags::Command*, std::function<std::string()>>& ExtraHelpSources() {
  static std::map<const flags::Command*, std::function<std::string()>> sources;
  return sources;
}

std::string ExtraHelpOf(const flags::Command* command) {
  // An entry with empty text falls through to the maker. Using find instead of the index operator
  // keeps a lookup from adding entries.
  if (auto it = ExtraHelp().find(command); it != ExtraHelp().end() && !it->second.empty()) return it->second;
  if (auto it = ExtraHelpSources().find(command); it != ExtraHelpSources().end() && it->second) {
    return it->second();
  }
  return "";
}

namespace {
std::vector<std::string>& DebugNotes() {
  static std::vector<std::string> notes;
  return notes;
}
}  // namespace

void NoteForDebugLog(std::string message) { DebugNotes().push_back(std::move(message)); }

std::vector<std::string> TakeDebugNotes() { return std::exchange(DebugNotes(), {}); }

std::string Pluralize(const std::string& word) {
  if (word.empty()) return word;
  char last = word.back();
  if (last == 's' || last == 'S') return word;
  if (last == 'y') return word.substr(0, word.size() - 1) + "ies";
  return word + "s";
}

std::string PrependArticle(const std::string& word) {
  if (word.empty()) return word;
  switch (word.front()) {
    case 'a': case 'e': case 'i': case 'o': case 'u':
    case 'A': case 'E': case 'I': case 'O': case 'U':
      return "an " + word;
    default:
      return "a " + word;
  }
}

std::shared_ptr<Command> NewCommand(std::string name, std::vector<std::string> aliases, std::string shortText,
                                    std::string longText, std::string type) {
  auto c = std::make_shared<Command>();
  c->Name = std::move(name);
  c->Alias = std::move(aliases);
  c->Short = std::move(shortText);
  c->Long = std::move(longText);
  c->Type = std::move(type);
  return c;
}

}  // namespace cav::cli

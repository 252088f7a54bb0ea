// The command record, the process-wide command registry and the texts the
// command builders and the help share.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "flags/record.h"

namespace cav::flags {
class Command;
}

namespace cav::cli {

// One command or subcommand, independent of the parser.
struct Command {
  std::string Name;
  std::vector<std::string> Alias;
  std::string Short;
  std::string Long;
  std::string Extra;  // printed after the command's own help
  // Makes the extra help when Extra is empty, called only when the help of
  // this command is printed (making it may be costly).
  std::function<std::string()> ExtraSource;
  flags::Record As;   // options and Execute; empty: no options of its own
  bool Hidden = false;
  std::string Type;   // "action", "entity", "external command" or empty
  std::vector<std::shared_ptr<Command>> Children;

  void Add(std::shared_ptr<Command> child) { Children.push_back(std::move(child)); }

  // Adds this command below parent and, recursively, its children; the
  // first failure stops and is returned.
  base::Error Make(flags::Command& parent) const;
};

// A command with its names and help texts and no options of its own.
std::shared_ptr<Command> NewCommand(std::string name, std::vector<std::string> aliases, std::string shortText,
                                    std::string longText = "", std::string type = "");
// The same, running a fresh options record of type R.
template <class R>
std::shared_ptr<Command> NewLeaf(std::string name, std::vector<std::string> aliases, std::string shortText,
                                 std::string longText = "") {
  auto c = NewCommand(std::move(name), std::move(aliases), std::move(shortText), std::move(longText));
  c->As = flags::Record(std::make_shared<R>());
  return c;
}

using Registry = std::map<std::string, std::shared_ptr<Command>>;

// The Type of the commands found on the search path.
inline constexpr std::string_view kExternalCommandType = "external command";

// The one process-wide map from command name to top-level command.
Registry& CommandRegistry();
// Stores command under its Name; a later registration replaces an earlier
// one, except that an external command never replaces a built-in one: an
// external command named like a built-in command or one of its aliases is
// left out, whichever of the two comes first, with a debug note saying so.
void Register(std::shared_ptr<Command> command);

// Extra help texts by parser command, filled by Make.
std::map<const flags::Command*, std::string>& ExtraHelp();
// Makers of extra help by parser command, filled by Make from ExtraSource.
std::map<const flags::Command*, std::function<std::string()>>& ExtraHelpSources();
// The extra help of a parser command: its text, else what its maker makes.
std::string ExtraHelpOf(const flags::Command* command);

// Debug messages of the start-up, before any logger runs; the command hook
// logs them at debug level once the logger has started. Taking them empties
// the list.
void NoteForDebugLog(std::string message);
std::vector<std::string> TakeDebugNotes();

// The plural of a help section's type word: words ending in "s" or "S" stay,
// a final lower-case "y" becomes "ies", anything else takes "s".
std::string Pluralize(const std::string& word);
// "an appsession", "a Run": "an" before a, e, i, o, u in either case.
std::string PrependArticle(const std::string& word);

}  // namespace cav::cli

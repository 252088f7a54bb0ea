#include "cli/command.h"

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
  static NoOptions none;
  flags::Record record = As ? As : flags::Record(&none);
  auto added = parent.AddCommand(Name, Short, Long, record);
  if (!added.ok()) return added.error();
  flags::Command* cmd = *added;
  if (!Type.empty()) cmd->type = Type;
  cmd->hidden = Hidden;
  cmd->aliases = Alias;
  if (!Extra.empty()) ExtraHelp()[cmd] = Extra;
  for (const auto& child : Children) {
    CAV_RETURN_IF_ERROR(child->Make(*cmd));
  }
  return {};
}

Registry& CommandRegistry() {
  static Registry registry;
  return registry;
}

void Register(std::shared_ptr<Command> command) {
  std::string name = command->Name;
  CommandRegistry()[name] = std::move(command);
}

std::map<const flags::Command*, std::string>& ExtraHelp() {
  static std::map<const flags::Command*, std::string> extra;
  return extra;
}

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

}  // namespace cav::cli

// The kinds' own subcommands: one row per command a kind adds below its
// noun-first command, in the order they are appended. A command appears only
// once its row is here; the engineers of the commands that the kinds mount
// (the app-session commands, the upload commands, the other kinds' own
// commands) add one row each. Rows carry no type word and no long text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "flags/record.h"

namespace cav::types {

struct KindCommand {
  std::string_view kind;  // the kind's name
  std::string name;
  std::vector<std::string> aliases;
  std::string shortText;
  // A fresh options record, made anew for every mounted command.
  std::function<flags::Record()> make;
};

// Every row, kinds in registry order.
const std::vector<KindCommand>& KindCommands();

}  // namespace cav::types

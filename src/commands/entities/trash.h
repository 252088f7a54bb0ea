// Restoring items from the trash and emptying it. Neither writes anything on
// success.
//
// Each record is made fresh per mounted command; Execute runs on the command
// hook's thread and ignores the positional words left over.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "flags/record.h"

namespace cav::commands::entities {

// The items are restored one by one in the order given; those restored
// before a failure stay restored.
struct RestoreTrashItemCommand : flags::Commander {
  struct Arguments {
    std::vector<std::string> Ids;
    static const flags::FieldTable& FlagFields();
  } Positional;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct EmptyTrashCommand : flags::Commander {
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::commands::entities

// Handing out a file's signed download address.
//
// The record is made fresh per mounted command; Execute runs on the command
// hook's thread and ignores the positional words left over.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "flags/record.h"

namespace cav::commands::entities {

// Writes the address on the process's own standard output only: a signed
// address is a credential for as long as it lasts, so it is never copied to
// the log file.
struct LinkFileCommand : flags::Commander {
  std::string Id;  // -i, --id
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::commands::entities

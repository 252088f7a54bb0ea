// Creating a project, refusing by default a name the user already owns.
//
// The record is made fresh per mounted command; Execute runs on the command
// hook's thread and ignores the positional words left over.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "flags/record.h"
#include "handlers/encode.h"

namespace cav::commands::entities {

struct CreateProjectCommand : flags::Commander {
  CreateProjectCommand();  // the encoder prints the new project's record
  handlers::EncodeHandler Encoder;
  std::string Name;         // -n, --name
  std::string Description;  // -d, --description
  bool ExistsOK = false;    // -p, --exist-ok
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::commands::entities

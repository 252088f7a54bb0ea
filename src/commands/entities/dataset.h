// Copying a dataset into another project.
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

struct CopyDatasetCommand : flags::Commander {
  handlers::EncodeHandler Encoder;
  std::string Id;                  // -i, --id
  std::string DestinationProject;  // -p, --project
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::commands::entities

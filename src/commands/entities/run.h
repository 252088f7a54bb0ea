// A run's sequencing statistics.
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

struct GetSeqStatsCommand : flags::Commander {
  handlers::EncodeHandler Encoder;
  std::string ID;  // -i, --id
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::commands::entities

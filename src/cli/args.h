// The global option record that the parser fills on every run.
#pragma once

#include "cli/logger/logger.h"
#include "cli/options/options.h"

namespace cav::flags {
class FieldTable;
}

namespace cav::cli {

struct TopLevelOptions {
  logger::LogHandler Logging;  // "Logging Options"
  bool Version = false;        // -V, --version
  bool LegalNotices = false;   // --legal-notices

  static const flags::FieldTable& FlagFields();
};

// TopLevelOptions as its leading part, so one storage can be parsed through
// either shape.
struct MetaOptions : TopLevelOptions {
  options::CartavoInstanceHandler Cartavo;  // "Cartavo Connection Options"

  static const flags::FieldTable& FlagFields();
};

struct Args : MetaOptions {
  static const flags::FieldTable& FlagFields();
};

// The one process-wide option record.
Args& GlobalArgs();

}  // namespace cav::cli

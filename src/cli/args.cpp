/*
 * Describes the global options to the flag parser as nested field tables, each wider record
 * embedding the table of the record it derives from, and holds the one Args instance. The tables
 * and the instance are function-local statics, built on first call, so callers running during
 * static initialisation still find them ready.
 */
#include "cli/args.h"

#include "flags/record.h"

namespace cav::cli {

const flags::FieldTable& TopLevelOptions::FlagFields() {
  static const auto table = flags::Table<TopLevelOptions>(
      flags::Field("Logging", &TopLevelOptions::Logging, R"d(group:"Logging Options")d"),
      flags::Field("Version", &TopLevelOptions::Version,
                   R"d(short:"V" long:"version" optional:"true" description:"Display version")d"),
      flags::Field("LegalNotices", &TopLevelOptions::LegalNotices,
                   R"d(long:"legal-notices" optional:"true" description:"Display legal notices")d"));
  return table;
}

const flags::FieldTable& MetaOptions::FlagFields() {
  static const auto table = flags::Table<MetaOptions>(
      flags::Embed<TopLevelOptions>("TopLevelOptions"),
      flags::Field("Cartavo", &MetaOptions::Cartavo, R"d(group:"Cartavo Connection Options")d"));
  return table;
}

const flags::FieldTable& Args::FlagFields() {
  static const auto table = flags::Table<Args>(flags::Embed<MetaOptions>("MetaOptions"));
  return table;
}

Args& GlobalArgs() {
  static Args args;
  return args;
}

}  // namespace cav::cli

// Biosample commands: creation through the bulk import (a preview that
// validates, then the commit) and unlocking biosamples for aggregation.
//
// Each record is made fresh per mounted command; Execute runs on the command
// hook's thread and ignores the positional words left over.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/entity/bulkimport.h"
#include "flags/record.h"
#include "handlers/biosample_import.h"
#include "handlers/exporters.h"

namespace cav::commands::entities {

// The reply goes to the JSON options' --stdout and the preview's warnings to
// their --stderr; each is the process's own stream unless given.
struct BioSampleImportCommand : flags::Commander {
  bool Preview = false;        // --preview
  bool AllowExisting = false;  // --allow-existing
  handlers::BioSampleImportHandler Manifest;
  handlers::MatchedBioSampleImportHandler Matched;
  handlers::JSONExporter Exporter;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// What one import sends: the manifest rows and the validation flags.
struct BioSampleImportRequest {
  std::vector<cartavokit::entity::BioSampleImportManifest> rows;
  std::vector<cartavokit::entity::ValidationFlag> flags;
};

// Checks the options ("prep request set but no required yield provided",
// then the paired options' "must provide matched-sample,
// matched-sample-label and sample-label to create a paired analysis
// workflow") and builds the request: the matched sample's row first when one
// is named, then the biosample's own.
base::Result<BioSampleImportRequest> BuildBioSampleImport(const handlers::BioSampleImportHandler& manifest,
                                                          const handlers::MatchedBioSampleImportHandler& matched,
                                                          bool allowExisting);

struct BioSampleUnlockCommand : flags::Commander {
  struct Arguments {
    std::vector<std::string> Ids;
    static const flags::FieldTable& FlagFields();
  } Positional;
  bool IgnoreUnlocked = false;  // --ignore-unlocked
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::commands::entities

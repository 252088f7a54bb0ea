// Biosample manifest accession: an INI-style file whose "Data" section is a
// CSV table of biosamples, sent as one bulk import (a validation-only
// preview or for real), with the service's findings reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cartavokit/entity/bulkimport.h"
#include "flags/record.h"

namespace cav::commands::workflows {

// The position of the first header cell whose lower-cased text equals the
// lower-cased name, or -1.
int HeaderIndex(std::string_view name, const std::vector<std::string>& header);

// The raw sections of a manifest file. "Header" and "Data" keep their text
// unparsed; every other section must hold key and value lines.
struct ManifestSections {
  bool hasData = false;
  std::string data;          // the first "Data" section's text
  std::size_t dataLine = 0;  // the file line its text starts on
};
base::Result<ManifestSections> LoadManifest(std::string_view text, std::string_view fileName);

// A failure of the data table: the command then ends with status 1 after a
// time-stamped message.
struct ManifestTableError : base::ErrorDetail {};

// The biosample entries of the data table (with its header row). Table
// failures carry ManifestTableError; the other failures are the command's
// ("required 'BioSample Name' column missing from manifest", ...).
base::Result<schema::List<cartavokit::entity::BioSampleImportManifest>> ManifestBioSamples(
    const ManifestSections& sections, std::string_view fileName);

struct AccessionManifestCommand : flags::Commander {
  struct Arguments {
    std::string Manifest;
    static const flags::FieldTable& FlagFields();
  } Positional;
  bool Preview = false;        // --preview
  bool AllowExisting = false;  // --allow-existing

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::commands::workflows

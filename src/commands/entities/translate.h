// Translating identifiers between the two API generations: an app result of
// the older generation to the dataset of the newer one that stands for it,
// and a dataset back to the older-generation app result or sample.
//
// Each record is made fresh per mounted command; Execute runs on the command
// hook's thread and ignores the positional words left over.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "flags/record.h"
#include "handlers/encode.h"

namespace cav::commands::entities {

struct TranslateAppresultCommand : flags::Commander {
  handlers::EncodeHandler Encoder;
  std::string Id;  // -i, --id
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct TranslateDatasetCommand : flags::Commander {
  handlers::EncodeHandler Encoder;
  std::string Id;  // -i, --id
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// Whether a dataset's older-generation id ("<kind>.<id>...") names the app
// result appResultId: its second "."-separated piece equals it. An id without
// a "." fails with "V1Pre3ID not in proper format (%s)".
base::Result<bool> NamesAppResult(const std::string& v1pre3Id, const std::string& appResultId);

// A dataset's older-generation id split at its one ".": the kind prefix
// ("ar", "sample", ...) and the older id. An empty id fails with "Could not
// find V1Pre3ID in dataset"; other than exactly one "." with "V1Pre3ID not in
// proper format (%s)".
struct V1Pre3Reference {
  std::string kind;
  std::string id;
};
base::Result<V1Pre3Reference> SplitV1Pre3Id(const std::string& v1pre3Id);

}  // namespace cav::commands::entities

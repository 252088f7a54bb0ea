// The option groups of the biosample creation command: the biosample to
// import and, for a paired analysis workflow, the sample it is matched with.
// The groups only hold what the user typed; the command checks and sends it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "flags/value.h"

namespace cav::flags {
class FieldTable;
}

namespace cav::handlers {

// A decimal number typed by a user, read the same way whatever the locale:
// an optional sign, digits, an optional fraction and exponent. NaN,
// infinities, hexadecimal forms and numbers out of range are refused.
struct DecimalNumber : flags::Unmarshaler {
  double Value = 0;

  base::Error UnmarshalFlag(std::string_view value) override;
  static constexpr std::string_view FlagTypeName() { return "a decimal number"; }
  static constexpr bool FlagIsSignedNumber() { return true; }
};

// The reading of DecimalNumber on its own.
base::Result<double> ParseDecimal(std::string_view text);

// "BioSample Options".
struct BioSampleImportHandler {
  std::string Name;                           // -n, --name
  std::string Project;                        // -p, --project
  std::string ContainerName;                  // --container-name
  std::string ContainerPosition;              // --container-position
  std::string AnalysisWorkflow;               // --analysis-workflow
  std::string PrepRequest;                    // --prep-request
  std::optional<DecimalNumber> RequiredYield; // --required-yield; absent unless given
  std::map<std::string, std::string> Metadata;  // --metadata key:value, repeatable
  std::string DeliveryMode;                   // --delivery-mode

  static const flags::FieldTable& FlagFields();
};

// "Matched BioSample options".
struct MatchedBioSampleImportHandler {
  std::string MatchedSample;       // --matched-sample
  std::string SampleLabel;         // --sample-label
  std::string MatchedSampleLabel;  // --matched-sample-label

  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::handlers

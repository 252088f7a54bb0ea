/*
 * Declares the options of a biosample import and reads decimal numbers typed by the user. The
 * tables tie each option to a record member and mark which options are required or limited to set
 * choices. The required yield is a DecimalNumber, whose UnmarshalFlag passes the text to
 * ParseDecimal and stores the result in Value.
 */
#include "handlers/biosample_import.h"

#include "base/utf8.h"
#include "flags/number.h"
#include "flags/record.h"

namespace cav::handlers {

// Delegates the parsing and replaces whatever error comes back with one message quoting the input,
// so "abc" and a number out of range read the same to the user.
base::Result<double> ParseDecimal(std::string_view text) {
  // The flags:: prefix is needed: without it the call would resolve to this function and recurse.
  auto v = flags::ParseDecimal(text);
  if (!v.ok()) return base::Errorf("{} is not a decimal number", base::Quote(text));
  return v;
}

base::Error DecimalNumber::UnmarshalFlag(std::string_view value) {
  // Value is assigned only when parsing succeeds; otherwise the error is returned from here.
  CAV_ASSIGN_OR_RETURN(Value, ParseDecimal(value));
  return {};
}

const flags::FieldTable& BioSampleImportHandler::FlagFields() {
  using Self = BioSampleImportHandler;
  // Only Name and Project are marked as required. That --required-yield is needed along with
  // --prep-request is stated in its description alone, so this table does not enforce it.
  // DeliveryMode lists its two accepted values as repeated choice entries.
  static const auto table = flags::Table<Self>(
      flags::Field("Name", &Self::Name, R"d(short:"n" long:"name" required:"true" description:"Name of the BioSample")d"),
      flags::Field("Project", &Self::Project,
                   R"d(short:"p" long:"project" required:"true" description:"Name of the project where FastQs will be stored. Created if not found.")d"),
      flags::Field("ContainerName", &Self::ContainerName, R"d(long:"container-name" description:"Name of container")d"),
      flags::Field("ContainerPosition", &Self::ContainerPosition,
                   R"d(long:"container-position" description:"Position within the container")d"),
      flags::Field("AnalysisWorkflow", &Self::AnalysisWorkflow,
                   R"d(long:"analysis-workflow" description:"Name of the analysis to schedule")d"),
      flags::Field("PrepRequest", &Self::PrepRequest,
                   R"d(long:"prep-request" description:"Name of the lab workflow that LIMS should perform")d"),
      flags::Field("RequiredYield", &Self::RequiredYield,
                   R"d(long:"required-yield" description:"Required yield in Gbp that is needed before launching analysis (required if --prep-request is provided)")d"),
      flags::Field("Metadata", &Self::Metadata,
                   R"d(long:"metadata" description:"Metadata properties to set on the BioSample in the format key:value")d"),
      flags::Field("DeliveryMode", &Self::DeliveryMode,
                   R"d(long:"delivery-mode" choice:"Deliver" choice:"Do Not Deliver" description:"Intial delivery mode")d"));
  return table;
}

const flags::FieldTable& MatchedBioSampleImportHandler::FlagFields() {
  using Self = MatchedBioSampleImportHandler;
  // None of the three is marked as required, so each can be left out on its own and its string
  // then stays empty.
  static const auto table = flags::Table<Self>(
      flags::Field("MatchedSample", &Self::MatchedSample,
                   R"d(long:"matched-sample" description:"Name of sample to be matched with")d"),
      flags::Field("SampleLabel", &Self::SampleLabel,
                   R"d(long:"sample-label" description:"Label for sample to be used in workflow app creation")d"),
      flags::Field("MatchedSampleLabel", &Self::MatchedSampleLabel,
                   R"d(long:"matched-sample-label" description:"Label for matched sample to be used in workflow app creation")d"));
  return table;
}

}  // namespace cav::handlers

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/job_response.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes, checks and converts the record of a background job. Validate covers the job's own
// fields: two strings with fixed sets of values, then three times, with all outcomes gathered
// before the result is formed. The nested operation parameters are reached through ContextValidate
// instead, which returns their error unchanged.
const cartavokit::entity::models::RecordSchema& JobResponse::schema() {
  using Self = JobResponse;
  using cartavokit::entity::models::OmitEmpty;
  // One table serves every caller; it is built on first use and returned by reference.
  static const cartavokit::entity::models::RecordSchema s("JobResponse", {
      CAV_FIELD(CreatedBy, "createdBy", OmitEmpty),
      CAV_FIELD(ID, "id", OmitEmpty),
      CAV_FIELD(OperationParameters, "operationParameters", OmitEmpty),
      CAV_FIELD(OperationType, "operationType", OmitEmpty),
      CAV_FIELD(ParentFolderUrn, "parentFolderUrn", OmitEmpty),
      CAV_FIELD(ProgressStatus, "progressStatus", OmitEmpty),
      CAV_FIELD(TimeCompleted, "timeCompleted", OmitEmpty),
      CAV_FIELD(TimeCreated, "timeCreated", OmitEmpty),
      CAV_FIELD(TimeModified, "timeModified", OmitEmpty),
  });
  return s;
}

base::Error JobResponse::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  // No outcome is tested between the calls, so an unknown operation type and a malformed time are
  // both gathered in one run.
  checks.Add(validateOperationType(formats));
  checks.Add(validateProgressStatus(formats));
  checks.Add(validateTimeCompleted(formats));
  checks.Add(validateTimeCreated(formats));
  checks.Add(validateTimeModified(formats));
  return std::move(checks).Finish();
}

runtime::Check JobResponse::validateOperationType(const runtime::Formats* formats) const {
  (void)formats;
  // A job without an operation type passes; text that is not empty must be one of the listed
  // values.
  if (OperationType.empty()) return std::nullopt;
  return runtime::EnumField("operationType", OperationType, ::cav::vdr::models::JobOperationType::Values());
}

runtime::Check JobResponse::validateProgressStatus(const runtime::Formats* formats) const {
  (void)formats;
  if (ProgressStatus.empty()) return std::nullopt;
  // The field name given here must equal the one in the schema table, since it is what identifies
  // the field to the check.
  return runtime::EnumField("progressStatus", ProgressStatus, ::cav::vdr::models::JobProgressStatus::Values());
}

runtime::Check JobResponse::validateTimeCompleted(const runtime::Formats* formats) const {
  // There is no early return for a job that has not completed; the absent time is handed to
  // DateTimeField.
  return runtime::DateTimeField("timeCompleted", TimeCompleted, formats);
}

runtime::Check JobResponse::validateTimeCreated(const runtime::Formats* formats) const {
  return runtime::DateTimeField("timeCreated", TimeCreated, formats);
}

runtime::Check JobResponse::validateTimeModified(const runtime::Formats* formats) const {
  return runtime::DateTimeField("timeModified", TimeModified, formats);
}

base::Error JobResponse::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  CAV_RETURN_IF_ERROR(contextValidateOperationParameters(context, formats));
  return {};
}

base::Error JobResponse::contextValidateOperationParameters(const base::Cancel* context, const runtime::Formats* formats) const {
  // Guards the dereference below and makes absent parameters a success.
  if (!OperationParameters) return {};
  return OperationParameters->ContextValidate(context, formats);
}

base::Result<std::string> JobResponse::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error JobResponse::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

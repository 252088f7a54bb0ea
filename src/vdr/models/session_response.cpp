// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/session_response.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

const cartavokit::entity::models::RecordSchema& SessionResponse::schema() {
  using Self = SessionResponse;
  using cartavokit::entity::models::OmitEmpty;
  // While decoding, an exact key wins over one that differs only in letter case: with both "id"
  // and "ID" in the text, the value of "id" stays.
  static const cartavokit::entity::models::RecordSchema s("SessionResponse", {
      CAV_FIELD(FolderUrn, "folderUrn", OmitEmpty),
      CAV_FIELD(ID, "id", OmitEmpty),
      CAV_FIELD(Metadata, "metadata", OmitEmpty),
      CAV_FIELD(Status, "status", OmitEmpty),
      CAV_FIELD(TimeClosed, "timeClosed", OmitEmpty),
      CAV_FIELD(TimeCompleted, "timeCompleted", OmitEmpty),
      CAV_FIELD(TimeCreated, "timeCreated", OmitEmpty),
      CAV_FIELD(TimeCredentialsExpire, "timeCredentialsExpire", OmitEmpty),
  });
  return s;
}

// Every check runs even after one has failed, so a caller sees all failures at once. The order of
// the Add calls sets the order of the list; folderUrn, id and metadata have no rule.
base::Error SessionResponse::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  checks.Add(validateStatus(formats));
  checks.Add(validateTimeClosed(formats));
  checks.Add(validateTimeCompleted(formats));
  checks.Add(validateTimeCreated(formats));
  checks.Add(validateTimeCredentialsExpire(formats));
  // Finish consumes the collected checks, so checks must not be used after this.
  return std::move(checks).Finish();
}

runtime::Check SessionResponse::validateStatus(const runtime::Formats* formats) const {
  (void)formats;
  // An empty status counts as not given and passes; any other text must be among the values of
  // SessionStatus.
  if (Status.empty()) return std::nullopt;
  return runtime::EnumField("status", Status, ::cav::vdr::models::SessionStatus::Values());
}

runtime::Check SessionResponse::validateTimeClosed(const runtime::Formats* formats) const {
  // Unlike validateStatus, no test for an absent value comes first: the field goes to
  // DateTimeField as it is, with its JSON key to name it in a failure.
  return runtime::DateTimeField("timeClosed", TimeClosed, formats);
}

runtime::Check SessionResponse::validateTimeCompleted(const runtime::Formats* formats) const {
  return runtime::DateTimeField("timeCompleted", TimeCompleted, formats);
}

runtime::Check SessionResponse::validateTimeCreated(const runtime::Formats* formats) const {
  return runtime::DateTimeField("timeCreated", TimeCreated, formats);
}

runtime::Check SessionResponse::validateTimeCredentialsExpire(const runtime::Formats* formats) const {
  return runtime::DateTimeField("timeCredentialsExpire", TimeCredentialsExpire, formats);
}

base::Error SessionResponse::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> SessionResponse::MarshalBinary() const { return runtime::MarshalBinary(this); }

// Status is read as it comes, so an unknown one is found only by Validate.
base::Error SessionResponse::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

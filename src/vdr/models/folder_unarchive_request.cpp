// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/folder_unarchive_request.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes, checks and converts the request to restore an archived folder. The restore speed must
// be present, and ContextValidate adds no rule.
const cartavokit::entity::models::RecordSchema& FolderUnarchiveRequest::schema() {
  using Self = FolderUnarchiveRequest;
  // The entry has no OmitEmpty flag, in line with the field being mandatory.
  static const cartavokit::entity::models::RecordSchema s("FolderUnarchiveRequest", {
      CAV_FIELD(RestoreSpeed, "restoreSpeed"),
  });
  return s;
}

base::Error FolderUnarchiveRequest::Validate(const runtime::Formats* formats) const {
  (void)formats;
  runtime::Checks checks;
  // The check receives a presence flag and not the value, so a speed that is set passes here
  // whatever it holds.
  checks.Add(runtime::Required("restoreSpeed", RestoreSpeed.has_value()));
  // The collector is consumed by this call.
  return std::move(checks).Finish();
}

base::Error FolderUnarchiveRequest::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> FolderUnarchiveRequest::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error FolderUnarchiveRequest::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

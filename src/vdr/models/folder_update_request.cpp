// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/folder_update_request.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes and converts the request that changes a folder's access list and metadata. Neither
// field has a rule, so both validation passes succeed, even for a request with nothing set.
const cartavokit::entity::models::RecordSchema& FolderUpdateRequest::schema() {
  using Self = FolderUpdateRequest;
  using cartavokit::entity::models::OmitEmpty;
  // The access list lacks the OmitEmpty flag that the metadata carries, so the two entries are not
  // described alike when empty.
  static const cartavokit::entity::models::RecordSchema s("FolderUpdateRequest", {
      CAV_FIELD(ACL, "acl"),
      CAV_FIELD(Metadata, "metadata", OmitEmpty),
  });
  return s;
}

base::Error FolderUpdateRequest::Validate(const runtime::Formats* formats) const {
  (void)formats;
  return {};
}

base::Error FolderUpdateRequest::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> FolderUpdateRequest::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error FolderUpdateRequest::UnmarshalBinary(std::string_view data) {
  // The view must stay valid until this call returns.
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

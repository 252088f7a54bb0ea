// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/create_folder_request.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {
namespace {
// Describes a folder-creation record to the schema layer and checks it before use. Validate passes
// through validateName to the pattern here, while both binary methods hand the record to the
// runtime helpers and run no validation themselves.
const runtime::Pattern& Pattern0() {
  // The anchors make the whole name count: "reports" matches, while "a/b" and an empty string do
  // not.
  static const runtime::Pattern p(R"(^[^/]+$)");
  return p;
}
}  // namespace

const cartavokit::entity::models::RecordSchema& CreateFolderRequest::schema() {
  using Self = CreateFolderRequest;
  using cartavokit::entity::models::OmitEmpty;
  static const cartavokit::entity::models::RecordSchema s("CreateFolderRequest", {
      CAV_FIELD(ACL, "acl"),
      CAV_FIELD(FolderPath, "folderPath", OmitEmpty),
      CAV_FIELD(Metadata, "metadata", OmitEmpty),
      CAV_FIELD(Name, "name"),
      CAV_FIELD(VolumeID, "volumeId", OmitEmpty),
      CAV_FIELD(VolumeName, "volumeName", OmitEmpty),
  });
  return s;
}

base::Error CreateFolderRequest::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  // Name is the one field checked; ACL, FolderPath, Metadata and the volume fields pass through
  // unexamined.
  checks.Add(validateName(formats));
  return std::move(checks).Finish();
}

runtime::Check CreateFolderRequest::validateName(const runtime::Formats* formats) const {
  (void)formats;
  // Absence must be settled first, because the next line dereferences Name.
  if (!Name) return runtime::Required("name", false);
  return runtime::Matches("name", *Name, Pattern0());
}

base::Error CreateFolderRequest::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> CreateFolderRequest::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error CreateFolderRequest::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

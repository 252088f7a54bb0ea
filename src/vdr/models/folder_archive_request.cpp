// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/folder_archive_request.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes, checks and converts the request to archive a folder. Its single field, the storage
// tier, is mandatory and must be one of the values allowed for folder archiving; there is no rule
// that depends on the context.
const cartavokit::entity::models::RecordSchema& FolderArchiveRequest::schema() {
  using Self = FolderArchiveRequest;
  static const cartavokit::entity::models::RecordSchema s("FolderArchiveRequest", {
      CAV_FIELD(StorageTier, "storageTier"),
  });
  return s;
}

base::Error FolderArchiveRequest::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  checks.Add(validateStorageTier(formats));
  return std::move(checks).Finish();
}

runtime::Check FolderArchiveRequest::validateStorageTier(const runtime::Formats* formats) const {
  (void)formats;
  // Absence is tested through the optional, not through empty text. A missing tier is reported as
  // required, while a tier present as an empty string goes on to the value check below.
  if (!StorageTier) return runtime::Required("storageTier", false);
  // The dereference relies on the return above.
  return runtime::EnumField("storageTier", *StorageTier, ::cav::vdr::models::FolderArchiveStorageTier::Values());
}

base::Error FolderArchiveRequest::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> FolderArchiveRequest::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error FolderArchiveRequest::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

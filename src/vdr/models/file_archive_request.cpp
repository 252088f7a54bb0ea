// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/file_archive_request.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes and validates a request whose single field names the storage tier for archiving a
// file. The tier must be present and must belong to the file archive list.
const cartavokit::entity::models::RecordSchema& FileArchiveRequest::schema() {
  using Self = FileArchiveRequest;
  static const cartavokit::entity::models::RecordSchema s("FileArchiveRequest", {
      CAV_FIELD(StorageTier, "storageTier"),
  });
  return s;
}

base::Error FileArchiveRequest::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  checks.Add(validateStorageTier(formats));
  return std::move(checks).Finish();
}

runtime::Check FileArchiveRequest::validateStorageTier(const runtime::Formats* formats) const {
  (void)formats;
  // A missing tier is a failure, not a skip, and returning here keeps the next line from
  // dereferencing an empty field.
  if (!StorageTier) return runtime::Required("storageTier", false);
  // The list is FileArchiveStorageTier, despite the field's name: "DeepArchive" passes, but
  // "Standard", valid in the StorageTier enumeration, fails.
  return runtime::EnumField("storageTier", *StorageTier, ::cav::vdr::models::FileArchiveStorageTier::Values());
}

base::Error FileArchiveRequest::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> FileArchiveRequest::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error FileArchiveRequest::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

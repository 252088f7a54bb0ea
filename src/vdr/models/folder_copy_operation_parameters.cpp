// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/folder_copy_operation_parameters.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes and converts the parameters of a folder copy operation: a destination name and the
// source and target folder URNs. Neither validation pass has a rule, so both succeed whatever the
// fields hold.
const cartavokit::entity::models::RecordSchema& FolderCopyOperationParameters::schema() {
  using Self = FolderCopyOperationParameters;
  using cartavokit::entity::models::OmitEmpty;
  // All three entries carry the OmitEmpty flag. The table is created once and callers share it by
  // reference.
  static const cartavokit::entity::models::RecordSchema s("FolderCopyOperationParameters", {
      CAV_FIELD(DestinationFolderName, "destinationFolderName", OmitEmpty),
      CAV_FIELD(SourceFolderUrn, "sourceFolderUrn", OmitEmpty),
      CAV_FIELD(TargetFolderUrn, "targetFolderUrn", OmitEmpty),
  });
  return s;
}

base::Error FolderCopyOperationParameters::Validate(const runtime::Formats* formats) const {
  (void)formats;
  // A default error means success; the formats are accepted to keep the signature shared by the
  // models.
  return {};
}

base::Error FolderCopyOperationParameters::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> FolderCopyOperationParameters::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error FolderCopyOperationParameters::UnmarshalBinary(std::string_view data) {
  // Nothing here validates the record after reading.
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

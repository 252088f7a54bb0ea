// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/folder_delete_operation_parameters.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes and converts the parameters of a folder delete operation, which hold one folder URN.
// Both validation passes succeed for every content, so a missing URN is not reported here.
const cartavokit::entity::models::RecordSchema& FolderDeleteOperationParameters::schema() {
  using Self = FolderDeleteOperationParameters;
  using cartavokit::entity::models::OmitEmpty;
  // The static table is initialised on the first call, and later calls return the same object.
  static const cartavokit::entity::models::RecordSchema s("FolderDeleteOperationParameters", {
      CAV_FIELD(FolderUrn, "folderUrn", OmitEmpty),
  });
  return s;
}

base::Error FolderDeleteOperationParameters::Validate(const runtime::Formats* formats) const {
  (void)formats;
  // An empty error stands for success.
  return {};
}

base::Error FolderDeleteOperationParameters::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

// The result carries either the encoded text or an error, so callers must test it before use.
base::Result<std::string> FolderDeleteOperationParameters::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error FolderDeleteOperationParameters::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

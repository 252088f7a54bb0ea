// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/job_operation_parameters.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes and converts the parameters of a job, with one optional part for a folder copy and one
// for a folder delete. Validate has no rule of its own and succeeds. ContextValidate asks each
// part that is present, copy before delete.
const cartavokit::entity::models::RecordSchema& JobOperationParameters::schema() {
  using Self = JobOperationParameters;
  using cartavokit::entity::models::OmitEmpty;
  static const cartavokit::entity::models::RecordSchema s("JobOperationParameters", {
      CAV_FIELD(FolderCopy, "folderCopy", OmitEmpty),
      CAV_FIELD(FolderDelete, "folderDelete", OmitEmpty),
  });
  return s;
}

base::Error JobOperationParameters::Validate(const runtime::Formats* formats) const {
  (void)formats;
  // Having both parts set, or neither, is not reported.
  return {};
}

base::Error JobOperationParameters::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  // An error from the copy part returns at once. When both parts would fail, the caller sees the
  // copy error alone.
  CAV_RETURN_IF_ERROR(contextValidateFolderCopy(context, formats));
  CAV_RETURN_IF_ERROR(contextValidateFolderDelete(context, formats));
  return {};
}

base::Error JobOperationParameters::contextValidateFolderCopy(const base::Cancel* context, const runtime::Formats* formats) const {
  // An absent part counts as success, so the delete part still gets its turn.
  if (!FolderCopy) return {};
  return FolderCopy->ContextValidate(context, formats);
}

base::Error JobOperationParameters::contextValidateFolderDelete(const base::Cancel* context, const runtime::Formats* formats) const {
  if (!FolderDelete) return {};
  return FolderDelete->ContextValidate(context, formats);
}

base::Result<std::string> JobOperationParameters::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error JobOperationParameters::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

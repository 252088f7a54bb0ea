// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/folder_writeable_response.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes, checks and converts the record of a folder together with its archive job state and
// upload access. Validate gathers the outcomes of the constrained fields and descends into the
// upload access when it is there. ContextValidate follows that same nested record but stops at its
// first error. Names given to the checks must stay equal to those in the schema table.
const cartavokit::entity::models::RecordSchema& FolderWriteableResponse::schema() {
  using Self = FolderWriteableResponse;
  using cartavokit::entity::models::OmitEmpty;
  // The two access lists, own and inherited, are the entries without the OmitEmpty flag.
  static const cartavokit::entity::models::RecordSchema s("FolderWriteableResponse", {
      CAV_FIELD(ACL, "acl"),
      CAV_FIELD(ArchiveJobStorageTier, "archiveJobStorageTier", OmitEmpty),
      CAV_FIELD(CreatedBy, "createdBy", OmitEmpty),
      CAV_FIELD(ID, "id", OmitEmpty),
      CAV_FIELD(InheritedACL, "inheritedAcl"),
      CAV_FIELD(JobID, "jobId", OmitEmpty),
      CAV_FIELD(JobStatus, "jobStatus", OmitEmpty),
      CAV_FIELD(Metadata, "metadata", OmitEmpty),
      CAV_FIELD(ModifiedBy, "modifiedBy", OmitEmpty),
      CAV_FIELD(Name, "name", OmitEmpty),
      CAV_FIELD(ObjectStoreAccess, "objectStoreAccess", OmitEmpty),
      CAV_FIELD(ParentFolderID, "parentFolderId", OmitEmpty),
      CAV_FIELD(Path, "path", OmitEmpty),
      CAV_FIELD(SubTenantID, "subTenantId", OmitEmpty),
      CAV_FIELD(TenantID, "tenantId", OmitEmpty),
      CAV_FIELD(TimeCreated, "timeCreated", OmitEmpty),
      CAV_FIELD(TimeModified, "timeModified", OmitEmpty),
      CAV_FIELD(Urn, "urn", OmitEmpty),
      CAV_FIELD(VolumeID, "volumeId", OmitEmpty),
      CAV_FIELD(VolumeMetadata, "volumeMetadata", OmitEmpty),
      CAV_FIELD(VolumeName, "volumeName", OmitEmpty),
  });
  return s;
}

base::Error FolderWriteableResponse::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  // The calls follow the order of the schema table, and that is the order in which outcomes are
  // gathered. A bad tier does not stop the later checks.
  checks.Add(validateArchiveJobStorageTier(formats));
  checks.Add(validateJobStatus(formats));
  checks.Add(validateObjectStoreAccess(formats));
  checks.Add(validateTimeCreated(formats));
  checks.Add(validateTimeModified(formats));
  return std::move(checks).Finish();
}

runtime::Check FolderWriteableResponse::validateArchiveJobStorageTier(const runtime::Formats* formats) const {
  (void)formats;
  // Empty text means that no tier was given, which is allowed.
  if (ArchiveJobStorageTier.empty()) return std::nullopt;
  // The allowed values are those of the general storage tier, not the narrower set named for
  // folder archive requests.
  return runtime::EnumField("archiveJobStorageTier", ArchiveJobStorageTier, ::cav::vdr::models::StorageTier::Values());
}

runtime::Check FolderWriteableResponse::validateJobStatus(const runtime::Formats* formats) const {
  (void)formats;
  if (JobStatus.empty()) return std::nullopt;
  // The qualified name reaches the type; within the class, plain JobStatus is the string member
  // tested above.
  return runtime::EnumField("jobStatus", JobStatus, ::cav::vdr::models::JobStatus::Values());
}

runtime::Check FolderWriteableResponse::validateObjectStoreAccess(const runtime::Formats* formats) const {
  // This names the optional member, which hides the record type of the same name. An absent value
  // passes and must not be dereferenced.
  if (!ObjectStoreAccess) return std::nullopt;
  // This leads to ObjectStoreAccess::Validate, which in turn checks the temporary upload
  // credentials.
  return runtime::Nested(ObjectStoreAccess->Validate(formats));
}

runtime::Check FolderWriteableResponse::validateTimeCreated(const runtime::Formats* formats) const {
  // DateTimeField gets the field as it stands and decides how to treat an absent time.
  return runtime::DateTimeField("timeCreated", TimeCreated, formats);
}

runtime::Check FolderWriteableResponse::validateTimeModified(const runtime::Formats* formats) const {
  return runtime::DateTimeField("timeModified", TimeModified, formats);
}

base::Error FolderWriteableResponse::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  CAV_RETURN_IF_ERROR(contextValidateObjectStoreAccess(context, formats));
  return {};
}

base::Error FolderWriteableResponse::contextValidateObjectStoreAccess(const base::Cancel* context, const runtime::Formats* formats) const {
  // A folder without upload access has nothing that depends on the context.
  if (!ObjectStoreAccess) return {};
  return ObjectStoreAccess->ContextValidate(context, formats);
}

base::Result<std::string> FolderWriteableResponse::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error FolderWriteableResponse::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

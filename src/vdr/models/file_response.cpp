// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/file_response.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes, checks and converts the record of one stored file. Validate runs one helper per
// constrained field and gathers the outcomes, so one bad field does not hide another.
// ContextValidate descends into the life cycle settings, the one nested record it visits. Names
// passed to the checks repeat the names in the schema table, so the two must change together.
const cartavokit::entity::models::RecordSchema& FileResponse::schema() {
  using Self = FileResponse;
  using cartavokit::entity::models::OmitEmpty;
  // The inherited access list is the one entry without the OmitEmpty flag. The table is built
  // once, on first use, and lives until the program ends.
  static const cartavokit::entity::models::RecordSchema s("FileResponse", {
      CAV_FIELD(ArchiveStatus, "archiveStatus", OmitEmpty),
      CAV_FIELD(CreatedBy, "createdBy", OmitEmpty),
      CAV_FIELD(ETag, "eTag", OmitEmpty),
      CAV_FIELD(Format, "format", OmitEmpty),
      CAV_FIELD(FormatEdam, "formatEdam", OmitEmpty),
      CAV_FIELD(ID, "id", OmitEmpty),
      CAV_FIELD(InheritedACL, "inheritedAcl"),
      CAV_FIELD(IsUploaded, "isUploaded", OmitEmpty),
      CAV_FIELD(LifeCycle, "lifeCycle", OmitEmpty),
      CAV_FIELD(Metadata, "metadata", OmitEmpty),
      CAV_FIELD(ModifiedBy, "modifiedBy", OmitEmpty),
      CAV_FIELD(Name, "name", OmitEmpty),
      CAV_FIELD(ParentFolderID, "parentFolderId", OmitEmpty),
      CAV_FIELD(Path, "path", OmitEmpty),
      CAV_FIELD(PresignedURL, "presignedUrl", OmitEmpty),
      CAV_FIELD(SizeInBytes, "sizeInBytes", OmitEmpty),
      CAV_FIELD(Status, "status", OmitEmpty),
      CAV_FIELD(StorageTier, "storageTier", OmitEmpty),
      CAV_FIELD(SubTenantID, "subTenantId", OmitEmpty),
      CAV_FIELD(TenantID, "tenantId", OmitEmpty),
      CAV_FIELD(TimeArchived, "timeArchived", OmitEmpty),
      CAV_FIELD(TimeCreated, "timeCreated", OmitEmpty),
      CAV_FIELD(TimeModified, "timeModified", OmitEmpty),
      CAV_FIELD(Type, "type", OmitEmpty),
      CAV_FIELD(Urn, "urn", OmitEmpty),
      CAV_FIELD(VolumeConfigurationName, "volumeConfigurationName", OmitEmpty),
      CAV_FIELD(VolumeID, "volumeId", OmitEmpty),
      CAV_FIELD(VolumeMetadata, "volumeMetadata", OmitEmpty),
      CAV_FIELD(VolumeName, "volumeName", OmitEmpty),
  });
  return s;
}

base::Error FileResponse::Validate(const runtime::Formats* formats) const {
  // Each Add runs whatever the earlier ones found. With a bad status and a bad storage tier, both
  // outcomes reach Finish, in the order of the calls.
  runtime::Checks checks;
  checks.Add(validateArchiveStatus(formats));
  checks.Add(validateLifeCycle(formats));
  checks.Add(validateStatus(formats));
  checks.Add(validateStorageTier(formats));
  checks.Add(validateTimeArchived(formats));
  checks.Add(validateTimeCreated(formats));
  checks.Add(validateTimeModified(formats));
  // Finish is called on an rvalue, so the collector is given up here and must not be used
  // afterwards.
  return std::move(checks).Finish();
}

runtime::Check FileResponse::validateArchiveStatus(const runtime::Formats* formats) const {
  (void)formats;
  // An empty string counts as absent. Without this return it would be compared with the allowed
  // values like any other text.
  if (ArchiveStatus.empty()) return std::nullopt;
  return runtime::EnumField("archiveStatus", ArchiveStatus, ::cav::vdr::models::ArchiveStatuses::Values());
}

runtime::Check FileResponse::validateLifeCycle(const runtime::Formats* formats) const {
  // Absent settings pass; the test must come before the dereference below.
  if (!LifeCycle) return std::nullopt;
  // Nested is handed the outcome whether or not the settings passed.
  return runtime::Nested(LifeCycle->Validate(formats));
}

runtime::Check FileResponse::validateStatus(const runtime::Formats* formats) const {
  (void)formats;
  if (Status.empty()) return std::nullopt;
  return runtime::EnumField("status", Status, ::cav::vdr::models::FileStatus::Values());
}

runtime::Check FileResponse::validateStorageTier(const runtime::Formats* formats) const {
  (void)formats;
  if (StorageTier.empty()) return std::nullopt;
  // The full qualification is needed: inside the class, plain StorageTier names the string member,
  // which hides the type of the same name.
  return runtime::EnumField("storageTier", StorageTier, ::cav::vdr::models::StorageTier::Values());
}

runtime::Check FileResponse::validateTimeArchived(const runtime::Formats* formats) const {
  // The time is handed over without a test for absence, so that case is left to DateTimeField, as
  // in the two checks below.
  return runtime::DateTimeField("timeArchived", TimeArchived, formats);
}

runtime::Check FileResponse::validateTimeCreated(const runtime::Formats* formats) const {
  return runtime::DateTimeField("timeCreated", TimeCreated, formats);
}

runtime::Check FileResponse::validateTimeModified(const runtime::Formats* formats) const {
  return runtime::DateTimeField("timeModified", TimeModified, formats);
}

base::Error FileResponse::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  CAV_RETURN_IF_ERROR(contextValidateLifeCycle(context, formats));
  return {};
}

base::Error FileResponse::contextValidateLifeCycle(const base::Cancel* context, const runtime::Formats* formats) const {
  // No settings means nothing to check, so the result is success and the context is not consulted.
  if (!LifeCycle) return {};
  return LifeCycle->ContextValidate(context, formats);
}

base::Result<std::string> FileResponse::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error FileResponse::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

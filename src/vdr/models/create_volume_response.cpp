// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/create_volume_response.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes the record returned for a created volume and checks what it carries. No field is
// required by Validate: it looks at the job status, two nested records and two timestamps, and the
// remaining fields are accepted as they are. ContextValidate visits just the nested records, and
// reading the record from bytes does not call Validate here, so a caller wanting the checks runs
// them separately.
const cartavokit::entity::models::RecordSchema& CreateVolumeResponse::schema() {
  using Self = CreateVolumeResponse;
  using cartavokit::entity::models::OmitEmpty;
  // InheritedACL is the only entry without OmitEmpty.
  static const cartavokit::entity::models::RecordSchema s("CreateVolumeResponse", {
      CAV_FIELD(CreatedBy, "createdBy", OmitEmpty),
      CAV_FIELD(ID, "id", OmitEmpty),
      CAV_FIELD(ImportSessionID, "importSessionId", OmitEmpty),
      CAV_FIELD(InheritedACL, "inheritedAcl"),
      CAV_FIELD(JobStatus, "jobStatus", OmitEmpty),
      CAV_FIELD(LifeCycle, "lifeCycle", OmitEmpty),
      CAV_FIELD(Metadata, "metadata", OmitEmpty),
      CAV_FIELD(ModifiedBy, "modifiedBy", OmitEmpty),
      CAV_FIELD(Name, "name", OmitEmpty),
      CAV_FIELD(ObjectStoreAccess, "objectStoreAccess", OmitEmpty),
      CAV_FIELD(RootFolderID, "rootFolderId", OmitEmpty),
      CAV_FIELD(RootKeyPrefix, "rootKeyPrefix", OmitEmpty),
      CAV_FIELD(SubTenantID, "subTenantId", OmitEmpty),
      CAV_FIELD(TenantID, "tenantId", OmitEmpty),
      CAV_FIELD(TimeCreated, "timeCreated", OmitEmpty),
      CAV_FIELD(TimeModified, "timeModified", OmitEmpty),
      CAV_FIELD(Urn, "urn", OmitEmpty),
      CAV_FIELD(VolumeConfigurationName, "volumeConfigurationName", OmitEmpty),
  });
  return s;
}

base::Error CreateVolumeResponse::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  // Each validator runs whatever the earlier ones found, because the results go into checks and
  // nothing returns before Finish.
  checks.Add(validateJobStatus(formats));
  checks.Add(validateLifeCycle(formats));
  checks.Add(validateObjectStoreAccess(formats));
  checks.Add(validateTimeCreated(formats));
  checks.Add(validateTimeModified(formats));
  return std::move(checks).Finish();
}

runtime::Check CreateVolumeResponse::validateJobStatus(const runtime::Formats* formats) const {
  (void)formats;
  // An empty status is skipped because the allowed list has no empty entry. "Deleting" passes the
  // check below, and so does "None", which is a listed value and not the same as empty.
  if (JobStatus.empty()) return std::nullopt;
  return runtime::EnumField("jobStatus", JobStatus, ::cav::vdr::models::JobStatus::Values());
}

runtime::Check CreateVolumeResponse::validateLifeCycle(const runtime::Formats* formats) const {
  // A null test comes before the nested call, so a response without a life cycle is accepted.
  if (!LifeCycle) return std::nullopt;
  return runtime::Nested(LifeCycle->Validate(formats));
}

runtime::Check CreateVolumeResponse::validateObjectStoreAccess(const runtime::Formats* formats) const {
  if (!ObjectStoreAccess) return std::nullopt;
  // The nested record applies its own rules, using the same formats; Nested turns its error into a
  // Check that can be added beside the others.
  return runtime::Nested(ObjectStoreAccess->Validate(formats));
}

runtime::Check CreateVolumeResponse::validateTimeCreated(const runtime::Formats* formats) const {
  // No emptiness test is made here, unlike the status check; the value goes to DateTimeField as it
  // stands, along with the caller's formats.
  return runtime::DateTimeField("timeCreated", TimeCreated, formats);
}

runtime::Check CreateVolumeResponse::validateTimeModified(const runtime::Formats* formats) const {
  return runtime::DateTimeField("timeModified", TimeModified, formats);
}

base::Error CreateVolumeResponse::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  // Order matters for what the caller sees: if the life cycle fails, the object store access is
  // not visited. Validate, by contrast, runs its checks through to the end.
  CAV_RETURN_IF_ERROR(contextValidateLifeCycle(context, formats));
  CAV_RETURN_IF_ERROR(contextValidateObjectStoreAccess(context, formats));
  return {};
}

base::Error CreateVolumeResponse::contextValidateLifeCycle(const base::Cancel* context, const runtime::Formats* formats) const {
  if (!LifeCycle) return {};
  return LifeCycle->ContextValidate(context, formats);
}

base::Error CreateVolumeResponse::contextValidateObjectStoreAccess(const base::Cancel* context, const runtime::Formats* formats) const {
  // An absent record is a success, matching validateObjectStoreAccess.
  if (!ObjectStoreAccess) return {};
  return ObjectStoreAccess->ContextValidate(context, formats);
}

base::Result<std::string> CreateVolumeResponse::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error CreateVolumeResponse::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

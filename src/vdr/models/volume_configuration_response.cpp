// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/volume_configuration_response.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

const cartavokit::entity::models::RecordSchema& VolumeConfigurationResponse::schema() {
  using Self = VolumeConfigurationResponse;
  using cartavokit::entity::models::OmitEmpty;
  // The quoted keys are the names used in the JSON text and in decoding errors, and the ones
  // IsSecretKey compares; changing one changes the format that is read and written.
  static const cartavokit::entity::models::RecordSchema s("VolumeConfigurationResponse", {
      CAV_FIELD(CreatedBy, "createdBy", OmitEmpty),
      CAV_FIELD(ErrorCode, "errorCode", OmitEmpty),
      CAV_FIELD(ErrorMessage, "errorMessage", OmitEmpty),
      CAV_FIELD(ModifiedBy, "modifiedBy", OmitEmpty),
      CAV_FIELD(Name, "name", OmitEmpty),
      CAV_FIELD(ObjectStoreSettings, "objectStoreSettings", OmitEmpty),
      CAV_FIELD(OnlineStatus, "onlineStatus", OmitEmpty),
      CAV_FIELD(SubTenantID, "subTenantId", OmitEmpty),
      CAV_FIELD(TenantID, "tenantId", OmitEmpty),
      CAV_FIELD(TimeCreated, "timeCreated", OmitEmpty),
      CAV_FIELD(TimeModified, "timeModified", OmitEmpty),
      CAV_FIELD(TimeOfLastError, "timeOfLastError", OmitEmpty),
      CAV_FIELD(Urn, "urn", OmitEmpty),
  });
  return s;
}

// Runs all five checks in the order of the fields and reports their failures together. A failure
// in the nested settings does not keep the status and the times from being checked.
base::Error VolumeConfigurationResponse::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  checks.Add(validateObjectStoreSettings(formats));
  checks.Add(validateOnlineStatus(formats));
  checks.Add(validateTimeCreated(formats));
  checks.Add(validateTimeModified(formats));
  checks.Add(validateTimeOfLastError(formats));
  return std::move(checks).Finish();
}

runtime::Check VolumeConfigurationResponse::validateObjectStoreSettings(const runtime::Formats* formats) const {
  // The settings may be absent, but once present they must be complete: no objectStoreSettings
  // passes, while an empty object fails because awsS3 is required inside it.
  if (!ObjectStoreSettings) return std::nullopt;
  return runtime::Nested(ObjectStoreSettings->Validate(formats));
}

runtime::Check VolumeConfigurationResponse::validateOnlineStatus(const runtime::Formats* formats) const {
  (void)formats;
  // An empty status means that none was given, so it is not looked up among the allowed values.
  if (OnlineStatus.empty()) return std::nullopt;
  return runtime::EnumField("onlineStatus", OnlineStatus, ::cav::vdr::models::VolumeConfigurationOnlineStatus::Values());
}

runtime::Check VolumeConfigurationResponse::validateTimeCreated(const runtime::Formats* formats) const {
  // The three time checks differ only in key and field; the key must match the one in schema, or a
  // failure would name the wrong field.
  return runtime::DateTimeField("timeCreated", TimeCreated, formats);
}

runtime::Check VolumeConfigurationResponse::validateTimeModified(const runtime::Formats* formats) const {
  return runtime::DateTimeField("timeModified", TimeModified, formats);
}

runtime::Check VolumeConfigurationResponse::validateTimeOfLastError(const runtime::Formats* formats) const {
  return runtime::DateTimeField("timeOfLastError", TimeOfLastError, formats);
}

base::Error VolumeConfigurationResponse::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  // Only the nested settings take part here; the status and the times are checked by Validate
  // alone.
  CAV_RETURN_IF_ERROR(contextValidateObjectStoreSettings(context, formats));
  return {};
}

base::Error VolumeConfigurationResponse::contextValidateObjectStoreSettings(const base::Cancel* context, const runtime::Formats* formats) const {
  if (!ObjectStoreSettings) return {};
  return ObjectStoreSettings->ContextValidate(context, formats);
}

// Validate is not called first, so a record that breaks its rules can still be written.
base::Result<std::string> VolumeConfigurationResponse::MarshalBinary() const { return runtime::MarshalBinary(this); }

// On success the whole record is replaced, so fields missing from data go back to their defaults
// rather than keeping earlier values.
base::Error VolumeConfigurationResponse::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

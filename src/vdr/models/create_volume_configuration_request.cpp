// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/create_volume_configuration_request.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Maps a two-field volume configuration record to its JSON-style keys and validates it. Both
// fields are required, and the object store settings are also validated by their own type, in
// Validate and again in ContextValidate.
const cartavokit::entity::models::RecordSchema& CreateVolumeConfigurationRequest::schema() {
  using Self = CreateVolumeConfigurationRequest;
  static const cartavokit::entity::models::RecordSchema s("CreateVolumeConfigurationRequest", {
      CAV_FIELD(Name, "name"),
      CAV_FIELD(ObjectStoreSettings, "objectStoreSettings"),
  });
  return s;
}

base::Error CreateVolumeConfigurationRequest::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  // Only presence is tested, so a Name that is present but empty passes this line.
  checks.Add(runtime::Required("name", Name.has_value()));
  checks.Add(validateObjectStoreSettings(formats));
  return std::move(checks).Finish();
}

runtime::Check CreateVolumeConfigurationRequest::validateObjectStoreSettings(const runtime::Formats* formats) const {
  // Missing settings are reported here, which also keeps the dereference below from touching an
  // empty field.
  if (!ObjectStoreSettings) return runtime::Required("objectStoreSettings", false);
  return runtime::Nested(ObjectStoreSettings->Validate(formats));
}

base::Error CreateVolumeConfigurationRequest::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  // An error from the nested settings returns at once.
  CAV_RETURN_IF_ERROR(contextValidateObjectStoreSettings(context, formats));
  return {};
}

base::Error CreateVolumeConfigurationRequest::contextValidateObjectStoreSettings(const base::Cancel* context, const runtime::Formats* formats) const {
  // Absence counts as success in this pass; reporting the missing field is left to Validate.
  if (!ObjectStoreSettings) return {};
  return ObjectStoreSettings->ContextValidate(context, formats);
}

base::Result<std::string> CreateVolumeConfigurationRequest::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error CreateVolumeConfigurationRequest::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/object_store_settings.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// The table is a local static, built on the first call and shared by every later one, so callers
// may keep the reference.
const cartavokit::entity::models::RecordSchema& ObjectStoreSettings::schema() {
  using Self = ObjectStoreSettings;
  using cartavokit::entity::models::OmitEmpty;
  // awsS3 has no OmitEmpty, so an unset value is still written, as null, while an empty secretId
  // or secretName is left out.
  static const cartavokit::entity::models::RecordSchema s("ObjectStoreSettings", {
      CAV_FIELD(AwsS3, "awsS3"),
      CAV_FIELD(SecretID, "secretId", OmitEmpty),
      CAV_FIELD(SecretName, "secretName", OmitEmpty),
  });
  return s;
}

base::Error ObjectStoreSettings::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  checks.Add(validateAwsS3(formats));
  return std::move(checks).Finish();
}

runtime::Check ObjectStoreSettings::validateAwsS3(const runtime::Formats* formats) const {
  // An absent awsS3 is reported here and nowhere else: contextValidateAwsS3 lets it pass.
  if (!AwsS3) return runtime::Required("awsS3", false);
  return runtime::Nested(AwsS3->Validate(formats));
}

base::Error ObjectStoreSettings::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  // Returns at the first failure, whereas Validate gathers its checks in a list.
  CAV_RETURN_IF_ERROR(contextValidateAwsS3(context, formats));
  return {};
}

base::Error ObjectStoreSettings::contextValidateAwsS3(const base::Cancel* context, const runtime::Formats* formats) const {
  if (!AwsS3) return {};
  return AwsS3->ContextValidate(context, formats);
}

base::Result<std::string> ObjectStoreSettings::MarshalBinary() const { return runtime::MarshalBinary(this); }

// Decoding does not run Validate, so text without awsS3 is read without an error and fails only
// once Validate is called.
base::Error ObjectStoreSettings::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

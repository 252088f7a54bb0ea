// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/object_store_access.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes, checks and converts the means of uploading to object storage: a presigned URL,
// temporary credentials and a session id. Validate looks into the credentials, while
// ContextValidate visits the URL record and then the credentials. Each nested part is optional and
// passes when absent.
const cartavokit::entity::models::RecordSchema& ObjectStoreAccess::schema() {
  using Self = ObjectStoreAccess;
  using cartavokit::entity::models::OmitEmpty;
  static const cartavokit::entity::models::RecordSchema s("ObjectStoreAccess", {
      CAV_FIELD(AwsS3PresignedURLForUpload, "awsS3PresignedUrlForUpload", OmitEmpty),
      CAV_FIELD(AwsS3TemporaryUploadCredentials, "awsS3TemporaryUploadCredentials", OmitEmpty),
      CAV_FIELD(SessionID, "sessionId", OmitEmpty),
  });
  return s;
}

base::Error ObjectStoreAccess::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  // A single outcome is gathered, so a record without credentials passes whatever its other fields
  // hold.
  checks.Add(validateAwsS3TemporaryUploadCredentials(formats));
  return std::move(checks).Finish();
}

runtime::Check ObjectStoreAccess::validateAwsS3TemporaryUploadCredentials(const runtime::Formats* formats) const {
  if (!AwsS3TemporaryUploadCredentials) return std::nullopt;
  // The nested outcome is wrapped as a check, which lets the collector treat it like that of a
  // plain field.
  return runtime::Nested(AwsS3TemporaryUploadCredentials->Validate(formats));
}

base::Error ObjectStoreAccess::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  // The URL part goes first; if it fails, the credentials are not visited.
  CAV_RETURN_IF_ERROR(contextValidateAwsS3PresignedURLForUpload(context, formats));
  CAV_RETURN_IF_ERROR(contextValidateAwsS3TemporaryUploadCredentials(context, formats));
  return {};
}

base::Error ObjectStoreAccess::contextValidateAwsS3PresignedURLForUpload(const base::Cancel* context, const runtime::Formats* formats) const {
  // Absence ends this step with success, and the caller goes on to the credentials.
  if (!AwsS3PresignedURLForUpload) return {};
  return AwsS3PresignedURLForUpload->ContextValidate(context, formats);
}

base::Error ObjectStoreAccess::contextValidateAwsS3TemporaryUploadCredentials(const base::Cancel* context, const runtime::Formats* formats) const {
  if (!AwsS3TemporaryUploadCredentials) return {};
  return AwsS3TemporaryUploadCredentials->ContextValidate(context, formats);
}

// The encoder takes a pointer to the record, while the reader below takes a reference it can
// modify.
base::Result<std::string> ObjectStoreAccess::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error ObjectStoreAccess::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

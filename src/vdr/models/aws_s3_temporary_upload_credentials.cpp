// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/aws_s3_temporary_upload_credentials.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes temporary S3 upload credentials as a JSON record, checks the one field that has a
// format rule and converts the record to and from bytes. Validate gathers the outcome of its field
// check in a Checks object, and Finish turns that into the returned error. The context plays no
// part in the rules.
const cartavokit::entity::models::RecordSchema& AwsS3TemporaryUploadCredentials::schema() {
  using Self = AwsS3TemporaryUploadCredentials;
  using cartavokit::entity::models::OmitEmpty;
  // The keys are the wire names and must stay exactly as spelled: three of them mix underscores
  // with capitals, as in access_Key_Id, while the rest are plain camel case.
  static const cartavokit::entity::models::RecordSchema s("AwsS3TemporaryUploadCredentials", {
      CAV_FIELD(AccessKeyID, "access_Key_Id", OmitEmpty),
      CAV_FIELD(BucketName, "bucketName", OmitEmpty),
      CAV_FIELD(ExpirationDate, "expirationDate", OmitEmpty),
      CAV_FIELD(KeyPrefix, "keyPrefix", OmitEmpty),
      CAV_FIELD(Region, "region", OmitEmpty),
      CAV_FIELD(SecretAccessKey, "secret_Access_Key", OmitEmpty),
      CAV_FIELD(ServerSideEncryptionAlgorithm, "serverSideEncryptionAlgorithm", OmitEmpty),
      CAV_FIELD(ServerSideEncryptionKey, "serverSideEncryptionKey", OmitEmpty),
      CAV_FIELD(ServiceURL, "serviceUrl", OmitEmpty),
      CAV_FIELD(SessionToken, "session_Token", OmitEmpty),
  });
  return s;
}

base::Error AwsS3TemporaryUploadCredentials::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  // The formats pointer is passed on because the date-time check takes it; the other fields have
  // no check, so an empty key or token passes here.
  checks.Add(validateExpirationDate(formats));
  return std::move(checks).Finish();
}

runtime::Check AwsS3TemporaryUploadCredentials::validateExpirationDate(const runtime::Formats* formats) const {
  // The first argument is the JSON key, so a failure names the field as the sender wrote it, not
  // as the C++ member.
  return runtime::DateTimeField("expirationDate", ExpirationDate, formats);
}

base::Error AwsS3TemporaryUploadCredentials::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> AwsS3TemporaryUploadCredentials::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error AwsS3TemporaryUploadCredentials::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

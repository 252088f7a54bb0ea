// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/awss3_object_store_setting.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {
namespace {
// Holds the JSON layout and the field rules of an S3 storage setting: a required bucket name of
// bounded length and an optional key prefix that must not start with a slash. Validate runs both
// field checks before finishing, so one call can report both failures. This pattern is built once,
// on first use, and shared by all later checks.
const runtime::Pattern& Pattern0() {
  static const runtime::Pattern p(R"(^[^/].*$)");
  return p;
}
}  // namespace

const cartavokit::entity::models::RecordSchema& AWSS3ObjectStoreSetting::schema() {
  using Self = AWSS3ObjectStoreSetting;
  using cartavokit::entity::models::OmitEmpty;
  static const cartavokit::entity::models::RecordSchema s("AWSS3ObjectStoreSetting", {
      CAV_FIELD(BucketName, "bucketName"),
      CAV_FIELD(KeyPrefix, "keyPrefix", OmitEmpty),
      CAV_FIELD(ServerSideEncryptionAlgorithm, "serverSideEncryptionAlgorithm", OmitEmpty),
      CAV_FIELD(ServerSideEncryptionKey, "serverSideEncryptionKey", OmitEmpty),
  });
  return s;
}

base::Error AWSS3ObjectStoreSetting::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  checks.Add(validateBucketName(formats));
  checks.Add(validateKeyPrefix(formats));
  return std::move(checks).Finish();
}

runtime::Check AWSS3ObjectStoreSetting::validateBucketName(const runtime::Formats* formats) const {
  (void)formats;
  // Tested first because the next line dereferences the optional. A bucket name that is present
  // but empty gets past this and fails the length rule instead.
  if (!BucketName) return runtime::Required("bucketName", false);
  // The bounds are those of S3 bucket names: "ab" is too short, "abc" is accepted.
  return runtime::Length("bucketName", *BucketName, 3, 63);
}

runtime::Check AWSS3ObjectStoreSetting::validateKeyPrefix(const runtime::Formats* formats) const {
  (void)formats;
  // The pattern needs at least one character, so without this exit an unset prefix would fail.
  // With it, "" and "data/in" pass and "/data" does not.
  if (KeyPrefix.empty()) return std::nullopt;
  return runtime::Matches("keyPrefix", KeyPrefix, Pattern0());
}

base::Error AWSS3ObjectStoreSetting::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> AWSS3ObjectStoreSetting::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error AWSS3ObjectStoreSetting::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

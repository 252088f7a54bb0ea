// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/aws_s3_presigned_url_for_upload.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Ties the upload address record to its JSON keys and supplies its validation and binary
// conversion. The schema pairs each member with a key, and the marshalling methods hand the whole
// record to the runtime helpers. Validation that depends on a context is passed down to the part
// signatures.
const cartavokit::entity::models::RecordSchema& AwsS3PresignedURLForUpload::schema() {
  using Self = AwsS3PresignedURLForUpload;
  using cartavokit::entity::models::OmitEmpty;
  // Built on the first call and shared by all later ones, so the returned reference stays valid.
  // MultipartSignatures alone lacks OmitEmpty, so its key is written even when the list is empty.
  static const cartavokit::entity::models::RecordSchema s("AwsS3PresignedURLForUpload", {
      CAV_FIELD(MultipartSignatures, "multipartSignatures"),
      CAV_FIELD(MultipartTemplate, "multipartTemplate", OmitEmpty),
      CAV_FIELD(MultipartUploadID, "multipartUploadId", OmitEmpty),
      CAV_FIELD(ServerSideEncryptionAlgorithm, "serverSideEncryptionAlgorithm", OmitEmpty),
      CAV_FIELD(ServerSideEncryptionKey, "serverSideEncryptionKey", OmitEmpty),
      CAV_FIELD(SinglePartURL, "singlePartUrl", OmitEmpty),
  });
  return s;
}

base::Error AwsS3PresignedURLForUpload::Validate(const runtime::Formats* formats) const {
  (void)formats;
  // No field has a rule of its own, so every record passes, even one with all its strings empty.
  return {};
}

base::Error AwsS3PresignedURLForUpload::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  CAV_RETURN_IF_ERROR(contextValidateMultipartSignatures(context, formats));
  return {};
}

base::Error AwsS3PresignedURLForUpload::contextValidateMultipartSignatures(const base::Cancel* context, const runtime::Formats* formats) const {
  // Stops at the first part that fails and returns its error; an empty list passes.
  for (const auto& item : MultipartSignatures) CAV_RETURN_IF_ERROR(item.ContextValidate(context, formats));
  return {};
}

base::Result<std::string> AwsS3PresignedURLForUpload::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error AwsS3PresignedURLForUpload::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

/*
 * Lists the members of the pre-signed upload records, from the URLs and part signatures of an
 * upload to the request that completes it. Part numbers appear on both sides, in PartInfo for
 * signing and in PartEtag for the result.
 */
#include "cartavokit/entity/models/presigned.h"

#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::models {

const schema::RecordSchema& PartInfo::schema() {
  using Self = PartInfo;
  // Date and DateTime are strings rather than schema::Date, so their text is held exactly as
  // given.
  static const schema::RecordSchema s("PartInfo", {
      CAV_FIELD(Part),
      CAV_FIELD(Date),
      CAV_FIELD(DateTime),
      CAV_FIELD(Signature),
  });
  return s;
}

const schema::RecordSchema& PresignedUrlForUpload::schema() {
  using Self = PresignedUrlForUpload;
  static const schema::RecordSchema s("PresignedUrlForUpload", {
      CAV_FIELD(SinglePartUrl),
      CAV_FIELD(MultipartTemplate),
      CAV_FIELD(MultipartSignatures),
      CAV_FIELD(MultipartUploadId),
      CAV_FIELD(ServerSideEncryptionMethod),
      CAV_FIELD(ServerSideEncryptionAwsKmsKeyId),
  });
  return s;
}

const schema::RecordSchema& PartEtag::schema() {
  using Self = PartEtag;
  static const schema::RecordSchema s("PartEtag", {
      CAV_FIELD(Part),
      CAV_FIELD(Etag),
  });
  return s;
}

const schema::RecordSchema& PresignedUrlCompleteRequest::schema() {
  using Self = PresignedUrlCompleteRequest;
  // PartEtags nests PartEtag records, whose own schema describes the list's elements.
  static const schema::RecordSchema s("PresignedUrlCompleteRequest", {
      CAV_FIELD(UploadId),
      CAV_FIELD(FilePath),
      CAV_FIELD(PartEtags),
      CAV_FIELD(Size),
      CAV_FIELD(ContentType),
  });
  return s;
}


}  // namespace cav::cartavokit::entity::models

// Records of uploads through pre-signed part URLs, as the service exchanges
// them. Nothing decodes or sends these records through their schemas: the
// transfer code reads and writes these members itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "schema/schema.h"

namespace cav::cartavokit::entity::models {

// One pre-signed part.
struct PartInfo {
  std::int32_t Part = 0;
  std::string Date;
  std::string DateTime;
  std::string Signature;

  static const schema::RecordSchema& schema();
};

struct PresignedUrlForUpload {
  std::string SinglePartUrl;
  std::string MultipartTemplate;
  schema::List<PartInfo> MultipartSignatures;
  std::string MultipartUploadId;
  std::string ServerSideEncryptionMethod;
  std::string ServerSideEncryptionAwsKmsKeyId;

  static const schema::RecordSchema& schema();
};

// One uploaded part.
struct PartEtag {
  std::int32_t Part = 0;
  std::string Etag;

  static const schema::RecordSchema& schema();
};

// The body that completes a pre-signed upload.
struct PresignedUrlCompleteRequest {
  std::string UploadId;
  std::string FilePath;
  schema::List<PartEtag> PartEtags;
  std::int64_t Size = 0;
  std::string ContentType;

  static const schema::RecordSchema& schema();
};


}  // namespace cav::cartavokit::entity::models

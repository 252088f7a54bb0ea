// The broker of the pre-signed part uploader: whoever hands out pre-signed
// URLs for one file and completes its upload. The uploader knows nothing of
// the platform; the transfer containers implement Broker over it.
#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/error.h"

namespace cav::credsbroker {

// The values that fill the multipart URL template for one part.
struct PartInfo {
  std::int32_t Part = 0;
  std::string Date;
  std::string DateTime;
  std::string Signature;
};

struct PresignedUrl {
  std::string SinglePartUrl;
  std::string MultipartId;
  std::string MultipartTemplate;
  std::vector<PartInfo> MultipartInfo;
  std::string ServerSideEncryptionAlgorithm;
  std::string ServerSideEncryptionKey;
};

// What the broker knows of one file. The uploader reads Id (handed back at
// completion), Path, ContentType and PresignedUrl.
struct FileInfo {
  std::string Id;
  std::string BucketName;
  std::string KeyPrefix;
  std::string Name;
  std::string SseAlgortihm;
  std::string SseKey;
  std::string Path;
  std::string ContentType;
  PresignedUrl Presigned;
};

struct Part {
  std::int32_t PartNumber = 0;
  std::string ETag;
};

struct CompleteUploadInfo {
  std::string MultiPartUploadId;
  std::vector<Part> Parts;
  std::string Path;
  std::int64_t TotalSize = 0;
  std::string ContentType;
};

// Called from the uploader's tasks: GetFilePresignedUrl from the task that
// opens a file, CompleteFileUpload from that file's aggregator task, so an
// implementation serves several files at once.
class Broker {
 public:
  virtual ~Broker() = default;
  // Finishes the upload of the file; gives the file's ETag. The request is
  // given up when cancel (which may be null) fires.
  virtual base::Result<std::string> CompleteFileUpload(const std::string& fileId, const CompleteUploadInfo& info,
                                                       const base::Cancel* cancel) = 0;
  // The file's pre-signed URLs for partCount parts. request is a value only
  // the broker understands.
  virtual base::Result<FileInfo> GetFilePresignedUrl(const std::any& request, std::int32_t partCount) = 0;
};

}  // namespace cav::credsbroker

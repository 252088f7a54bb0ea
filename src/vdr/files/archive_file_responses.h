// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/file_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::files {

// Turns the reply of archiveFile into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class ArchiveFileReader : public runtime::ResponseReader {
 public:
  explicit ArchiveFileReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// ArchiveFileOK: status 200.
class ArchiveFileOK : public runtime::PayloadReply<models::FileResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// ArchiveFileUnauthorized: status 401.
class ArchiveFileUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// ArchiveFileForbidden: status 403.
class ArchiveFileForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// ArchiveFileNotFound: status 404.
class ArchiveFileNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// ArchiveFileConflict: status 409.
class ArchiveFileConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// ArchiveFileDefault: any status that archiveFile does not declare.
class ArchiveFileDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::files

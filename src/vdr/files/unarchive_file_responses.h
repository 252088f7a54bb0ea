// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/file_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::files {

// Turns the reply of unarchiveFile into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class UnarchiveFileReader : public runtime::ResponseReader {
 public:
  explicit UnarchiveFileReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// UnarchiveFileAccepted: status 202.
class UnarchiveFileAccepted : public runtime::PayloadReply<models::FileResponse> {
 public:
  int Code() const override { return 202; }
  std::string Error() const override;
};

// UnarchiveFileBadRequest: status 400.
class UnarchiveFileBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// UnarchiveFileUnauthorized: status 401.
class UnarchiveFileUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// UnarchiveFileForbidden: status 403.
class UnarchiveFileForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// UnarchiveFileNotFound: status 404.
class UnarchiveFileNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// UnarchiveFileConflict: status 409.
class UnarchiveFileConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// UnarchiveFileDefault: any status that unarchiveFile does not declare.
class UnarchiveFileDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::files

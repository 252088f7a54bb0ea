// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/file_writeable_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::files {

// Turns the reply of updateFile into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class UpdateFileReader : public runtime::ResponseReader {
 public:
  explicit UpdateFileReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// UpdateFileOK: status 200.
class UpdateFileOK : public runtime::PayloadReply<models::FileWriteableResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// UpdateFileBadRequest: status 400.
class UpdateFileBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// UpdateFileUnauthorized: status 401.
class UpdateFileUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// UpdateFileForbidden: status 403.
class UpdateFileForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// UpdateFileNotFound: status 404.
class UpdateFileNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// UpdateFileDefault: any status that updateFile does not declare.
class UpdateFileDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::files

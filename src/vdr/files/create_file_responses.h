// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/file_writeable_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::files {

// Turns the reply of createFile into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class CreateFileReader : public runtime::ResponseReader {
 public:
  explicit CreateFileReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// CreateFileCreated: status 201.
class CreateFileCreated : public runtime::PayloadReply<models::FileWriteableResponse> {
 public:
  int Code() const override { return 201; }
  std::string Error() const override;
};

// CreateFileBadRequest: status 400.
class CreateFileBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// CreateFileUnauthorized: status 401.
class CreateFileUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// CreateFileForbidden: status 403.
class CreateFileForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// CreateFileConflict: status 409.
class CreateFileConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// CreateFileDefault: any status that createFile does not declare.
class CreateFileDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::files

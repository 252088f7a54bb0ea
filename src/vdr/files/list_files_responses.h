// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/file_list_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::files {

// Turns the reply of listFiles into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class ListFilesReader : public runtime::ResponseReader {
 public:
  explicit ListFilesReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// ListFilesOK: status 200.
class ListFilesOK : public runtime::PayloadReply<models::FileListResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// ListFilesBadRequest: status 400.
class ListFilesBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// ListFilesUnauthorized: status 401.
class ListFilesUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// ListFilesForbidden: status 403.
class ListFilesForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// ListFilesDefault: any status that listFiles does not declare.
class ListFilesDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::files

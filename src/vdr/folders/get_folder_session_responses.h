// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/session_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// Turns the reply of getFolderSession into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class GetFolderSessionReader : public runtime::ResponseReader {
 public:
  explicit GetFolderSessionReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// GetFolderSessionOK: status 200.
class GetFolderSessionOK : public runtime::PayloadReply<models::SessionResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// GetFolderSessionBadRequest: status 400, read without its body.
class GetFolderSessionBadRequest : public runtime::Reply {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// GetFolderSessionUnauthorized: status 401.
class GetFolderSessionUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// GetFolderSessionForbidden: status 403.
class GetFolderSessionForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// GetFolderSessionNotFound: status 404.
class GetFolderSessionNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// GetFolderSessionConflict: status 409.
class GetFolderSessionConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// GetFolderSessionDefault: any status that getFolderSession does not declare.
class GetFolderSessionDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::folders

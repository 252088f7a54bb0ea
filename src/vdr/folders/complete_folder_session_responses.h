// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/session_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// Turns the reply of completeFolderSession into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class CompleteFolderSessionReader : public runtime::ResponseReader {
 public:
  explicit CompleteFolderSessionReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// CompleteFolderSessionOK: status 200.
class CompleteFolderSessionOK : public runtime::PayloadReply<models::SessionResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// CompleteFolderSessionAccepted: status 202.
class CompleteFolderSessionAccepted : public runtime::PayloadReply<models::SessionResponse> {
 public:
  int Code() const override { return 202; }
  std::string Error() const override;
};

// CompleteFolderSessionBadRequest: status 400.
class CompleteFolderSessionBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// CompleteFolderSessionUnauthorized: status 401.
class CompleteFolderSessionUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// CompleteFolderSessionForbidden: status 403.
class CompleteFolderSessionForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// CompleteFolderSessionNotFound: status 404.
class CompleteFolderSessionNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// CompleteFolderSessionConflict: status 409.
class CompleteFolderSessionConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// CompleteFolderSessionDefault: any status that completeFolderSession does not declare.
class CompleteFolderSessionDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::folders

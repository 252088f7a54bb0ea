// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/job_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// Turns the reply of copyFolder into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class CopyFolderReader : public runtime::ResponseReader {
 public:
  explicit CopyFolderReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// CopyFolderAccepted: status 202.
class CopyFolderAccepted : public runtime::PayloadReply<models::JobResponse> {
 public:
  int Code() const override { return 202; }
  std::string Error() const override;
};

// CopyFolderBadRequest: status 400.
class CopyFolderBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// CopyFolderUnauthorized: status 401.
class CopyFolderUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// CopyFolderForbidden: status 403.
class CopyFolderForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// CopyFolderNotFound: status 404.
class CopyFolderNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// CopyFolderConflict: status 409.
class CopyFolderConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// CopyFolderInternalServerError: status 500.
class CopyFolderInternalServerError : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 500; }
  std::string Error() const override;
};

// CopyFolderDefault: any status that copyFolder does not declare, read without its body.
class CopyFolderDefault : public runtime::DefaultStatusReply {
 public:
  using DefaultStatusReply::DefaultStatusReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::folders

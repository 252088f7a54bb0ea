// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/folder_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// Turns the reply of unarchiveFolder into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class UnarchiveFolderReader : public runtime::ResponseReader {
 public:
  explicit UnarchiveFolderReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// UnarchiveFolderAccepted: status 202.
class UnarchiveFolderAccepted : public runtime::PayloadReply<models::FolderResponse> {
 public:
  int Code() const override { return 202; }
  std::string Error() const override;
};

// UnarchiveFolderBadRequest: status 400.
class UnarchiveFolderBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// UnarchiveFolderUnauthorized: status 401.
class UnarchiveFolderUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// UnarchiveFolderForbidden: status 403.
class UnarchiveFolderForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// UnarchiveFolderNotFound: status 404.
class UnarchiveFolderNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// UnarchiveFolderConflict: status 409.
class UnarchiveFolderConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// UnarchiveFolderInternalServerError: status 500.
class UnarchiveFolderInternalServerError : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 500; }
  std::string Error() const override;
};

// UnarchiveFolderDefault: any status that unarchiveFolder does not declare, read without its body.
class UnarchiveFolderDefault : public runtime::DefaultStatusReply {
 public:
  using DefaultStatusReply::DefaultStatusReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::folders

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/folder_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// Turns the reply of deleteFolder into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class DeleteFolderReader : public runtime::ResponseReader {
 public:
  explicit DeleteFolderReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// DeleteFolderAccepted: status 202.
class DeleteFolderAccepted : public runtime::PayloadReply<models::FolderResponse> {
 public:
  int Code() const override { return 202; }
  std::string Error() const override;
};

// DeleteFolderBadRequest: status 400.
class DeleteFolderBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// DeleteFolderUnauthorized: status 401.
class DeleteFolderUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// DeleteFolderForbidden: status 403.
class DeleteFolderForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// DeleteFolderNotFound: status 404.
class DeleteFolderNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// DeleteFolderDefault: any status that deleteFolder does not declare.
class DeleteFolderDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::folders

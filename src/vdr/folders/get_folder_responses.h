// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/folder_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// Turns the reply of getFolder into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class GetFolderReader : public runtime::ResponseReader {
 public:
  explicit GetFolderReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// GetFolderOK: status 200.
class GetFolderOK : public runtime::PayloadReply<models::FolderResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// GetFolderBadRequest: status 400.
class GetFolderBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// GetFolderUnauthorized: status 401.
class GetFolderUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// GetFolderForbidden: status 403.
class GetFolderForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// GetFolderNotFound: status 404.
class GetFolderNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// GetFolderDefault: any status that getFolder does not declare.
class GetFolderDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::folders

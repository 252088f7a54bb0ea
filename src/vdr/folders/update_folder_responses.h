// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/folder_writeable_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// Turns the reply of updateFolder into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class UpdateFolderReader : public runtime::ResponseReader {
 public:
  explicit UpdateFolderReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// UpdateFolderOK: status 200.
class UpdateFolderOK : public runtime::PayloadReply<models::FolderWriteableResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// UpdateFolderBadRequest: status 400.
class UpdateFolderBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// UpdateFolderUnauthorized: status 401.
class UpdateFolderUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// UpdateFolderForbidden: status 403.
class UpdateFolderForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// UpdateFolderNotFound: status 404.
class UpdateFolderNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// UpdateFolderDefault: any status that updateFolder does not declare.
class UpdateFolderDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::folders

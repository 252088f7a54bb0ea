// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/folder_list_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// Turns the reply of listFolders into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class ListFoldersReader : public runtime::ResponseReader {
 public:
  explicit ListFoldersReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// ListFoldersOK: status 200.
class ListFoldersOK : public runtime::PayloadReply<models::FolderListResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// ListFoldersBadRequest: status 400.
class ListFoldersBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// ListFoldersUnauthorized: status 401.
class ListFoldersUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// ListFoldersForbidden: status 403.
class ListFoldersForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// ListFoldersDefault: any status that listFolders does not declare.
class ListFoldersDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::folders

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/folder_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// Turns the reply of archiveFolder into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class ArchiveFolderReader : public runtime::ResponseReader {
 public:
  explicit ArchiveFolderReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// ArchiveFolderAccepted: status 202.
class ArchiveFolderAccepted : public runtime::PayloadReply<models::FolderResponse> {
 public:
  int Code() const override { return 202; }
  std::string Error() const override;
};

// ArchiveFolderUnauthorized: status 401.
class ArchiveFolderUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// ArchiveFolderForbidden: status 403.
class ArchiveFolderForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// ArchiveFolderNotFound: status 404.
class ArchiveFolderNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// ArchiveFolderConflict: status 409.
class ArchiveFolderConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// ArchiveFolderInternalServerError: status 500.
class ArchiveFolderInternalServerError : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 500; }
  std::string Error() const override;
};

// ArchiveFolderDefault: any status that archiveFolder does not declare, read without its body.
class ArchiveFolderDefault : public runtime::DefaultStatusReply {
 public:
  using DefaultStatusReply::DefaultStatusReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::folders

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/job_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// Turns the reply of getFolderJob into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class GetFolderJobReader : public runtime::ResponseReader {
 public:
  explicit GetFolderJobReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// GetFolderJobOK: status 200.
class GetFolderJobOK : public runtime::PayloadReply<models::JobResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// GetFolderJobBadRequest: status 400, read without its body.
class GetFolderJobBadRequest : public runtime::Reply {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// GetFolderJobUnauthorized: status 401.
class GetFolderJobUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// GetFolderJobForbidden: status 403.
class GetFolderJobForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// GetFolderJobNotFound: status 404.
class GetFolderJobNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// GetFolderJobConflict: status 409.
class GetFolderJobConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// GetFolderJobDefault: any status that getFolderJob does not declare.
class GetFolderJobDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::folders

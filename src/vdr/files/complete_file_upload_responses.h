// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/file_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::files {

// Turns the reply of completeFileUpload into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class CompleteFileUploadReader : public runtime::ResponseReader {
 public:
  explicit CompleteFileUploadReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// CompleteFileUploadOK: status 200.
class CompleteFileUploadOK : public runtime::PayloadReply<models::FileResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// CompleteFileUploadUnauthorized: status 401.
class CompleteFileUploadUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// CompleteFileUploadForbidden: status 403.
class CompleteFileUploadForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// CompleteFileUploadNotFound: status 404.
class CompleteFileUploadNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// CompleteFileUploadConflict: status 409.
class CompleteFileUploadConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// CompleteFileUploadDefault: any status that completeFileUpload does not declare.
class CompleteFileUploadDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::files

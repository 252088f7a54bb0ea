// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/job_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::jobs {

// Turns the reply of getJob into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class GetJobReader : public runtime::ResponseReader {
 public:
  explicit GetJobReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// GetJobOK: status 200.
class GetJobOK : public runtime::PayloadReply<models::JobResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// GetJobBadRequest: status 400.
class GetJobBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// GetJobUnauthorized: status 401.
class GetJobUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// GetJobForbidden: status 403.
class GetJobForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// GetJobNotFound: status 404.
class GetJobNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// GetJobDefault: any status that getJob does not declare.
class GetJobDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::jobs

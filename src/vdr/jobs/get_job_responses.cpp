// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/jobs/get_job_responses.h"

namespace cav::vdr::jobs {

// Sorts the HTTP reply of getJob by status into typed records and supplies the text of each.
// ReadResponse is called by way of the reader that Client::GetJob puts in its operation, and the
// record type chosen here decides what that method can return. The Error methods share one text
// layout and differ in label and payload.
runtime::ReadResult GetJobReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      // GetJob casts the result to this very type, so the record named here and the cast there
      // must change together.
      return runtime::ReadDeclared<GetJobOK>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<GetJobBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<GetJobUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<GetJobForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<GetJobNotFound>(response, consumer, formats_, false);
    default:
      // Undeclared statuses, such as 429 or 500, share this record; an undeclared 2xx such as 204
      // is returned as a result, which GetJob then turns into a failure.
      return runtime::ReadDefault<GetJobDefault>(response, consumer, formats_);
  }
}

std::string GetJobOK::Error() const {
  return runtime::ReplyText("GET", "/v1/jobs/{jobId}", Code(), "getJobOK", PayloadRef());
}

std::string GetJobBadRequest::Error() const {
  return runtime::ReplyText("GET", "/v1/jobs/{jobId}", Code(), "getJobBadRequest", PayloadRef());
}

std::string GetJobUnauthorized::Error() const {
  return runtime::ReplyText("GET", "/v1/jobs/{jobId}", Code(), "getJobUnauthorized", PayloadRef());
}

std::string GetJobForbidden::Error() const {
  return runtime::ReplyText("GET", "/v1/jobs/{jobId}", Code(), "getJobForbidden", PayloadRef());
}

std::string GetJobNotFound::Error() const {
  return runtime::ReplyText("GET", "/v1/jobs/{jobId}", Code(), "getJobNotFound", PayloadRef());
}

std::string GetJobDefault::Error() const {
  return runtime::ReplyText("GET", "/v1/jobs/{jobId}", Code(), "getJob default", PayloadRef());
}

}  // namespace cav::vdr::jobs

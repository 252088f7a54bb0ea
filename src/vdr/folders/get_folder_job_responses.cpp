// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/get_folder_job_responses.h"

namespace cav::vdr::folders {

// Maps the HTTP status of a getFolderJob reply to a record type and gives every such record its
// text. ReadResponse only chooses the type; the shared runtime readers do the reading, with the
// consumer of this call and the formats pointer stored at construction, which must therefore stay
// valid as long as the reader is used. The last argument of ReadDeclared is true for 200 alone,
// which makes that record the result, while the declared 4xx records become the error. Error()
// works from the record itself, so it needs no access to the response.
runtime::ReadResult GetFolderJobReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      return runtime::ReadDeclared<GetFolderJobOK>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<GetFolderJobBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<GetFolderJobUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<GetFolderJobForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<GetFolderJobNotFound>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<GetFolderJobConflict>(response, consumer, formats_, false);
    default:
      // A 202 ends up here and is still a result, though held in the default record; a 500 ends up
      // here as an error.
      return runtime::ReadDefault<GetFolderJobDefault>(response, consumer, formats_);
  }
}

std::string GetFolderJobOK::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/jobs/{jobId}", Code(), "getFolderJobOK", PayloadRef());
}

std::string GetFolderJobBadRequest::Error() const {
  // This record derives from plain Reply and holds no payload, so std::nullopt stands where the
  // others pass PayloadRef().
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/jobs/{jobId}", Code(), "getFolderJobBadRequest", std::nullopt);
}

std::string GetFolderJobUnauthorized::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/jobs/{jobId}", Code(), "getFolderJobUnauthorized", PayloadRef());
}

std::string GetFolderJobForbidden::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/jobs/{jobId}", Code(), "getFolderJobForbidden", PayloadRef());
}

std::string GetFolderJobNotFound::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/jobs/{jobId}", Code(), "getFolderJobNotFound", PayloadRef());
}

std::string GetFolderJobConflict::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/jobs/{jobId}", Code(), "getFolderJobConflict", PayloadRef());
}

std::string GetFolderJobDefault::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/jobs/{jobId}", Code(), "getFolderJob default", PayloadRef());
}

}  // namespace cav::vdr::folders

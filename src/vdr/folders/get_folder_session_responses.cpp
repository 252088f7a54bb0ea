// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/get_folder_session_responses.h"

namespace cav::vdr::folders {

// Sorts getFolderSession replies into typed records by status and describes each record as text. A
// reply passes through ReadResponse once: the matching case instantiates a runtime reader for one
// record type, and the returned ReadResult carries that record as result or error. Only 200 passes
// true and so yields a result among the declared statuses. The Error() methods are independent of
// the reader and use just the record's code, a fixed label and, where the record has one, its
// payload.
runtime::ReadResult GetFolderSessionReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      return runtime::ReadDeclared<GetFolderSessionOK>(response, consumer, formats_, true);
    case 400:
      // The type decides whether a body is expected: this one has no payload base, unlike the
      // other error records, which carry an ErrorResponse.
      return runtime::ReadDeclared<GetFolderSessionBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<GetFolderSessionUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<GetFolderSessionForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<GetFolderSessionNotFound>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<GetFolderSessionConflict>(response, consumer, formats_, false);
    default:
      return runtime::ReadDefault<GetFolderSessionDefault>(response, consumer, formats_);
  }
}

std::string GetFolderSessionOK::Error() const {
  // The path is passed as a template with its placeholders unfilled, so the folder and session IDs
  // are not part of what ReplyText receives.
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/sessions/{sessionId}", Code(), "getFolderSessionOK", PayloadRef());
}

std::string GetFolderSessionBadRequest::Error() const {
  // There is no PayloadRef() to call on this type, hence the explicit std::nullopt.
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/sessions/{sessionId}", Code(), "getFolderSessionBadRequest", std::nullopt);
}

std::string GetFolderSessionUnauthorized::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/sessions/{sessionId}", Code(), "getFolderSessionUnauthorized", PayloadRef());
}

std::string GetFolderSessionForbidden::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/sessions/{sessionId}", Code(), "getFolderSessionForbidden", PayloadRef());
}

std::string GetFolderSessionNotFound::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/sessions/{sessionId}", Code(), "getFolderSessionNotFound", PayloadRef());
}

std::string GetFolderSessionConflict::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/sessions/{sessionId}", Code(), "getFolderSessionConflict", PayloadRef());
}

std::string GetFolderSessionDefault::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}/sessions/{sessionId}", Code(), "getFolderSession default", PayloadRef());
}

}  // namespace cav::vdr::folders

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/copy_folder_responses.h"

namespace cav::vdr::folders {

// Selects the record type for a copyFolder response from its status and lets the runtime fill it.
// Only 202 is passed as a success; 400, 401, 403, 404, 409 and 500 are passed as failures, and
// whatever is left goes to the default record. Error() on the declared records includes the
// payload in what it sends to the formatter, whereas the default record sends none.
runtime::ReadResult CopyFolderReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 202:
      return runtime::ReadDeclared<CopyFolderAccepted>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<CopyFolderBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<CopyFolderUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<CopyFolderForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<CopyFolderNotFound>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<CopyFolderConflict>(response, consumer, formats_, false);
    case 500:
      // Declared apart from the default, so the text of a 500 can draw on its payload, which that
      // of an undeclared 503 cannot.
      return runtime::ReadDeclared<CopyFolderInternalServerError>(response, consumer, formats_, false);
    default:
      // A plain 200 also comes this way, because the switch matches exact codes and not the whole
      // 2xx range.
      return runtime::ReadDefault<CopyFolderDefault>(response, consumer, formats_);
  }
}

std::string CopyFolderAccepted::Error() const {
  // Code() and the reply name must describe the same status, as the formatter receives them as
  // separate arguments.
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:copy", Code(), "copyFolderAccepted", PayloadRef());
}

std::string CopyFolderBadRequest::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:copy", Code(), "copyFolderBadRequest", PayloadRef());
}

std::string CopyFolderUnauthorized::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:copy", Code(), "copyFolderUnauthorized", PayloadRef());
}

std::string CopyFolderForbidden::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:copy", Code(), "copyFolderForbidden", PayloadRef());
}

std::string CopyFolderNotFound::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:copy", Code(), "copyFolderNotFound", PayloadRef());
}

std::string CopyFolderConflict::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:copy", Code(), "copyFolderConflict", PayloadRef());
}

std::string CopyFolderInternalServerError::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:copy", Code(), "copyFolderInternalServerError", PayloadRef());
}

std::string CopyFolderDefault::Error() const {
  // With std::nullopt for the payload, the text rests on the method, path template, status and
  // name alone.
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:copy", Code(), "copyFolder default", std::nullopt);
}

}  // namespace cav::vdr::folders

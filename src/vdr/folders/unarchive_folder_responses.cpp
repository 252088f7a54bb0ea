// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/unarchive_folder_responses.h"

namespace cav::vdr::folders {

// Turns the HTTP reply of unarchiveFolder into a typed record and gives each record its one-line
// text. ReadResponse picks the record type from the status alone: a declared status goes to
// ReadDeclared with that type, any other to ReadDefault. The Error methods then combine method,
// path pattern, the record's own Code(), a label and the payload into text through ReplyText. A
// status added to the switch needs a record whose Code() returns the same number, since the text
// takes its status from there.
runtime::ReadResult UnarchiveFolderReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 202:
      // The last argument marks a success: 202 is the only declared status here whose record
      // becomes the result, while 400 to 500 pass false and come back as the error.
      return runtime::ReadDeclared<UnarchiveFolderAccepted>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<UnarchiveFolderBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<UnarchiveFolderUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<UnarchiveFolderForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<UnarchiveFolderNotFound>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<UnarchiveFolderConflict>(response, consumer, formats_, false);
    case 500:
      return runtime::ReadDeclared<UnarchiveFolderInternalServerError>(response, consumer, formats_, false);
    default:
      // A 204, for example, lands here and still counts as a success, whereas a 503 becomes the
      // error.
      return runtime::ReadDefault<UnarchiveFolderDefault>(response, consumer, formats_);
  }
}

std::string UnarchiveFolderAccepted::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:unarchive", Code(), "unarchiveFolderAccepted", PayloadRef());
}

std::string UnarchiveFolderBadRequest::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:unarchive", Code(), "unarchiveFolderBadRequest", PayloadRef());
}

std::string UnarchiveFolderUnauthorized::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:unarchive", Code(), "unarchiveFolderUnauthorized", PayloadRef());
}

std::string UnarchiveFolderForbidden::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:unarchive", Code(), "unarchiveFolderForbidden", PayloadRef());
}

std::string UnarchiveFolderNotFound::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:unarchive", Code(), "unarchiveFolderNotFound", PayloadRef());
}

std::string UnarchiveFolderConflict::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:unarchive", Code(), "unarchiveFolderConflict", PayloadRef());
}

std::string UnarchiveFolderInternalServerError::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:unarchive", Code(), "unarchiveFolderInternalServerError", PayloadRef());
}

std::string UnarchiveFolderDefault::Error() const {
  // The default record holds no body, so there is no payload to print, and Code() has to tell the
  // statuses apart.
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:unarchive", Code(), "unarchiveFolder default", std::nullopt);
}

}  // namespace cav::vdr::folders

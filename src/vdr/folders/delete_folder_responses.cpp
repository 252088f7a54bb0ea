// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/delete_folder_responses.h"

namespace cav::vdr::folders {

// Chooses the record type of a deleteFolder response from its HTTP status and supplies the text
// for each record. ReadResponse goes to ReadDeclared for the listed statuses, where the final true
// marks 202 as the result and false makes the record an error, as with a 404 and
// DeleteFolderNotFound. Error() on the chosen record later puts Code() and the payload into
// ReplyText.
runtime::ReadResult DeleteFolderReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 202:
      return runtime::ReadDeclared<DeleteFolderAccepted>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<DeleteFolderBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<DeleteFolderUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<DeleteFolderForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<DeleteFolderNotFound>(response, consumer, formats_, false);
    // A 200 or 204 is not declared for this operation, so it falls here and yields
    // DeleteFolderDefault as a result, which Client::DeleteFolder turns into an error.
    default:
      return runtime::ReadDefault<DeleteFolderDefault>(response, consumer, formats_);
  }
}

// The path argument is the pattern itself, with {folderId} not filled in.
std::string DeleteFolderAccepted::Error() const {
  return runtime::ReplyText("DELETE", "/v1/folders/{folderId}", Code(), "deleteFolderAccepted", PayloadRef());
}

std::string DeleteFolderBadRequest::Error() const {
  return runtime::ReplyText("DELETE", "/v1/folders/{folderId}", Code(), "deleteFolderBadRequest", PayloadRef());
}

std::string DeleteFolderUnauthorized::Error() const {
  return runtime::ReplyText("DELETE", "/v1/folders/{folderId}", Code(), "deleteFolderUnauthorized", PayloadRef());
}

std::string DeleteFolderForbidden::Error() const {
  return runtime::ReplyText("DELETE", "/v1/folders/{folderId}", Code(), "deleteFolderForbidden", PayloadRef());
}

std::string DeleteFolderNotFound::Error() const {
  return runtime::ReplyText("DELETE", "/v1/folders/{folderId}", Code(), "deleteFolderNotFound", PayloadRef());
}

std::string DeleteFolderDefault::Error() const {
  return runtime::ReplyText("DELETE", "/v1/folders/{folderId}", Code(), "deleteFolder default", PayloadRef());
}

}  // namespace cav::vdr::folders

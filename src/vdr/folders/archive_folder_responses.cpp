// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/archive_folder_responses.h"

namespace cav::vdr::folders {

// Chooses the record for an archiveFolder response by status, with 202 as the only declared
// success and five declared failures. Those six records are read with a payload, which their
// Error() methods hand on to the text formatter. The fallback record differs: it keeps the status
// but no body, so its text is built without a payload.
runtime::ReadResult ArchiveFolderReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 202:
      return runtime::ReadDeclared<ArchiveFolderAccepted>(response, consumer, formats_, true);
    case 401:
      return runtime::ReadDeclared<ArchiveFolderUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<ArchiveFolderForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<ArchiveFolderNotFound>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<ArchiveFolderConflict>(response, consumer, formats_, false);
    case 500:
      // With its own case, a 500 keeps its ErrorResponse payload; in the default branch the body
      // would be left out.
      return runtime::ReadDeclared<ArchiveFolderInternalServerError>(response, consumer, formats_, false);
    default:
      // A 400 is not declared here, so it ends up as ArchiveFolderDefault and any details in its
      // body do not reach the caller through the record.
      return runtime::ReadDefault<ArchiveFolderDefault>(response, consumer, formats_);
  }
}

std::string ArchiveFolderAccepted::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:archive", Code(), "archiveFolderAccepted", PayloadRef());
}

std::string ArchiveFolderUnauthorized::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:archive", Code(), "archiveFolderUnauthorized", PayloadRef());
}

std::string ArchiveFolderForbidden::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:archive", Code(), "archiveFolderForbidden", PayloadRef());
}

std::string ArchiveFolderNotFound::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:archive", Code(), "archiveFolderNotFound", PayloadRef());
}

std::string ArchiveFolderConflict::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:archive", Code(), "archiveFolderConflict", PayloadRef());
}

std::string ArchiveFolderInternalServerError::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:archive", Code(), "archiveFolderInternalServerError", PayloadRef());
}

std::string ArchiveFolderDefault::Error() const {
  // The base is DefaultStatusReply, which is read without a body, so std::nullopt stands in the
  // payload's place.
  return runtime::ReplyText("POST", "/v1/folders/{folderId}:archive", Code(), "archiveFolder default", std::nullopt);
}

}  // namespace cav::vdr::folders

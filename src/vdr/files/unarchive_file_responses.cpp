// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/unarchive_file_responses.h"

namespace cav::vdr::files {

// Picks the reply record for an unarchiveFile response from its HTTP status alone, and leaves the
// reading of the body to the runtime templates. The last argument of ReadDeclared is true only for
// 202, which makes that record the result; the other declared statuses pass false and come back as
// errors. The Error methods below turn a record into text through one shared helper, differing
// only in the reply name they pass.
runtime::ReadResult UnarchiveFileReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 202:
      return runtime::ReadDeclared<UnarchiveFileAccepted>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<UnarchiveFileBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<UnarchiveFileUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<UnarchiveFileForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<UnarchiveFileNotFound>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<UnarchiveFileConflict>(response, consumer, formats_, false);
    default:
      // Statuses without a case land here, so a 500 becomes an UnarchiveFileDefault, and so does a
      // 200, since 202 is the one declared success.
      return runtime::ReadDefault<UnarchiveFileDefault>(response, consumer, formats_);
  }
}

std::string UnarchiveFileAccepted::Error() const {
  // The path goes in as the unfilled template, so the text is not given the ID of the file
  // concerned.
  return runtime::ReplyText("POST", "/v1/files/{fileId}:unarchive", Code(), "unarchiveFileAccepted", PayloadRef());
}

std::string UnarchiveFileBadRequest::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:unarchive", Code(), "unarchiveFileBadRequest", PayloadRef());
}

std::string UnarchiveFileUnauthorized::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:unarchive", Code(), "unarchiveFileUnauthorized", PayloadRef());
}

std::string UnarchiveFileForbidden::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:unarchive", Code(), "unarchiveFileForbidden", PayloadRef());
}

std::string UnarchiveFileNotFound::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:unarchive", Code(), "unarchiveFileNotFound", PayloadRef());
}

std::string UnarchiveFileConflict::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:unarchive", Code(), "unarchiveFileConflict", PayloadRef());
}

std::string UnarchiveFileDefault::Error() const {
  // No fixed status belongs to this record, so Code() comes from the base class rather than from
  // an override returning a constant.
  return runtime::ReplyText("POST", "/v1/files/{fileId}:unarchive", Code(), "unarchiveFile default", PayloadRef());
}

}  // namespace cav::vdr::files

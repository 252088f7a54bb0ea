// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/archive_file_responses.h"

namespace cav::vdr::files {

// Chooses the record type by the status alone, before the body is read. The last argument of
// ReadDeclared marks success: 200 passes true, the four declared failures pass false. A new
// declared status needs a case here and a record class with the same Code().
runtime::ReadResult ArchiveFileReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      return runtime::ReadDeclared<ArchiveFileOK>(response, consumer, formats_, true);
    case 401:
      return runtime::ReadDeclared<ArchiveFileUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<ArchiveFileForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<ArchiveFileNotFound>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<ArchiveFileConflict>(response, consumer, formats_, false);
    // Takes in statuses such as 400 or 500. No success flag is passed, since the outcome here
    // depends on the status received.
    default:
      return runtime::ReadDefault<ArchiveFileDefault>(response, consumer, formats_);
  }
}

// The success record has a text as well. The path goes in as the template, so the id of the file
// is not filled in here.
std::string ArchiveFileOK::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:archive", Code(), "archiveFileOK", PayloadRef());
}

std::string ArchiveFileUnauthorized::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:archive", Code(), "archiveFileUnauthorized", PayloadRef());
}

std::string ArchiveFileForbidden::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:archive", Code(), "archiveFileForbidden", PayloadRef());
}

std::string ArchiveFileNotFound::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:archive", Code(), "archiveFileNotFound", PayloadRef());
}

std::string ArchiveFileConflict::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:archive", Code(), "archiveFileConflict", PayloadRef());
}

// Code() is not overridden in this class as it is in the declared records; it comes from
// DefaultPayloadReply.
std::string ArchiveFileDefault::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:archive", Code(), "archiveFile default", PayloadRef());
}

}  // namespace cav::vdr::files

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/get_file_responses.h"

namespace cav::vdr::files {

// Reads a getFile reply into the record type its status calls for, and gives each record a text
// form. GetFileReader holds formats_ without owning it, so the registry must outlive the reader.
// The Error methods differ only in the label they pass; the status comes from Code() and the
// payload from PayloadRef().
runtime::ReadResult GetFileReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      // Only this record carries a FileResponse; the others, the default included, carry an
      // ErrorResponse.
      return runtime::ReadDeclared<GetFileOK>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<GetFileBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<GetFileUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<GetFileForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<GetFileNotFound>(response, consumer, formats_, false);
    default:
      // A 500 and an undeclared 206 both become GetFileDefault, so the type alone does not tell
      // success from failure.
      return runtime::ReadDefault<GetFileDefault>(response, consumer, formats_);
  }
}

std::string GetFileOK::Error() const {
  // Despite its name, Error also words a success: this is the text of a 200 reply.
  return runtime::ReplyText("GET", "/v1/files/{fileId}", Code(), "getFileOK", PayloadRef());
}

std::string GetFileBadRequest::Error() const {
  return runtime::ReplyText("GET", "/v1/files/{fileId}", Code(), "getFileBadRequest", PayloadRef());
}

std::string GetFileUnauthorized::Error() const {
  return runtime::ReplyText("GET", "/v1/files/{fileId}", Code(), "getFileUnauthorized", PayloadRef());
}

std::string GetFileForbidden::Error() const {
  return runtime::ReplyText("GET", "/v1/files/{fileId}", Code(), "getFileForbidden", PayloadRef());
}

std::string GetFileNotFound::Error() const {
  return runtime::ReplyText("GET", "/v1/files/{fileId}", Code(), "getFileNotFound", PayloadRef());
}

std::string GetFileDefault::Error() const {
  return runtime::ReplyText("GET", "/v1/files/{fileId}", Code(), "getFile default", PayloadRef());
}

}  // namespace cav::vdr::files

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/update_file_responses.h"

namespace cav::vdr::files {

// Maps the status of an updateFile response to a record type and has the runtime read the response
// into it. A 200 yields the result with a FileWriteableResponse payload, while 400, 401, 403 and
// 404 yield errors that carry an ErrorResponse. The records then describe themselves through
// Error(), which passes the method, path template, status, reply name and payload to one
// formatter.
runtime::ReadResult UpdateFileReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      return runtime::ReadDeclared<UpdateFileOK>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<UpdateFileBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<UpdateFileUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<UpdateFileForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<UpdateFileNotFound>(response, consumer, formats_, false);
    default:
      // A 409 has no case for this operation, so it is read as UpdateFileDefault, as is a 202.
      return runtime::ReadDefault<UpdateFileDefault>(response, consumer, formats_);
  }
}

std::string UpdateFileOK::Error() const {
  // The success record has error text too, because its class overrides the same Error() as the
  // failure records.
  return runtime::ReplyText("PATCH", "/v1/files/{fileId}", Code(), "updateFileOK", PayloadRef());
}

std::string UpdateFileBadRequest::Error() const {
  return runtime::ReplyText("PATCH", "/v1/files/{fileId}", Code(), "updateFileBadRequest", PayloadRef());
}

std::string UpdateFileUnauthorized::Error() const {
  return runtime::ReplyText("PATCH", "/v1/files/{fileId}", Code(), "updateFileUnauthorized", PayloadRef());
}

std::string UpdateFileForbidden::Error() const {
  return runtime::ReplyText("PATCH", "/v1/files/{fileId}", Code(), "updateFileForbidden", PayloadRef());
}

std::string UpdateFileNotFound::Error() const {
  return runtime::ReplyText("PATCH", "/v1/files/{fileId}", Code(), "updateFileNotFound", PayloadRef());
}

std::string UpdateFileDefault::Error() const {
  return runtime::ReplyText("PATCH", "/v1/files/{fileId}", Code(), "updateFile default", PayloadRef());
}

}  // namespace cav::vdr::files

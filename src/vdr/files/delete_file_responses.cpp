// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/delete_file_responses.h"

namespace cav::vdr::files {

// Picks a record type from the reply's HTTP status and lets the runtime readers build it from the
// response, with the consumer and formats_ passed along. Each record then words itself through
// Error, which gives runtime::ReplyText the method, the path pattern, the status, a fixed label
// and the payload if the record has one.
runtime::ReadResult DeleteFileReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 204:
      // The last argument is true for 204 alone, the one status whose record Client::DeleteFile
      // returns as its result.
      return runtime::ReadDeclared<DeleteFileNoContent>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<DeleteFileBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<DeleteFileUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<DeleteFileForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<DeleteFileNotFound>(response, consumer, formats_, false);
    default:
      // A 500, for example, ends here.
      return runtime::ReadDefault<DeleteFileDefault>(response, consumer, formats_);
  }
}

std::string DeleteFileNoContent::Error() const {
  // This record derives from runtime::Reply, not PayloadReply, so nullopt takes the place of the
  // payload that the other records pass.
  return runtime::ReplyText("DELETE", "/v1/files/{fileId}", Code(), "deleteFileNoContent", std::nullopt);
}

std::string DeleteFileBadRequest::Error() const {
  return runtime::ReplyText("DELETE", "/v1/files/{fileId}", Code(), "deleteFileBadRequest", PayloadRef());
}

std::string DeleteFileUnauthorized::Error() const {
  return runtime::ReplyText("DELETE", "/v1/files/{fileId}", Code(), "deleteFileUnauthorized", PayloadRef());
}

std::string DeleteFileForbidden::Error() const {
  return runtime::ReplyText("DELETE", "/v1/files/{fileId}", Code(), "deleteFileForbidden", PayloadRef());
}

std::string DeleteFileNotFound::Error() const {
  return runtime::ReplyText("DELETE", "/v1/files/{fileId}", Code(), "deleteFileNotFound", PayloadRef());
}

std::string DeleteFileDefault::Error() const {
  // DeleteFileDefault does not override Code(), so the number comes from its base and not from a
  // constant in the class.
  return runtime::ReplyText("DELETE", "/v1/files/{fileId}", Code(), "deleteFile default", PayloadRef());
}

}  // namespace cav::vdr::files

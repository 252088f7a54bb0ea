// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/create_file_responses.h"

namespace cav::vdr::files {

// Success is 201 here, not 200: a 200 reply has no case and goes to the default record. The
// formats given to the reader's constructor are passed on with each reply.
runtime::ReadResult CreateFileReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 201:
      return runtime::ReadDeclared<CreateFileCreated>(response, consumer, formats_, true);
    // A 400 has its own record in this operation, so a rejected request can be told from other
    // failures by its type.
    case 400:
      return runtime::ReadDeclared<CreateFileBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<CreateFileUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<CreateFileForbidden>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<CreateFileConflict>(response, consumer, formats_, false);
    // A 404 or a 500 ends here and is read as an ErrorResponse payload.
    default:
      return runtime::ReadDefault<CreateFileDefault>(response, consumer, formats_);
  }
}

// The path has no placeholder, as the request names no existing file.
std::string CreateFileCreated::Error() const {
  return runtime::ReplyText("POST", "/v1/files", Code(), "createFileCreated", PayloadRef());
}

std::string CreateFileBadRequest::Error() const {
  return runtime::ReplyText("POST", "/v1/files", Code(), "createFileBadRequest", PayloadRef());
}

std::string CreateFileUnauthorized::Error() const {
  return runtime::ReplyText("POST", "/v1/files", Code(), "createFileUnauthorized", PayloadRef());
}

std::string CreateFileForbidden::Error() const {
  return runtime::ReplyText("POST", "/v1/files", Code(), "createFileForbidden", PayloadRef());
}

std::string CreateFileConflict::Error() const {
  return runtime::ReplyText("POST", "/v1/files", Code(), "createFileConflict", PayloadRef());
}

// One class serves many statuses, so its Code() is left to the base class instead of being a
// constant.
std::string CreateFileDefault::Error() const {
  return runtime::ReplyText("POST", "/v1/files", Code(), "createFile default", PayloadRef());
}

}  // namespace cav::vdr::files

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/create_folder_responses.h"

namespace cav::vdr::folders {

// Picks the reply record for a createFolder response by its HTTP status and builds the text that
// each record reports through Error(). ReadResponse names the record type for ReadDeclared, whose
// last argument is true for 201 alone, the declared success, so a 409 comes back as an error
// holding CreateFolderConflict. The Error() methods hand the method, path, Code(), a record label
// and the payload to ReplyText.
runtime::ReadResult CreateFolderReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 201:
      return runtime::ReadDeclared<CreateFolderCreated>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<CreateFolderBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<CreateFolderUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<CreateFolderForbidden>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<CreateFolderConflict>(response, consumer, formats_, false);
    // Undeclared statuses land here, 2xx ones included: a 200 yields CreateFolderDefault as a
    // result, and Client::CreateFolder then turns it into an error because it is not a
    // CreateFolderCreated.
    default:
      return runtime::ReadDefault<CreateFolderDefault>(response, consumer, formats_);
  }
}

std::string CreateFolderCreated::Error() const {
  return runtime::ReplyText("POST", "/v1/folders", Code(), "createFolderCreated", PayloadRef());
}

std::string CreateFolderBadRequest::Error() const {
  return runtime::ReplyText("POST", "/v1/folders", Code(), "createFolderBadRequest", PayloadRef());
}

std::string CreateFolderUnauthorized::Error() const {
  return runtime::ReplyText("POST", "/v1/folders", Code(), "createFolderUnauthorized", PayloadRef());
}

std::string CreateFolderForbidden::Error() const {
  return runtime::ReplyText("POST", "/v1/folders", Code(), "createFolderForbidden", PayloadRef());
}

std::string CreateFolderConflict::Error() const {
  return runtime::ReplyText("POST", "/v1/folders", Code(), "createFolderConflict", PayloadRef());
}

std::string CreateFolderDefault::Error() const {
  return runtime::ReplyText("POST", "/v1/folders", Code(), "createFolder default", PayloadRef());
}

}  // namespace cav::vdr::folders

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/list_folders_responses.h"

namespace cav::vdr::folders {

// Reads a listFolders reply into the record type that belongs to its status, and supplies the text
// for each of those records. The declared cases hand their type to ReadDeclared, with true marking
// 200 as the result; the rest go to ReadDefault, which gets no such flag because the outcome there
// depends on the status.
runtime::ReadResult ListFoldersReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      return runtime::ReadDeclared<ListFoldersOK>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<ListFoldersBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<ListFoldersUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<ListFoldersForbidden>(response, consumer, formats_, false);
    // 404 is not declared for this operation, so it arrives here and gives a ListFoldersDefault
    // error.
    default:
      return runtime::ReadDefault<ListFoldersDefault>(response, consumer, formats_);
  }
}

std::string ListFoldersOK::Error() const {
  return runtime::ReplyText("GET", "/v1/folders", Code(), "listFoldersOK", PayloadRef());
}

std::string ListFoldersBadRequest::Error() const {
  return runtime::ReplyText("GET", "/v1/folders", Code(), "listFoldersBadRequest", PayloadRef());
}

std::string ListFoldersUnauthorized::Error() const {
  return runtime::ReplyText("GET", "/v1/folders", Code(), "listFoldersUnauthorized", PayloadRef());
}

std::string ListFoldersForbidden::Error() const {
  return runtime::ReplyText("GET", "/v1/folders", Code(), "listFoldersForbidden", PayloadRef());
}

std::string ListFoldersDefault::Error() const {
  // The label has no status name, so Code() is what tells one undeclared status from another.
  return runtime::ReplyText("GET", "/v1/folders", Code(), "listFolders default", PayloadRef());
}

}  // namespace cav::vdr::folders

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/list_files_responses.h"

namespace cav::vdr::files {

// Chooses the listFiles record by status, has the runtime readers build it and words each record
// as text. Client::ListFiles tests the result for ListFilesOK, so the type named under 200 must
// stay the same in both places.
runtime::ReadResult ListFilesReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      return runtime::ReadDeclared<ListFilesOK>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<ListFilesBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<ListFilesUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<ListFilesForbidden>(response, consumer, formats_, false);
    // 404 has no case here, so it becomes ListFilesDefault, while getFile and deleteFile give it a
    // record of its own.
    default:
      return runtime::ReadDefault<ListFilesDefault>(response, consumer, formats_);
  }
}

std::string ListFilesOK::Error() const {
  return runtime::ReplyText("GET", "/v1/files", Code(), "listFilesOK", PayloadRef());
}

std::string ListFilesBadRequest::Error() const {
  return runtime::ReplyText("GET", "/v1/files", Code(), "listFilesBadRequest", PayloadRef());
}

std::string ListFilesUnauthorized::Error() const {
  return runtime::ReplyText("GET", "/v1/files", Code(), "listFilesUnauthorized", PayloadRef());
}

std::string ListFilesForbidden::Error() const {
  return runtime::ReplyText("GET", "/v1/files", Code(), "listFilesForbidden", PayloadRef());
}

std::string ListFilesDefault::Error() const {
  // The label names no status; the number comes from Code() in the base, as one type covers many
  // statuses.
  return runtime::ReplyText("GET", "/v1/files", Code(), "listFiles default", PayloadRef());
}

}  // namespace cav::vdr::files

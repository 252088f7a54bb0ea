// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/get_folder_responses.h"

namespace cav::vdr::folders {

// Chooses the record type for a getFolder reply by its status and builds the text of each record.
// The switch and the classes depend on each other: each case names a type whose Code() returns the
// same number, so a status added to one needs its match in the other. Reading itself is left to
// the runtime templates, which get the stored formats pointer and, for declared statuses, a flag
// that is true only for the success record.
runtime::ReadResult GetFolderReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      return runtime::ReadDeclared<GetFolderOK>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<GetFolderBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<GetFolderUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<GetFolderForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<GetFolderNotFound>(response, consumer, formats_, false);
    default:
      // 409 has no case for this operation, so it is read as GetFolderDefault and returned as an
      // error.
      return runtime::ReadDefault<GetFolderDefault>(response, consumer, formats_);
  }
}

std::string GetFolderOK::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}", Code(), "getFolderOK", PayloadRef());
}

std::string GetFolderBadRequest::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}", Code(), "getFolderBadRequest", PayloadRef());
}

std::string GetFolderUnauthorized::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}", Code(), "getFolderUnauthorized", PayloadRef());
}

std::string GetFolderForbidden::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}", Code(), "getFolderForbidden", PayloadRef());
}

std::string GetFolderNotFound::Error() const {
  return runtime::ReplyText("GET", "/v1/folders/{folderId}", Code(), "getFolderNotFound", PayloadRef());
}

std::string GetFolderDefault::Error() const {
  // Code() comes from the base class here, because one type covers many statuses and no constant
  // would fit.
  return runtime::ReplyText("GET", "/v1/folders/{folderId}", Code(), "getFolder default", PayloadRef());
}

}  // namespace cav::vdr::folders

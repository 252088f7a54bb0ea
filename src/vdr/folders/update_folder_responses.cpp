// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/update_folder_responses.h"

namespace cav::vdr::folders {

// Maps the HTTP reply of updateFolder to one record type per declared status and renders each
// record as text. ReadResponse switches on the status and leaves the decoding to the runtime
// readers, handing on the consumer and the formats given to the reader's constructor. The
// resulting record later describes itself through Error, which works for the success record as
// well as for the failures.
runtime::ReadResult UpdateFolderReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      // Only 200 passes true and so yields the result; the four 4xx cases pass false and yield the
      // error.
      return runtime::ReadDeclared<UpdateFolderOK>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<UpdateFolderBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<UpdateFolderUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<UpdateFolderForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<UpdateFolderNotFound>(response, consumer, formats_, false);
    default:
      // A 409 or 500 has no case of its own here and is read as the default record.
      return runtime::ReadDefault<UpdateFolderDefault>(response, consumer, formats_);
  }
}

std::string UpdateFolderOK::Error() const {
  return runtime::ReplyText("PATCH", "/v1/folders/{folderId}", Code(), "updateFolderOK", PayloadRef());
}

std::string UpdateFolderBadRequest::Error() const {
  return runtime::ReplyText("PATCH", "/v1/folders/{folderId}", Code(), "updateFolderBadRequest", PayloadRef());
}

std::string UpdateFolderUnauthorized::Error() const {
  return runtime::ReplyText("PATCH", "/v1/folders/{folderId}", Code(), "updateFolderUnauthorized", PayloadRef());
}

std::string UpdateFolderForbidden::Error() const {
  return runtime::ReplyText("PATCH", "/v1/folders/{folderId}", Code(), "updateFolderForbidden", PayloadRef());
}

std::string UpdateFolderNotFound::Error() const {
  return runtime::ReplyText("PATCH", "/v1/folders/{folderId}", Code(), "updateFolderNotFound", PayloadRef());
}

std::string UpdateFolderDefault::Error() const {
  // Unlike a default record without a body, this one carries an ErrorResponse payload, so its text
  // can include what the server sent.
  return runtime::ReplyText("PATCH", "/v1/folders/{folderId}", Code(), "updateFolder default", PayloadRef());
}

}  // namespace cav::vdr::folders

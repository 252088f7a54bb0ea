// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/complete_folder_session_responses.h"

namespace cav::vdr::folders {

// Sorts a completeFolderSession response by status into one of seven declared records or the
// default one. Two statuses count as success here, 200 and 202, and both carry a SessionResponse,
// so a caller that must tell them apart has to look at the record type or its Code(). The declared
// failures and the default record carry an ErrorResponse instead. Error() on any of these records
// passes its payload to the shared text helper.
runtime::ReadResult CompleteFolderSessionReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      return runtime::ReadDeclared<CompleteFolderSessionOK>(response, consumer, formats_, true);
    case 202:
      // True again, as for 200: with false, a 202 would be handed back as an error although the
      // operation declares it as a success.
      return runtime::ReadDeclared<CompleteFolderSessionAccepted>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<CompleteFolderSessionBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<CompleteFolderSessionUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<CompleteFolderSessionForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<CompleteFolderSessionNotFound>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<CompleteFolderSessionConflict>(response, consumer, formats_, false);
    default:
      // A 500 is undeclared for this operation and arrives here, yet its body is still read as an
      // ErrorResponse, because the default record derives from DefaultPayloadReply.
      return runtime::ReadDefault<CompleteFolderSessionDefault>(response, consumer, formats_);
  }
}

std::string CompleteFolderSessionOK::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}/sessions/{sessionId}:complete", Code(), "completeFolderSessionOK", PayloadRef());
}

std::string CompleteFolderSessionAccepted::Error() const {
  // The reply name is what sets this text apart from that of the 200 record, besides the code;
  // both path IDs stay as placeholders.
  return runtime::ReplyText("POST", "/v1/folders/{folderId}/sessions/{sessionId}:complete", Code(), "completeFolderSessionAccepted", PayloadRef());
}

std::string CompleteFolderSessionBadRequest::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}/sessions/{sessionId}:complete", Code(), "completeFolderSessionBadRequest", PayloadRef());
}

std::string CompleteFolderSessionUnauthorized::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}/sessions/{sessionId}:complete", Code(), "completeFolderSessionUnauthorized", PayloadRef());
}

std::string CompleteFolderSessionForbidden::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}/sessions/{sessionId}:complete", Code(), "completeFolderSessionForbidden", PayloadRef());
}

std::string CompleteFolderSessionNotFound::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}/sessions/{sessionId}:complete", Code(), "completeFolderSessionNotFound", PayloadRef());
}

std::string CompleteFolderSessionConflict::Error() const {
  return runtime::ReplyText("POST", "/v1/folders/{folderId}/sessions/{sessionId}:complete", Code(), "completeFolderSessionConflict", PayloadRef());
}

std::string CompleteFolderSessionDefault::Error() const {
  // The name is the operation followed by "default", since no single status names this reply; the
  // actual one comes from Code().
  return runtime::ReplyText("POST", "/v1/folders/{folderId}/sessions/{sessionId}:complete", Code(), "completeFolderSession default", PayloadRef());
}

}  // namespace cav::vdr::folders

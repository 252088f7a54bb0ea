// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/complete_file_upload_responses.h"

namespace cav::vdr::files {

// Each case ties one status to one record class, and the class repeats that number in its Code();
// the two must stay equal, or the text of a reply would show a different status from the one
// received.
runtime::ReadResult CompleteFileUploadReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      // The true makes this record the result of the call; the cases below pass false and so come
      // back as errors.
      return runtime::ReadDeclared<CompleteFileUploadOK>(response, consumer, formats_, true);
    case 401:
      return runtime::ReadDeclared<CompleteFileUploadUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<CompleteFileUploadForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<CompleteFileUploadNotFound>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<CompleteFileUploadConflict>(response, consumer, formats_, false);
    // A 400 lands here, as this operation declares no record for it, and so does an undeclared
    // success such as 202.
    default:
      return runtime::ReadDefault<CompleteFileUploadDefault>(response, consumer, formats_);
  }
}

// Code() gives the fixed 200 of the class, and PayloadRef() hands over the decoded body for the
// text.
std::string CompleteFileUploadOK::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:completeUpload", Code(), "completeFileUploadOK", PayloadRef());
}

std::string CompleteFileUploadUnauthorized::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:completeUpload", Code(), "completeFileUploadUnauthorized", PayloadRef());
}

std::string CompleteFileUploadForbidden::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:completeUpload", Code(), "completeFileUploadForbidden", PayloadRef());
}

std::string CompleteFileUploadNotFound::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:completeUpload", Code(), "completeFileUploadNotFound", PayloadRef());
}

std::string CompleteFileUploadConflict::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:completeUpload", Code(), "completeFileUploadConflict", PayloadRef());
}

// The label is the operation name, a space and "default", where the declared records use their own
// name with a small first letter.
std::string CompleteFileUploadDefault::Error() const {
  return runtime::ReplyText("POST", "/v1/files/{fileId}:completeUpload", Code(), "completeFileUpload default", PayloadRef());
}

}  // namespace cav::vdr::files

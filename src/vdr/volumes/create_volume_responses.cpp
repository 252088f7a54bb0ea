// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volumes/create_volume_responses.h"

namespace cav::vdr::volumes {

// Picks the reply record for a createVolume reply by its HTTP status, and words each record as
// text. ReadResponse hands the response, the consumer and the reader's formats to the runtime
// helpers; each Error() then builds its text from the record's own Code() and payload. The case
// labels repeat the Code() values of the header, so a status must change in both places.
runtime::ReadResult CreateVolumeReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 201:
      // The last argument is true for 201 alone, which makes this record the result; the declared
      // 4xx cases pass false and come back as errors.
      return runtime::ReadDeclared<CreateVolumeCreated>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<CreateVolumeBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<CreateVolumeUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<CreateVolumeForbidden>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<CreateVolumeConflict>(response, consumer, formats_, false);
    default:
      // A 404 lands here, as createVolume has no case for it.
      return runtime::ReadDefault<CreateVolumeDefault>(response, consumer, formats_);
  }
}

std::string CreateVolumeCreated::Error() const {
  return runtime::ReplyText("POST", "/v1/volumes", Code(), "createVolumeCreated", PayloadRef());
}

std::string CreateVolumeBadRequest::Error() const {
  return runtime::ReplyText("POST", "/v1/volumes", Code(), "createVolumeBadRequest", PayloadRef());
}

std::string CreateVolumeUnauthorized::Error() const {
  return runtime::ReplyText("POST", "/v1/volumes", Code(), "createVolumeUnauthorized", PayloadRef());
}

std::string CreateVolumeForbidden::Error() const {
  return runtime::ReplyText("POST", "/v1/volumes", Code(), "createVolumeForbidden", PayloadRef());
}

std::string CreateVolumeConflict::Error() const {
  return runtime::ReplyText("POST", "/v1/volumes", Code(), "createVolumeConflict", PayloadRef());
}

std::string CreateVolumeDefault::Error() const {
  // The record fixes no status of its own, so Code() comes from the DefaultPayloadReply base.
  return runtime::ReplyText("POST", "/v1/volumes", Code(), "createVolume default", PayloadRef());
}

}  // namespace cav::vdr::volumes

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volumes/get_volume_responses.h"

namespace cav::vdr::volumes {

// Sorts a getVolume reply by status into a typed record and describes such records as text. A
// declared status goes through ReadDeclared with a flag that tells result from error, and the rest
// go through ReadDefault. The Error() methods work on a record already read, taking its status
// from Code() and its body from PayloadRef().
runtime::ReadResult GetVolumeReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      // With true, a 200 becomes the call's result; a 404 below passes false and reaches the
      // caller as an error holding GetVolumeNotFound.
      return runtime::ReadDeclared<GetVolumeOK>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<GetVolumeBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<GetVolumeUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<GetVolumeForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<GetVolumeNotFound>(response, consumer, formats_, false);
    default:
      // A 409 ends up here, since getVolume declares no conflict record, as does a 500.
      return runtime::ReadDefault<GetVolumeDefault>(response, consumer, formats_);
  }
}

std::string GetVolumeOK::Error() const {
  // Success records have a text too, though they are not errors on the normal path.
  return runtime::ReplyText("GET", "/v1/volumes/{volumeId}", Code(), "getVolumeOK", PayloadRef());
}

std::string GetVolumeBadRequest::Error() const {
  return runtime::ReplyText("GET", "/v1/volumes/{volumeId}", Code(), "getVolumeBadRequest", PayloadRef());
}

std::string GetVolumeUnauthorized::Error() const {
  return runtime::ReplyText("GET", "/v1/volumes/{volumeId}", Code(), "getVolumeUnauthorized", PayloadRef());
}

std::string GetVolumeForbidden::Error() const {
  return runtime::ReplyText("GET", "/v1/volumes/{volumeId}", Code(), "getVolumeForbidden", PayloadRef());
}

std::string GetVolumeNotFound::Error() const {
  return runtime::ReplyText("GET", "/v1/volumes/{volumeId}", Code(), "getVolumeNotFound", PayloadRef());
}

std::string GetVolumeDefault::Error() const {
  return runtime::ReplyText("GET", "/v1/volumes/{volumeId}", Code(), "getVolume default", PayloadRef());
}

}  // namespace cav::vdr::volumes

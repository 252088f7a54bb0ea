// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volumes/delete_volume_responses.h"

namespace cav::vdr::volumes {

// Maps the status of a deleteVolume reply to its record type and gives each record its text form.
// ReadResponse only chooses the type and the success flag; the runtime helpers do the reading,
// with the formats the reader was built with. The Error() methods share one method and path and
// differ in the record name, while status and payload come from the record itself.
runtime::ReadResult DeleteVolumeReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 202:
      // Only 202 counts as the declared success here. A 200 has no case, so it goes to the default
      // record, still as a result because it is a 2xx status.
      return runtime::ReadDeclared<DeleteVolumeAccepted>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<DeleteVolumeBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<DeleteVolumeUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<DeleteVolumeForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<DeleteVolumeNotFound>(response, consumer, formats_, false);
    case 409:
      return runtime::ReadDeclared<DeleteVolumeConflict>(response, consumer, formats_, false);
    default:
      return runtime::ReadDefault<DeleteVolumeDefault>(response, consumer, formats_);
  }
}

std::string DeleteVolumeAccepted::Error() const {
  // The path is the template with its braces, not the path that was sent, so the text does not
  // show through it which volume was meant.
  return runtime::ReplyText("DELETE", "/v1/volumes/{volumeId}", Code(), "deleteVolumeAccepted", PayloadRef());
}

std::string DeleteVolumeBadRequest::Error() const {
  return runtime::ReplyText("DELETE", "/v1/volumes/{volumeId}", Code(), "deleteVolumeBadRequest", PayloadRef());
}

std::string DeleteVolumeUnauthorized::Error() const {
  return runtime::ReplyText("DELETE", "/v1/volumes/{volumeId}", Code(), "deleteVolumeUnauthorized", PayloadRef());
}

std::string DeleteVolumeForbidden::Error() const {
  return runtime::ReplyText("DELETE", "/v1/volumes/{volumeId}", Code(), "deleteVolumeForbidden", PayloadRef());
}

std::string DeleteVolumeNotFound::Error() const {
  return runtime::ReplyText("DELETE", "/v1/volumes/{volumeId}", Code(), "deleteVolumeNotFound", PayloadRef());
}

std::string DeleteVolumeConflict::Error() const {
  return runtime::ReplyText("DELETE", "/v1/volumes/{volumeId}", Code(), "deleteVolumeConflict", PayloadRef());
}

std::string DeleteVolumeDefault::Error() const {
  // Code() is inherited here, unlike in the declared records, which each return a constant.
  return runtime::ReplyText("DELETE", "/v1/volumes/{volumeId}", Code(), "deleteVolume default", PayloadRef());
}

}  // namespace cav::vdr::volumes

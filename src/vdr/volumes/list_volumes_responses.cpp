// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volumes/list_volumes_responses.h"

namespace cav::vdr::volumes {

// Sorts a listVolumes reply by its HTTP status into one record type and leaves the reading of the
// body to the runtime templates. The Error methods then render a record as text from the request
// method, the path, the status code, a reply name and the payload. The reader holds nothing but
// the formats pointer, so one reply does not affect the next.
runtime::ReadResult ListVolumesReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      // The last argument is true for this status alone, which makes 200 the result and 400, 401
      // and 403 errors.
      return runtime::ReadDeclared<ListVolumesOK>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<ListVolumesBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<ListVolumesUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<ListVolumesForbidden>(response, consumer, formats_, false);
    default:
      // Takes no success flag, since statuses as different as 204 and 500 both land here.
      return runtime::ReadDefault<ListVolumesDefault>(response, consumer, formats_);
  }
}

std::string ListVolumesOK::Error() const {
  return runtime::ReplyText("GET", "/v1/volumes", Code(), "listVolumesOK", PayloadRef());
}

std::string ListVolumesBadRequest::Error() const {
  return runtime::ReplyText("GET", "/v1/volumes", Code(), "listVolumesBadRequest", PayloadRef());
}

std::string ListVolumesUnauthorized::Error() const {
  return runtime::ReplyText("GET", "/v1/volumes", Code(), "listVolumesUnauthorized", PayloadRef());
}

std::string ListVolumesForbidden::Error() const {
  return runtime::ReplyText("GET", "/v1/volumes", Code(), "listVolumesForbidden", PayloadRef());
}

std::string ListVolumesDefault::Error() const {
  // Code() is not overridden in this record, because one type serves many statuses; it comes from
  // the base.
  return runtime::ReplyText("GET", "/v1/volumes", Code(), "listVolumes default", PayloadRef());
}

}  // namespace cav::vdr::volumes

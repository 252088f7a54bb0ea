// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volume_configurations/create_volume_configuration_responses.h"

namespace cav::vdr::volume_configurations {

// Picks the record type for a create reply by HTTP status and gives each record its text form.
// ReadResponse only chooses the type: the runtime templates receive the response, the consumer and
// formats_, and their last argument marks 201 as the one declared success. The Error() methods
// then join the fixed method and path with the record's Code(), its label and its payload.
runtime::ReadResult CreateVolumeConfigurationReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 201:
      return runtime::ReadDeclared<CreateVolumeConfigurationCreated>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<CreateVolumeConfigurationBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<CreateVolumeConfigurationUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<CreateVolumeConfigurationForbidden>(response, consumer, formats_, false);
    // Among the operations of this client only create declares 409. It declares no 404, so a 404
    // goes to the default record.
    case 409:
      return runtime::ReadDeclared<CreateVolumeConfigurationConflict>(response, consumer, formats_, false);
    default:
      // No success flag is passed, since the status decides: an undeclared 204 gives this record
      // as the result, a 500 gives it as the error.
      return runtime::ReadDefault<CreateVolumeConfigurationDefault>(response, consumer, formats_);
  }
}

// The success record has this text too, so a call to Error() does not by itself mean that the
// request failed.
std::string CreateVolumeConfigurationCreated::Error() const {
  return runtime::ReplyText("POST", "/v1/volumeconfigurations", Code(), "createVolumeConfigurationCreated", PayloadRef());
}

std::string CreateVolumeConfigurationBadRequest::Error() const {
  return runtime::ReplyText("POST", "/v1/volumeconfigurations", Code(), "createVolumeConfigurationBadRequest", PayloadRef());
}

std::string CreateVolumeConfigurationUnauthorized::Error() const {
  return runtime::ReplyText("POST", "/v1/volumeconfigurations", Code(), "createVolumeConfigurationUnauthorized", PayloadRef());
}

std::string CreateVolumeConfigurationForbidden::Error() const {
  return runtime::ReplyText("POST", "/v1/volumeconfigurations", Code(), "createVolumeConfigurationForbidden", PayloadRef());
}

std::string CreateVolumeConfigurationConflict::Error() const {
  return runtime::ReplyText("POST", "/v1/volumeconfigurations", Code(), "createVolumeConfigurationConflict", PayloadRef());
}

std::string CreateVolumeConfigurationDefault::Error() const {
  return runtime::ReplyText("POST", "/v1/volumeconfigurations", Code(), "createVolumeConfiguration default", PayloadRef());
}

}  // namespace cav::vdr::volume_configurations

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volume_configurations/delete_volume_configuration_responses.h"

namespace cav::vdr::volume_configurations {

// Sorts the reply to a delete request into a typed record by status and words each record for
// messages. The switch hands the chosen type to the runtime templates, with true for 202 and false
// for the four declared failures. The Error() methods share one method and path and differ in
// label, while code and payload come from the record itself.
runtime::ReadResult DeleteVolumeConfigurationReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    // Success is declared as 202 alone, and its payload is a VolumeResponse, not the
    // VolumeConfigurationResponse that create and get return.
    case 202:
      return runtime::ReadDeclared<DeleteVolumeConfigurationAccepted>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<DeleteVolumeConfigurationBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<DeleteVolumeConfigurationUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<DeleteVolumeConfigurationForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<DeleteVolumeConfigurationNotFound>(response, consumer, formats_, false);
    default:
      // A 200 or 204 also lands here: it counts as a result but has the default type, so
      // Client::DeleteVolumeConfiguration finds no Accepted record in it.
      return runtime::ReadDefault<DeleteVolumeConfigurationDefault>(response, consumer, formats_);
  }
}

std::string DeleteVolumeConfigurationAccepted::Error() const {
  return runtime::ReplyText("DELETE", "/v1/volumeconfigurations/{volumeConfigurationName}", Code(), "deleteVolumeConfigurationAccepted", PayloadRef());
}

// The path is printed as the pattern, braces included, so this argument does not tell which
// configuration the request was for.
std::string DeleteVolumeConfigurationBadRequest::Error() const {
  return runtime::ReplyText("DELETE", "/v1/volumeconfigurations/{volumeConfigurationName}", Code(), "deleteVolumeConfigurationBadRequest", PayloadRef());
}

std::string DeleteVolumeConfigurationUnauthorized::Error() const {
  return runtime::ReplyText("DELETE", "/v1/volumeconfigurations/{volumeConfigurationName}", Code(), "deleteVolumeConfigurationUnauthorized", PayloadRef());
}

std::string DeleteVolumeConfigurationForbidden::Error() const {
  return runtime::ReplyText("DELETE", "/v1/volumeconfigurations/{volumeConfigurationName}", Code(), "deleteVolumeConfigurationForbidden", PayloadRef());
}

std::string DeleteVolumeConfigurationNotFound::Error() const {
  return runtime::ReplyText("DELETE", "/v1/volumeconfigurations/{volumeConfigurationName}", Code(), "deleteVolumeConfigurationNotFound", PayloadRef());
}

std::string DeleteVolumeConfigurationDefault::Error() const {
  return runtime::ReplyText("DELETE", "/v1/volumeconfigurations/{volumeConfigurationName}", Code(), "deleteVolumeConfiguration default", PayloadRef());
}

}  // namespace cav::vdr::volume_configurations

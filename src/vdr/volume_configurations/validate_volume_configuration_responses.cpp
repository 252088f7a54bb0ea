// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volume_configurations/validate_volume_configuration_responses.h"

namespace cav::vdr::volume_configurations {

// Turns the status of a validate reply into a record type and gives each record a readable text.
// The declared success is 202, and its record carries a configuration payload; 400, 401, 403 and
// 404 are read as failures with an error payload. Control passes from the switch straight to a
// runtime template, and the result of that template is returned unchanged.
runtime::ReadResult ValidateVolumeConfigurationReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    // A 202 says that the request was accepted; in HTTP it does not promise that the processing is
    // complete.
    case 202:
      return runtime::ReadDeclared<ValidateVolumeConfigurationAccepted>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<ValidateVolumeConfigurationBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<ValidateVolumeConfigurationUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<ValidateVolumeConfigurationForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<ValidateVolumeConfigurationNotFound>(response, consumer, formats_, false);
    default:
      // A plain 200 is not declared, so it arrives here and gives the default record as a result,
      // which the client method does not take for an Accepted record.
      return runtime::ReadDefault<ValidateVolumeConfigurationDefault>(response, consumer, formats_);
  }
}

// The :validate suffix in the path sets these texts apart from those of create, which also uses
// POST.
std::string ValidateVolumeConfigurationAccepted::Error() const {
  return runtime::ReplyText("POST", "/v1/volumeconfigurations/{volumeConfigurationName}:validate", Code(), "validateVolumeConfigurationAccepted", PayloadRef());
}

std::string ValidateVolumeConfigurationBadRequest::Error() const {
  return runtime::ReplyText("POST", "/v1/volumeconfigurations/{volumeConfigurationName}:validate", Code(), "validateVolumeConfigurationBadRequest", PayloadRef());
}

std::string ValidateVolumeConfigurationUnauthorized::Error() const {
  return runtime::ReplyText("POST", "/v1/volumeconfigurations/{volumeConfigurationName}:validate", Code(), "validateVolumeConfigurationUnauthorized", PayloadRef());
}

std::string ValidateVolumeConfigurationForbidden::Error() const {
  return runtime::ReplyText("POST", "/v1/volumeconfigurations/{volumeConfigurationName}:validate", Code(), "validateVolumeConfigurationForbidden", PayloadRef());
}

std::string ValidateVolumeConfigurationNotFound::Error() const {
  return runtime::ReplyText("POST", "/v1/volumeconfigurations/{volumeConfigurationName}:validate", Code(), "validateVolumeConfigurationNotFound", PayloadRef());
}

// The label says default and names no status, so the number from Code() is what tells one
// undeclared status from another.
std::string ValidateVolumeConfigurationDefault::Error() const {
  return runtime::ReplyText("POST", "/v1/volumeconfigurations/{volumeConfigurationName}:validate", Code(), "validateVolumeConfiguration default", PayloadRef());
}

}  // namespace cav::vdr::volume_configurations

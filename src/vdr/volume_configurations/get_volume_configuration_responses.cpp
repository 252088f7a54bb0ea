// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volume_configurations/get_volume_configuration_responses.h"

namespace cav::vdr::volume_configurations {

// Maps the status of a get reply to a record type and describes each such record in words. A 200
// is read as the success record with a configuration payload; 400, 401, 403 and 404 are read as
// failures with an error payload. Every branch passes the same consumer and formats_, so the
// branches differ only in the type and in how success is decided.
runtime::ReadResult GetVolumeConfigurationReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      return runtime::ReadDeclared<GetVolumeConfigurationOK>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<GetVolumeConfigurationBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<GetVolumeConfigurationUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<GetVolumeConfigurationForbidden>(response, consumer, formats_, false);
    // A missing configuration is reported as an error, not as an empty result, so callers that
    // probe for existence have to look for this record.
    case 404:
      return runtime::ReadDeclared<GetVolumeConfigurationNotFound>(response, consumer, formats_, false);
    default:
      // Statuses such as 429 or 500 come here as errors, and an undeclared 2xx such as 206 as a
      // result of the default type.
      return runtime::ReadDefault<GetVolumeConfigurationDefault>(response, consumer, formats_);
  }
}

std::string GetVolumeConfigurationOK::Error() const {
  return runtime::ReplyText("GET", "/v1/volumeconfigurations/{volumeConfigurationName}", Code(), "getVolumeConfigurationOK", PayloadRef());
}

std::string GetVolumeConfigurationBadRequest::Error() const {
  return runtime::ReplyText("GET", "/v1/volumeconfigurations/{volumeConfigurationName}", Code(), "getVolumeConfigurationBadRequest", PayloadRef());
}

std::string GetVolumeConfigurationUnauthorized::Error() const {
  return runtime::ReplyText("GET", "/v1/volumeconfigurations/{volumeConfigurationName}", Code(), "getVolumeConfigurationUnauthorized", PayloadRef());
}

std::string GetVolumeConfigurationForbidden::Error() const {
  return runtime::ReplyText("GET", "/v1/volumeconfigurations/{volumeConfigurationName}", Code(), "getVolumeConfigurationForbidden", PayloadRef());
}

std::string GetVolumeConfigurationNotFound::Error() const {
  return runtime::ReplyText("GET", "/v1/volumeconfigurations/{volumeConfigurationName}", Code(), "getVolumeConfigurationNotFound", PayloadRef());
}

// Code() is inherited here, not overridden with a constant as in the other records, because one
// type stands for many statuses.
std::string GetVolumeConfigurationDefault::Error() const {
  return runtime::ReplyText("GET", "/v1/volumeconfigurations/{volumeConfigurationName}", Code(), "getVolumeConfiguration default", PayloadRef());
}

}  // namespace cav::vdr::volume_configurations

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volume_configurations/list_volume_configurations_responses.h"

namespace cav::vdr::volume_configurations {

// Chooses the record type for a list reply from its status and builds the text of each record.
// Only 200 is passed on as a success, with a list payload; the declared 4xx statuses carry an
// error payload, and the rest share the default record. ReadResponse keeps no state between calls,
// as it only reads formats_.
runtime::ReadResult ListVolumeConfigurationsReader::ReadResponse(const runtime::ClientResponse& response,
                                            const runtime::Consumer& consumer) {
  switch (response.status) {
    case 200:
      // The type chosen here must match the one that Client::ListVolumeConfigurations casts to;
      // with another type a good reply would end as an unexpected success.
      return runtime::ReadDeclared<ListVolumeConfigurationsOK>(response, consumer, formats_, true);
    case 400:
      return runtime::ReadDeclared<ListVolumeConfigurationsBadRequest>(response, consumer, formats_, false);
    case 401:
      return runtime::ReadDeclared<ListVolumeConfigurationsUnauthorized>(response, consumer, formats_, false);
    case 403:
      return runtime::ReadDeclared<ListVolumeConfigurationsForbidden>(response, consumer, formats_, false);
    case 404:
      return runtime::ReadDeclared<ListVolumeConfigurationsNotFound>(response, consumer, formats_, false);
    default:
      // A 503 becomes an error here, while an undeclared 204 becomes a result without a list.
      return runtime::ReadDefault<ListVolumeConfigurationsDefault>(response, consumer, formats_);
  }
}

// Method and path are the same as for create except for GET in place of POST, so the label is what
// names the operation plainly.
std::string ListVolumeConfigurationsOK::Error() const {
  return runtime::ReplyText("GET", "/v1/volumeconfigurations", Code(), "listVolumeConfigurationsOK", PayloadRef());
}

std::string ListVolumeConfigurationsBadRequest::Error() const {
  return runtime::ReplyText("GET", "/v1/volumeconfigurations", Code(), "listVolumeConfigurationsBadRequest", PayloadRef());
}

std::string ListVolumeConfigurationsUnauthorized::Error() const {
  return runtime::ReplyText("GET", "/v1/volumeconfigurations", Code(), "listVolumeConfigurationsUnauthorized", PayloadRef());
}

std::string ListVolumeConfigurationsForbidden::Error() const {
  return runtime::ReplyText("GET", "/v1/volumeconfigurations", Code(), "listVolumeConfigurationsForbidden", PayloadRef());
}

std::string ListVolumeConfigurationsNotFound::Error() const {
  return runtime::ReplyText("GET", "/v1/volumeconfigurations", Code(), "listVolumeConfigurationsNotFound", PayloadRef());
}

std::string ListVolumeConfigurationsDefault::Error() const {
  return runtime::ReplyText("GET", "/v1/volumeconfigurations", Code(), "listVolumeConfigurations default", PayloadRef());
}

}  // namespace cav::vdr::volume_configurations

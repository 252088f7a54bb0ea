// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volumes/get_volume_parameters.h"

namespace cav::vdr::volumes {

// Binds the getVolume parameters to a request, treating an empty optional string like an unset one
// so that neither adds a query parameter.
base::Error GetVolumeParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  if (MetadataExclude && !MetadataExclude->empty()) request.SetQueryParam("metadata.exclude", {*MetadataExclude});
  if (MetadataInclude && !MetadataInclude->empty()) request.SetQueryParam("metadata.include", {*MetadataInclude});
  if (TenantID && !TenantID->empty()) request.SetQueryParam("tenantId", {*TenantID});
  // VolumeID has no emptiness check here; an error returns at once, with the time-out and query
  // parameters already set.
  CAV_RETURN_IF_ERROR(request.SetPathParam("volumeId", VolumeID));
  return {};
}

}  // namespace cav::vdr::volumes

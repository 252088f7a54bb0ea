// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volumes/list_volumes_parameters.h"

namespace cav::vdr::volumes {

// Binds the time-out and the listVolumes filters and paging values to a request; with no path
// parameter to bind, it has no early return and ends with an empty error.
base::Error ListVolumesParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  if (Include && !Include->empty()) request.SetQueryParam("include", {*Include});
  // Only presence is tested, so a PageSize of 0 is sent as "0", while an empty PageToken is left
  // out.
  if (PageSize) request.SetQueryParam("pageSize", {std::to_string(*PageSize)});
  if (PageToken && !PageToken->empty()) request.SetQueryParam("pageToken", {*PageToken});
  if (TenantID && !TenantID->empty()) request.SetQueryParam("tenantId", {*TenantID});
  if (VolumeConfigurationName && !VolumeConfigurationName->empty()) request.SetQueryParam("volumeConfigurationName", {*VolumeConfigurationName});
  return {};
}

}  // namespace cav::vdr::volumes

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volume_configurations/list_volume_configurations_parameters.h"

namespace cav::vdr::volume_configurations {

// Writes the time-out and the optional list filters into the request, leaving out those that are
// unset.
base::Error ListVolumeConfigurationsParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  // An empty string counts as unset, so no bare include= is sent.
  if (Include && !Include->empty()) request.SetQueryParam("include", {*Include});
  if (OnlineStatus && !OnlineStatus->empty()) request.SetQueryParam("onlineStatus", {*OnlineStatus});
  // Tested only for being set: a PageSize of 0 is still sent, as pageSize=0.
  if (PageSize) request.SetQueryParam("pageSize", {std::to_string(*PageSize)});
  if (PageToken && !PageToken->empty()) request.SetQueryParam("pageToken", {*PageToken});
  return {};
}

}  // namespace cav::vdr::volume_configurations

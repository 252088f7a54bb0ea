// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volume_configurations/get_volume_configuration_parameters.h"

namespace cav::vdr::volume_configurations {

base::Error GetVolumeConfigurationParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  CAV_RETURN_IF_ERROR(request.SetPathParam("volumeConfigurationName", VolumeConfigurationName));
  return {};
}

}  // namespace cav::vdr::volume_configurations

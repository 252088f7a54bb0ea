// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volume_configurations/create_volume_configuration_parameters.h"

namespace cav::vdr::volume_configurations {

base::Error CreateVolumeConfigurationParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  if (Body) request.SetBodyParam({cartavokit::entity::models::Ref(*Body), Body});
  return {};
}

}  // namespace cav::vdr::volume_configurations

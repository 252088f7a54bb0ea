// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volumes/create_volume_parameters.h"

namespace cav::vdr::volumes {

base::Error CreateVolumeParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  if (Body) request.SetBodyParam({cartavokit::entity::models::Ref(*Body), Body});
  if (Include && !Include->empty()) request.SetQueryParam("include", {*Include});
  return {};
}

}  // namespace cav::vdr::volumes

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volumes/delete_volume_parameters.h"

namespace cav::vdr::volumes {

base::Error DeleteVolumeParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  if (PurgeObjectStoreData) request.SetQueryParam("purgeObjectStoreData", {*PurgeObjectStoreData ? "true" : "false"});
  CAV_RETURN_IF_ERROR(request.SetPathParam("volumeId", VolumeID));
  return {};
}

}  // namespace cav::vdr::volumes

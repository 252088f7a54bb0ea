// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/delete_file_parameters.h"

namespace cav::vdr::files {

base::Error DeleteFileParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  CAV_RETURN_IF_ERROR(request.SetPathParam("fileId", FileID));
  return {};
}

}  // namespace cav::vdr::files

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/archive_file_parameters.h"

namespace cav::vdr::files {

base::Error ArchiveFileParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  if (Body) request.SetBodyParam({cartavokit::entity::models::Ref(*Body), Body});
  CAV_RETURN_IF_ERROR(request.SetPathParam("fileId", FileID));
  return {};
}

}  // namespace cav::vdr::files

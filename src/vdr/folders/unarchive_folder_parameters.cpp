// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/unarchive_folder_parameters.h"

namespace cav::vdr::folders {

base::Error UnarchiveFolderParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  if (Body) request.SetBodyParam({cartavokit::entity::models::Ref(*Body), Body});
  CAV_RETURN_IF_ERROR(request.SetPathParam("folderId", FolderID));
  return {};
}

}  // namespace cav::vdr::folders

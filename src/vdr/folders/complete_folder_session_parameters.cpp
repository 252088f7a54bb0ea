// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/complete_folder_session_parameters.h"

namespace cav::vdr::folders {

base::Error CompleteFolderSessionParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  if (Body) request.SetBodyParam({cartavokit::entity::models::Ref(*Body), Body});
  CAV_RETURN_IF_ERROR(request.SetPathParam("folderId", FolderID));
  CAV_RETURN_IF_ERROR(request.SetPathParam("sessionId", SessionID));
  return {};
}

}  // namespace cav::vdr::folders

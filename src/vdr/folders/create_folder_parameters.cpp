// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/create_folder_parameters.h"

namespace cav::vdr::folders {

base::Error CreateFolderParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  if (Body) request.SetBodyParam({cartavokit::entity::models::Ref(*Body), Body});
  if (Include && !Include->empty()) request.SetQueryParam("include", {*Include});
  return {};
}

}  // namespace cav::vdr::folders

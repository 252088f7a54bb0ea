// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/get_folder_job_parameters.h"

namespace cav::vdr::folders {

base::Error GetFolderJobParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  CAV_RETURN_IF_ERROR(request.SetPathParam("folderId", FolderID));
  CAV_RETURN_IF_ERROR(request.SetPathParam("jobId", JobID));
  return {};
}

}  // namespace cav::vdr::folders

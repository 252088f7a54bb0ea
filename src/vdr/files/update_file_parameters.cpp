// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/update_file_parameters.h"

namespace cav::vdr::files {

base::Error UpdateFileParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  if (Body) request.SetBodyParam({cartavokit::entity::models::Ref(*Body), Body});
  CAV_RETURN_IF_ERROR(request.SetPathParam("fileId", FileID));
  if (Include && !Include->empty()) request.SetQueryParam("include", {*Include});
  if (UploadPartCount) request.SetQueryParam("uploadPartCount", {std::to_string(*UploadPartCount)});
  return {};
}

}  // namespace cav::vdr::files

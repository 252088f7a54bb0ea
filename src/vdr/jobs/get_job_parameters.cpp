// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/jobs/get_job_parameters.h"

namespace cav::vdr::jobs {

base::Error GetJobParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  CAV_RETURN_IF_ERROR(request.SetPathParam("jobId", JobID));
  if (TenantID && !TenantID->empty()) request.SetQueryParam("tenantId", {*TenantID});
  return {};
}

}  // namespace cav::vdr::jobs

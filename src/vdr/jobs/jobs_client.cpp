// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/jobs/jobs_client.h"

namespace cav::vdr::jobs {

// Runs getJob as one blocking-style call: it describes the operation, lets the caller's options
// adjust it, submits it through the transport and narrows the generic reply to GetJobOK.
base::Result<GetJobOK> Client::GetJob(
      const GetJobParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  GetJobParams defaults;
  // Null params mean an empty set; defaults is declared outside the if so that the pointer stays
  // valid through Submit.
  if (params == nullptr) params = &defaults;
  GetJobReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "getJob";
  op.method = "GET";
  op.pathPattern = "/v1/jobs/{jobId}";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  // Options run last, so they can override any setting made above.
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<GetJobOK>(result)) return *success;
  // Reached when an undeclared 2xx, such as 204, gave a GetJobDefault and the cast returned null.
  return runtime::UnexpectedSuccess("getJob", std::move(result));
}

}  // namespace cav::vdr::jobs

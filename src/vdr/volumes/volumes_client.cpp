// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volumes/volumes_client.h"

namespace cav::vdr::volumes {

// Carries out the four volume calls by the same steps: describe the request in a ClientOperation,
// let the caller's options change it, submit it through the transport, and narrow the reply to the
// record of the success status. The operation points at the params and at a reader on the stack,
// so both must stay alive until Submit returns. The methods share only transport_ and formats_,
// which they read without a lock.
base::Result<CreateVolumeCreated> Client::CreateVolume(
      const CreateVolumeParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  CreateVolumeParams defaults;
  // Null params stand for default-constructed ones; defaults sits at function scope because op
  // still points at it during Submit.
  if (params == nullptr) params = &defaults;
  CreateVolumeReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "createVolume";
  op.method = "POST";
  op.pathPattern = "/v1/volumes";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  // Options run in vector order after the fields are filled in, so one can override a value set
  // above, and a later one overrides an earlier one.
  for (const auto& option : options) option(op);
  // A failed Submit returns its error from here, so the lines below see only replies that were
  // read as a success.
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<CreateVolumeCreated>(result)) return *success;
  return runtime::UnexpectedSuccess("createVolume", std::move(result));
}

base::Result<DeleteVolumeAccepted> Client::DeleteVolume(
      const DeleteVolumeParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  DeleteVolumeParams defaults;
  if (params == nullptr) params = &defaults;
  DeleteVolumeReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "deleteVolume";
  op.method = "DELETE";
  // The placeholder is passed on unfilled, together with params.
  op.pathPattern = "/v1/volumes/{volumeId}";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  // Reads through params, which is why null is replaced first.
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<DeleteVolumeAccepted>(result)) return *success;
  return runtime::UnexpectedSuccess("deleteVolume", std::move(result));
}

base::Result<GetVolumeOK> Client::GetVolume(
      const GetVolumeParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  GetVolumeParams defaults;
  if (params == nullptr) params = &defaults;
  // Made anew for each call, so calls on several threads do not share a reader.
  GetVolumeReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "getVolume";
  op.method = "GET";
  op.pathPattern = "/v1/volumes/{volumeId}";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<GetVolumeOK>(result)) return *success;
  return runtime::UnexpectedSuccess("getVolume", std::move(result));
}

base::Result<ListVolumesOK> Client::ListVolumes(
      const ListVolumesParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  ListVolumesParams defaults;
  if (params == nullptr) params = &defaults;
  ListVolumesReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "listVolumes";
  op.method = "GET";
  op.pathPattern = "/v1/volumes";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  // A 200 gives a ListVolumesOK, which is copied out of the shared reply. An undeclared status
  // such as 204 gives a ListVolumesDefault without an error; the cast then yields null and the
  // next line reports it.
  if (auto success = std::dynamic_pointer_cast<ListVolumesOK>(result)) return *success;
  return runtime::UnexpectedSuccess("listVolumes", std::move(result));
}

}  // namespace cav::vdr::volumes

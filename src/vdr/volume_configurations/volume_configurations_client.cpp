// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/volume_configurations/volume_configurations_client.h"

namespace cav::vdr::volume_configurations {

// Sends the five volume configuration requests and returns each reply as its typed success record.
// Every method follows the same path: it replaces null params, describes the request in a
// ClientOperation, lets the caller's options act on it, and submits it through the shared
// transport_. The transport gets the params to write the request and the reader to interpret the
// reply. Errors from Submit are returned as they are, and a success of a type other than the
// declared one becomes an UnexpectedSuccess error.
base::Result<CreateVolumeConfigurationCreated> Client::CreateVolumeConfiguration(
      const CreateVolumeConfigurationParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  // Declared at function level because op.params may point to it until Submit returns; a narrower
  // scope would leave that pointer dangling.
  CreateVolumeConfigurationParams defaults;
  // Must come before op is filled, since Context and HTTPClient are read through params below.
  if (params == nullptr) params = &defaults;
  CreateVolumeConfigurationReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "createVolumeConfiguration";
  op.method = "POST";
  op.pathPattern = "/v1/volumeconfigurations";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  // The operation holds only the address of this local reader, so op must not be used after the
  // method returns.
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  // Options run last, in vector order, so they act on the complete operation, and of two that set
  // the same field the later one wins.
  for (const auto& option : options) option(op);
  // A reply read as an error, such as a 409, leaves the method here and never reaches the cast.
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  // The cast gives null for any other record type: a 201 passes, while an undeclared 200 arrives
  // as the default record and falls through.
  if (auto success = std::dynamic_pointer_cast<CreateVolumeConfigurationCreated>(result)) return *success;
  return runtime::UnexpectedSuccess("createVolumeConfiguration", std::move(result));
}

// Success means a 202 with a VolumeResponse, so the caller learns that the delete was accepted.
base::Result<DeleteVolumeConfigurationAccepted> Client::DeleteVolumeConfiguration(
      const DeleteVolumeConfigurationParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  DeleteVolumeConfigurationParams defaults;
  // The fallback has an empty VolumeConfigurationName, so a caller has to pass params to name the
  // configuration to delete.
  if (params == nullptr) params = &defaults;
  DeleteVolumeConfigurationReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "deleteVolumeConfiguration";
  op.method = "DELETE";
  op.pathPattern = "/v1/volumeconfigurations/{volumeConfigurationName}";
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
  // The record is copied out of the shared pointer, so the returned value does not depend on the
  // lifetime of result.
  if (auto success = std::dynamic_pointer_cast<DeleteVolumeConfigurationAccepted>(result)) return *success;
  return runtime::UnexpectedSuccess("deleteVolumeConfiguration", std::move(result));
}

// Fetches one configuration by name; an unknown name that the server answers with 404 comes back
// as an error.
base::Result<GetVolumeConfigurationOK> Client::GetVolumeConfiguration(
      const GetVolumeConfigurationParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  GetVolumeConfigurationParams defaults;
  if (params == nullptr) params = &defaults;
  GetVolumeConfigurationReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "getVolumeConfiguration";
  op.method = "GET";
  // The placeholder name must equal the one GetVolumeConfigurationParams passes to SetPathParam,
  // or the name would not be filled in.
  op.pathPattern = "/v1/volumeconfigurations/{volumeConfigurationName}";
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
  if (auto success = std::dynamic_pointer_cast<GetVolumeConfigurationOK>(result)) return *success;
  return runtime::UnexpectedSuccess("getVolumeConfiguration", std::move(result));
}

// Makes a single request and follows no further pages; the caller steers paging through PageSize
// and PageToken.
base::Result<ListVolumeConfigurationsOK> Client::ListVolumeConfigurations(
      const ListVolumeConfigurationsParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  ListVolumeConfigurationsParams defaults;
  // Null params suit this call, as the filters are optional and it has no path parameter.
  if (params == nullptr) params = &defaults;
  ListVolumeConfigurationsReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "listVolumeConfigurations";
  op.method = "GET";
  op.pathPattern = "/v1/volumeconfigurations";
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
  if (auto success = std::dynamic_pointer_cast<ListVolumeConfigurationsOK>(result)) return *success;
  return runtime::UnexpectedSuccess("listVolumeConfigurations", std::move(result));
}

// Asks the server to validate a configuration that is addressed by name, and expects a 202.
base::Result<ValidateVolumeConfigurationAccepted> Client::ValidateVolumeConfiguration(
      const ValidateVolumeConfigurationParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  ValidateVolumeConfigurationParams defaults;
  if (params == nullptr) params = &defaults;
  ValidateVolumeConfigurationReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "validateVolumeConfiguration";
  op.method = "POST";
  // The suffix belongs to the last path segment: for the name cfg1 the path becomes
  // /v1/volumeconfigurations/cfg1:validate.
  op.pathPattern = "/v1/volumeconfigurations/{volumeConfigurationName}:validate";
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
  if (auto success = std::dynamic_pointer_cast<ValidateVolumeConfigurationAccepted>(result)) return *success;
  // Reached, for example, when the server answers 200 instead of 202: the reply is no failure, but
  // it holds no Accepted record to return.
  return runtime::UnexpectedSuccess("validateVolumeConfiguration", std::move(result));
}

}  // namespace cav::vdr::volume_configurations

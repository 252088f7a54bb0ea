// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
// The volume_configurations service client of the data-store client: one method per REST call.
//
// Each method sends its call once through the transport and returns the
// record of the declared success status; any other reply comes back as an
// error carrying its reply record (err.As<Record>()). Calls may come from
// several threads; only SetTransport changes a client and must not overlap
// with calls.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "vdr/volume_configurations/create_volume_configuration_parameters.h"
#include "vdr/volume_configurations/create_volume_configuration_responses.h"
#include "vdr/volume_configurations/delete_volume_configuration_parameters.h"
#include "vdr/volume_configurations/delete_volume_configuration_responses.h"
#include "vdr/volume_configurations/get_volume_configuration_parameters.h"
#include "vdr/volume_configurations/get_volume_configuration_responses.h"
#include "vdr/volume_configurations/list_volume_configurations_parameters.h"
#include "vdr/volume_configurations/list_volume_configurations_responses.h"
#include "vdr/volume_configurations/validate_volume_configuration_parameters.h"
#include "vdr/volume_configurations/validate_volume_configuration_responses.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::volume_configurations {

class ClientService {
 public:
  virtual ~ClientService() = default;
  // POST /v1/volumeconfigurations
  virtual base::Result<CreateVolumeConfigurationCreated> CreateVolumeConfiguration(
      const CreateVolumeConfigurationParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // DELETE /v1/volumeconfigurations/{volumeConfigurationName}
  virtual base::Result<DeleteVolumeConfigurationAccepted> DeleteVolumeConfiguration(
      const DeleteVolumeConfigurationParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // GET /v1/volumeconfigurations/{volumeConfigurationName}
  virtual base::Result<GetVolumeConfigurationOK> GetVolumeConfiguration(
      const GetVolumeConfigurationParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // GET /v1/volumeconfigurations
  virtual base::Result<ListVolumeConfigurationsOK> ListVolumeConfigurations(
      const ListVolumeConfigurationsParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  virtual void SetTransport(std::shared_ptr<runtime::Transport> transport) = 0;
  // POST /v1/volumeconfigurations/{volumeConfigurationName}:validate
  virtual base::Result<ValidateVolumeConfigurationAccepted> ValidateVolumeConfiguration(
      const ValidateVolumeConfigurationParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
};

// The service client over one transport and format registry.
class Client : public ClientService {
 public:
  Client(std::shared_ptr<runtime::Transport> transport, const runtime::Formats* formats)
      : transport_(std::move(transport)), formats_(formats) {}

  base::Result<CreateVolumeConfigurationCreated> CreateVolumeConfiguration(
      const CreateVolumeConfigurationParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<DeleteVolumeConfigurationAccepted> DeleteVolumeConfiguration(
      const DeleteVolumeConfigurationParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<GetVolumeConfigurationOK> GetVolumeConfiguration(
      const GetVolumeConfigurationParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<ListVolumeConfigurationsOK> ListVolumeConfigurations(
      const ListVolumeConfigurationsParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  void SetTransport(std::shared_ptr<runtime::Transport> transport) override {
    transport_ = std::move(transport);
  }
  base::Result<ValidateVolumeConfigurationAccepted> ValidateVolumeConfiguration(
      const ValidateVolumeConfigurationParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;

 private:
  std::shared_ptr<runtime::Transport> transport_;
  const runtime::Formats* formats_;
};

}  // namespace cav::vdr::volume_configurations

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
// The volumes service client of the data-store client: one method per REST call.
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

#include "vdr/volumes/create_volume_parameters.h"
#include "vdr/volumes/create_volume_responses.h"
#include "vdr/volumes/delete_volume_parameters.h"
#include "vdr/volumes/delete_volume_responses.h"
#include "vdr/volumes/get_volume_parameters.h"
#include "vdr/volumes/get_volume_responses.h"
#include "vdr/volumes/list_volumes_parameters.h"
#include "vdr/volumes/list_volumes_responses.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::volumes {

class ClientService {
 public:
  virtual ~ClientService() = default;
  // POST /v1/volumes
  virtual base::Result<CreateVolumeCreated> CreateVolume(
      const CreateVolumeParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // DELETE /v1/volumes/{volumeId}
  virtual base::Result<DeleteVolumeAccepted> DeleteVolume(
      const DeleteVolumeParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // GET /v1/volumes/{volumeId}
  virtual base::Result<GetVolumeOK> GetVolume(
      const GetVolumeParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // GET /v1/volumes
  virtual base::Result<ListVolumesOK> ListVolumes(
      const ListVolumesParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  virtual void SetTransport(std::shared_ptr<runtime::Transport> transport) = 0;
};

// The service client over one transport and format registry.
class Client : public ClientService {
 public:
  Client(std::shared_ptr<runtime::Transport> transport, const runtime::Formats* formats)
      : transport_(std::move(transport)), formats_(formats) {}

  base::Result<CreateVolumeCreated> CreateVolume(
      const CreateVolumeParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<DeleteVolumeAccepted> DeleteVolume(
      const DeleteVolumeParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<GetVolumeOK> GetVolume(
      const GetVolumeParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<ListVolumesOK> ListVolumes(
      const ListVolumesParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  void SetTransport(std::shared_ptr<runtime::Transport> transport) override {
    transport_ = std::move(transport);
  }

 private:
  std::shared_ptr<runtime::Transport> transport_;
  const runtime::Formats* formats_;
};

}  // namespace cav::vdr::volumes

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/http.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::volume_configurations {

// The parameters of deleteVolumeConfiguration (DELETE /v1/volumeconfigurations/{volumeConfigurationName}). Unset optional parameters stay out of
// the request; see WriteToRequest.
class DeleteVolumeConfigurationParams : public runtime::ParamWriter {
 public:
  std::string VolumeConfigurationName;
  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;
  // When set, bounds the exchange alone, whatever the time-out.
  const base::Cancel* Context = nullptr;
  // When set, sends the request instead of the transport's client.
  std::shared_ptr<base::http::Client> HTTPClient;

  // No parameter has a default value.
  DeleteVolumeConfigurationParams& WithDefaults() { return *this; }
  void SetDefaults() {}

  DeleteVolumeConfigurationParams& WithTimeout(std::chrono::milliseconds value) {
    SetTimeout(std::move(value));
    return *this;
  }
  void SetTimeout(std::chrono::milliseconds value) { timeout = std::move(value); }
  DeleteVolumeConfigurationParams& WithContext(const base::Cancel* value) {
    SetContext(std::move(value));
    return *this;
  }
  void SetContext(const base::Cancel* value) { Context = std::move(value); }
  DeleteVolumeConfigurationParams& WithHTTPClient(std::shared_ptr<base::http::Client> value) {
    SetHTTPClient(std::move(value));
    return *this;
  }
  void SetHTTPClient(std::shared_ptr<base::http::Client> value) { HTTPClient = std::move(value); }
  DeleteVolumeConfigurationParams& WithVolumeConfigurationName(std::string value) {
    SetVolumeConfigurationName(std::move(value));
    return *this;
  }
  void SetVolumeConfigurationName(std::string value) { VolumeConfigurationName = std::move(value); }

  // Binds the time-out, then the parameters in the order of their fields.
  base::Error WriteToRequest(runtime::ClientRequest& request,
                             const runtime::Formats& formats) const override;
};

}  // namespace cav::vdr::volume_configurations

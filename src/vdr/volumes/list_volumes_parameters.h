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

namespace cav::vdr::volumes {

// The parameters of listVolumes (GET /v1/volumes). Unset optional parameters stay out of
// the request; see WriteToRequest.
class ListVolumesParams : public runtime::ParamWriter {
 public:
  std::optional<std::string> Include;
  std::optional<std::int32_t> PageSize;
  std::optional<std::string> PageToken;
  std::optional<std::string> TenantID;
  std::optional<std::string> VolumeConfigurationName;
  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;
  // When set, bounds the exchange alone, whatever the time-out.
  const base::Cancel* Context = nullptr;
  // When set, sends the request instead of the transport's client.
  std::shared_ptr<base::http::Client> HTTPClient;

  // No parameter has a default value.
  ListVolumesParams& WithDefaults() { return *this; }
  void SetDefaults() {}

  ListVolumesParams& WithTimeout(std::chrono::milliseconds value) {
    SetTimeout(std::move(value));
    return *this;
  }
  void SetTimeout(std::chrono::milliseconds value) { timeout = std::move(value); }
  ListVolumesParams& WithContext(const base::Cancel* value) {
    SetContext(std::move(value));
    return *this;
  }
  void SetContext(const base::Cancel* value) { Context = std::move(value); }
  ListVolumesParams& WithHTTPClient(std::shared_ptr<base::http::Client> value) {
    SetHTTPClient(std::move(value));
    return *this;
  }
  void SetHTTPClient(std::shared_ptr<base::http::Client> value) { HTTPClient = std::move(value); }
  ListVolumesParams& WithInclude(std::optional<std::string> value) {
    SetInclude(std::move(value));
    return *this;
  }
  void SetInclude(std::optional<std::string> value) { Include = std::move(value); }
  ListVolumesParams& WithPageSize(std::optional<std::int32_t> value) {
    SetPageSize(std::move(value));
    return *this;
  }
  void SetPageSize(std::optional<std::int32_t> value) { PageSize = std::move(value); }
  ListVolumesParams& WithPageToken(std::optional<std::string> value) {
    SetPageToken(std::move(value));
    return *this;
  }
  void SetPageToken(std::optional<std::string> value) { PageToken = std::move(value); }
  ListVolumesParams& WithTenantID(std::optional<std::string> value) {
    SetTenantID(std::move(value));
    return *this;
  }
  void SetTenantID(std::optional<std::string> value) { TenantID = std::move(value); }
  ListVolumesParams& WithVolumeConfigurationName(std::optional<std::string> value) {
    SetVolumeConfigurationName(std::move(value));
    return *this;
  }
  void SetVolumeConfigurationName(std::optional<std::string> value) { VolumeConfigurationName = std::move(value); }

  // Binds the time-out, then the parameters in the order of their fields.
  base::Error WriteToRequest(runtime::ClientRequest& request,
                             const runtime::Formats& formats) const override;
};

}  // namespace cav::vdr::volumes

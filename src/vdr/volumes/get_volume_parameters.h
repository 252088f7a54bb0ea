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

// The parameters of getVolume (GET /v1/volumes/{volumeId}). Unset optional parameters stay out of
// the request; see WriteToRequest.
class GetVolumeParams : public runtime::ParamWriter {
 public:
  std::optional<std::string> MetadataExclude;
  std::optional<std::string> MetadataInclude;
  std::optional<std::string> TenantID;
  std::string VolumeID;
  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;
  // When set, bounds the exchange alone, whatever the time-out.
  const base::Cancel* Context = nullptr;
  // When set, sends the request instead of the transport's client.
  std::shared_ptr<base::http::Client> HTTPClient;

  // No parameter has a default value.
  GetVolumeParams& WithDefaults() { return *this; }
  void SetDefaults() {}

  GetVolumeParams& WithTimeout(std::chrono::milliseconds value) {
    SetTimeout(std::move(value));
    return *this;
  }
  void SetTimeout(std::chrono::milliseconds value) { timeout = std::move(value); }
  GetVolumeParams& WithContext(const base::Cancel* value) {
    SetContext(std::move(value));
    return *this;
  }
  void SetContext(const base::Cancel* value) { Context = std::move(value); }
  GetVolumeParams& WithHTTPClient(std::shared_ptr<base::http::Client> value) {
    SetHTTPClient(std::move(value));
    return *this;
  }
  void SetHTTPClient(std::shared_ptr<base::http::Client> value) { HTTPClient = std::move(value); }
  GetVolumeParams& WithMetadataExclude(std::optional<std::string> value) {
    SetMetadataExclude(std::move(value));
    return *this;
  }
  void SetMetadataExclude(std::optional<std::string> value) { MetadataExclude = std::move(value); }
  GetVolumeParams& WithMetadataInclude(std::optional<std::string> value) {
    SetMetadataInclude(std::move(value));
    return *this;
  }
  void SetMetadataInclude(std::optional<std::string> value) { MetadataInclude = std::move(value); }
  GetVolumeParams& WithTenantID(std::optional<std::string> value) {
    SetTenantID(std::move(value));
    return *this;
  }
  void SetTenantID(std::optional<std::string> value) { TenantID = std::move(value); }
  GetVolumeParams& WithVolumeID(std::string value) {
    SetVolumeID(std::move(value));
    return *this;
  }
  void SetVolumeID(std::string value) { VolumeID = std::move(value); }

  // Binds the time-out, then the parameters in the order of their fields.
  base::Error WriteToRequest(runtime::ClientRequest& request,
                             const runtime::Formats& formats) const override;
};

}  // namespace cav::vdr::volumes

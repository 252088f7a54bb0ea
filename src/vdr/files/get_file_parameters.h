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

namespace cav::vdr::files {

// The parameters of getFile (GET /v1/files/{fileId}). Unset optional parameters stay out of
// the request; see WriteToRequest.
class GetFileParams : public runtime::ParamWriter {
 public:
  std::string FileID;
  std::optional<bool> IncludeVolumeMetadata;
  std::optional<std::string> MetadataExclude;
  std::optional<std::string> MetadataInclude;
  std::optional<std::string> PresignedURLMode;
  std::optional<std::string> TenantID;
  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;
  // When set, bounds the exchange alone, whatever the time-out.
  const base::Cancel* Context = nullptr;
  // When set, sends the request instead of the transport's client.
  std::shared_ptr<base::http::Client> HTTPClient;

  // No parameter has a default value.
  GetFileParams& WithDefaults() { return *this; }
  void SetDefaults() {}

  GetFileParams& WithTimeout(std::chrono::milliseconds value) {
    SetTimeout(std::move(value));
    return *this;
  }
  void SetTimeout(std::chrono::milliseconds value) { timeout = std::move(value); }
  GetFileParams& WithContext(const base::Cancel* value) {
    SetContext(std::move(value));
    return *this;
  }
  void SetContext(const base::Cancel* value) { Context = std::move(value); }
  GetFileParams& WithHTTPClient(std::shared_ptr<base::http::Client> value) {
    SetHTTPClient(std::move(value));
    return *this;
  }
  void SetHTTPClient(std::shared_ptr<base::http::Client> value) { HTTPClient = std::move(value); }
  GetFileParams& WithFileID(std::string value) {
    SetFileID(std::move(value));
    return *this;
  }
  void SetFileID(std::string value) { FileID = std::move(value); }
  GetFileParams& WithIncludeVolumeMetadata(std::optional<bool> value) {
    SetIncludeVolumeMetadata(std::move(value));
    return *this;
  }
  void SetIncludeVolumeMetadata(std::optional<bool> value) { IncludeVolumeMetadata = std::move(value); }
  GetFileParams& WithMetadataExclude(std::optional<std::string> value) {
    SetMetadataExclude(std::move(value));
    return *this;
  }
  void SetMetadataExclude(std::optional<std::string> value) { MetadataExclude = std::move(value); }
  GetFileParams& WithMetadataInclude(std::optional<std::string> value) {
    SetMetadataInclude(std::move(value));
    return *this;
  }
  void SetMetadataInclude(std::optional<std::string> value) { MetadataInclude = std::move(value); }
  GetFileParams& WithPresignedURLMode(std::optional<std::string> value) {
    SetPresignedURLMode(std::move(value));
    return *this;
  }
  void SetPresignedURLMode(std::optional<std::string> value) { PresignedURLMode = std::move(value); }
  GetFileParams& WithTenantID(std::optional<std::string> value) {
    SetTenantID(std::move(value));
    return *this;
  }
  void SetTenantID(std::optional<std::string> value) { TenantID = std::move(value); }

  // Binds the time-out, then the parameters in the order of their fields.
  base::Error WriteToRequest(runtime::ClientRequest& request,
                             const runtime::Formats& formats) const override;
};

}  // namespace cav::vdr::files

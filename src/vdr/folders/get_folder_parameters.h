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

namespace cav::vdr::folders {

// The parameters of getFolder (GET /v1/folders/{folderId}). Unset optional parameters stay out of
// the request; see WriteToRequest.
class GetFolderParams : public runtime::ParamWriter {
 public:
  std::string FolderID;
  std::optional<bool> IncludeVolumeMetadata;
  std::optional<std::string> MetadataExclude;
  std::optional<std::string> MetadataInclude;
  std::optional<std::string> TenantID;
  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;
  // When set, bounds the exchange alone, whatever the time-out.
  const base::Cancel* Context = nullptr;
  // When set, sends the request instead of the transport's client.
  std::shared_ptr<base::http::Client> HTTPClient;

  // No parameter has a default value.
  GetFolderParams& WithDefaults() { return *this; }
  void SetDefaults() {}

  GetFolderParams& WithTimeout(std::chrono::milliseconds value) {
    SetTimeout(std::move(value));
    return *this;
  }
  void SetTimeout(std::chrono::milliseconds value) { timeout = std::move(value); }
  GetFolderParams& WithContext(const base::Cancel* value) {
    SetContext(std::move(value));
    return *this;
  }
  void SetContext(const base::Cancel* value) { Context = std::move(value); }
  GetFolderParams& WithHTTPClient(std::shared_ptr<base::http::Client> value) {
    SetHTTPClient(std::move(value));
    return *this;
  }
  void SetHTTPClient(std::shared_ptr<base::http::Client> value) { HTTPClient = std::move(value); }
  GetFolderParams& WithFolderID(std::string value) {
    SetFolderID(std::move(value));
    return *this;
  }
  void SetFolderID(std::string value) { FolderID = std::move(value); }
  GetFolderParams& WithIncludeVolumeMetadata(std::optional<bool> value) {
    SetIncludeVolumeMetadata(std::move(value));
    return *this;
  }
  void SetIncludeVolumeMetadata(std::optional<bool> value) { IncludeVolumeMetadata = std::move(value); }
  GetFolderParams& WithMetadataExclude(std::optional<std::string> value) {
    SetMetadataExclude(std::move(value));
    return *this;
  }
  void SetMetadataExclude(std::optional<std::string> value) { MetadataExclude = std::move(value); }
  GetFolderParams& WithMetadataInclude(std::optional<std::string> value) {
    SetMetadataInclude(std::move(value));
    return *this;
  }
  void SetMetadataInclude(std::optional<std::string> value) { MetadataInclude = std::move(value); }
  GetFolderParams& WithTenantID(std::optional<std::string> value) {
    SetTenantID(std::move(value));
    return *this;
  }
  void SetTenantID(std::optional<std::string> value) { TenantID = std::move(value); }

  // Binds the time-out, then the parameters in the order of their fields.
  base::Error WriteToRequest(runtime::ClientRequest& request,
                             const runtime::Formats& formats) const override;
};

}  // namespace cav::vdr::folders

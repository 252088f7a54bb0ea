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

// The parameters of listFolders (GET /v1/folders). Unset optional parameters stay out of
// the request; see WriteToRequest.
class ListFoldersParams : public runtime::ParamWriter {
 public:
  std::optional<std::vector<std::string>> Acls;
  std::optional<std::string> Include;
  std::optional<std::string> JobStatuses;
  std::optional<std::string> MetadataExclude;
  std::optional<std::string> MetadataInclude;
  std::optional<std::int32_t> PageSize;
  std::optional<std::string> PageToken;
  std::optional<std::vector<std::string>> Path;
  std::optional<bool> Recursive;
  std::optional<std::string> TenantID;
  std::optional<std::vector<std::string>> VolumeID;
  std::optional<std::vector<std::string>> VolumeName;
  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;
  // When set, bounds the exchange alone, whatever the time-out.
  const base::Cancel* Context = nullptr;
  // When set, sends the request instead of the transport's client.
  std::shared_ptr<base::http::Client> HTTPClient;

  // No parameter has a default value.
  ListFoldersParams& WithDefaults() { return *this; }
  void SetDefaults() {}

  ListFoldersParams& WithTimeout(std::chrono::milliseconds value) {
    SetTimeout(std::move(value));
    return *this;
  }
  void SetTimeout(std::chrono::milliseconds value) { timeout = std::move(value); }
  ListFoldersParams& WithContext(const base::Cancel* value) {
    SetContext(std::move(value));
    return *this;
  }
  void SetContext(const base::Cancel* value) { Context = std::move(value); }
  ListFoldersParams& WithHTTPClient(std::shared_ptr<base::http::Client> value) {
    SetHTTPClient(std::move(value));
    return *this;
  }
  void SetHTTPClient(std::shared_ptr<base::http::Client> value) { HTTPClient = std::move(value); }
  ListFoldersParams& WithAcls(std::optional<std::vector<std::string>> value) {
    SetAcls(std::move(value));
    return *this;
  }
  void SetAcls(std::optional<std::vector<std::string>> value) { Acls = std::move(value); }
  ListFoldersParams& WithInclude(std::optional<std::string> value) {
    SetInclude(std::move(value));
    return *this;
  }
  void SetInclude(std::optional<std::string> value) { Include = std::move(value); }
  ListFoldersParams& WithJobStatuses(std::optional<std::string> value) {
    SetJobStatuses(std::move(value));
    return *this;
  }
  void SetJobStatuses(std::optional<std::string> value) { JobStatuses = std::move(value); }
  ListFoldersParams& WithMetadataExclude(std::optional<std::string> value) {
    SetMetadataExclude(std::move(value));
    return *this;
  }
  void SetMetadataExclude(std::optional<std::string> value) { MetadataExclude = std::move(value); }
  ListFoldersParams& WithMetadataInclude(std::optional<std::string> value) {
    SetMetadataInclude(std::move(value));
    return *this;
  }
  void SetMetadataInclude(std::optional<std::string> value) { MetadataInclude = std::move(value); }
  ListFoldersParams& WithPageSize(std::optional<std::int32_t> value) {
    SetPageSize(std::move(value));
    return *this;
  }
  void SetPageSize(std::optional<std::int32_t> value) { PageSize = std::move(value); }
  ListFoldersParams& WithPageToken(std::optional<std::string> value) {
    SetPageToken(std::move(value));
    return *this;
  }
  void SetPageToken(std::optional<std::string> value) { PageToken = std::move(value); }
  ListFoldersParams& WithPath(std::optional<std::vector<std::string>> value) {
    SetPath(std::move(value));
    return *this;
  }
  void SetPath(std::optional<std::vector<std::string>> value) { Path = std::move(value); }
  ListFoldersParams& WithRecursive(std::optional<bool> value) {
    SetRecursive(std::move(value));
    return *this;
  }
  void SetRecursive(std::optional<bool> value) { Recursive = std::move(value); }
  ListFoldersParams& WithTenantID(std::optional<std::string> value) {
    SetTenantID(std::move(value));
    return *this;
  }
  void SetTenantID(std::optional<std::string> value) { TenantID = std::move(value); }
  ListFoldersParams& WithVolumeID(std::optional<std::vector<std::string>> value) {
    SetVolumeID(std::move(value));
    return *this;
  }
  void SetVolumeID(std::optional<std::vector<std::string>> value) { VolumeID = std::move(value); }
  ListFoldersParams& WithVolumeName(std::optional<std::vector<std::string>> value) {
    SetVolumeName(std::move(value));
    return *this;
  }
  void SetVolumeName(std::optional<std::vector<std::string>> value) { VolumeName = std::move(value); }

  // Binds the time-out, then the parameters in the order of their fields.
  base::Error WriteToRequest(runtime::ClientRequest& request,
                             const runtime::Formats& formats) const override;

 private:
  // The list's items joined by "," into one value; nothing for no items.
  std::vector<std::string> bindParamAcls(const runtime::Formats& formats) const;
  // The list's items joined by "," into one value; nothing for no items.
  std::vector<std::string> bindParamPath(const runtime::Formats& formats) const;
  // The list's items joined by "," into one value; nothing for no items.
  std::vector<std::string> bindParamVolumeID(const runtime::Formats& formats) const;
  // The list's items joined by "," into one value; nothing for no items.
  std::vector<std::string> bindParamVolumeName(const runtime::Formats& formats) const;
};

}  // namespace cav::vdr::folders

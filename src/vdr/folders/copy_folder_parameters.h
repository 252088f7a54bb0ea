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
#include "vdr/models/folder_copy_request.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// The parameters of copyFolder (POST /v1/folders/{folderId}:copy). Unset optional parameters stay out of
// the request; see WriteToRequest.
class CopyFolderParams : public runtime::ParamWriter {
 public:
  std::shared_ptr<models::FolderCopyRequest> Body;
  std::string FolderID;
  std::optional<std::string> TenantID;
  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;
  // When set, bounds the exchange alone, whatever the time-out.
  const base::Cancel* Context = nullptr;
  // When set, sends the request instead of the transport's client.
  std::shared_ptr<base::http::Client> HTTPClient;

  // No parameter has a default value.
  CopyFolderParams& WithDefaults() { return *this; }
  void SetDefaults() {}

  CopyFolderParams& WithTimeout(std::chrono::milliseconds value) {
    SetTimeout(std::move(value));
    return *this;
  }
  void SetTimeout(std::chrono::milliseconds value) { timeout = std::move(value); }
  CopyFolderParams& WithContext(const base::Cancel* value) {
    SetContext(std::move(value));
    return *this;
  }
  void SetContext(const base::Cancel* value) { Context = std::move(value); }
  CopyFolderParams& WithHTTPClient(std::shared_ptr<base::http::Client> value) {
    SetHTTPClient(std::move(value));
    return *this;
  }
  void SetHTTPClient(std::shared_ptr<base::http::Client> value) { HTTPClient = std::move(value); }
  CopyFolderParams& WithBody(std::shared_ptr<models::FolderCopyRequest> value) {
    SetBody(std::move(value));
    return *this;
  }
  void SetBody(std::shared_ptr<models::FolderCopyRequest> value) { Body = std::move(value); }
  CopyFolderParams& WithFolderID(std::string value) {
    SetFolderID(std::move(value));
    return *this;
  }
  void SetFolderID(std::string value) { FolderID = std::move(value); }
  CopyFolderParams& WithTenantID(std::optional<std::string> value) {
    SetTenantID(std::move(value));
    return *this;
  }
  void SetTenantID(std::optional<std::string> value) { TenantID = std::move(value); }

  // Binds the time-out, then the parameters in the order of their fields.
  base::Error WriteToRequest(runtime::ClientRequest& request,
                             const runtime::Formats& formats) const override;
};

}  // namespace cav::vdr::folders

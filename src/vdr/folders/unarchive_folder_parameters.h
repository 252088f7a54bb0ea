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
#include "vdr/models/folder_unarchive_request.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// The parameters of unarchiveFolder (POST /v1/folders/{folderId}:unarchive). Unset optional parameters stay out of
// the request; see WriteToRequest.
class UnarchiveFolderParams : public runtime::ParamWriter {
 public:
  std::shared_ptr<models::FolderUnarchiveRequest> Body;
  std::string FolderID;
  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;
  // When set, bounds the exchange alone, whatever the time-out.
  const base::Cancel* Context = nullptr;
  // When set, sends the request instead of the transport's client.
  std::shared_ptr<base::http::Client> HTTPClient;

  // No parameter has a default value.
  UnarchiveFolderParams& WithDefaults() { return *this; }
  void SetDefaults() {}

  UnarchiveFolderParams& WithTimeout(std::chrono::milliseconds value) {
    SetTimeout(std::move(value));
    return *this;
  }
  void SetTimeout(std::chrono::milliseconds value) { timeout = std::move(value); }
  UnarchiveFolderParams& WithContext(const base::Cancel* value) {
    SetContext(std::move(value));
    return *this;
  }
  void SetContext(const base::Cancel* value) { Context = std::move(value); }
  UnarchiveFolderParams& WithHTTPClient(std::shared_ptr<base::http::Client> value) {
    SetHTTPClient(std::move(value));
    return *this;
  }
  void SetHTTPClient(std::shared_ptr<base::http::Client> value) { HTTPClient = std::move(value); }
  UnarchiveFolderParams& WithBody(std::shared_ptr<models::FolderUnarchiveRequest> value) {
    SetBody(std::move(value));
    return *this;
  }
  void SetBody(std::shared_ptr<models::FolderUnarchiveRequest> value) { Body = std::move(value); }
  UnarchiveFolderParams& WithFolderID(std::string value) {
    SetFolderID(std::move(value));
    return *this;
  }
  void SetFolderID(std::string value) { FolderID = std::move(value); }

  // Binds the time-out, then the parameters in the order of their fields.
  base::Error WriteToRequest(runtime::ClientRequest& request,
                             const runtime::Formats& formats) const override;
};

}  // namespace cav::vdr::folders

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
#include "vdr/models/complete_session_request.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// The parameters of completeFolderSession (POST /v1/folders/{folderId}/sessions/{sessionId}:complete). Unset optional parameters stay out of
// the request; see WriteToRequest.
class CompleteFolderSessionParams : public runtime::ParamWriter {
 public:
  std::shared_ptr<models::CompleteSessionRequest> Body;
  std::string FolderID;
  std::string SessionID;
  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;
  // When set, bounds the exchange alone, whatever the time-out.
  const base::Cancel* Context = nullptr;
  // When set, sends the request instead of the transport's client.
  std::shared_ptr<base::http::Client> HTTPClient;

  // No parameter has a default value.
  CompleteFolderSessionParams& WithDefaults() { return *this; }
  void SetDefaults() {}

  CompleteFolderSessionParams& WithTimeout(std::chrono::milliseconds value) {
    SetTimeout(std::move(value));
    return *this;
  }
  void SetTimeout(std::chrono::milliseconds value) { timeout = std::move(value); }
  CompleteFolderSessionParams& WithContext(const base::Cancel* value) {
    SetContext(std::move(value));
    return *this;
  }
  void SetContext(const base::Cancel* value) { Context = std::move(value); }
  CompleteFolderSessionParams& WithHTTPClient(std::shared_ptr<base::http::Client> value) {
    SetHTTPClient(std::move(value));
    return *this;
  }
  void SetHTTPClient(std::shared_ptr<base::http::Client> value) { HTTPClient = std::move(value); }
  CompleteFolderSessionParams& WithBody(std::shared_ptr<models::CompleteSessionRequest> value) {
    SetBody(std::move(value));
    return *this;
  }
  void SetBody(std::shared_ptr<models::CompleteSessionRequest> value) { Body = std::move(value); }
  CompleteFolderSessionParams& WithFolderID(std::string value) {
    SetFolderID(std::move(value));
    return *this;
  }
  void SetFolderID(std::string value) { FolderID = std::move(value); }
  CompleteFolderSessionParams& WithSessionID(std::string value) {
    SetSessionID(std::move(value));
    return *this;
  }
  void SetSessionID(std::string value) { SessionID = std::move(value); }

  // Binds the time-out, then the parameters in the order of their fields.
  base::Error WriteToRequest(runtime::ClientRequest& request,
                             const runtime::Formats& formats) const override;
};

}  // namespace cav::vdr::folders

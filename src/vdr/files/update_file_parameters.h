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
#include "vdr/models/update_file_request.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::files {

// The parameters of updateFile (PATCH /v1/files/{fileId}). Unset optional parameters stay out of
// the request; see WriteToRequest.
class UpdateFileParams : public runtime::ParamWriter {
 public:
  std::shared_ptr<models::UpdateFileRequest> Body;
  std::string FileID;
  std::optional<std::string> Include;
  std::optional<std::int32_t> UploadPartCount;
  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;
  // When set, bounds the exchange alone, whatever the time-out.
  const base::Cancel* Context = nullptr;
  // When set, sends the request instead of the transport's client.
  std::shared_ptr<base::http::Client> HTTPClient;

  // No parameter has a default value.
  UpdateFileParams& WithDefaults() { return *this; }
  void SetDefaults() {}

  UpdateFileParams& WithTimeout(std::chrono::milliseconds value) {
    SetTimeout(std::move(value));
    return *this;
  }
  void SetTimeout(std::chrono::milliseconds value) { timeout = std::move(value); }
  UpdateFileParams& WithContext(const base::Cancel* value) {
    SetContext(std::move(value));
    return *this;
  }
  void SetContext(const base::Cancel* value) { Context = std::move(value); }
  UpdateFileParams& WithHTTPClient(std::shared_ptr<base::http::Client> value) {
    SetHTTPClient(std::move(value));
    return *this;
  }
  void SetHTTPClient(std::shared_ptr<base::http::Client> value) { HTTPClient = std::move(value); }
  UpdateFileParams& WithBody(std::shared_ptr<models::UpdateFileRequest> value) {
    SetBody(std::move(value));
    return *this;
  }
  void SetBody(std::shared_ptr<models::UpdateFileRequest> value) { Body = std::move(value); }
  UpdateFileParams& WithFileID(std::string value) {
    SetFileID(std::move(value));
    return *this;
  }
  void SetFileID(std::string value) { FileID = std::move(value); }
  UpdateFileParams& WithInclude(std::optional<std::string> value) {
    SetInclude(std::move(value));
    return *this;
  }
  void SetInclude(std::optional<std::string> value) { Include = std::move(value); }
  UpdateFileParams& WithUploadPartCount(std::optional<std::int32_t> value) {
    SetUploadPartCount(std::move(value));
    return *this;
  }
  void SetUploadPartCount(std::optional<std::int32_t> value) { UploadPartCount = std::move(value); }

  // Binds the time-out, then the parameters in the order of their fields.
  base::Error WriteToRequest(runtime::ClientRequest& request,
                             const runtime::Formats& formats) const override;
};

}  // namespace cav::vdr::files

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
#include "vdr/models/file_archive_request.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::files {

// The parameters of archiveFile (POST /v1/files/{fileId}:archive). Unset optional parameters stay out of
// the request; see WriteToRequest.
class ArchiveFileParams : public runtime::ParamWriter {
 public:
  std::shared_ptr<models::FileArchiveRequest> Body;
  std::string FileID;
  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;
  // When set, bounds the exchange alone, whatever the time-out.
  const base::Cancel* Context = nullptr;
  // When set, sends the request instead of the transport's client.
  std::shared_ptr<base::http::Client> HTTPClient;

  // No parameter has a default value.
  ArchiveFileParams& WithDefaults() { return *this; }
  void SetDefaults() {}

  ArchiveFileParams& WithTimeout(std::chrono::milliseconds value) {
    SetTimeout(std::move(value));
    return *this;
  }
  void SetTimeout(std::chrono::milliseconds value) { timeout = std::move(value); }
  ArchiveFileParams& WithContext(const base::Cancel* value) {
    SetContext(std::move(value));
    return *this;
  }
  void SetContext(const base::Cancel* value) { Context = std::move(value); }
  ArchiveFileParams& WithHTTPClient(std::shared_ptr<base::http::Client> value) {
    SetHTTPClient(std::move(value));
    return *this;
  }
  void SetHTTPClient(std::shared_ptr<base::http::Client> value) { HTTPClient = std::move(value); }
  ArchiveFileParams& WithBody(std::shared_ptr<models::FileArchiveRequest> value) {
    SetBody(std::move(value));
    return *this;
  }
  void SetBody(std::shared_ptr<models::FileArchiveRequest> value) { Body = std::move(value); }
  ArchiveFileParams& WithFileID(std::string value) {
    SetFileID(std::move(value));
    return *this;
  }
  void SetFileID(std::string value) { FileID = std::move(value); }

  // Binds the time-out, then the parameters in the order of their fields.
  base::Error WriteToRequest(runtime::ClientRequest& request,
                             const runtime::Formats& formats) const override;
};

}  // namespace cav::vdr::files

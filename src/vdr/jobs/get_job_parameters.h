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

namespace cav::vdr::jobs {

// The parameters of getJob (GET /v1/jobs/{jobId}). Unset optional parameters stay out of
// the request; see WriteToRequest.
class GetJobParams : public runtime::ParamWriter {
 public:
  std::string JobID;
  std::optional<std::string> TenantID;
  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;
  // When set, bounds the exchange alone, whatever the time-out.
  const base::Cancel* Context = nullptr;
  // When set, sends the request instead of the transport's client.
  std::shared_ptr<base::http::Client> HTTPClient;

  // No parameter has a default value.
  GetJobParams& WithDefaults() { return *this; }
  void SetDefaults() {}

  GetJobParams& WithTimeout(std::chrono::milliseconds value) {
    SetTimeout(std::move(value));
    return *this;
  }
  void SetTimeout(std::chrono::milliseconds value) { timeout = std::move(value); }
  GetJobParams& WithContext(const base::Cancel* value) {
    SetContext(std::move(value));
    return *this;
  }
  void SetContext(const base::Cancel* value) { Context = std::move(value); }
  GetJobParams& WithHTTPClient(std::shared_ptr<base::http::Client> value) {
    SetHTTPClient(std::move(value));
    return *this;
  }
  void SetHTTPClient(std::shared_ptr<base::http::Client> value) { HTTPClient = std::move(value); }
  GetJobParams& WithJobID(std::string value) {
    SetJobID(std::move(value));
    return *this;
  }
  void SetJobID(std::string value) { JobID = std::move(value); }
  GetJobParams& WithTenantID(std::optional<std::string> value) {
    SetTenantID(std::move(value));
    return *this;
  }
  void SetTenantID(std::optional<std::string> value) { TenantID = std::move(value); }

  // Binds the time-out, then the parameters in the order of their fields.
  base::Error WriteToRequest(runtime::ClientRequest& request,
                             const runtime::Formats& formats) const override;
};

}  // namespace cav::vdr::jobs

// The retrying HTTP client that every platform instance of a run sends through.
#pragma once

#include <chrono>
#include <memory>

#include "base/bounded_client.h"
#include "base/env.h"
#include "base/http.h"

namespace cav::cli::options {

inline constexpr int kRetryAttempts = 5;

// The wait after the n-th failed attempt (n from 1): 60 times (n seconds
// jittered uniformly by up to a third either way, at least 1 ms), plus 1 µs.
std::chrono::nanoseconds RetryWait(int n, base::Env& env);

// Sends each request up to five times, each attempt without a limit of its
// own limited to base::http::kRequestLimit (through a BoundedClient). A reply with status 500 or more or 429, or a
// transport failure that waiting may mend (base::RetryableFailure), is
// retried after RetryWait; every such failed attempt is logged as a warning
// on the process-wide structured logger (URL without its query). A failure
// that no wait mends (a certificate that is not trusted, a refused
// handshake, an unsupported scheme) ends the request at once, without a
// warning. The last reply or error is handed on unchanged. A cancelled
// request stops waiting at once.
class RetryClient : public base::http::Client {
 public:
  RetryClient(std::shared_ptr<base::http::Client> inner, base::Env& env);
  base::Result<base::http::Response> Do(const base::http::Request& request) override;

 private:
  std::shared_ptr<base::http::Client> inner_;
  base::Env& env_;
};

// A retrying client over inner, or over the shared libcurl transport when
// inner is null.
std::shared_ptr<base::http::Client> NewRetryClient(std::shared_ptr<base::http::Client> inner = nullptr,
                                                   base::Env& env = base::Env::Default());

}  // namespace cav::cli::options

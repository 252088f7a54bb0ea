#include "cli/options/retry.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>

#include "base/memory.h"
#include "cli/logger/logger.h"

namespace cav::cli::options {
namespace {

bool Retryable(const base::Result<base::http::Response>& r) {
  if (!r.ok()) return true;
  return r->status >= 500 || r->status == 429;
}

std::shared_ptr<base::http::Client> SharedTransport() {
  static std::once_flag once;
  static std::shared_ptr<base::http::Client> client;
  std::call_once(once, [] { client = base::http::NewCurlClient(); });
  return client;
}

void LogFailure(int attempt, const base::http::Request& request,
                const base::Result<base::http::Response>& r) {
  std::string why = r.ok() ? logger::StatusText(*r) : r.error().message();
  logger::ProcessLogger().Log(
      logger::Level::Warning,
      fmt::format("Cartavo request failure [attempt {}]: {}: {}", attempt,
                  base::http::StripQuery(request.url), why),
      {{"source", "cartavo"}});
}

}  // namespace

std::chrono::nanoseconds RetryWait(int n, base::Env& env) {
  const int64_t base = int64_t{n} * 1000;
  const int64_t j = base / 3;
  int64_t ms = base;
  if (j > 0) {
    // A whole number of milliseconds in [-j, j-1].
    int64_t draw = static_cast<int64_t>(std::floor(env.Random() * static_cast<double>(2 * j)));
    if (draw >= 2 * j) draw = 2 * j - 1;
    ms += draw - j;
  }
  if (ms < 1) ms = 1;
  return std::chrono::milliseconds(60 * ms) + std::chrono::microseconds(1);
}

RetryClient::RetryClient(std::shared_ptr<base::http::Client> inner, base::Env& env)
    : inner_(std::move(inner)), env_(env) {}

base::Result<base::http::Response> RetryClient::Do(const base::http::Request& request) {
  base::http::Request attempt = request;
  if (attempt.timeout.count() == 0 || attempt.timeout > kAttemptTimeout) attempt.timeout = kAttemptTimeout;
  if (attempt.reader) {
    // Every attempt sends the same bytes, so a streamed body is kept once.
    std::string body;
    char buf[16384];
    for (;;) {
      auto n = attempt.reader(buf, sizeof buf);
      if (!n.ok()) return n.error().Wrap("reading request body");
      if (*n == 0) break;
      body.append(buf, *n);
    }
    attempt.reader = nullptr;
    attempt.bodySize = -1;
    attempt.body = std::move(body);
  }
  for (int n = 1;; ++n) {
    auto r = inner_->Do(attempt);
    if (!Retryable(r)) return r;
    if (auto* t = r.error().As<base::http::TransportError>(); t && t->cancelled) return r;
    // A reply that did not fit in memory will not fit the next time either.
    if (r.error().As<base::OutOfMemory>() != nullptr) return r;
    LogFailure(n, request, r);
    if (n >= kRetryAttempts) return r;
    if (request.cancel && request.cancel->triggered()) return r;
    if (!env_.Sleep(RetryWait(n, env_), request.cancel)) return r;
  }
}

std::shared_ptr<base::http::Client> NewRetryClient(std::shared_ptr<base::http::Client> inner,
                                                   base::Env& env) {
  if (!inner) inner = SharedTransport();
  return std::make_shared<RetryClient>(std::move(inner), env);
}

}  // namespace cav::cli::options

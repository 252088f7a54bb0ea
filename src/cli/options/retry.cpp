#include "cli/options/retry.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>

#include "base/outside.h"
#include "base/retry.h"
#include "base/url.h"
#include "cli/logger/logger.h"

namespace cav::cli::options {
namespace {

// Transport failures that waiting may mend, and the statuses 429 and 5xx,
// are worth another attempt.
bool Retryable(const base::Result<base::http::Response>& r) {
  if (!r.ok()) return base::RetryableFailure(r.error());
  return base::TemporaryStatus(r->status);
}

std::shared_ptr<base::http::Client> SharedTransport() {
  static std::once_flag once;
  static std::shared_ptr<base::http::Client> client;
  std::call_once(once, [] { client = base::http::NewCurlClient(); });
  return client;
}

// The warning names the request as sent, its query included, so that the
// page that failed can be told; credentials in the address and the query
// are masked as in a trace.
void LogFailure(int attempt, const base::http::Request& request,
                const base::Result<base::http::Response>& r) {
  std::string why = r.ok() ? logger::StatusText(*r) : r.error().message();
  logger::ProcessLogger().Log(
      logger::Level::Warning,
      fmt::format("Cartavo request failure [attempt {}]: {}: {}", attempt,
                  base::Shown(base::MaskUrlSecrets(request.url)), why),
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

// The limit of each attempt is the bounded client's, so that it is applied
// in one place for every sender of the platform's requests.
RetryClient::RetryClient(std::shared_ptr<base::http::Client> inner, base::Env& env)
    : inner_(std::make_shared<base::http::BoundedClient>(std::move(inner),
                                                         [] {
                                                           base::http::Bound bound;
                                                           bound.limit = base::http::kRequestLimit;
                                                           return bound;
                                                         },
                                                         env)),
      env_(env) {}

base::Result<base::http::Response> RetryClient::Do(const base::http::Request& request) {
  base::http::Request attempt = request;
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
  base::Result<base::http::Response> last = base::Error::New("no attempt was made");
  // The policy counts attempts from 0; the waits and warnings from 1.
  base::RetryPolicy policy{kRetryAttempts, [](int i, base::Env& env) { return RetryWait(i + 1, env); }};
  (void)base::Retry(policy, env_, request.cancel, [&](int i) {
    last = inner_->Do(attempt);
    if (!Retryable(last)) return base::Attempt::Done();
    LogFailure(i + 1, request, last);
    return base::Attempt::Retry();
  });
  // However the attempts ended, the last reply or error is handed on.
  return last;
}

std::shared_ptr<base::http::Client> NewRetryClient(std::shared_ptr<base::http::Client> inner,
                                                   base::Env& env) {
  if (!inner) inner = SharedTransport();
  return std::make_shared<RetryClient>(std::move(inner), env);
}

}  // namespace cav::cli::options

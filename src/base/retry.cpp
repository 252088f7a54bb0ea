#include "base/retry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <string>

#include "base/http.h"
#include "base/memory.h"

namespace cav::base {

namespace {

// libcurl codes that no retry can mend.
bool PermanentCurlCode(int curlCode) {
  switch (curlCode) {
    case 1:   // unsupported protocol
    case 3:   // malformed URL
    case 47:  // too many redirects
    case 51:  // peer certificate failed verification (older libcurl)
    case 58:  // local certificate problem
    case 60:  // peer certificate cannot be authenticated
    case 77:  // CA bundle problem
    case 83:  // issuer check failed
    case 90:  // pinned key mismatch
      return true;
    default:
      return false;
  }
}

}  // namespace

Backoff ExponentialBackoff(std::chrono::nanoseconds first, std::optional<std::chrono::nanoseconds> cap) {
  return [first, cap](int attempt, Env&) {
    // Past 2^30 every wait of the program is beyond its cap or its patience.
    std::chrono::nanoseconds wait = first * (int64_t{1} << std::clamp(attempt, 0, 30));
    if (cap && wait > *cap) wait = *cap;
    return wait;
  };
}

RetryRun Retry(const RetryPolicy& policy, Env& env, const Cancel* cancel,
               const std::function<Attempt(int attempt)>& attempt) {
  const int attempts = std::max(1, policy.attempts);
  RetryRun run;
  for (int i = 0;; ++i) {
    Attempt got = attempt(i);
    run.attempts = i + 1;
    if (got.kind == Attempt::Kind::kDone) {
      run.end = RetryEnd::kDone;
      return run;
    }
    if (got.kind == Attempt::Kind::kFinal) {
      run.end = RetryEnd::kFinal;
      return run;
    }
    if (run.attempts >= attempts) {
      run.end = RetryEnd::kExhausted;
      return run;
    }
    if (cancel != nullptr && cancel->triggered()) {
      run.end = RetryEnd::kCancelled;
      return run;
    }
    std::optional<std::chrono::nanoseconds> wait = got.wait;
    if (!wait && policy.backoff) wait = policy.backoff(i, env);
    if (wait && !env.Sleep(*wait, cancel)) {
      run.end = RetryEnd::kCancelled;
      return run;
    }
  }
}

bool RetryableFailure(const Error& err, const RetryRule& rule) {
  if (!err) return false;
  // A reply that did not fit in memory will not fit the next time either.
  if (err.As<OutOfMemory>() != nullptr) return false;
  if (const auto* t = err.As<http::TransportError>()) {
    if (t->cancelled) return false;
    if (rule.permanentTransportIsFinal && PermanentCurlCode(t->curlCode)) return false;
  }
  return true;
}

bool TemporaryStatus(int status, const RetryRule& rule) {
  if (status == 429) return true;
  if (status == 0) return rule.noStatusIsTemporary;
  if (status == 501) return rule.notImplementedIsTemporary;
  return status >= 500;
}

std::optional<std::chrono::nanoseconds> RetryAfter(std::string_view value, Env::Clock::time_point now,
                                                   std::chrono::seconds longest) {
  std::string t(value);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  if (!t.empty() && std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // Too many digits for any integer is still only a very long ask.
    std::uint64_t secs = 0;
    const std::errc ec = std::from_chars(t.data(), t.data() + t.size(), secs).ec;
    if (ec == std::errc::result_out_of_range || secs > static_cast<std::uint64_t>(longest.count())) return longest;
    return std::chrono::seconds(secs);
  }
  std::tm tm{};
  if (strptime(t.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm) == nullptr) return std::nullopt;
  // Compared in whole seconds first: a clock time point cannot hold a date
  // centuries ahead, and converting one would wrap into the past.
  const std::time_t when = timegm(&tm);
  const std::time_t nowSecs = std::chrono::system_clock::to_time_t(now);
  if (when < nowSecs) return std::chrono::nanoseconds(0);
  if (when - nowSecs > longest.count()) return longest;
  auto at = std::chrono::system_clock::from_time_t(when);
  if (at <= now) return std::chrono::nanoseconds(0);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at - now);
}

}  // namespace cav::base

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "base/duration.h"
#include "base/retry.h"
#include "base/url.h"
#include "customlogger/customlogger.h"
#include "presignedurl/presignedurl.h"

namespace cav::presignedurl {

using base::Error;
using namespace std::chrono_literals;

namespace {

// The pre-signed part client's own rule: 501 is final and a reply without
// status is retried.
constexpr base::RetryRule kPartRule{.notImplementedIsTemporary = false, .noStatusIsTemporary = true};

// The policy's longest wait: 2^attempt seconds, at most this.
constexpr std::chrono::seconds kLongestBackoff = 30s;
// The longest wait a "Retry-After" is granted; a longer ask waits this long.
constexpr std::chrono::seconds kLongestRetryAfter = 300s;

const base::Backoff& PartBackoff() {
  static const base::Backoff backoff = base::ExponentialBackoff(1s, kLongestBackoff);
  return backoff;
}

// A reply's code and reason, cut like every text taken from a reply.
std::string StatusOf(const base::http::Response& r) { return base::http::CapReplyText(base::http::StatusText(r)); }

std::string StatusReason(const base::http::Response& r) { return "status " + StatusOf(r); }

std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

PartClient::PartClient(std::shared_ptr<base::http::Client> client, int numOfRetries, base::Env* env,
                       const base::Cancel* cancel, std::chrono::milliseconds stallTimeout)
    : client_(std::move(client)),
      attempts_(std::max(0, numOfRetries) + 1),
      env_(env),
      cancel_(cancel),
      stallTimeout_(stallTimeout) {}

base::Result<std::string> PartClient::Put(const PartRequest& part) const {
  // Read like every other address before a byte is sent: one that cannot be
  // fetched ("c", "http:/c", one with a user name) fails at once instead of
  // being retried as a transport failure, or sent with its credentials.
  const std::string what = fmt::format("pre-signed address of part {} of {}", part.part, part.filePath);
  auto address = base::Url::Parse(part.url);
  if (!address.ok()) return address.error().Wrap("the " + what);
  CAV_RETURN_IF_ERROR(base::CheckFetchable(*address, what, part.url));
  base::Env& env = env_ != nullptr ? *env_ : base::Env::Default();
  const std::string where = base::StripQuery(part.url);
  std::string etag;
  base::Error permanent;   // a failure no retry mends
  std::string lastReason;  // why the last attempt failed
  const customlogger::LeveledLogAdapter log;
  base::RetryRun run = base::Retry(base::RetryPolicy{attempts_, PartBackoff()}, env, cancel_, [&](int attempt) {
    auto reply = client_->Do(PartPut(part));
    base::Attempt judged;
    std::string failure;  // the failed attempt as its warning names it
    if (!reply.ok()) {
      if ((cancel_ != nullptr && cancel_->triggered()) || !base::RetryableFailure(reply.error())) {
        permanent = reply.error();
        return base::Attempt::Final();
      }
      lastReason = reply.error().message();  // names the method and the address
      failure = lastReason;
      judged = base::Attempt::Retry();
    } else {
      judged = Judge(part, *reply, env, etag, lastReason);
      failure = fmt::format("PUT {}: {}", where, lastReason);
    }
    // Only an attempt that another follows is warned of: the last one's
    // reason is the part's failure, and one ended by the cancel is no news.
    if (judged.kind != base::Attempt::Kind::kRetry || attempt + 1 >= attempts_ ||
        (cancel_ != nullptr && cancel_->triggered())) {
      return judged;
    }
    const std::string shownAttempt = std::to_string(attempt + 1);
    log.Warn(fmt::format("Pre-signed part request failure [attempt {}]: {} part: {}: {}", shownAttempt, part.filePath,
                         part.part, failure),
             {"attempt", shownAttempt, "part", std::to_string(part.part), "url", where});
    // A wait beyond the policy's own, asked for by the store, is worth a warning.
    if (judged.wait && *judged.wait > kLongestBackoff) {
      log.Warn(fmt::format("{} part: {}: waiting {} before the next attempt, as the store asked ({})", part.filePath,
                           part.part, base::FormatDuration(*judged.wait), lastReason));
    }
    return judged;
  });
  switch (run.end) {
    case base::RetryEnd::kDone:
      return etag;
    case base::RetryEnd::kFinal:
      return permanent;
    case base::RetryEnd::kCancelled:
      return base::Errorf("PUT {}: cancelled while waiting to retry part {}", where, part.part);
    case base::RetryEnd::kExhausted:
      break;
  }
  return base::Errorf("PUT {} giving up after {} attempt(s): {}", where, attempts_, lastReason);
}

base::http::Request PartClient::PartPut(const PartRequest& part) const {
  base::http::Request req;
  req.method = "PUT";
  req.url = part.url;
  if (!part.sse.empty()) req.headers.Set("x-amz-server-side-encryption", part.sse);
  if (!part.sseKeyId.empty()) req.headers.Set("x-amz-server-side-encryption-aws-kms-key-id", part.sseKeyId);
  req.headers.Set("Content-Type", MimeType(part.filePath));
  // Each attempt reads the part from its start.
  auto offset = std::make_shared<size_t>(0);
  req.reader = [bytes = part.bytes, offset](char* buf, size_t len) -> base::Result<size_t> {
    size_t n = std::min(len, bytes->size() - *offset);
    std::copy_n(bytes->data() + *offset, n, buf);
    *offset += n;
    return n;
  };
  req.bodySize = static_cast<std::int64_t>(part.bytes->size());
  req.connectTimeout = 30s;
  req.stallTimeout = stallTimeout_;
  req.cancel = cancel_;
  return req;
}

base::Attempt PartClient::Judge(const PartRequest& part, const base::http::Response& r, base::Env& env,
                                std::string& etag, std::string& lastReason) const {
  const customlogger::LeveledLogAdapter log;
  if (base::TemporaryStatus(r.status, kPartRule)) {
    lastReason = StatusReason(r);
    std::optional<std::chrono::nanoseconds> wait;
    if (r.status == 429 || r.status == 503) {
      if (auto after = r.headers.Get("Retry-After")) wait = base::RetryAfter(*after, env.Now(), kLongestRetryAfter);
    }
    return base::Attempt::Retry(wait);
  }
  if (r.status != 200) {
    log.Error(fmt::format("upload http response : {}, {} part: {}", StatusOf(r), part.filePath, part.part));
    lastReason = StatusReason(r);
    return base::Attempt::Retry();
  }
  etag = r.headers.Get("Etag").value_or("");
  if (!part.checkMD5) return base::Attempt::Done();
  std::string local = MD5Hex(*part.bytes);
  if (local == Unquote(etag)) return base::Attempt::Done();
  log.Error(fmt::format("etag mismatced, Local etag: {}, Response etag: {}, {} part: {}", local,
                        base::http::CapReplyText(etag), part.filePath, part.part));
  lastReason = "the part's ETag does not match its MD5";
  return base::Attempt::Retry();
}

}  // namespace cav::presignedurl

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "customlogger/customlogger.h"
#include "presignedurl/presignedurl.h"

namespace cav::presignedurl {

using base::Error;
using namespace std::chrono_literals;

namespace {

// libcurl codes that no retry can mend: unsupported scheme, bad URL,
// redirect loop, untrusted or unusable certificates.
bool Permanent(int curlCode) {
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

// "Retry-After" in seconds or as an HTTP date; nullopt when absent or unreadable.
std::optional<std::chrono::nanoseconds> RetryAfter(const base::http::Response& r, base::Env& env) {
  auto v = r.headers.Get("Retry-After");
  if (!v) return std::nullopt;
  std::string t = *v;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  if (!t.empty() && std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); })) {
    if (t.size() > 9) return std::nullopt;
    return std::chrono::seconds(std::stoll(t));
  }
  std::tm tm{};
  if (strptime(t.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm) == nullptr) return std::nullopt;
  auto when = std::chrono::system_clock::from_time_t(timegm(&tm));
  auto now = env.Now();
  if (when <= now) return 0ns;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(when - now);
}

std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

PartClient::PartClient(std::shared_ptr<base::http::Client> client, int numOfRetries, base::Env* env,
                       const base::Cancel* cancel)
    : client_(std::move(client)), attempts_(std::max(0, numOfRetries) + 1), env_(env), cancel_(cancel) {}

base::Result<std::string> PartClient::Put(const PartRequest& part) const {
  base::Env& env = env_ != nullptr ? *env_ : base::Env::Default();
  const customlogger::LeveledLogAdapter log;
  const std::string where = base::http::StripQuery(part.url);
  const std::string partNo = std::to_string(part.part);
  const std::string& bytes = *part.bytes;
  std::string lastReason;
  for (int attempt = 0; attempt < attempts_; ++attempt) {
    base::http::Request req;
    req.method = "PUT";
    req.url = part.url;
    if (!part.sse.empty()) req.headers.Set("x-amz-server-side-encryption", part.sse);
    if (!part.sseKeyId.empty()) req.headers.Set("x-amz-server-side-encryption-aws-kms-key-id", part.sseKeyId);
    req.headers.Set("Content-Type", mimeType(part.filePath));
    size_t offset = 0;
    req.reader = [&bytes, &offset](char* buf, size_t len) -> base::Result<size_t> {
      size_t n = std::min(len, bytes.size() - offset);
      std::copy_n(bytes.data() + offset, n, buf);
      offset += n;
      return n;
    };
    req.bodySize = static_cast<std::int64_t>(bytes.size());
    req.connectTimeout = 30s;
    req.stallTimeout = 120s;
    req.cancel = cancel_;

    std::optional<std::chrono::nanoseconds> wait;
    auto reply = client_->Do(req);
    if (!reply.ok()) {
      if (cancel_ != nullptr && cancel_->triggered()) return reply.error();
      const auto* t = reply.error().As<base::http::TransportError>();
      if (t != nullptr && Permanent(t->curlCode)) return reply.error();
      lastReason = reply.error().message();
    } else {
      const base::http::Response& r = *reply;
      if (r.status == 429 || r.status == 0 || (r.status >= 500 && r.status != 501)) {
        lastReason = fmt::format("status {}", r.statusLine.empty() ? std::to_string(r.status) : r.statusLine);
        if (r.status == 429 || r.status == 503) wait = RetryAfter(r, env);
      } else if (r.status == 200) {
        std::string etag = r.headers.Get("Etag").value_or("");
        if (!part.checkMD5) return etag;
        std::string local = getMD5(bytes);
        if (local == Unquote(etag)) return etag;
        log.Error(fmt::format("etag mismatced, Local etag: {}, Response etag: {}, {} part: {}", local, etag,
                              part.filePath, part.part));
        lastReason = "the part's ETag does not match its MD5";
      } else {
        log.Error(fmt::format("upload http response : {}, {} part: {}", r.statusLine, part.filePath, part.part));
        lastReason = fmt::format("status {}", r.statusLine.empty() ? std::to_string(r.status) : r.statusLine);
      }
    }
    if (attempt + 1 >= attempts_) break;
    std::chrono::nanoseconds d = wait ? *wait : std::chrono::seconds(std::min<long long>(1LL << std::min(attempt, 5), 30));
    if (!env.Sleep(d, cancel_)) return base::Errorf("PUT {}: cancelled while waiting to retry part {}", where, partNo);
  }
  return base::Errorf("PUT {} giving up after {} attempt(s): {}", where, attempts_, lastReason);
}

}  // namespace cav::presignedurl

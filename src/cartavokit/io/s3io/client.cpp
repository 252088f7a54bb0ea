#include "cartavokit/io/s3io/client.h"

#include <charconv>

#include "cartavokit/io/s3io/url.h"

namespace cav::cartavokit::io::s3io {

namespace http = base::http;

std::string_view UnquotedETag(std::string_view etag) {
  while (!etag.empty() && etag.front() == '"') etag.remove_prefix(1);
  while (!etag.empty() && etag.back() == '"') etag.remove_suffix(1);
  return etag;
}

std::optional<int64_t> ContentLength(const http::Headers& headers) {
  auto v = headers.Get("Content-Length");
  // from_chars alone would take "-0" for 0.
  if (!v || v->empty() || (*v)[0] < '0' || (*v)[0] > '9') return std::nullopt;
  int64_t n = -1;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
  return n;
}

namespace {

// Marks the deliberate end of a headers-only exchange.
struct StopAfterHeaders : base::ErrorDetail {};

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr size_t kMaxKeptBody = 1 << 20;
// The longest body a headers-only exchange reads to its end.
constexpr int64_t kDroppedBody = 64 << 10;

// Sends one request of an exchange. The body of a success reply goes to the
// caller's sink, or, when the sink declines it and only the headers are
// wanted, is dropped or not read at all (the reply then comes back without
// a body); any other body (an error document,
// a redirect's) is kept in Response::body, up to kMaxKeptBody.
base::Result<http::Response> SendOnce(http::Client& transport, http::Request& request,
                                      const ReplyHandling& handling) {
  // What the sink factory saw, for headers-only exchanges and kept bodies.
  int seenStatus = 0;
  http::Headers seenHeaders;
  std::string kept;
  bool stopped = false;
  request.sink = [&](int status, const http::Headers& headers) -> http::BodySink {
    seenStatus = status;
    seenHeaders = headers;
    if (status < 300 && !IsRedirect(status)) {
      if (handling.sink) {
        if (auto s = handling.sink(status, headers)) return s;
      }
      if (handling.headersOnly) {
        // A short body is read and dropped: the connection then stays open
        // for the next request, where stopping would close it.
        if (auto length = ContentLength(headers); length && *length <= kDroppedBody) {
          return [](std::string_view) { return base::Error(); };
        }
        stopped = true;
        return [](std::string_view) {
          return base::Error::WithDetail("stopped after headers", std::make_shared<StopAfterHeaders>());
        };
      }
    }
    return [&kept](std::string_view chunk) {
      if (kept.size() < kMaxKeptBody) kept.append(chunk.substr(0, kMaxKeptBody - kept.size()));
      return base::Error();
    };
  };
  auto got = transport.Do(request);
  // The sink refers to this call's locals.
  request.sink = nullptr;
  if (!got.ok()) {
    if (stopped && got.error().As<StopAfterHeaders>() != nullptr) {
      http::Response r;
      r.status = seenStatus;
      r.headers = seenHeaders;
      r.url = request.url;
      return r;
    }
    return got.error();
  }
  http::Response reply = std::move(got).value();
  if (reply.body.empty()) reply.body = std::move(kept);
  return reply;
}

// Where a redirect of the request leads: only GET is redirected, at most two
// times, and only to an address that resolves against the current one.
base::Result<base::Url> RedirectTarget(const http::Request& request, const base::Url& current,
                                       const std::string& location, int made) {
  if (request.method != "GET") return base::Errorf("method {} redirection not allowed", request.method);
  if (made + 1 > 2) return base::Errorf("{} consecutive requests(redirects)", made + 1);
  auto next = ResolveStoreUrl(current, location);
  if (!next.ok()) return next.error().Wrap("redirect refused");
  return next;
}

// What a request may not carry to another origin: its credentials
// (base::http::IsOriginCredential) and the reader's extra headers.
void DropCredentials(http::Headers& headers, const http::Headers* extra) {
  http::DropOriginCredentials(headers);
  if (extra == nullptr) return;
  for (const auto& e : extra->items()) headers.Remove(e.name);
}

}  // namespace

HttpClient::HttpClient(std::shared_ptr<http::Client> transport, std::chrono::milliseconds timeout)
    : transport_(std::move(transport)), timeout_(timeout) {}

Exchange HttpClient::Do(http::Request request, const http::Headers* extra, const ReplyHandling& handling,
                        std::chrono::milliseconds connectLimit) const {
  Exchange ex;
  request.connectTimeout = timeout_;
  if (connectLimit.count() > 0 && (timeout_.count() <= 0 || connectLimit < timeout_)) {
    request.connectTimeout = connectLimit;
  }
  request.stallTimeout = timeout_;
  auto first = ParseStoreUrl(request.url);
  if (!first.ok()) {
    ex.error = first.error();
    return ex;
  }
  const base::Url origin = *first;
  base::Url current = *first;

  for (int made = 0;; ++made) {
    ex.url = request.url;
    auto got = SendOnce(*transport_, request, handling);
    if (!got.ok()) {
      ex.error = got.error();
      return ex;
    }
    http::Response reply = std::move(got).value();
    if (!IsRedirect(reply.status) || !reply.headers.Has("Location")) {
      ex.reply = std::move(reply);
      return ex;
    }
    std::string location = *reply.headers.Get("Location");
    auto next = RedirectTarget(request, current, location, made);
    if (!next.ok()) {
      // Only a refused redirect hands its reply back.
      ex.reply = std::move(reply);
      ex.error = next.error();
      ex.redirectRefused = true;
      return ex;
    }
    // A followed redirect's reply is not the exchange's: whatever the next
    // leg brings (a reply, a reset, a cut) is what the exchange ends with.
    if (!next->SameOrigin(origin)) DropCredentials(request.headers, extra);
    current = *next;
    request.url = current.String();
  }
}

std::shared_ptr<const HttpClient> ClientWithTimeout(std::chrono::milliseconds timeout) {
  static std::shared_ptr<http::Client> transport = [] {
    http::ClientOptions options;
    options.keepAlive = std::chrono::seconds(45);
    return http::NewCurlClient(options);
  }();
  return std::make_shared<HttpClient>(transport, timeout);
}

}  // namespace cav::cartavokit::io::s3io

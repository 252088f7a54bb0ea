#include "cartavokit/io/s3io/client.h"

#include <algorithm>
#include <cctype>

#include "cartavokit/io/s3io/url.h"

namespace cav::cartavokit::io::s3io {

namespace http = base::http;

namespace {

// Marks the deliberate end of a headers-only exchange.
struct StopAfterHeaders : base::ErrorDetail {};

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool StartsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](unsigned char a, unsigned char b) {
           return std::tolower(a) == std::tolower(b);
         });
}

constexpr size_t kMaxKeptBody = 1 << 20;

}  // namespace

HttpClient::HttpClient(std::shared_ptr<http::Client> transport, std::chrono::milliseconds timeout)
    : transport_(std::move(transport)), timeout_(timeout) {}

Exchange HttpClient::Do(http::Request request, const http::Headers* extra,
                        const ReplyHandling& handling) const {
  Exchange ex;
  request.connectTimeout = timeout_;
  request.stallTimeout = timeout_;
  auto first = ParseUrl(request.url);
  if (!first.ok()) {
    ex.error = first.error();
    return ex;
  }
  const std::string firstHost = first->host;
  Url current = *first;

  for (int made = 0;; ++made) {
    ex.url = request.url;
    // What the sink factory saw, for headers-only exchanges and kept bodies.
    int seenStatus = 0;
    http::Headers seenHeaders;
    std::string kept;
    bool stopped = false;
    request.sink = [&](int status, const http::Headers& headers) -> http::BodySink {
      seenStatus = status;
      seenHeaders = headers;
      if (status < 300 && !IsRedirect(status)) {
        if (handling.headersOnly) {
          stopped = true;
          return [](std::string_view) {
            return base::Error::WithDetail("stopped after headers", std::make_shared<StopAfterHeaders>());
          };
        }
        if (handling.sink) {
          if (auto s = handling.sink(status, headers)) return s;
        }
      }
      return [&kept](std::string_view chunk) {
        if (kept.size() < kMaxKeptBody) kept.append(chunk.substr(0, kMaxKeptBody - kept.size()));
        return base::Error();
      };
    };
    auto got = transport_->Do(request);
    if (!got.ok()) {
      if (stopped && got.error().As<StopAfterHeaders>() != nullptr) {
        http::Response r;
        r.status = seenStatus;
        r.headers = seenHeaders;
        r.url = request.url;
        ex.reply = std::move(r);
        return ex;
      }
      ex.error = got.error();
      return ex;
    }
    http::Response reply = std::move(got).value();
    if (reply.body.empty()) reply.body = std::move(kept);
    if (!IsRedirect(reply.status) || !reply.headers.Has("Location")) {
      ex.reply = std::move(reply);
      return ex;
    }
    std::string location = *reply.headers.Get("Location");
    ex.reply = std::move(reply);
    if (request.method != "GET") {
      ex.error = base::Errorf("method {} redirection not allowed", request.method);
      ex.redirectRefused = true;
      return ex;
    }
    if (made + 1 > 2) {
      ex.error = base::Errorf("{} consecutive requests(redirects)", made + 1);
      ex.redirectRefused = true;
      return ex;
    }
    auto next = ResolveUrl(current, location);
    if (!next.ok()) {
      ex.error = next.error().Wrap("redirect refused");
      ex.redirectRefused = true;
      return ex;
    }
    if (next->host != firstHost) {
      auto& items = request.headers.items();
      std::erase_if(items, [&](const http::Header& h) {
        if (StartsWithFold(h.name, "x-amz-") || StartsWithFold(h.name, "authorization") ||
            StartsWithFold(h.name, "cookie")) {
          return true;
        }
        if (extra != nullptr) {
          for (const auto& e : extra->items()) {
            if (e.name.size() == h.name.size() && StartsWithFold(h.name, e.name)) return true;
          }
        }
        return false;
      });
    }
    current = *next;
    request.url = current.String();
  }
}

std::shared_ptr<const HttpClient> ClientWithTimeout(std::chrono::milliseconds timeout) {
  static std::shared_ptr<http::Client> transport = [] {
    http::ClientOptions options;
    options.maxConnectionsPerHost = 10;
    options.keepAlive = std::chrono::seconds(45);
    return http::NewCurlClient(options);
  }();
  return std::make_shared<HttpClient>(transport, timeout);
}

}  // namespace cav::cartavokit::io::s3io

// The engine's HTTP client: the project's transport with the engine's
// time-outs and its redirect policy.
//
// Threads: one HttpClient is shared by every worker of every reader and
// writer; Do may run on many threads at once. It holds no mutable state (the
// libcurl transport below it is thread-safe), so it has no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <string_view>

#include "base/error.h"
#include "base/http.h"

namespace cav::cartavokit::io::s3io {

// A reply's "Content-Length" as a count of bytes: decimal digits only, up to
// 2^63-1. nullopt when the header is absent or is anything else (a sign, a
// blank, a list of counts).
std::optional<int64_t> ContentLength(const base::http::Headers& headers);

// An ETag without the double quotes around it (a store quotes its ETags;
// one that does not is taken as it is).
std::string_view UnquotedETag(std::string_view etag);

// How one exchange treats the final reply's body.
struct ReplyHandling {
  // For a final reply below 300: returns the sink for its body, or an empty
  // function to keep the body in Response::body (or, with headersOnly, to
  // drop it). Not called for other replies, whose bodies (error documents)
  // are always kept.
  std::function<base::http::BodySink(int status, const base::http::Headers& headers)> sink;
  // For a final reply below 300 that sink does not take: ends the exchange
  // once its status and headers are known, without keeping its body: a body
  // of at most 64 KiB is read and dropped, so that its connection stays
  // open; a longer one is not read (the connection is given up).
  bool headersOnly = false;
};

// One exchange: the reply of its last request (a refused redirect's reply
// included), the transport failure or redirect refusal, and the address of
// the last request. A redirect that was followed leaves no reply behind: when
// the next request fails in transport, the exchange holds that failure and
// no reply. A reply and an error together mean a refused redirect.
struct Exchange {
  std::optional<base::http::Response> reply;
  base::Error error;
  std::string url;
  bool redirectRefused = false;
};

class HttpClient {
 public:
  HttpClient(std::shared_ptr<base::http::Client> transport, std::chrono::milliseconds timeout);

  // Sends request and follows redirects: only GET is redirected, at most two
  // times; later requests carry the first request's headers, except that
  // from the first redirect to another origin on (scheme, host or port:
  // base::Url::SameOrigin), `extra` headers and credentials
  // (base::http::IsOriginCredential) are left off. Only http and https
  // targets are followed. connectLimit, when shorter than the client's
  // limit, bounds the connection of this request (0: the client's).
  Exchange Do(base::http::Request request, const base::http::Headers* extra, const ReplyHandling& handling = {},
              std::chrono::milliseconds connectLimit = std::chrono::milliseconds(0)) const;

  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  std::shared_ptr<base::http::Client> transport_;
  std::chrono::milliseconds timeout_;
};

// The engine's client over a shared libcurl transport: connecting, each stall
// of a transfer and the wait for reply headers are limited by timeout; nothing
// limits a whole exchange.
std::shared_ptr<const HttpClient> ClientWithTimeout(std::chrono::milliseconds timeout);

}  // namespace cav::cartavokit::io::s3io

// One HTTP transport over libcurl, injected wherever requests are sent.
//
// A Client sends one request and returns the reply; it never retries and never
// follows redirects (callers decide what a redirect may carry). Only http and
// https are spoken. TLS is 1.2 or newer and always verified, the peer's
// certificate and its host name alike; nothing turns that off. The trusted
// certificates are the system's, unless SSL_CERT_FILE names a bundle to use
// in place of the system's bundle and SSL_CERT_DIR folders (separated by
// ":", in OpenSSL's hashed layout) in place of its folder. Proxies come from
// the environment as libcurl reads them (http_proxy, https_proxy/HTTPS_PROXY,
// all_proxy/ALL_PROXY, no_proxy/NO_PROXY). Connections are reused across
// calls and clients: every
// client of the process draws on one pool, so requests to one server reuse
// a connection whichever package sends them. Resolved names and TLS
// sessions are shared by all transfers; at most kIdlePerServer idle
// connections per server (scheme, host, port) stay open for reuse, and the
// rest close when their transfers end. A connection carries another request
// only when nothing is waiting on it: its last reply was read to its end
// (by its length) and nothing has come since; one with bytes waiting, or
// ended by the server, is closed instead. A GET or HEAD without a body whose
// reply does not parse on a connection used before (what came was left over
// from an earlier exchange) is sent once more on a new connection; any other
// request fails as the transport failure it met.
//
// Threads: a Client may be used from any number of threads at once. A
// connection belongs to one transfer, in one thread, while it runs; it is
// never touched by two threads at once and passes to another thread only
// while idle, through the pool's lock. A thread that sends again to the
// same server gets back the connection it used last when that one is idle.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/outside.h"

namespace cav::base::http {

struct Header {
  std::string name;
  std::string value;
};

// Ordered header list; look-ups ignore letter case.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> h) : items_(h) {}
  // The first value of name, or nullopt.
  std::optional<std::string> Get(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name).has_value(); }
  // Replaces every value of name with one value.
  void Set(std::string name, std::string value);
  void Add(std::string name, std::string value);
  void Remove(std::string_view name);
  const std::vector<Header>& items() const { return items_; }
  std::vector<Header>& items() { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<Header> items_;
};

// Supplies request body bytes: fills buf up to len and returns the count,
// 0 at the end, or an error that aborts the request.
using BodyReader = std::function<Result<size_t>(char* buf, size_t len)>;
// Receives reply body bytes as they arrive; an error aborts the request.
using BodySink = std::function<Error(std::string_view chunk)>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;           // sent when reader is empty
  BodyReader reader;          // streamed body; bodySize must be set (-1: chunked)
  int64_t bodySize = -1;
  // Whole-request limit (0: none), connection limit, and the longest stall
  // without any byte moving before the request fails (0: none).
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds stallTimeout{0};
  // When set, reply bytes go here instead of Response::body. Called only for
  // the final reply (after headers are known), so the sink can check status.
  std::function<BodySink(int status, const Headers& headers)> sink;
  // Ends the transfer when triggered, at once whatever it waits for (the
  // trigger wakes its wait); the request then fails as cancelled, unless
  // its reply had already come whole.
  const Cancel* cancel = nullptr;
};

struct Response {
  int status = 0;
  std::string statusLine;  // "HTTP/1.1 200 OK" without the line break
  Headers headers;
  std::string body;        // empty when a sink was given
  std::string url;         // the address that answered
};

// Transport failures (refused connection, time-out, cut reply, TLS) carry
// this detail; replies with any status, 5xx included, are not errors here.
struct TransportError : ErrorDetail {
  int curlCode = 0;
  bool timedOut = false;
  bool cancelled = false;
  // The TLS handshake was turned down for good, by the server or by this
  // side: no version or cipher both accept, the server's refusal of the
  // handshake, a port that does not speak TLS. A handshake cut by a closed
  // or reset connection is not refused; it may pass.
  bool tlsRefused = false;
  // A connection was made and the request began on it, so the server may
  // have seen it; false when connecting failed (refused, not accepted in
  // time). Unknown, and false, for a cancelled request.
  bool connected = false;
};

class Client {
 public:
  virtual ~Client() = default;
  virtual Result<Response> Do(const Request& request) = 0;
};

// The idle connections per server that stay open, across the process.
inline constexpr std::size_t kIdlePerServer = 10;

struct ClientOptions {
  // Where SSL_CERT_FILE and SSL_CERT_DIR are read, once, as the client is
  // made; null: Env::Default(). A variable that names a file or folder that
  // cannot be read fails every request of the client before anything is
  // sent (see TrustedCertificates).
  Env* env = nullptr;
  // The idle connections per server that may stay open as this client's
  // transfers end; 0 and anything above it mean kIdlePerServer.
  long maxConnectionsPerHost = 0;
  std::chrono::seconds keepAlive{30};
};

// A thread-safe client over libcurl that draws its handles, each with its
// connection, from the process's pool.
std::shared_ptr<Client> NewCurlClient(const ClientOptions& options = {});

// While one lives on a thread, the connections of that thread's requests
// (over NewCurlClient's clients) stay with the thread between its requests,
// one per server, instead of going back to the process's idle connections
// (kIdlePerServer); when it ends they go back there, under that limit. For a worker that sends request after request, file
// after file: its connection is its own, used by it alone, whatever the
// number of workers. Belongs to the thread that made it; holds may nest.
class ConnectionHold {
 public:
  ConnectionHold();
  ~ConnectionHold();
  ConnectionHold(const ConnectionHold&) = delete;
  ConnectionHold& operator=(const ConnectionHold&) = delete;
};

// The certificates a TLS peer is checked against; an empty field keeps the
// system's own.
struct Trust {
  std::string bundle;   // a file of certificates, from SSL_CERT_FILE
  std::string folders;  // folders separated by ":", from SSL_CERT_DIR
};
// The trust that SSL_CERT_FILE and SSL_CERT_DIR set up, read through env. A
// variable that is unset or empty keeps the system's; one that names a file
// (or any folder) that cannot be read is an error naming the variable and
// what it names, and failing requests carry it as a TransportError of
// libcurl's code for an unusable CA store, which no retry mends.
Result<Trust> TrustedCertificates(Env& env);

// Whether a request header carries a credential that belongs to its origin:
// "Authorization", "X-Access-Token", every "X-Amz-*" header and cookies.
// A redirect to another origin (base::Url::SameOrigin) drops all of them.
bool IsOriginCredential(std::string_view name);
// Removes every header of IsOriginCredential from headers.
void DropOriginCredentials(Headers& headers);

// What stands for a credential wherever a request is shown (traces, logs).
inline constexpr std::string_view kMask = "REDACTED";
// The one list of names whose values are credentials, matched ignoring
// letter case: the API token and authorization headers and the object
// store's security token; the token and secret query parameters and the
// signature, credential and security-token parameters of pre-signed URLs.
// Whatever shows a request masks all of them.
bool IsSecretHeader(std::string_view name);
bool IsSecretQueryKey(std::string_view key);
// A header value as whatever shows a request writes it: the whole value of a
// credential header is kMask, any other value is kept.
std::string MaskHeader(std::string_view name, std::string_view value);

// The standard reason phrase of a status ("Not Found"); empty for a code
// that has none here.
std::string_view ReasonPhrase(int status);

// A reply's status text, its code and reason ("502 Bad Gateway"): the status
// line without its protocol word, or, when the line carries no reason (as
// HTTP/2 replies do) or no line was kept, the code and its standard reason
// phrase; the bare code when it has none.
std::string StatusText(const Response& response);

// The most bytes of an error text taken from a reply that a message carries.
inline constexpr std::size_t kReplyTextLimit = kOutsideTextLimit;
// A text taken from a reply in the form a message carries it: base::Shown,
// escaped and cut at kReplyTextLimit bytes with the cut marker.
std::string CapReplyText(std::string text);

}  // namespace cav::base::http

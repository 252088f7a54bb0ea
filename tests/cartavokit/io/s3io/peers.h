// Real peers for the object-store engine tests: s3rver with the signature
// gate in front (tools/s3), and a fault proxy that can stand between the
// engine and the gate.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace cav::testing {
class ServingThread;
}  // namespace cav::testing

namespace cav::s3test {

inline constexpr const char* kAccessKey = "AKIDTESTKEY";
inline constexpr const char* kSecretKey = "secret/test+key";
inline constexpr const char* kBucket = "bucket1";

struct PeerOptions {
  std::string region;  // the region the gate expects
  std::string token;   // the security token it expects
  // The gate's address; port 0 picks a free one.
  std::string gateHost = "127.0.0.1";
  int gatePort = 0;
  // Completed multipart uploads keep s3rver's plain MD5 ETag instead of the
  // "-N" form.
  bool storeETags = false;
};

// s3rver and the gate on loopback ports, in a temporary directory.
// The process group is killed when this goes away.
class StorePeers {
 public:
  explicit StorePeers(PeerOptions options);
  explicit StorePeers(std::string region = "", std::string token = "")
      : StorePeers(PeerOptions{std::move(region), std::move(token)}) {}
  ~StorePeers();
  StorePeers(const StorePeers&) = delete;
  StorePeers& operator=(const StorePeers&) = delete;

  bool ok() const { return gatePort_ > 0; }
  const std::string& failure() const { return failure_; }
  int gatePort() const { return gatePort_; }
  int storePort() const { return storePort_; }
  std::string gateDomain() const { return gateHost_ + ":" + std::to_string(gatePort_); }
  std::string storeDomain() const { return "127.0.0.1:" + std::to_string(storePort_); }

 private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  std::string gateHost_;
  int gatePort_ = 0;
  int storePort_ = 0;
  std::string dir_;
  std::string failure_;
};

// A reverse proxy in front of an upstream port. Each request passes the
// fault hook first: when it fills the response and returns true, nothing is
// forwarded. Otherwise the request goes upstream and the reply hook may
// change the upstream's reply before it is sent on.
class FaultProxy {
 public:
  using Fault = std::function<bool(const httplib::Request&, httplib::Response&)>;
  using ReplyHook = std::function<void(const httplib::Request&, httplib::Response&)>;

  // threads: the requests it serves at once (0: the server's default, a
  // handful); a proxy that holds many requests needs room for the others.
  explicit FaultProxy(int upstreamPort, int threads = 0);
  ~FaultProxy();

  void SetFault(Fault f);
  void SetReplyHook(ReplyHook h);
  int port() const { return port_; }
  std::string domain() const { return "127.0.0.1:" + std::to_string(port_); }
  // Requests seen, by method and path (query included), one a line.
  std::string log() const;
  int count() const { return count_.load(); }

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);

  int upstream_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<testing::ServingThread> serving_;
  mutable std::mutex mu_;
  Fault fault_;
  ReplyHook hook_;
  std::string log_;
  std::atomic<int> count_{0};
};

// Cuts the reply: sends the headers with a Content-Length and then only part
// of the body before closing the connection.
void CutReply(httplib::Response& res, std::string body, size_t sendBytes);

// Deterministic pseudo-random bytes.
std::string Bytes(size_t n, uint32_t seed);

}  // namespace cav::s3test

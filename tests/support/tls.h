// TLS peers of the tests, made when a test runs: a certificate authority of
// the test's own and the certificates it issues (good ones, expired ones,
// ones for another host or with a weak key), made with OpenSSL's library; a
// loopback HTTPS server over such a certificate that counts the handshakes
// it was offered; and a port that speaks TLS and plain HTTP at once, handing
// each connection to one server or the other by its first byte.
//
// Link with cav_httplib (it carries OpenSSL).
//
// Threads: a TestCa and its certificates are values. TlsServer serves on a
// thread of its own; its handler may be set before the first request only.
// DualPort accepts on one thread and pumps each connection on one more; the
// destructor ends and joins them all.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/cutting_proxy.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace cav::testing {

class ServingThread;

// A certificate and its private key, both PEM.
struct Issued {
  std::string cert;
  std::string key;
};

struct CertSpec {
  // The names it is for: host names, and addresses ("127.0.0.1", "::1").
  std::vector<std::string> names = {"localhost", "127.0.0.1"};
  int keyBits = 2048;
  // Its validity, from now.
  std::chrono::hours notBefore{-1};
  std::chrono::hours notAfter{24};
};

// A certificate authority made for one test: a fresh key and a self-signed
// certificate, which nothing outside the test trusts.
class TestCa {
 public:
  TestCa();
  const std::string& cert() const { return self_.cert; }
  // A server certificate signed by this authority.
  Issued Issue(const CertSpec& spec = {}) const;

 private:
  Issued self_;
};

// A server certificate that signs itself.
Issued SelfSigned(const CertSpec& spec = {});

// Writes text to path (a file made or replaced); fails the test on error.
void WriteFile(const std::string& path, const std::string& text);

// OpenSSL's name for a certificate in a hashed folder ("1a2b3c4d.0"): the
// folder a certificate must sit in to be found through SSL_CERT_DIR.
std::string HashedName(const std::string& certPem);

struct TlsOptions {
  // The highest TLS version the server speaks (TLS1_1_VERSION, ...); 0: the
  // library's highest.
  int maxVersion = 0;
};

// An httplib HTTPS server on a free loopback port over one certificate,
// serving from the constructor to the destructor.
class TlsServer {
 public:
  explicit TlsServer(const Issued& certificate, TlsOptions options = {});
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // "https://127.0.0.1:PORT" + path
  std::string url(const std::string& path = "") const;
  httplib::Server& server();
  // Handshakes offered: each ClientHello the server received.
  int handshakes() const { return handshakes_.load(); }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<ServingThread> serving_;
  std::atomic<int> handshakes_{0};
  int port_ = 0;
};

// One loopback port in front of two: a connection whose first byte opens a
// TLS handshake goes to tlsPort, any other to plainPort, byte for byte, so
// that "https://127.0.0.1:P" and "http://127.0.0.1:P" name two servers on
// one host and port.
class DualPort {
 public:
  DualPort(int tlsPort, int plainPort);
  ~DualPort();
  DualPort(const DualPort&) = delete;
  DualPort& operator=(const DualPort&) = delete;

  int port() const { return loop_.port(); }

 private:
  // Passes the connection to the server its first byte names; closes it
  // without a reset.
  bool Pump(int client);

  const int tlsPort_;
  const int plainPort_;
  AcceptLoop loop_;
};

}  // namespace cav::testing

// Test peers of the data-store client: the mock server serving the
// service's interface document (tools/vdr), which refuses requests that
// break the document, and a stub of our own whose replies a test sets
// exactly and which records what it was sent.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vdr/valdrin_client.h"

namespace httplib {
class Server;
}

namespace cav::testing {
class ServingThread;
}  // namespace cav::testing

namespace cav::vdrtest {

// The mock server on a free loopback port; its process group is killed when
// this goes away.
class MockServer {
 public:
  MockServer();
  ~MockServer();
  MockServer(const MockServer&) = delete;
  MockServer& operator=(const MockServer&) = delete;

  bool ok() const { return port_ > 0; }
  const std::string& failure() const { return failure_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string failure_;
};

// One request as the stub received it.
struct Seen {
  std::string method;
  std::string path;    // as sent, without the query
  std::string query;   // raw, as sent
  std::string body;
  std::string contentType;  // "" when absent
  std::string accept;
  std::string authorization;
  bool hasContentType = false;
};

// The reply the stub gives to every request until changed.
struct Canned {
  int status = 200;
  std::string contentType = "application/json";  // "" sends none
  std::string body = "{}";
};

class Stub {
 public:
  Stub();
  ~Stub();
  Stub(const Stub&) = delete;
  Stub& operator=(const Stub&) = delete;

  void Reply(Canned c);
  void Reply(int status, std::string body, std::string contentType = "application/json") {
    Reply(Canned{status, std::move(contentType), std::move(body)});
  }
  std::vector<Seen> seen() const;
  Seen last() const;
  int requests() const;
  // Distinct client connections seen so far.
  int connections() const;
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<testing::ServingThread> serving_;
  int port_ = 0;
  mutable std::mutex mu_;  // guards canned_, seen_, peers_
  Canned canned_;
  std::vector<Seen> seen_;
  std::set<int> peers_;
};

// A client of the data-store API over plain HTTP to host.
std::shared_ptr<vdr::Valdrin> ClientFor(const std::string& host);

}  // namespace cav::vdrtest

/*
 * Runs the two HTTP servers the tests talk to and builds a client for either. The mock server is a
 * child process in a process group of its own: the constructor waits until it answers, and if it
 * does not, port_ stays 0 and failure_ says why, so a test looks at ok() first. The stub serves
 * inside the test process on a thread of its own; its one handler stores each request and copies
 * the canned reply under mu_, the lock that the test's own calls also take.
 */
#include "vdr/peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/process_group.h"
#include "support/serving.h"
#include "support/wait.h"

namespace cav::vdrtest {
namespace {

// Binding port 0 lets the kernel pick a free port, which getsockname then reads. The socket is
// closed so that the server can bind the port itself; 0 means that binding failed.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return 0;
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

}  // namespace

MockServer::MockServer() {
  std::string dir = std::string(CAV_SOURCE_DIR) + "/tools/vdr";
  std::string prism = dir + "/node_modules/.bin/prism";
  if (!std::filesystem::exists(prism)) {
    failure_ = "tools/vdr/node_modules is missing: run scripts/install-deps";
    return;
  }
  int port = FreePort();
  std::string portText = std::to_string(port);
  std::string doc = dir + "/openapi.json";
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(prism.c_str(), prism.c_str(), "mock", "--errors", "-h", "127.0.0.1", "-p", portText.c_str(),
          doc.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Done on both sides of the fork, as either may run first, so that the group exists by the time
  // the destructor stops it.
  setpgid(pid_, pid_);
  // Ready once it answers; the document's paths all exist, so any reply will
  // do. Each look is a connection, refused at once while node starts.
  bool ended = false;
  const bool answered = testing::WaitUntil(
      "the mock server to answer",
      [&] {
        httplib::Client probe("127.0.0.1", port);
        probe.set_connection_timeout(0, 200 * 1000);
        if (probe.Get("/v1/volumes")) return true;
        int status = 0;
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        return ended;
      },
      testing::kPeerStartLimit, std::chrono::milliseconds(100));
  // Tested before answered, which is also true when the child ended, because the wait stops for
  // both. waitpid has reaped the child, so its id may be reused and must not reach the destructor.
  if (ended) {
    pid_ = -1;
    failure_ = "the mock server ended at start";
  } else if (answered) {
    port_ = port;
  } else {
    failure_ = "the mock server did not answer within " + std::to_string(testing::kPeerStartLimit.count()) + " s";
  }
}

MockServer::~MockServer() { testing::StopProcessGroup(pid_); }

Stub::Stub() : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Seen s;
    s.method = req.method;
    auto q = req.target.find('?');
    s.path = req.target.substr(0, q);
    if (q != std::string::npos) s.query = req.target.substr(q + 1);
    s.body = req.body;
    s.hasContentType = req.has_header("Content-Type");
    s.contentType = req.get_header_value("Content-Type");
    s.accept = req.get_header_value("Accept");
    s.authorization = req.get_header_value("Authorization");
    Canned c;
    {
      std::lock_guard lock(mu_);
      seen_.push_back(std::move(s));
      // The client's port stands for its connection, so one that is kept alive over many requests
      // counts once.
      peers_.insert(req.remote_port);
      c = canned_;
    }
    res.status = c.status;
    if (!c.contentType.empty()) {
      res.set_content(c.body, c.contentType);
    } else if (!c.body.empty()) {
      res.body = c.body;
    }
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Put(".*", handler);
  // High enough that the server does not close a connection after a few requests, which would
  // raise connections().
  server_->set_keep_alive_max_count(1000000);
  // Idle connections stay in the process's pool after a client is gone; a
  // short keep-alive lets the stub stop without waiting for them.
  server_->set_keep_alive_timeout(1);
  server_->set_tcp_nodelay(true);
  port_ = server_->bind_to_any_port("127.0.0.1");
  serving_ = std::make_unique<testing::ServingThread>(*server_, "the stub server");
}

// Ends the serving while the mutex and the lists the handler uses still exist. Left to the
// implicit order they would go first, since serving_ is declared ahead of them.
Stub::~Stub() { serving_.reset(); }

void Stub::Reply(Canned c) {
  std::lock_guard lock(mu_);
  canned_ = std::move(c);
}

std::vector<Seen> Stub::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

Seen Stub::last() const {
  std::lock_guard lock(mu_);
  return seen_.empty() ? Seen{} : seen_.back();
}

int Stub::requests() const {
  std::lock_guard lock(mu_);
  return int(seen_.size());
}

int Stub::connections() const {
  std::lock_guard lock(mu_);
  return int(peers_.size());
}

std::shared_ptr<vdr::Valdrin> ClientFor(const std::string& host) {
  vdr::TransportSettings settings;
  settings.Host = host;
  settings.Schemes = {"http"};
  return vdr::NewHTTPClientWithConfig(nullptr, &settings);
}

}  // namespace cav::vdrtest

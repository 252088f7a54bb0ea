/*
 * Runs the two servers the storage tests talk to: a node child process holding the store and its
 * signature gate, and an in-process HTTP proxy that can spoil requests or replies. A request to
 * the proxy is logged and offered to the fault callback; if not answered there it goes to the
 * upstream port, and the reply passes the hook on its way back. The callbacks and log are shared
 * between test and server threads under one mutex. The store must report its ports before a proxy
 * can be pointed at its gate.
 */
#include "cartavokit/io/s3io/peers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <re2/re2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "support/process_group.h"
#include "support/serving.h"
#include "support/wait.h"

namespace cav::s3test {

// Failures are recorded in failure_ instead of thrown, so the caller must check for one before
// using the ports.
StorePeers::StorePeers(PeerOptions options) : gateHost_(options.gateHost) {
  char tmpl[] = "/tmp/cav-s3-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    failure_ = "mkdtemp failed";
    return;
  }
  dir_ = tmpl;
  std::string script = std::string(CAV_SOURCE_DIR) + "/tools/s3/serve.js";
  if (!std::filesystem::exists(std::string(CAV_SOURCE_DIR) + "/tools/s3/node_modules/s3rver")) {
    failure_ = "tools/s3/node_modules is missing: run scripts/install-deps";
    return;
  }
  std::vector<std::string> args = {"node",         script,     "--dir",        dir_,      "--bucket",
                                   kBucket,        "--access-key", kAccessKey, "--secret-key", kSecretKey,
                                   "--region",     options.region,
                                   "--gate-host",  options.gateHost,
                                   "--gate-port",  std::to_string(options.gatePort)};
  if (!options.token.empty()) {
    args.push_back("--token");
    args.push_back(options.token);
  }
  if (options.storeETags) args.push_back("--store-etags");
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    failure_ = "pipe failed";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    // The child must drop its copy of the write end, or it would never see end of file on stdin
    // when the parent closes its own.
    close(in[1]);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("node", argv.data());
    // Reached only if exec fails. _exit skips the exit handlers and stdio buffers inherited from
    // the test process.
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first.
  setpgid(pid_, pid_);
  close(in[0]);
  // With this copy left open, read would not report end of file when the child ends.
  close(out[1]);
  stdinFd_ = in[1];
  // Started once it writes its ports; its output ending first means it ended.
  std::string line;
  const RE2 ports(R"("s3rver":(\d+),"gate":(\d+))");
  int store = 0, gate = 0;
  testing::WaitUntil(
      "the store peers to write their ports",
      [&] {
        pollfd p{out[0], POLLIN, 0};
        // Polling in 200 ms slices returns control to WaitUntil regularly, where a blocking read
        // could hang on a silent child.
        if (poll(&p, 1, 200) <= 0) return false;
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) return true;
        line.append(buf, static_cast<size_t>(n));
        return RE2::PartialMatch(line, ports);
      },
      testing::kPeerStartLimit);
  close(out[0]);
  if (RE2::PartialMatch(line, ports, &store, &gate)) {
    storePort_ = store;
    gatePort_ = gate;
  } else {
    failure_ = "the store peers did not start: " + line;
  }
}

StorePeers::~StorePeers() {
  if (stdinFd_ >= 0) close(stdinFd_);
  // The processes are stopped before their directory is removed, so they cannot write into it
  // during removal.
  testing::StopProcessGroup(pid_);
  pid_ = -1;
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

FaultProxy::FaultProxy(int upstreamPort, int threads)
    : upstream_(upstreamPort), server_(std::make_unique<httplib::Server>()) {
  // The listening socket, so that its backlog can be widened once bound.
  auto listening = std::make_shared<int>(-1);
  if (threads > 0) {
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    server_->set_socket_options([listening](int sock) {
      httplib::default_socket_options(sock);
      *listening = sock;
    });
  }
  // Runs on the server's threads, possibly several at once. The Get route also receives HEAD
  // requests.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  server_->Get(".*", handler);
  server_->Put(".*", handler);
  server_->Post(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  // Short keep-alive waits let the server stop promptly at teardown.
  server_->set_keep_alive_timeout(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  // The server's own backlog holds a handful of connections: many clients
  // connecting at once would see their connections dropped and tried again
  // a second later.
  if (*listening >= 0) ::listen(*listening, threads);
  serving_ = std::make_unique<testing::ServingThread>(*server_, "the fault proxy");
}

// Serving ends while the server, mutex and callbacks that Handle uses still exist.
FaultProxy::~FaultProxy() { serving_.reset(); }

// Requests already past the copy in Handle keep the previous fault.
void FaultProxy::SetFault(Fault f) {
  std::lock_guard lock(mu_);
  fault_ = std::move(f);
}

void FaultProxy::SetReplyHook(ReplyHook h) {
  std::lock_guard lock(mu_);
  hook_ = std::move(h);
}

std::string FaultProxy::log() const {
  std::lock_guard lock(mu_);
  return log_;
}

void FaultProxy::Handle(const httplib::Request& req, httplib::Response& res) {
  Fault fault;
  ReplyHook hook;
  std::string target = req.target;
  {
    // Callbacks are copied so they run without the lock: a slow one does not hold up other
    // requests, and one may call log() or SetFault without deadlock.
    std::lock_guard lock(mu_);
    fault = fault_;
    hook = hook_;
    log_ += req.method + " " + target + "\n";
  }
  ++count_;
  // httplib would cut every reply to a ranged request down to the range;
  // this proxy passes replies on as they are, so it answers ranges itself.
  const_cast<httplib::Request&>(req).ranges.clear();
  // A fault returning true has answered the request itself: nothing is forwarded and the hook is
  // skipped, though the request is already logged and counted.
  if (fault && fault(req, res)) return;

  httplib::Client client("127.0.0.1", upstream_);
  client.set_read_timeout(30, 0);
  httplib::Headers headers;
  for (const auto& [k, v] : req.headers) {
    // The client writes its own framing headers, and the address and port entries are added by
    // httplib on receipt. The rest, Host and Authorization included, pass unchanged because a
    // signature covers what the caller sent.
    if (strcasecmp(k.c_str(), "Content-Length") == 0 || strcasecmp(k.c_str(), "Connection") == 0 ||
        strcasecmp(k.c_str(), "Transfer-Encoding") == 0 || strcasecmp(k.c_str(), "REMOTE_ADDR") == 0 ||
        strcasecmp(k.c_str(), "REMOTE_PORT") == 0 || strcasecmp(k.c_str(), "LOCAL_ADDR") == 0 ||
        strcasecmp(k.c_str(), "LOCAL_PORT") == 0) {
      continue;
    }
    headers.emplace(k, v);
  }
  httplib::Request up;
  up.method = req.method;
  up.path = target;
  up.headers = headers;
  up.body = req.body;
  auto result = client.send(up);
  if (!result) {
    res.status = 502;
    return;
  }
  res.status = result->status;
  for (const auto& [k, v] : result->headers) {
    if (strcasecmp(k.c_str(), "Content-Length") == 0 || strcasecmp(k.c_str(), "Transfer-Encoding") == 0 ||
        strcasecmp(k.c_str(), "Connection") == 0 || strcasecmp(k.c_str(), "Content-Range") == 0) {
      continue;
    }
    res.set_header(k, v);
  }
  std::string contentRange = result->get_header_value("Content-Range");
  if (!contentRange.empty()) res.set_header("Content-Range", contentRange);
  if (req.method != "HEAD") res.body = result->body;
  if (hook) hook(req, res);
}

// Announces the full body length but sends only the first sendBytes, which must not exceed
// body.size(). With 1000 bytes and sendBytes 400, the first call writes 400 and the next, at
// offset 400, returns false, so the client sees a truncated reply.
void CutReply(httplib::Response& res, std::string body, size_t sendBytes) {
  auto data = std::make_shared<std::string>(std::move(body));
  res.status = 200;
  res.body.clear();
  res.set_content_provider(data->size(), "application/xml",
                           [data, sendBytes](size_t offset, size_t, httplib::DataSink& sink) {
                             if (offset < sendBytes) {
                               sink.write(data->data() + offset, sendBytes - offset);
                               return true;
                             }
                             return false;  // closes the connection mid-body
                           });
}

// The same seed gives the same bytes on every platform, as the standard fixes mt19937's sequence.
// Each word is laid out low byte first; for n = 6 the second word supplies only its two low bytes.
std::string Bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 4) {
    uint32_t v = gen();
    for (size_t k = 0; k < 4 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

}  // namespace cav::s3test

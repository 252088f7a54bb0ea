// A loopback proxy on plain sockets in front of an HTTP/1.1 upstream that
// ends connections the ways networks and servers do: a keep-alive
// connection closed or reset while idle, closed as the next request arrives,
// a request cut inside its body, a reply cut or reset halfway.
//
// The first attempt of each request (its method, target and range: a retry
// of a signed or pre-signed request asks for the same) meets the next
// fault of the rotation; every later attempt passes. A fault closing a
// connection after a whole reply may make the next request sent on it fail
// without the proxy seeing it: those are limited to idleLimit. So no
// request fails more than 1 + idleLimit times, whatever the threads' order.
//
// Requests that spare picks (the store peer's own clients, say) pass
// untouched and count for nothing.
//
// Each request is sent upstream on a connection of its own, whole, and the
// reply comes back with a Content-Length (a chunked reply is joined).
//
// Threads: those of its AcceptLoop, joined by the destructor. Every member
// below mu_ is guarded by it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cav::testing {

// Accepts connections on a loopback port and serves each on a thread of its
// own: serve reads and answers on the descriptor and returns whether its
// close resets the connection; the loop then closes it. Stop (or the
// destructor) shuts down every connection still open, the tracked ones
// included, and joins every thread. What serve reaches must outlive the
// loop's Stop.
class AcceptLoop {
 public:
  using Serve = std::function<bool(int fd)>;
  explicit AcceptLoop(Serve serve);
  ~AcceptLoop() { Stop(); }
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;

  int port() const { return port_; }
  int accepted() const;
  // Has Stop shut fd (a socket a connection's server opened) down; false,
  // fd left alone, once stopping.
  bool Track(int fd);
  // Closes a tracked fd; reset: with a reset.
  void Close(int fd, bool reset);
  void Stop();

 private:
  void Accept();

  const Serve serve_;
  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  bool stopping_ = false;
  bool stopped_ = false;
  std::set<int> fds_;                 // client and tracked sockets now open
  std::vector<std::thread> serving_;  // one per client connection
  int accepted_ = 0;
};

class CuttingProxy {
 public:
  enum class Fault {
    kNone,         // answered, the connection kept
    kClosedIdle,   // answered, then closed without a word
    kResetIdle,    // answered, then reset
    kUnanswered,   // closed as soon as the request's head has come
    kRequestCut,   // closed after half the request's body (the head, if it has none)
    kReplyCut,     // sent upstream; half the reply, then closed
    kReplyReset,   // sent upstream; half the reply, then reset
    kHeadCut,      // sent upstream; half the reply's head, then closed
  };

  using Spare = std::function<bool(const std::string& method, const std::string& target)>;
  CuttingProxy(int upstreamPort, std::vector<Fault> rotation, int idleLimit, Spare spare = nullptr);
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  std::string domain() const { return "127.0.0.1:" + std::to_string(loop_.port()); }
  // Each request seen, one a line: the fault's number, method, target and range.
  std::string log() const;
  // How often each fault was done.
  std::map<Fault, int> done() const;
  int accepted() const { return loop_.accepted(); }
  // Requests whose head arrived on a connection that had served one before.
  int reused() const;
  // Requests that could not be passed upstream (answered 502).
  int upstreamFailures() const;

 private:
  // Serves one client connection; whether its close resets it.
  bool Serve(int fd);
  // The fault for a request just seen.
  Fault Decide(const std::string& method, const std::string& target, const std::string& range, bool reusedConnection);

  const int upstream_;
  const std::vector<Fault> rotation_;
  const int idleLimit_;
  const Spare spare_;

  mutable std::mutex mu_;
  std::set<std::string> seen_;         // requests whose first attempt came
  size_t next_ = 0;                    // the rotation's next fault
  int idleCloses_ = 0;
  std::map<Fault, int> done_;
  std::string log_;
  int reused_ = 0;
  int upstreamFailures_ = 0;
  AcceptLoop loop_;  // last: stopped before what its servers use goes away
};

}  // namespace cav::testing

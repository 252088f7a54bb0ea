// The accept loop of a test's loopback server on a thread of its own. The
// socket listens from the bind on, but a stop that comes before the loop runs
// is lost and the join would never return; so the start waits, with a bound,
// until the loop runs, and a loop that ends at once (a server that could not
// bind) fails the test at once.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/wait.h"

namespace cav::testing {

class ServingThread {
 public:
  // Runs server's listen_after_bind, the server bound already; a loop that
  // is not running within kPeerStartLimit, or that ended, fails the running
  // test. what names the server in that failure.
  ServingThread(httplib::Server& server, std::string what = "the test server")
      : server_(server), what_(std::move(what)) {
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      ended_ = true;
    });
    running_ = AwaitRunning();
  }
  ~ServingThread() { Stop(); }
  ServingThread(const ServingThread&) = delete;
  ServingThread& operator=(const ServingThread&) = delete;

  // Whether the accept loop ran.
  bool running() const { return running_; }

  // Stops the server and joins the thread; again, it does nothing.
  void Stop() {
    if (!thread_.joinable()) return;
    // A loop that had not begun at the start has had a second bound since.
    if (!running_ && !ended_) running_ = AwaitRunning();
    server_.stop();
    thread_.join();
  }

 private:
  bool AwaitRunning() {
    bool ended = false;
    WaitUntil(what_ + " to accept connections", [&] { return server_.is_running() || (ended = ended_.load()); },
              kPeerStartLimit);
    if (ended && !server_.is_running()) {
      ADD_FAILURE() << what_ << " stopped at its start: was it bound?";
      return false;
    }
    return server_.is_running();
  }

  httplib::Server& server_;
  std::string what_;
  std::atomic<bool> ended_{false};
  bool running_ = false;
  std::thread thread_;
};

}  // namespace cav::testing

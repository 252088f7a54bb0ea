// A cancel ends a request in flight at once, in every phase of it, and one
// that fires around a request's start or end is harmless.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/http.h"
#include "base/event.h"
#include "support/loopback.h"
#include "support/serving.h"
#include "support/stall.h"

namespace cav::base::http {
namespace {

using namespace std::chrono_literals;

using base::Event;

// A loopback server that answers a request for /held by sending lead
// (nothing, or a reply's head and the first bytes of its body), saying the
// request arrived and then sending nothing more until it is released; any
// other request gets an empty reply on a connection kept open. One
// connection at a time. Its thread uses only the server's own members, and
// the destructor releases the held connection and joins the thread before
// they go.
class HoldingServer {
 public:
  explicit HoldingServer(std::string lead) : lead_(std::move(lead)) {
    listen_ = cav::testing::ListenOnLoopback(port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HoldingServer() {
    Release();
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  Event& arrived() { return arrived_; }
  void Release() { held_.Release(); }

 private:
  void Serve() {
    for (;;) {
      int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      std::string buf;
      for (;;) {
        size_t end = cav::testing::ReadHead(fd, buf);
        if (end == std::string::npos) break;
        const bool held = buf.substr(0, end).find(" /held ") != std::string::npos;
        buf.erase(0, end);
        if (!held) {
          if (!cav::testing::SendAll(fd, "HTTP/1.1 204 No Content\r\n\r\n")) break;
          continue;
        }
        if (cav::testing::SendAll(fd, lead_)) {
          arrived_.Set();
          held_.Wait();
        }
        break;
      }
      close(fd);
    }
  }

  const std::string lead_;
  int listen_ = -1;
  int port_ = 0;
  Event arrived_;
  cav::testing::Stall held_;
  std::thread thread_;
};

// libcurl calls its progress function about once a second while a transfer
// waits, and a cancel seen only there ends the request up to a second after
// it fired, with the server still holding. The server here holds until the
// request has returned, so the request cannot end by any reply; what tells
// a wake-up from that call is only when the request returns. The bound of
// 900 ms is below that call's period and far above the few milliseconds a
// woken transfer takes, even on a busy machine. The held request goes on a
// connection a first request opened, as most requests of a transfer do: a
// new connection's set-up makes libcurl look in sooner once.
TEST(HttpCancelTest, ACancelEndsAHeldRequestAtOnceInEveryPhase) {
  struct Case {
    const char* phase;
    std::string lead;
    bool waitForBody;  // cancel once the first body bytes reached the sink
    bool newConnection;
  } cases[] = {
      {"waiting for the reply", "", false, false},
      {"inside the reply's body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true, false},
      {"waiting for the reply on a new connection", "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    HoldingServer server(c.lead);
    auto client = NewCurlClient();
    if (!c.newConnection) {
      Request warm;
      warm.url = server.url("/warm");
      auto first = client->Do(warm);
      ASSERT_TRUE(first.ok()) << first.error().message();
      ASSERT_EQ(first->status, 204);
    }
    Cancel cancel;
    auto bodyCame = std::make_shared<Event>();
    Request r;
    r.url = server.url("/held");
    r.cancel = &cancel;
    r.stallTimeout = 45s;
    r.sink = [bodyCame](int, const Headers&) -> BodySink {
      return [bodyCame](std::string_view) {
        bodyCame->Set();
        return Error();
      };
    };
    std::chrono::steady_clock::time_point firedAt;
    bool ready = false;
    std::thread canceller([&] {
      ready = server.arrived().WaitFor(30s) && (!c.waitForBody || bodyCame->WaitFor(30s));
      firedAt = std::chrono::steady_clock::now();
      cancel.Trigger();
    });
    auto got = client->Do(r);
    auto returnedAt = std::chrono::steady_clock::now();
    canceller.join();
    server.Release();
    ASSERT_TRUE(ready) << "the request never reached the phase";
    ASSERT_FALSE(got.ok());
    const auto* detail = got.error().As<TransportError>();
    ASSERT_NE(detail, nullptr) << got.error().message();
    EXPECT_TRUE(detail->cancelled) << got.error().message();
    EXPECT_LT(returnedAt - firedAt, 900ms);
  }
}

// A cancel fired from another thread at any moment around a request (before
// it starts, while it runs, as it ends, after it returned), on many threads
// at once whose handles pass between them: each request either succeeds or
// ends cancelled, and a late cancel touches nothing a later request uses.
// Under ThreadSanitizer this checks the wake-up's hooking and unhooking.
TEST(HttpThreadsTest, ACancelRacingTheStartAndEndOfRequestsEndsThemCleanly) {
  httplib::Server server;
  server.set_keep_alive_timeout(1);
  server.set_tcp_nodelay(true);  // replies on a kept connection at once, not after a delayed ACK
  server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  int port = server.bind_to_any_port("127.0.0.1");
  cav::testing::ServingThread listener(server);
  ASSERT_TRUE(listener.running());
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/ok";

  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  auto client = NewCurlClient();
  std::atomic<int> succeeded{0}, cancelled{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kThreads; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 rng(static_cast<unsigned>(w) * 7919u + 1u);
      // Negative: the request starts that long after the cancel may fire;
      // positive: the cancel fires that long after the request started.
      // Loopback requests here take about a hundred microseconds.
      std::uniform_int_distribution<int> offsetMicros(-100, 300);
      auto spin = [](std::chrono::microseconds d) {
        const auto until = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
      };
      for (int round = 0; round < kRounds; ++round) {
        Cancel cancel;
        const auto offset = std::chrono::microseconds(offsetMicros(rng));
        // Both sides leave one starting line, then each waits its share
        // of the offset.
        std::atomic<int> line{0};
        std::thread canceller([&] {
          line.store(1);
          while (line.load() != 2) std::this_thread::yield();
          spin(std::max(offset, std::chrono::microseconds(0)));
          cancel.Trigger();
        });
        while (line.load() != 1) std::this_thread::yield();
        line.store(2);
        spin(std::max(-offset, std::chrono::microseconds(0)));
        Request r;
        r.url = url;
        r.cancel = &cancel;
        auto got = client->Do(r);
        canceller.join();
        if (got.ok() && got->status == 200 && got->body == "ok") {
          ++succeeded;
        } else if (!got.ok() && got.error().As<TransportError>() != nullptr &&
                   got.error().As<TransportError>()->cancelled) {
          ++cancelled;
        } else {
          ADD_FAILURE() << (got.ok() ? "status " + std::to_string(got->status) : got.error().message());
        }
        // A request without a cancel right after, on the handle a late
        // cancel might still reach.
        Request plain;
        plain.url = url;
        auto after = client->Do(plain);
        if (!after.ok() || after->body != "ok") {
          ADD_FAILURE() << (after.ok() ? "status " + std::to_string(after->status) : after.error().message());
        }
      }
    });
  }
  for (auto& t : workers) t.join();
  listener.Stop();
  EXPECT_EQ(succeeded + cancelled, kThreads * kRounds);
}

}  // namespace
}  // namespace cav::base::http

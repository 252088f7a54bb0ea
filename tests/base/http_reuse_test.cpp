// Connections used again: a worker's hold keeps its connection from other
// threads, and a connection goes on only when nothing is left on it, so
// that no reply meant for an earlier request (a stale one, the rest of one
// longer than its length) is ever taken for the next request's.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/event.h"
#include "base/http.h"
#include "support/cutting_proxy.h"
#include "support/loopback.h"
#include "support/wait.h"

namespace cav::base::http {
namespace {

using namespace std::chrono_literals;

std::string Reply(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Waits until the client has every byte sent on fd (all acknowledged), so
// that what was sent is there before the client's next step.
void WaitDelivered(int fd) {
  cav::testing::WaitUntil("the bytes delivered", [fd] {
    int unsent = 0;
    return ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0;
  });
}

// A peer on raw sockets whose connections are numbered from 1 as accepted;
// answer gets the connection's number, the request's number on it (from 1),
// the request's method and the descriptor, and sends what it likes. Each
// request is read whole (its head, and a body of Content-Length).
class ScriptedPeer {
 public:
  using Answer = std::function<void(int connection, int request, const std::string& method, int fd)>;
  explicit ScriptedPeer(Answer answer)
      : answer_(std::move(answer)), loop_([this](int fd) { return Serve(fd); }) {}
  ~ScriptedPeer() { loop_.Stop(); }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(loop_.port()) + path; }
  int accepted() const { return loop_.accepted(); }

 private:
  bool Serve(int fd) {
    int connection;
    {
      std::lock_guard lock(mu_);
      connection = ++connections_;
    }
    std::string buf;
    for (int n = 1;; ++n) {
      size_t headEnd = cav::testing::ReadHead(fd, buf);
      if (headEnd == std::string::npos) return false;
      std::string head = buf.substr(0, headEnd);
      size_t length = 0;
      for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos) length = std::stoul(head.substr(at + 17));
      if (!cav::testing::ReadTo(fd, buf, headEnd + length)) return false;
      std::string method = buf.substr(0, buf.find(' '));
      buf.erase(0, headEnd + length);
      answer_(connection, n, method, fd);
    }
  }

  const Answer answer_;
  std::mutex mu_;
  int connections_ = 0;
  cav::testing::AcceptLoop loop_;  // last: stopped before what Serve uses goes
};

// A thread that holds its connections keeps its connection to itself: a
// request from another thread between two of its own goes on a connection
// of its own, where without the hold it would take the idle one.
TEST(ConnectionHoldTest, AHeldConnectionServesOnlyItsThread) {
  ScriptedPeer peer([](int connection, int, const std::string&, int fd) {
    cav::testing::SendAll(fd, Reply(std::to_string(connection)));
  });
  auto client = NewCurlClient();
  auto get = [&] {
    Request r;
    r.url = peer.url("/connection");
    auto got = client->Do(r);
    EXPECT_TRUE(got.ok()) << got.error().message();
    return got.ok() ? got->body : "";
  };
  base::Event first, between;
  std::string held1, held2;
  std::thread worker([&] {
    ConnectionHold hold;
    held1 = get();
    first.Set();
    ASSERT_TRUE(between.WaitFor(60s));
    held2 = get();
  });
  ASSERT_TRUE(first.WaitFor(60s));
  std::string other = get();
  between.Set();
  worker.join();
  EXPECT_EQ(held1, "1");
  EXPECT_EQ(held2, held1) << "the holding thread lost its connection";
  EXPECT_NE(other, held1) << "another thread used the held connection";
  EXPECT_EQ(peer.accepted(), 2);
}

// A stale reply that comes while the connection is idle is left there: the
// next request, held or pooled, goes on a new connection and gets its own
// reply.
TEST(ConnectionReuseTest, BytesWaitingOnAnIdleConnectionCloseIt) {
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "pooled");
    base::Event sendStale, staleIn;
    ScriptedPeer peer([&](int connection, int request, const std::string&, int fd) {
      if (connection > 1) {
        cav::testing::SendAll(fd, Reply("fresh"));
        return;
      }
      cav::testing::SendAll(fd, Reply(request == 1 ? "first" : "second"));
      if (request == 1) {
        ASSERT_TRUE(sendStale.WaitFor(60s));
        cav::testing::SendAll(fd, Reply("stale"));
        WaitDelivered(fd);
        staleIn.Set();
      }
    });
    auto client = NewCurlClient();
    std::optional<ConnectionHold> hold;
    if (held) hold.emplace();
    Request r;
    r.url = peer.url("/file");
    auto one = client->Do(r);
    ASSERT_TRUE(one.ok()) << one.error().message();
    EXPECT_EQ(one->body, "first");
    sendStale.Set();
    ASSERT_TRUE(staleIn.WaitFor(60s));
    auto two = client->Do(r);
    ASSERT_TRUE(two.ok()) << two.error().message();
    EXPECT_EQ(two->body, "fresh");
    EXPECT_EQ(peer.accepted(), 2);
  }
}

// The rest of a reply longer than its length, arriving once the next
// request has gone on the same connection, is no reply: a GET is sent again
// on a new connection and gets its own; a request that changes something is
// not sent twice, and fails.
TEST(ConnectionReuseTest, AReplyThatDoesNotParseOnAUsedConnectionIsAskedForAgain) {
  struct Case {
    const char* method;
    bool again;
  } cases[] = {{"GET", true}, {"POST", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    ScriptedPeer peer([](int connection, int request, const std::string&, int fd) {
      if (connection > 1) {
        cav::testing::SendAll(fd, Reply("fresh"));
      } else if (request == 1) {
        cav::testing::SendAll(fd, Reply("first"));
      } else {
        // What the first reply had beyond its length, then this one.
        cav::testing::SendAll(fd, "...the first reply's tail\r\n" + Reply("second"));
      }
    });
    auto client = NewCurlClient();
    ConnectionHold hold;
    Request r;
    r.method = c.method;
    r.url = peer.url("/file");
    if (std::string(c.method) == "POST") r.body = "x";
    auto one = client->Do(r);
    ASSERT_TRUE(one.ok()) << one.error().message();
    EXPECT_EQ(one->body, "first");
    auto two = client->Do(r);
    if (c.again) {
      ASSERT_TRUE(two.ok()) << two.error().message();
      EXPECT_EQ(two->body, "fresh");
      EXPECT_EQ(peer.accepted(), 2);
    } else {
      ASSERT_FALSE(two.ok()) << two->body;
      ASSERT_NE(two.error().As<TransportError>(), nullptr) << two.error().message();
      EXPECT_EQ(peer.accepted(), 1);
    }
  }
}

}  // namespace
}  // namespace cav::base::http

// The bounded client against a loopback server that holds its replies until
// the test lets them go: a request in flight ends when the bound's cancel
// fires, keeps a cancel of its own, ends with the bound's end, and takes the
// default limit when it has none.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/bounded_client.h"
#include "support/serving.h"
#include "support/stall.h"

namespace cav::base::http {
namespace {

using namespace std::chrono_literals;

// Answers /held with "ok" once released (or after a minute), counting the
// requests that arrived.
class HeldReplies {
 public:
  HeldReplies() {
    server_.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      ++arrived_;
      stall_.Wait();
      res.set_content("ok", "text/plain");
    });
    // One request per connection, so that the stop need not wait for an
    // idle one to time out.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::make_unique<cav::testing::ServingThread>(server_);
  }
  ~HeldReplies() {
    stall_.Release();
    serving_.reset();
  }
  bool running() const { return serving_->running(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/held"; }
  // Blocks until n requests in all are held; false after a minute.
  bool AwaitHeld(int n) const { return stall_.AwaitHeld(n); }
  int arrived() const { return arrived_.load(); }
  void Release() { stall_.Release(); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::atomic<int> arrived_{0};
  cav::testing::Stall stall_;
  std::unique_ptr<cav::testing::ServingThread> serving_;
};

bool EndedCancelled(const Result<Response>& got) {
  if (got.ok()) return false;
  const auto* detail = got.error().As<TransportError>();
  return detail != nullptr && detail->cancelled;
}

// The bound is read as each request is sent: once it names another cancel,
// the next request ends with that one, as the upload's closing steps end
// with their deadline rather than with the interrupt that began them.
TEST(BoundedClientTest, ARequestWithoutACancelOfItsOwnEndsWhenTheBoundsCancelFires) {
  HeldReplies server;
  ASSERT_TRUE(server.running());
  Cancel first, second;
  std::atomic<const Cancel*> current{&first};
  BoundedClient client(NewCurlClient(), [&] {
    Bound bound;
    bound.cancel = current.load();
    return bound;
  });
  for (Cancel* fires : {&first, &second}) {
    const int held = fires == &first ? 1 : 2;
    std::chrono::steady_clock::time_point firedAt;
    std::thread canceller([&] {
      if (server.AwaitHeld(held)) {
        firedAt = std::chrono::steady_clock::now();
        fires->Trigger();
      }
    });
    Request r;
    r.url = server.url();
    auto got = client.Do(r);
    const auto returnedAt = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_EQ(server.arrived(), held);
    EXPECT_TRUE(EndedCancelled(got)) << (got.ok() ? got->body : got.error().message());
    // The server holds the reply for a minute: only the cancel ends it sooner.
    EXPECT_LT(returnedAt - firedAt, 30s);
    current = &second;
  }
}

// A request that carries a cancel of its own outlasts the bound's: the
// bound firing while it is held changes nothing, and its reply comes.
TEST(BoundedClientTest, ARequestWithACancelOfItsOwnKeepsItAlone) {
  HeldReplies server;
  ASSERT_TRUE(server.running());
  Cancel bound, own;
  BoundedClient client(NewCurlClient(), [&] {
    Bound b;
    b.cancel = &bound;
    return b;
  });
  std::thread releaser([&] {
    if (!server.AwaitHeld(1)) return;
    bound.Trigger();
    server.Release();
  });
  Request r;
  r.url = server.url();
  r.cancel = &own;
  auto got = client.Do(r);
  releaser.join();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->body, "ok");
}

// The end is read on the client's clock: a request sent before it gets the
// time left as its limit and times out, held at the server; one sent once
// the clock has passed it fails at once and reaches nobody.
TEST(BoundedClientTest, TheEndLimitsARequestAndRefusesOneSentAfterIt) {
  HeldReplies server;
  ASSERT_TRUE(server.running());
  FakeEnv env;
  const auto end = env.Steady() + 300ms;
  BoundedClient client(
      NewCurlClient(),
      [&] {
        Bound b;
        b.end = end;
        return b;
      },
      env);
  Request r;
  r.url = server.url();
  auto got = client.Do(r);
  ASSERT_FALSE(got.ok());
  const auto* detail = got.error().As<TransportError>();
  ASSERT_NE(detail, nullptr) << got.error().message();
  EXPECT_TRUE(detail->timedOut) << got.error().message();
  EXPECT_EQ(server.arrived(), 1);

  env.Advance(300ms);
  got = client.Do(r);
  ASSERT_FALSE(got.ok());
  detail = got.error().As<TransportError>();
  ASSERT_NE(detail, nullptr) << got.error().message();
  EXPECT_TRUE(detail->timedOut) << got.error().message();
  EXPECT_EQ(server.arrived(), 1);
}

// The default limit holds a request that carries none, and leaves one that
// carries its own with that: each times out at the server that holds it.
TEST(BoundedClientTest, TheDefaultLimitHoldsOnlyARequestWithoutALimitOfItsOwn) {
  HeldReplies server;
  ASSERT_TRUE(server.running());
  std::chrono::milliseconds limit = 300ms;
  BoundedClient client(NewCurlClient(), [&] {
    Bound b;
    b.limit = limit;
    return b;
  });
  Request r;
  r.url = server.url();
  auto got = client.Do(r);
  ASSERT_FALSE(got.ok());
  ASSERT_NE(got.error().As<TransportError>(), nullptr) << got.error().message();
  EXPECT_TRUE(got.error().As<TransportError>()->timedOut) << got.error().message();
  EXPECT_EQ(server.arrived(), 1);

  limit = std::chrono::hours(1);
  r.timeout = 300ms;
  got = client.Do(r);
  ASSERT_FALSE(got.ok());
  ASSERT_NE(got.error().As<TransportError>(), nullptr) << got.error().message();
  EXPECT_TRUE(got.error().As<TransportError>()->timedOut) << got.error().message();
  EXPECT_EQ(server.arrived(), 2);
}

}  // namespace
}  // namespace cav::base::http

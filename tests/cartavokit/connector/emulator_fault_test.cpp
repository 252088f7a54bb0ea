// The emulator's faults as the tests rely on them: a request that a test has
// seen arrive has met its fault already.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "base/http.h"
#include "emulator/emulator.h"
#include "support/emulator_fixture.h"
#include "base/event.h"

namespace cav::cartavokit::connector {
namespace {

using namespace std::chrono_literals;

// The moment the first request is seen, a second one on the same path is
// sent and answered: the hold meant for the first cannot be taken by the
// second, which a test that signals on the first request's arrival counts on.
TEST(EmulatorFaultTest, ARequestSeenArrivingHasTakenItsFault) {
  auto client = base::http::NewCurlClient();
  std::string url;
  std::optional<base::Result<base::http::Response>> second;
  cav::base::Event answered;
  emulator::Options options;
  options.fixturePath = cav::testing::DemoFixturePath();
  options.onRecorded = [&](const emulator::RecordedRequest& r) {
    if (r.Header("x-which") != "first") return;
    base::http::Request next;
    next.url = url + "/v2/runs";
    next.headers.Set("Authorization", std::string("Bearer ") + cav::testing::kDemoToken);
    next.headers.Set("X-Which", "second");
    next.timeout = 20s;  // a held second request fails here instead of hanging
    second = client->Do(next);
    answered.Set();
  };
  std::string error;
  auto emu = emulator::Emulator::Start(options, &error);
  ASSERT_NE(emu, nullptr) << error;
  url = emu->url();
  emulator::Fault held;
  held.method = "GET";
  held.path = "/v2/runs";
  held.hold = true;
  held.times = 1;
  emu->AddFault(held);

  auto other = base::http::NewCurlClient();
  std::optional<base::Result<base::http::Response>> first;
  std::thread sender([&] {
    base::http::Request r;
    r.url = url + "/v2/runs";
    r.headers.Set("Authorization", std::string("Bearer ") + cav::testing::kDemoToken);
    r.headers.Set("X-Which", "first");
    first = other->Do(r);
  });
  // Released once the second has been answered; a release that comes before
  // the first reaches its hold still lets it go.
  ASSERT_TRUE(answered.WaitFor(1min));
  emu->ClearFaults();
  sender.join();
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(second->ok()) << second->error().message();
  EXPECT_EQ((*second)->status, 200) << "the second request took the first one's hold";
  ASSERT_TRUE(first.has_value() && first->ok());
  EXPECT_EQ((*first)->status, 503) << "the first request was not held";
  emu->Stop();
}

}  // namespace
}  // namespace cav::cartavokit::connector

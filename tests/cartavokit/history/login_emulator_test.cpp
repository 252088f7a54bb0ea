// The device-code login against the emulator's OAuth endpoints, through the
// real HTTP transport; waits go through FakeEnv.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cartavokit/authentication/authentication.h"
#include "support/emulator_fixture.h"

namespace cav::cartavokit::authentication {
namespace {

using namespace std::chrono_literals;

class LoginTest : public cav::testing::EmulatorTest {
 protected:
  // Scripts the server's replies to the token polls, then runs the whole login: device code first,
  // polling second. A failed device step is returned like a failed wait, so callers have a single
  // result to check.
  base::Result<std::string> Login(std::vector<std::string> answers, base::Env& env) {
    emu().store().PutDocument("/_emulator/login", {{"answers", answers}, {"token", "fresh-token"}});
    auto a = NewAuthenticator(emu().url(), "0123456789abcdef0123456789abcdef", "");
    EXPECT_TRUE(a.ok());
    auto device = a->ObtainDeviceCode("browse global");
    if (!device.ok()) return device.error();
    EXPECT_EQ(device->VerificationWithCodeURI, "https://login.emulator.example/device?code=WXYZ-1234");
    // The last scripted answer repeats once the list is used up, so {"pending"} alone goes on
    // until the 120 second limit. At 4 seconds a wait, 30 waits reach 120 and the 31st passes it,
    // which gives the 31 sleeps expected below.
    return a->WaitForToken(*device, 120s, 4s, env);
  }
  base::FakeEnv env_;
};

TEST_F(LoginTest, EveryServerAnswer) {
  struct Case {
    std::vector<std::string> answers;
    std::string want;  // token, or the error text after "!"
    // Waits fall between polls, with none before the first or after a final answer: pending,
    // pending_legacy, token makes three polls and two sleeps.
    size_t sleeps;
  } cases[] = {
      {{"token"}, "fresh-token", 0},
      {{"pending", "pending_legacy", "token"}, "fresh-token", 2},
      {{"slow_down", "token"}, "fresh-token", 1},
      {{"pending", "denied"}, "!access_denied: the user declined", 1},
      {{"expired"}, "!expired_token: the device code has expired", 0},
      {{"empty"}, "!authentication succeeded but the reply carried no access token", 0},
      {{"pending"}, "!timeout waiting for authentication", 31},
  };
  for (const auto& c : cases) {
    // A new environment for each case, so that the sleeps of earlier cases are not counted.
    base::FakeEnv env;
    auto t = Login(c.answers, env);
    if (c.want[0] == '!') {
      ASSERT_FALSE(t.ok()) << c.want;
      EXPECT_EQ(t.error().message(), c.want.substr(1));
    } else {
      ASSERT_TRUE(t.ok()) << t.error().message();
      EXPECT_EQ(*t, c.want);
    }
    EXPECT_EQ(env.sleeps().size(), c.sleeps) << c.want;
  }
  // The log runs on through all the cases, so entry 0 is the very first poll.
  auto tokenReqs = emu().RequestsTo("/v1pre3/oauthv2/token");
  ASSERT_FALSE(tokenReqs.empty());
  EXPECT_EQ(tokenReqs[0].method, "POST");
  EXPECT_EQ(tokenReqs[0].rawQuery, "client_id=0123456789abcdef0123456789abcdef&code=device-code-1&grant_type=device");
  // No token exists yet during a login, so the poll must go out without an Authorization header.
  EXPECT_EQ(tokenReqs[0].Header("Authorization"), "");
}

TEST_F(LoginTest, GarbageIsADecodingError) {
  auto t = Login({"garbage"}, env_);
  ASSERT_FALSE(t.ok());
  // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
  // parser's own wording open.
  EXPECT_EQ(t.error().message().rfind("cannot decode reply", 0), 0u) << t.error().message();
}

TEST_F(LoginTest, ServerThatNeverAnswersIsCancelledPromptly) {
  emulator::Fault slow;
  slow.path = "/v1pre3/oauthv2/token";
  // Longer than the 10 second bound checked at the end, so the test passes only if the cancel
  // breaks off the held request instead of waiting for its reply.
  slow.delay = 30s;
  emu().AddFault(slow);
  auto a = NewAuthenticator(emu().url(), "c", "");
  ASSERT_TRUE(a.ok());
  base::Cancel cancel;
  // Only a pointer is stored, so the cancel object has to outlive the wait and the thread that
  // triggers it.
  a->Cancel = &cancel;
  DeviceResponse device;
  device.DeviceCode = "device-code-1";
  // The cancel comes while the poll is held at the server.
  std::thread trigger([&] {
    // Waiting for the poll to arrive keeps the cancel from coming before there is a request to
    // interrupt.
    cav::testing::AwaitRequests(emu(), "/v1pre3/oauthv2/token");
    cancel.Trigger();
  });
  auto start = std::chrono::steady_clock::now();
  auto t = a->WaitForToken(device, 1h, 4s, env_);
  // Joined before any ASSERT_ can leave the test, since destroying a thread that is still joinable
  // ends the program.
  trigger.join();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "authentication request cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  emu().ClearFaults();
}

}  // namespace
}  // namespace cav::cartavokit::authentication

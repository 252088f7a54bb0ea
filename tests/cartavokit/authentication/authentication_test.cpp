#include "cartavokit/authentication/authentication.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"

namespace cav::cartavokit::authentication {
namespace {

using namespace std::chrono_literals;
using base::http::Request;
using base::http::Response;

// Replays scripted replies and records every request. An empty script entry
// with block set waits until the request's cancel fires (a server that
// never answers). Requests are recorded on the authenticator's thread; other
// threads learn of one through sent.
class ScriptClient : public base::http::Client {
 public:
  struct Step {
    int status = 200;
    std::string body;
    bool transportError = false;
    bool block = false;
  };
  void Push(Step s) { steps_.push_back(std::move(s)); }

  base::Result<Response> Do(const Request& r) override {
    requests.push_back(r);
    sent.Set();
    if (steps_.empty()) return base::Error::New("unexpected request " + r.url);
    Step s = steps_.front();
    steps_.pop_front();
    if (s.block) {
      while (r.cancel == nullptr || !r.cancel->triggered()) {
        if (r.cancel == nullptr) return base::Error::New("blocking request without cancel");
        r.cancel->WaitFor(1s);
      }
      auto d = std::make_shared<base::http::TransportError>();
      d->cancelled = true;
      return base::Error::WithDetail("request cancelled", d);
    }
    if (s.transportError) return base::Error::New("connection refused");
    Response resp;
    resp.status = s.status;
    resp.body = s.body;
    return resp;
  }

  std::vector<Request> requests;
  cav::base::Event sent;  // a request has been made

 private:
  std::deque<Step> steps_;
};

// The real environment, telling when a Sleep has begun.
class SleepWatchEnv : public base::Env {
 public:
  Clock::time_point Now() override { return real_.Now(); }
  std::chrono::steady_clock::time_point Steady() override { return real_.Steady(); }
  bool Sleep(std::chrono::nanoseconds d, const base::Cancel* cancel) override {
    sleeping.Set();
    return real_.Sleep(d, cancel);
  }
  double Random() override { return real_.Random(); }
  std::optional<std::string> GetEnv(const std::string& name) override { return real_.GetEnv(name); }

  cav::base::Event sleeping;

 private:
  base::Env& real_ = base::Env::Default();
};

const char kPending[] = R"({"error":"authorization_pending","error_description":"waiting"})";

class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto a = NewAuthenticator("https://api.example:8443/some/path", "abc123", "");
    ASSERT_TRUE(a.ok()) << a.error().message();
    auth_ = *a;
    client_ = std::make_shared<ScriptClient>();
    auth_.Client = client_;
    device_.DeviceCode = "dev code";
  }
  base::Result<std::string> Wait(std::chrono::nanoseconds limit = 120s) {
    return auth_.WaitForToken(device_, limit, 4s, env_);
  }

  Authenticator auth_;
  std::shared_ptr<ScriptClient> client_;
  DeviceResponse device_;
  base::FakeEnv env_;
};

TEST_F(AuthTest, NewAuthenticatorKeepsSchemeAndHostWithPort) {
  EXPECT_EQ(auth_.Scheme, "https");
  EXPECT_EQ(auth_.Hostname, "api.example:8443");
  EXPECT_EQ(auth_.Version, "v1pre3");
  EXPECT_FALSE(NewAuthenticator("::not a url", "c", "").ok());
  struct Case {
    std::string server;
    std::string want;
  } bad[] = {
      {"api.example", "parse \"api.example\": an absolute address with scheme and host is required"},
      {"https://api.example:0", "parse \"https://api.example:0\": invalid URL https://api.example:0: bad port"},
  };
  for (const auto& c : bad) {
    auto a = NewAuthenticator(c.server, "c", "");
    ASSERT_FALSE(a.ok()) << c.server;
    EXPECT_EQ(a.error().message().substr(0, c.want.size()), c.want) << a.error().message();
  }
  auto upper = NewAuthenticator("HTTPS://API.Example", "c", "");
  ASSERT_TRUE(upper.ok());
  EXPECT_EQ(upper->Scheme, "https");
  EXPECT_EQ(upper->Hostname, "api.example");
}

TEST_F(AuthTest, DeviceCodeRequestAndReply) {
  client_->Push({200, R"({"verification_uri":"https://v","verification_with_code_uri":"https://v?c=X",
                         "User_Code":"X","expires_in":600,"device_code":"D","interval":5})"});
  auto d = auth_.ObtainDeviceCode("browse global, create projects");
  ASSERT_TRUE(d.ok()) << d.error().message();
  ASSERT_EQ(client_->requests.size(), 1u);
  const Request& r = client_->requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url,
            "https://api.example:8443/v1pre3/oauthv2/deviceauthorization?client_id=abc123&"
            "response_type=device_code&scope=browse%20global%2C%20create%20projects");
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(r.headers.Has("Authorization"));
  EXPECT_EQ(d->VerificationWithCodeURI, "https://v?c=X");
  EXPECT_EQ(d->UserCode, "X");
  EXPECT_EQ(d->ExpiresIn, 600);
  EXPECT_EQ(d->DeviceCode, "D");
  EXPECT_EQ(d->Interval, 5);
}

TEST_F(AuthTest, DeviceCodeFailures) {
  client_->Push({400, R"({"error":"invalid_client","error_description":"unknown client"})"});
  auto d = auth_.ObtainDeviceCode("s");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message(), "invalid_client: unknown client");
  ASSERT_NE(d.error().As<AuthenticationError>(), nullptr);

  client_->Push({200, R"({"expires_in":"soon"})"});
  EXPECT_FALSE(auth_.ObtainDeviceCode("s").ok()) << "a wrong JSON kind is a decoding error";
}

// A device reply that gives nothing to poll for or nothing to show is
// refused before any token request.
TEST_F(AuthTest, DeviceReplyWithoutCodeOrAddressIsRefused) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {"{}", "the device authorization reply holds no device code"},
      {R"({"verification_with_code_uri":"https://v?c=X","device_code":""})",
       "the device authorization reply holds no device code"},
      {R"({"device_code":"D","verification_uri":"https://v"})",
       "the device authorization reply holds no verification address"},
      {R"({"device_code":"D","verification_with_code_uri":null})",
       "the device authorization reply holds no verification address"},
  };
  for (const auto& c : cases) {
    client_->Push({200, c.body});
    auto d = auth_.ObtainDeviceCode("s");
    ASSERT_FALSE(d.ok()) << c.body;
    EXPECT_EQ(d.error().message(), c.want) << c.body;
  }
  EXPECT_EQ(client_->requests.size(), std::size(cases));
}

// Bad login replies of every kind fail naming the member, whichever reply
// it is in.
TEST_F(AuthTest, BadRepliesNameTheMemberOfTheWrongKind) {
  struct Case {
    int status;
    std::string body;
    bool token;  // the token request, else the device code request
    std::string want;
  } cases[] = {
      {200, R"({"expires_in":"soon"})", false, "cannot decode \"expires_in\": expected an integer"},
      {200, R"({"Interval":2.5})", false, "cannot decode \"interval\": expected an integer"},
      {200, R"({"user_code":7})", false, "cannot decode \"user_code\": expected a text"},
      {200, R"({"access_token":["T"]})", true, "cannot decode \"access_token\": expected a text"},
      {400, R"({"error":{"kind":"pending"}})", true, "cannot decode \"error\": expected a text"},
      {400, R"({"error":"invalid_grant","error_description":false})", false,
       "cannot decode \"error_description\": expected a text"},
      {200, R"([1,2])", false, "cannot decode reply: expected a JSON object"},
  };
  for (const auto& c : cases) {
    client_->Push({c.status, c.body});
    std::string got = c.token ? auth_.ObtainAccessToken("d").error().message()
                              : auth_.ObtainDeviceCode("s").error().message();
    EXPECT_EQ(got, c.want) << c.body;
  }
  // Null members are left empty, as absent ones are.
  client_->Push({200, R"({"user_code":null,"device_code":"D","interval":null,"verification_with_code_uri":"https://v"})"});
  auto d = auth_.ObtainDeviceCode("s");
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_EQ(d->DeviceCode, "D");
  EXPECT_EQ(d->UserCode, "");
  EXPECT_EQ(d->Interval, 0);
}

TEST_F(AuthTest, TokenRequestCarriesTheSecretOnlyWhenSet) {
  client_->Push({200, R"({"access_token":"T1"})"});
  auto t = auth_.ObtainAccessToken("dev code");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(*t, "T1");
  EXPECT_EQ(client_->requests.back().url,
            "https://api.example:8443/v1pre3/oauthv2/token?client_id=abc123&code=dev%20code&"
            "grant_type=device");
  auth_.ClientSecret = "s&cret";
  client_->Push({200, R"({"access_token":"T2"})"});
  ASSERT_TRUE(auth_.ObtainAccessToken(device_).ok());
  EXPECT_EQ(client_->requests.back().url,
            "https://api.example:8443/v1pre3/oauthv2/token?client_id=abc123&client_secret=s%26cret&"
            "code=dev%20code&grant_type=device");
}

TEST_F(AuthTest, PendingInEitherFormKeepsPolling) {
  client_->Push({400, kPending});
  client_->Push({400, R"({"error":"AuthorizationPending"})"});
  client_->Push({200, R"({"access_token":"tok"})"});
  auto t = Wait();
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(*t, "tok");
  EXPECT_EQ(client_->requests.size(), 3u);
  EXPECT_EQ(env_.sleeps(), (std::vector<std::chrono::nanoseconds>{4s, 4s}));
}

TEST_F(AuthTest, SlowDownLengthensTheInterval) {
  client_->Push({400, R"({"error":"slow_down","error_description":"too fast"})"});
  client_->Push({400, kPending});
  client_->Push({200, R"({"access_token":"tok"})"});
  ASSERT_TRUE(Wait().ok());
  EXPECT_EQ(env_.sleeps(), (std::vector<std::chrono::nanoseconds>{9s, 9s}));
}

TEST_F(AuthTest, EveryOtherAnswerEndsTheWait) {
  struct Case {
    ScriptClient::Step step;
    std::string message;
  } cases[] = {
      {{400, R"({"error":"access_denied","error_description":"user said no"})"},
       "access_denied: user said no"},
      {{400, R"({"error":"expired_token","error_description":"too late"})"}, "expired_token: too late"},
      {{200, R"({"token_type":"bearer"})"},
       "authentication succeeded but the reply carried no access token"},
      {{200, R"({"access_token":""})"},
       "authentication succeeded but the reply carried no access token"},
      {{0, "", true}, "connection refused"},
      // Only the standard's spelling asks for a longer wait.
      {{400, R"({"error":"SlowDown","error_description":"too fast"})"}, "SlowDown: too fast"},
      {{400, R"({"error":"slow_down ","error_description":"too fast"})"}, "slow_down : too fast"},
  };
  for (const auto& c : cases) {
    client_->Push(c.step);
    auto t = Wait();
    ASSERT_FALSE(t.ok()) << c.message;
    EXPECT_EQ(t.error().message(), c.message);
  }
  EXPECT_TRUE(env_.sleeps().empty());
}

TEST_F(AuthTest, GarbageRepliesAreDecodingErrors) {
  for (auto step : {ScriptClient::Step{502, "<html>bad gateway</html>"},
                    ScriptClient::Step{200, "not json"}, ScriptClient::Step{200, "[1,2]"},
                    ScriptClient::Step{200, ""}}) {
    client_->Push(step);
    auto t = Wait();
    ASSERT_FALSE(t.ok()) << step.body;
    EXPECT_EQ(t.error().message().rfind("cannot decode reply", 0), 0u) << t.error().message();
    EXPECT_EQ(t.error().message().find("json.exception"), std::string::npos) << t.error().message();
  }
}

TEST_F(AuthTest, HugeErrorTextsOfRepliesAreCut) {
  const std::string huge(5'000'000, 'z');
  struct Case {
    const char* name;
    std::string body;
    std::string starts;
  } cases[] = {
      {"description", R"({"error":"access_denied","error_description":")" + huge + "\"}", "access_denied: zzz"},
      {"error type", R"({"error":")" + huge + R"(","error_description":"d"})", "zzz"},
      {"unterminated text", R"({"error":")" + huge, "cannot decode reply: "},
  };
  for (const auto& tc : cases) {
    client_->Push({400, tc.body});
    auto d = auth_.ObtainDeviceCode("s");
    ASSERT_FALSE(d.ok()) << tc.name;
    const std::string& m = d.error().message();
    EXPECT_LE(m.size(), base::http::kReplyTextLimit + 100) << tc.name;
    EXPECT_EQ(m.rfind(tc.starts, 0), 0u) << tc.name << ": " << m.substr(0, 100);
    EXPECT_TRUE(m.ends_with(" more bytes left out)")) << tc.name << ": " << m.substr(m.size() - std::min<size_t>(m.size(), 100));
    if (const auto* oauth = d.error().As<AuthenticationError>()) {
      EXPECT_LE(oauth->ErrorDescription.size() + oauth->ErrorType.size(), 2 * base::http::kReplyTextLimit + 100);
    }
  }
}

TEST_F(AuthTest, TimesOutAfterTheLimit) {
  for (int i = 0; i < 40; ++i) client_->Push({400, kPending});
  auto t = Wait(10s);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "timeout waiting for authentication");
  // Attempts at 0, 4 and 8 s; after the wait to 12 s the limit has passed.
  EXPECT_EQ(client_->requests.size(), 3u);
}

TEST_F(AuthTest, LimitShorterThanTheIntervalGivesOneAttempt) {
  client_->Push({400, kPending});
  auto t = Wait(1s);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "timeout waiting for authentication");
  EXPECT_EQ(client_->requests.size(), 1u);
  EXPECT_EQ(env_.sleeps().size(), 1u);
}

TEST_F(AuthTest, CancelDuringTheWaitBetweenPolls) {
  base::Cancel cancel;
  auth_.Cancel = &cancel;
  // The real environment: its Sleep must wake on the cancel.
  SleepWatchEnv env;
  client_->Push({400, kPending});
  bool slept = false;
  std::thread trigger([&] {
    slept = env.sleeping.WaitFor(60s);
    cancel.Trigger();
  });
  auto t = auth_.WaitForToken(device_, 1h, 1h, env);
  trigger.join();
  EXPECT_TRUE(slept) << "no wait between the polls began";
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "authentication request cancelled");
  EXPECT_EQ(client_->requests.size(), 1u);
}

TEST_F(AuthTest, CancelWhileAPollIsInFlight) {
  base::Cancel cancel;
  auth_.Cancel = &cancel;
  client_->Push({0, "", false, true});  // a server that never answers
  bool sent = false;
  std::thread trigger([&] {
    sent = client_->sent.WaitFor(60s);
    cancel.Trigger();
  });
  auto t = auth_.WaitForToken(device_, 1h, 4s, env_);
  trigger.join();
  EXPECT_TRUE(sent) << "no poll was sent";
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "authentication request cancelled");
  EXPECT_TRUE(env_.sleeps().empty());
}

TEST_F(AuthTest, CancelledBeforeStartingSendsNothing) {
  base::Cancel cancel;
  cancel.Trigger();
  auth_.Cancel = &cancel;
  auto t = Wait();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "authentication request cancelled");
  EXPECT_TRUE(client_->requests.empty());
}

}  // namespace
}  // namespace cav::cartavokit::authentication

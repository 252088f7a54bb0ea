#include "cli/options/retry.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>

#include "cli/logger/logger.h"
#include "cli/test_writer.h"
#include "support/serving.h"
#include "support/tls.h"

namespace cav::cli::options {
namespace {

using namespace std::chrono_literals;
using base::http::Request;
using base::http::Response;
using cli::testing::MemoryWriter;

// Answers from a script and records every request it was given.
class ScriptedClient : public base::http::Client {
 public:
  std::deque<base::Result<Response>> script;
  std::vector<Request> seen;
  base::Result<Response> Do(const Request& r) override {
    seen.push_back(r);
    if (r.reader) {
      // Would consume a stream; the retrying client must have kept the body.
      return base::Error::New("streamed body reached the transport");
    }
    auto next = script.front();
    if (script.size() > 1) script.pop_front();
    return next;
  }
};

Response Reply(int status, std::string line) {
  Response r;
  r.status = status;
  r.statusLine = "HTTP/1.1 " + line;
  r.body = line;
  return r;
}

class RetryTest : public ::testing::Test {
 protected:
  void SetUp() override { logger::ProcessLogger().SetOutput(warnings_); }
  void TearDown() override { logger::ProcessLogger().SetOutput(streams::ProcessStderr()); }
  std::vector<std::string> WarningLines() {
    std::vector<std::string> out;
    std::string t = warnings_->text();
    size_t p = 0;
    while ((p = t.find("Cartavo request failure", p)) != std::string::npos) {
      auto end = t.find(" !", p);
      out.push_back(t.substr(p, end - p));
      p = end;
    }
    return out;
  }
  base::FakeEnv env_;
  std::shared_ptr<MemoryWriter> warnings_ = std::make_shared<MemoryWriter>();
  std::shared_ptr<ScriptedClient> inner_ = std::make_shared<ScriptedClient>();
};

TEST_F(RetryTest, ServerErrorOnEveryAttemptIsHandedOnAfterFiveAttempts) {
  inner_->script = {Reply(503, "503 Service Unavailable")};
  RetryClient c(inner_, env_);
  Request r;
  r.url = "https://api.test/v1pre3/projects?access_token=SECRET&Limit=200";
  auto resp = c.Do(r);
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->status, 503);
  EXPECT_EQ(resp->body, "503 Service Unavailable");
  EXPECT_EQ(inner_->seen.size(), 5u);
  // FakeEnv's Random is 0.5: no jitter, waits of exactly n minutes (+1 µs).
  std::vector<std::chrono::nanoseconds> want{60s + 1us, 120s + 1us, 180s + 1us, 240s + 1us};
  EXPECT_EQ(env_.sleeps(), want);
  auto lines = WarningLines();
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(lines[i], "Cartavo request failure [attempt " + std::to_string(i + 1) +
                            "]: https://api.test/v1pre3/projects?access_token=REDACTED&Limit=200: 503 Service Unavailable");
  }
  EXPECT_EQ(warnings_->text().find("SECRET"), std::string::npos);
  EXPECT_TRUE(warnings_->text().starts_with("\x1b[33mWARNING\x1b[0m: \x1b[1m"));
}

TEST_F(RetryTest, WhatIsRetried) {
  struct Case {
    std::vector<base::Result<Response>> script;
    size_t attempts;
    int finalStatus;  // 0: the final result is an error
  } cases[] = {
      {{Reply(404, "404 Not Found")}, 1, 404},
      {{Reply(200, "200 OK")}, 1, 200},
      {{Reply(499, "499 Client Closed")}, 1, 499},
      {{Reply(429, "429 Too Many Requests"), Reply(200, "200 OK")}, 2, 200},
      {{Reply(500, "500 Internal Server Error"), Reply(502, "502 Bad Gateway"), Reply(201, "201 Created")}, 3, 201},
      {{base::Error::New("connection refused"), Reply(200, "200 OK")}, 2, 200},
      {{base::Error::New("connection refused")}, 5, 0},
  };
  for (auto& c : cases) {
    SetUp();
    warnings_->clear();
    base::FakeEnv env;
    auto inner = std::make_shared<ScriptedClient>();
    inner->script.assign(c.script.begin(), c.script.end());
    RetryClient client(inner, env);
    auto resp = client.Do(Request{});
    EXPECT_EQ(inner->seen.size(), c.attempts);
    EXPECT_EQ(WarningLines().size(), c.finalStatus == 0 ? 5 : c.attempts - 1);
    EXPECT_EQ(env.sleeps().size(), std::min<size_t>(c.attempts - 1, 4));
    if (c.finalStatus == 0) {
      ASSERT_FALSE(resp.ok());
      EXPECT_EQ(resp.error().message(), "connection refused");
    } else {
      ASSERT_TRUE(resp.ok());
      EXPECT_EQ(resp->status, c.finalStatus);
    }
  }
}

TEST_F(RetryTest, TransportErrorIsNamedInTheWarning) {
  inner_->script = {base::Error::New("Couldn't connect to server"), Reply(200, "200 OK")};
  RetryClient c(inner_, env_);
  Request r;
  r.url = "https://api.test/v2/runs";
  ASSERT_TRUE(c.Do(r).ok());
  EXPECT_EQ(WarningLines(), std::vector<std::string>{
                                "Cartavo request failure [attempt 1]: https://api.test/v2/runs: "
                                "Couldn't connect to server"});
}

// The warning names the request with its query, so that the page that
// failed can be told, with the credentials of the address and the query
// masked.
TEST_F(RetryTest, TheWarningShowsTheQueryWithCredentialsMasked) {
  struct Case {
    std::string url, shown;
  } cases[] = {
      {"https://api.test/v1pre3/users/current/projects?Limit=200&Offset=0",
       "https://api.test/v1pre3/users/current/projects?Limit=200&Offset=0"},
      {"https://api.test/v2/runs?Offset=5&access_token=SECRET", "https://api.test/v2/runs?Offset=5&access_token=REDACTED"},
      {"https://api.test/v1pre3/oauthv2/token?client_id=app&client_secret=SECRET",
       "https://api.test/v1pre3/oauthv2/token?client_id=app&client_secret=REDACTED"},
      {"https://store.test/b/k?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=SECRET&X-Amz-Date=20260101T000000Z"
       "&X-Amz-Security-Token=SECRET&X-Amz-Signature=SECRET",
       "https://store.test/b/k?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=REDACTED&X-Amz-Date=20260101T000000Z"
       "&X-Amz-Security-Token=REDACTED&X-Amz-Signature=REDACTED"},
      {"http://alice:SECRET@api.test:8080/v2/runs?Limit=10", "http://api.test:8080/v2/runs?Limit=10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    warnings_->clear();
    auto inner = std::make_shared<ScriptedClient>();
    inner->script = {Reply(503, "503 Service Unavailable"), Reply(200, "200 OK")};
    RetryClient client(inner, env_);
    Request r;
    r.url = c.url;
    ASSERT_TRUE(client.Do(r).ok());
    EXPECT_EQ(WarningLines(), std::vector<std::string>{"Cartavo request failure [attempt 1]: " + c.shown +
                                                       ": 503 Service Unavailable"});
    EXPECT_EQ(warnings_->text().find("SECRET"), std::string::npos) << warnings_->text();
  }
}

// The address loses its credentials, and what the server or the transport
// said is shown escaped and cut.
TEST_F(RetryTest, TheWarningShowsNoCredentialsAndNoRawTextFromTheReply) {
  const std::string hostile = "502 Bad \x1b]0;PWN\x07\x1b[2J\r\n" + std::string(100'000, 'x');
  inner_->script = {Reply(502, hostile), base::Error::New("refused \x1b[2J\n" + std::string(100'000, 'y')),
                    Reply(200, "200 OK")};
  RetryClient c(inner_, env_);
  Request r;
  r.url = "http://alice:s3cr3t@api.test:8080/v2/runs?access_token=SECRET";
  ASSERT_TRUE(c.Do(r).ok());
  const std::string text = warnings_->text();
  auto lines = WarningLines();
  ASSERT_EQ(lines.size(), 2u) << text.substr(0, 300);
  for (const auto& line : lines) {
    EXPECT_TRUE(line.starts_with("Cartavo request failure [attempt ")) << line.substr(0, 300);
    EXPECT_NE(line.find("]: http://api.test:8080/v2/runs?access_token=REDACTED: "), std::string::npos)
        << line.substr(0, 300);
    EXPECT_NE(line.find("\\x1b[2J"), std::string::npos) << line.substr(0, 300);
    EXPECT_LT(line.size(), 12'288u);
  }
  for (const char* secret : {"alice", "s3cr3t", "SECRET", "\x1b]", "\x1b[2J", "\r"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(RetryTest, JitterStaysWithinAThirdEitherWay) {
  struct Case {
    int n;
    double random;
    std::chrono::milliseconds wantMs;  // before the factor 60
  } cases[] = {
      {1, 0.0, 667ms},  {1, 0.5, 1000ms}, {1, 0.99999, 1332ms},
      {2, 0.0, 1334ms}, {2, 0.99999, 2665ms},
      {3, 0.0, 2000ms}, {3, 0.99999, 3999ms},
      {4, 0.0, 2667ms}, {4, 0.99999, 5332ms},
  };
  for (const auto& c : cases) {
    base::FakeEnv env;
    env.SetRandom({c.random});
    EXPECT_EQ(RetryWait(c.n, env), 60 * c.wantMs + 1us) << c.n << " " << c.random;
  }
}

TEST_F(RetryTest, EachAttemptIsLimitedAndResendsTheBody) {
  inner_->script = {Reply(500, "500 Internal Server Error"), Reply(200, "200 OK")};
  RetryClient c(inner_, env_);
  Request r;
  r.method = "POST";
  std::string payload = R"({"Name":"x"})";
  size_t offset = 0;
  r.reader = [&](char* buf, size_t len) -> base::Result<size_t> {
    size_t n = std::min(len, payload.size() - offset);
    std::copy_n(payload.data() + offset, n, buf);
    offset += n;
    return n;
  };
  r.bodySize = static_cast<int64_t>(payload.size());
  ASSERT_TRUE(c.Do(r).ok());
  ASSERT_EQ(inner_->seen.size(), 2u);
  for (const auto& sent : inner_->seen) {
    EXPECT_EQ(sent.body, payload);
    EXPECT_EQ(sent.timeout, std::chrono::milliseconds(base::http::kRequestLimit));
  }
}

TEST_F(RetryTest, CancelledRequestStopsWaiting) {
  inner_->script = {Reply(503, "503 Service Unavailable")};
  base::Cancel cancel;
  cancel.Trigger();
  RetryClient c(inner_, env_);
  Request r;
  r.cancel = &cancel;
  auto resp = c.Do(r);
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->status, 503);
  EXPECT_EQ(inner_->seen.size(), 1u);
}

// The real transport against a loopback server: the client retries what the
// server really sends and hands on the final reply untouched.
TEST_F(RetryTest, RetriesAgainstALocalServer) {
  httplib::Server srv;
  std::atomic<int> hits{0};
  srv.Get("/v1pre3/users/current", [&](const httplib::Request&, httplib::Response& res) {
    int n = ++hits;
    if (n <= 2) {
      res.status = 503;
      res.set_content("busy", "text/plain");
    } else {
      res.set_content(R"({"Response":{"Id":"1"}})", "application/json");
    }
  });
  int port = srv.bind_to_any_port("127.0.0.1");
  cav::testing::ServingThread serving(srv);
  ASSERT_TRUE(serving.running());

  auto client = NewRetryClient(base::http::NewCurlClient(), env_);
  Request r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/v1pre3/users/current";
  auto resp = client->Do(r);
  serving.Stop();
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, R"({"Response":{"Id":"1"}})");
  EXPECT_EQ(hits.load(), 3);
  EXPECT_EQ(env_.sleeps().size(), 2u);
  EXPECT_EQ(WarningLines().size(), 2u);
}

TEST_F(RetryTest, ACertificateThatIsNotTrustedEndsTheRequestAfterOneAttemptWithoutAWarning) {
  cav::testing::TlsServer server(cav::testing::SelfSigned());
  ASSERT_TRUE(server.ok());
  std::atomic<int> hits{0};
  server.server().Get("/v1pre3/users/current", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(R"({"Response":{"Id":"1"}})", "application/json");
  });
  auto client = NewRetryClient(base::http::NewCurlClient(), env_);
  Request r;
  r.url = server.url("/v1pre3/users/current");
  auto resp = client->Do(r);
  ASSERT_FALSE(resp.ok());
  EXPECT_NE(resp.error().message().find("self-signed certificate"), std::string::npos) << resp.error().message();
  EXPECT_EQ(server.handshakes(), 1);
  EXPECT_EQ(hits.load(), 0);
  EXPECT_TRUE(env_.sleeps().empty());
  EXPECT_TRUE(WarningLines().empty()) << warnings_->text();
}

}  // namespace
}  // namespace cav::cli::options

// The retrying part client against a lying loopback store: the waits a
// "Retry-After" buys (FakeEnv records them), the warnings for long ones, a
// reply that stops sending, and error texts that reach the log.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/env.h"
#include "base/http.h"
#include "base/url.h"
#include "cli/logger/logger.h"
#include "cli/main.h"
#include "cli/test_writer.h"
#include "presignedurl/presignedurl.h"
#include "support/serving.h"
#include "support/short_stall.h"
#include "support/stall.h"

namespace cav::presignedurl {
namespace {

using namespace std::chrono_literals;

// A loopback store whose PUT replies come from a function of the attempt
// (counted from 0).
class PartStore {
 public:
  using Reply = std::function<void(int attempt, httplib::Response&)>;
  explicit PartStore(Reply reply) : reply_(std::move(reply)) {
    server_.Put("/.*", [this](const httplib::Request&, httplib::Response& res) { reply_(puts_++, res); });
    // One request a connection: stopping never waits for an idle one.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_.emplace(server_, "the part store");
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/bucket/reads.fastq.gz?X-Amz-Signature=abc"; }
  int puts() const { return puts_.load(); }

 private:
  Reply reply_;
  std::atomic<int> puts_{0};
  httplib::Server server_;
  int port_ = 0;
  std::optional<cav::testing::ServingThread> serving_;
};

class PartClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cli::ConnectUploaderLog();
    cli::logger::ProcessLogger().SetOutput(log_);
    cli::logger::ProcessLogger().SetLevel(cli::logger::Level::Info);
  }
  void TearDown() override { cli::logger::ProcessLogger().SetOutput(cli::streams::ProcessStderr()); }

  PartRequest Part(const std::string& url) {
    PartRequest p;
    p.url = url;
    p.filePath = "runs/R1.fastq.gz";
    p.part = 3;
    p.bytes = std::make_shared<const std::string>(bytes_);
    return p;
  }
  static void Accept(httplib::Response& res, const std::string& bytes) {
    res.status = 200;
    res.set_header("ETag", "\"" + MD5Hex(bytes) + "\"");
  }
  int Count(const std::string& needle) const {
    std::string t = log_->text();
    int n = 0;
    for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
    return n;
  }

  const std::string bytes_ = std::string(1000, 'G');
  std::shared_ptr<cli::testing::MemoryWriter> log_ = std::make_shared<cli::testing::MemoryWriter>();
  base::FakeEnv env_;  // its clock stands at 2027-01-15 08:00:00 UTC
};

// A store that asks for a wait gets it up to 300 s; whatever it asks for
// beyond that, in seconds or as a date, however far, is a wait of 300 s,
// never none. Waits beyond the policy's 30 s are warned of, naming the part.
TEST_F(PartClientTest, RetryAfterIsHonouredUpToFiveMinutesAndLongWaitsAreWarnedOf) {
  struct Case {
    int status;
    const char* retryAfter;
    std::chrono::nanoseconds want;
    const char* shown;  // the wait as the warning writes it; null: no warning
  } cases[] = {
      {503, "5", 5s, nullptr},
      {503, "30", 30s, nullptr},
      {503, "31", 31s, "31s"},
      {429, "3600", 300s, "5m0s"},
      {503, "999999999", 300s, "5m0s"},
      {503, "123456789012345678901234567890", 300s, "5m0s"},
      {503, "Fri, 15 Jan 2027 08:00:10 GMT", 10s, nullptr},
      {503, "Fri, 15 Jan 2027 08:02:00 GMT", 120s, "2m0s"},
      {503, "Thu, 31 Dec 2099 23:59:59 GMT", 300s, "5m0s"},
      {503, "Sat, 01 Jan 2263 00:00:00 GMT", 300s, "5m0s"},
      {503, "Fri, 31 Dec 9999 23:59:59 GMT", 300s, "5m0s"},
      {503, "whenever", 1s, nullptr},  // unreadable: the policy's own wait
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retryAfter);
    log_->clear();
    base::FakeEnv env;
    PartStore store([&](int attempt, httplib::Response& res) {
      if (attempt > 0) return Accept(res, bytes_);
      res.status = c.status;
      res.set_header("Retry-After", c.retryAfter);
    });
    PartClient client(base::http::NewCurlClient(), 3, &env, nullptr);
    auto etag = client.Put(Part(store.url()));
    ASSERT_TRUE(etag.ok()) << etag.error().message();
    EXPECT_EQ(store.puts(), 2);
    EXPECT_EQ(env.sleeps(), std::vector<std::chrono::nanoseconds>{c.want});
    if (c.shown != nullptr) {
      EXPECT_EQ(Count("as the store asked"), 1) << log_->text();
      EXPECT_EQ(Count(std::string("runs/R1.fastq.gz part: 3: waiting ") + c.shown +
                      " before the next attempt, as the store asked (status " + std::to_string(c.status) + " "),
                1)
          << log_->text();
    } else {
      EXPECT_EQ(Count("as the store asked"), 0) << log_->text();
    }
  }
}

// After the last attempt nothing is waited for, so nothing is warned of.
TEST_F(PartClientTest, TheLastAttemptWaitsForNothing) {
  PartStore store([](int, httplib::Response& res) {
    res.status = 503;
    res.set_header("Retry-After", "3600");
  });
  PartClient client(base::http::NewCurlClient(), 1, &env_, nullptr);
  auto etag = client.Put(Part(store.url()));
  ASSERT_FALSE(etag.ok());
  EXPECT_TRUE(etag.error().message().ends_with(
      "/bucket/reads.fastq.gz giving up after 2 attempt(s): status 503 Service Unavailable"))
      << etag.error().message();
  EXPECT_EQ(env_.sleeps(), std::vector<std::chrono::nanoseconds>{300s});
  EXPECT_EQ(Count("waiting 5m0s before the next attempt"), 1) << log_->text();
}

using testing::Stall;

// A store that sends a reply's headers and then nothing: the request fails
// once no byte moved for the configured deadline, and the part is sent again.
// The deadline is short for the held attempt alone.
TEST_F(PartClientTest, AReplyThatStopsSendingFailsAtTheDeadlineAndIsRetried) {
  Stall stall;
  PartStore store([&](int attempt, httplib::Response& res) {
    if (attempt > 0) return Accept(res, bytes_);
    res.status = 200;
    res.set_header("ETag", "\"" + MD5Hex(bytes_) + "\"");
    res.set_content_provider(100, "text/plain", [hold = stall.hold()](size_t, size_t, httplib::DataSink&) {
      hold.Wait();
      return false;
    });
  });
  auto first = std::make_shared<std::atomic<bool>>(true);
  PartClient client(std::make_shared<testing::ShortStallFor>(
                        base::http::NewCurlClient(), [first](const base::http::Request&) { return first->exchange(false); },
                        1s),
                    3, &env_, nullptr);
  auto etag = client.Put(Part(store.url()));
  stall.Release();
  ASSERT_TRUE(etag.ok()) << etag.error().message();
  EXPECT_EQ(*etag, "\"" + MD5Hex(bytes_) + "\"");
  EXPECT_EQ(store.puts(), 2);
  EXPECT_EQ(env_.sleeps(), std::vector<std::chrono::nanoseconds>{1s});
}

// A refusal's reason phrase is the store's text too: the log and the
// failure carry it cut, with the code and reason written as everywhere else.
TEST_F(PartClientTest, RefusalsShowCodeAndReasonCut) {
  const std::string huge(5 << 20, 'r');
  // As long a reason phrase as a header line may be.
  const std::string longReason(90 << 10, 'r');
  for (bool hugeReason : {false, true}) {
    SCOPED_TRACE(hugeReason ? "long reason" : "plain");
    log_->clear();
    base::FakeEnv env;
    PartStore store([&](int, httplib::Response& res) {
      res.status = 403;
      if (hugeReason) res.reason = longReason;
      res.set_content("<Error><Code>AccessDenied</Code><Message>" + huge + "</Message></Error>", "application/xml");
    });
    PartClient client(base::http::NewCurlClient(), 1, &env, nullptr);
    auto etag = client.Put(Part(store.url()));
    ASSERT_FALSE(etag.ok());
    EXPECT_LT(etag.error().message().size(), 2 * base::http::kReplyTextLimit);
    EXPECT_LT(log_->text().size(), 4 * base::http::kReplyTextLimit);
    if (!hugeReason) {
      EXPECT_TRUE(etag.error().message().ends_with("giving up after 2 attempt(s): status 403 Forbidden"))
          << etag.error().message();
      EXPECT_EQ(Count("upload http response : 403 Forbidden, runs/R1.fastq.gz part: 3"), 2) << log_->text();
    }
  }
}

// Every failed attempt that another follows is one warning naming the
// attempt, the part and the reason, with the address but never its query:
// refusals, wrong ETags and failures to connect.
TEST_F(PartClientTest, EachRetryIsOneWarningNamingTheAttemptAndTheReason) {
  struct Case {
    const char* name;
    PartStore::Reply reply;  // null: the store is not there
    int retries;             // warnings: failed attempts that another follows
    const char* reason;      // what each warning says after the address
    bool succeeds;
  };
  const std::string bytes = bytes_;
  const Case cases[] = {
      {"busy twice",
       [bytes](int attempt, httplib::Response& res) {
         if (attempt > 1) return Accept(res, bytes);
         res.status = 503;
       },
       2, ": status 503 Service Unavailable", true},
      {"a wrong ETag",
       [bytes](int attempt, httplib::Response& res) {
         if (attempt > 0) return Accept(res, bytes);
         res.status = 200;
         res.set_header("ETag", "\"0123456789abcdef0123456789abcdef\"");
       },
       1, ": the part's ETag does not match its MD5", true},
      // A transport failure, as a reply that never comes ends at its deadline.
      {"no store", nullptr, 3, ": ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_->clear();
    base::FakeEnv env;
    std::optional<PartStore> store;
    std::string base = "http://127.0.0.1:1/bucket/reads.fastq.gz";
    if (c.reply) {
      store.emplace(c.reply);
      base = base::StripQuery(store->url());
    }
    const std::string url = base + "?X-Amz-Credential=KEY77%2F20270115&X-Amz-Signature=sig0f77";
    PartClient client(base::http::NewCurlClient(), 3, &env, nullptr);
    auto etag = client.Put(Part(url));
    EXPECT_EQ(etag.ok(), c.succeeds) << (etag.ok() ? *etag : etag.error().message());
    const std::string text = log_->text();
    EXPECT_EQ(Count("WARNING"), c.retries) << text;
    for (int attempt = 1; attempt <= c.retries; ++attempt) {
      EXPECT_EQ(Count(fmt::format("Pre-signed part request failure [attempt {}]: runs/R1.fastq.gz part: 3: PUT {}{}",
                                  attempt, base, c.reason)),
                1)
          << text;
    }
    EXPECT_EQ(Count(fmt::format("[attempt {}]", c.retries + 1)), 0) << text;
    for (const char* secret : {"?", "X-Amz", "sig0f77", "KEY77"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace cav::presignedurl

// Traces of real requests: a connector sending through the retrying client to
// a loopback server, with the logger's hooks wired into the connector.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "cartavokit/connector/connector.h"
#include "cli/logger/logger.h"
#include "cli/main.h"
#include "cli/options/retry.h"
#include "cli/test_writer.h"
#include "support/serving.h"

namespace cav::cli {
namespace {

using namespace std::chrono_literals;
using cli::testing::MemoryWriter;

// Runs real requests against a loopback server and reads the resulting traces from in-memory
// writers. Each test starts the logger with the targets it wants, then sends a request through a
// retrying connector. The hooks and the process-wide logger are global state: SetUp connects them
// and TearDown puts them back.
class TraceWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_.Get("/v1pre3/users/current", [this](const httplib::Request&, httplib::Response& res) {
      // The first request gets a 503 and later ones succeed, so a single Get() takes two attempts
      // and leaves one retry warning.
      if (++hits_ == 1) {
        res.status = 503;
        return;
      }
      res.set_content(R"({"Response":{"Id":"7"}})", "application/json");
    });
    port_ = srv_.bind_to_any_port("127.0.0.1");
    serving_.emplace(srv_);
    logger::ProcessLogger().SetOutput(warnings_);
    ConnectTraceHooks();
  }
  void TearDown() override {
    serving_.reset();
    // These settings are process-wide and would outlive the fixture, so a later test would still
    // trace into this one's writers.
    logger::SetRequestHook({});
    logger::SetResponseHook({});
    logger::SetTraceTargets({});
    cartavokit::connector::SetRequestHook({});
    cartavokit::connector::SetResponseHook({});
    logger::ProcessLogger().SetOutput(streams::ProcessStderr());
  }
  void Get() {
    auto host = cartavokit::connector::Url::Parse("http://127.0.0.1:" + std::to_string(port_));
    ASSERT_TRUE(host.ok());
    auto conn = cartavokit::connector::NewConnectorWithClient(*host, "TOKEN-SECRET", "CartavoCLI/1.7.1",
                                                              options::NewRetryClient(nullptr, env_));
    auto url = conn->URLf("/v1pre3/users/current");
    ASSERT_TRUE(url.ok());
    // A second secret travels in the query beside the connector's token, so that masking is
    // checked for both.
    url->rawQuery = "Limit=200&Offset=0&access_token=QUERY-SECRET";
    base::http::Request req;
    req.url = url->String();
    auto payload = conn->Do(req);
    ASSERT_TRUE(payload.ok()) << payload.error().message();
  }
  httplib::Server srv_;
  std::optional<cav::testing::ServingThread> serving_;
  int port_ = 0;
  std::atomic<int> hits_{0};
  base::FakeEnv env_;
  std::shared_ptr<MemoryWriter> warnings_ = std::make_shared<MemoryWriter>();
  std::shared_ptr<MemoryWriter> out_ = std::make_shared<MemoryWriter>();
  std::shared_ptr<MemoryWriter> err_ = std::make_shared<MemoryWriter>();
  std::shared_ptr<MemoryWriter> log_ = std::make_shared<MemoryWriter>();
  logger::Logger logger_;
};

TEST_F(TraceWiringTest, CurlLinesInTheLogFileWithoutSecrets) {
  ASSERT_FALSE(logger_.Start(out_, err_, log_, 4));  // log file at level 5
  Get();
  std::string text = log_->text();
  EXPECT_NE(text.find(">>> curl -X 'GET' "), std::string::npos) << text;
  EXPECT_NE(text.find("<<< 200 OK"), std::string::npos) << text;
  EXPECT_EQ(text.find("TOKEN-SECRET"), std::string::npos) << text;
  EXPECT_EQ(text.find("QUERY-SECRET"), std::string::npos) << text;
  // With a log file given, the trace goes there and the console stays silent.
  EXPECT_EQ(err_->text(), "");
  // One failed attempt: one warning on the process-wide logger, naming the
  // request with its query, the token masked.
  EXPECT_NE(warnings_->text().find("Cartavo request failure [attempt 1]: http://127.0.0.1:" + std::to_string(port_) +
                                   "/v1pre3/users/current?Limit=200&Offset=0&access_token=REDACTED: 503 "
                                   "Service Unavailable"),
            std::string::npos)
      << warnings_->text();
  EXPECT_EQ(warnings_->text().find("QUERY-SECRET"), std::string::npos);
}

TEST_F(TraceWiringTest, SimpleLinesOnTheConsoleAtFourWithoutLogFile) {
  // The null third writer means no log file, which is what sends the short trace lines to the
  // console.
  ASSERT_FALSE(logger_.Start(out_, err_, nullptr, 4));
  Get();
  std::string text = err_->text();
  EXPECT_NE(text.find("method=\"GET\" status=\"200 OK\" path=\"/v1pre3/users/current\""), std::string::npos)
      << text;
  EXPECT_EQ(text.find("QUERY-SECRET"), std::string::npos) << text;
  logger_.DetachConsoleLogging();
  err_->clear();
  // Starting from 1, the next request counts as the second and gets its 200 at once. Along with
  // the clear above, this leaves only output written after the detach to be seen.
  hits_ = 1;
  Get();
  EXPECT_EQ(err_->text(), "");
}

}  // namespace
}  // namespace cav::cli

#include <gtest/gtest.h>

#include <algorithm>

#include "cli/logger/logger.h"
#include "cli/logger/logger_fixture.h"
#include "cli/test_writer.h"

namespace cav::cli::logger {
namespace {

using base::http::Request;
using base::http::Response;
using cli::testing::MemoryWriter;

std::string Dim(const std::string& text) { return "\x1b[2m## " + text + "\x1b[22m\x1b[0m"; }

Request ApiRequest() {
  Request r;
  r.method = "GET";
  r.url = "https://api.example.test/v1pre3/users/current?b=2&access_token=SECRET1&a=1";
  r.headers.Add("Authorization", "Bearer SECRET2");
  r.headers.Add("X-Access-Token", "SECRET3");
  r.headers.Add("Accept", "application/json");
  return r;
}

Response Ok() {
  Response r;
  r.status = 200;
  r.statusLine = "HTTP/1.1 200 OK";
  return r;
}

TEST(TraceTest, SimpleLineSortsAndMasksQuery) {
  MemoryWriter w;
  SimpleRequestLogger(w, ApiRequest(), Ok());
  EXPECT_EQ(w.text(), Dim("method=\"GET\" status=\"200 OK\" path=\"/v1pre3/users/current\" "
                          "query=\"a=1&access_token=REDACTED&b=2\"\n"));
}

TEST(TraceTest, CurlLineQuotesPartsAndMasksCredentials) {
  Request r;
  r.method = "POST";
  r.url = "https://api.example.test/v2/datasets?client_secret=S1&name=it's";
  r.body = R"({"Name":"it's"})";
  r.headers.Add("X-B", "one");
  r.headers.Add("Authorization", "Bearer S2");
  r.headers.Add("x-b", "two");
  MemoryWriter w;
  FullRequestPreLogger(w, r);
  EXPECT_EQ(w.text(),
            Dim(R"(>>> curl -X 'POST' -d '{"Name":"it'\''s"}' -H 'Authorization: REDACTED' )"
                R"(-H 'X-B: one two' 'https://api.example.test/v2/datasets?client_secret=REDACTED&name=it'\''s')"
                "\n"));
  // The kept body is still there to be sent.
  EXPECT_EQ(r.body, R"({"Name":"it's"})");
}

TEST(TraceTest, NoSecretReachesAnyTrace) {
  struct Case {
    std::string url;
    std::vector<std::string> secrets;
  } cases[] = {
      {"https://h/p?access_token=SECRET1", {"SECRET1"}},
      {"https://bucket.s3.test/key?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIA%2F1"
       "&X-Amz-Security-Token=TOKEN9&X-Amz-Signature=abcdef0123&partNumber=1",
       {"AKIA", "TOKEN9", "abcdef0123"}},
      {"https://h/p?Signature=SIG7&AWSAccessKeyId=KEY8", {"SIG7", "KEY8"}},
  };
  for (const auto& c : cases) {
    Request r;
    r.url = c.url;
    r.headers.Add("x-access-token", "SECRETX");
    MemoryWriter pre, simple;
    FullRequestPreLogger(pre, r);
    SimpleRequestLogger(simple, r, Ok());
    for (const auto& s : c.secrets) {
      EXPECT_EQ(pre.text().find(s), std::string::npos) << pre.text();
      EXPECT_EQ(simple.text().find(s), std::string::npos) << simple.text();
    }
    EXPECT_EQ(pre.text().find("SECRETX"), std::string::npos);
  }
  // A request header of the object store and a proxy credential.
  Request store;
  store.method = "PUT";
  store.url = "https://bucket.s3.test/key";
  store.headers.Add("X-Amz-Security-Token", "STORETOKEN");
  store.headers.Add("Proxy-Authorization", "Basic PROXYPASS");
  MemoryWriter storePre;
  FullRequestPreLogger(storePre, store);
  EXPECT_EQ(storePre.text().find("STORETOKEN"), std::string::npos) << storePre.text();
  EXPECT_EQ(storePre.text().find("PROXYPASS"), std::string::npos) << storePre.text();
  EXPECT_NE(storePre.text().find("Proxy-Authorization: REDACTED"), std::string::npos) << storePre.text();
  // An address the parser refuses shows without its query.
  Request odd;
  odd.method = "GET";
  odd.url = "https://h:99999/p?access_token=SECRET5";
  MemoryWriter oddLine;
  SimpleRequestLogger(oddLine, odd, Ok());
  EXPECT_EQ(oddLine.text().find("SECRET5"), std::string::npos) << oddLine.text();
}

TEST(TraceTest, StatusLineAndUnrenderableRequest) {
  MemoryWriter w;
  Response r;
  r.status = 503;
  r.statusLine = "HTTP/2 503 Service Unavailable";
  FullRequestPostLogger(w, ApiRequest(), r);
  EXPECT_EQ(w.text(), Dim("<<< 503 Service Unavailable\n"));

  // A reply without a reason phrase (HTTP/2) still shows code and reason,
  // as the service errors name it.
  MemoryWriter bare, line;
  Response h2;
  h2.status = 404;
  h2.statusLine = "HTTP/2 404";
  FullRequestPostLogger(bare, ApiRequest(), h2);
  EXPECT_EQ(bare.text(), Dim("<<< 404 Not Found\n"));
  SimpleRequestLogger(line, ApiRequest(), h2);
  EXPECT_NE(line.text().find("status=\"404 Not Found\""), std::string::npos) << line.text();

  MemoryWriter bad;
  Request noUrl;
  FullRequestPreLogger(bad, noUrl);
  EXPECT_EQ(bad.text(), Dim("-- could not make curl command from request --\n"));
}

TEST(TraceTest, QuoteEscapesLikeAGoQuotedString) {
  EXPECT_EQ(Quote("a\"b\\c\n\t\x01é"), "\"a\\\"b\\\\c\\n\\t\\x01é\"");
  EXPECT_EQ(Quote("\xff"), "\"\\xff\"");
}

class TraceSettingsTest : public LoggerFixture {
 protected:
  void Send() {
    Request r = ApiRequest();
    TraceRequest(r);
    TraceResponse(r, Ok());
  }
  // "S" for a simple line, "C" for curl and status lines, "" for none.
  static std::string Kind(const std::string& text) {
    if (text.find(">>> curl") != std::string::npos && text.find("<<< 200 OK") != std::string::npos) return "C";
    if (text.find("method=\"GET\"") != std::string::npos) return "S";
    return text.empty() ? "" : "?";
  }
};

TEST_F(TraceSettingsTest, TracesFollowTheMostVerboseStream) {
  struct Case {
    unsigned verbosity;
    bool withLog;
    std::string console, logfile;
  } cases[] = {
      {3, false, "", ""},   // console level 3: no tracing
      {4, false, "S", ""},  // three -v without --log
      {4, true, "", "C"},   // three -v with --log: the log file (level 5) wins
      {3, true, "", "S"},   // two -v with --log
      {5, false, "C", ""},
  };
  for (const auto& c : cases) {
    SetUp();
    ClearWriters();
    Start(c.verbosity, c.withLog);
    Send();
    EXPECT_EQ(Kind(err_->text()), c.console) << c.verbosity << c.withLog;
    EXPECT_EQ(Kind(log_->text()), c.logfile) << c.verbosity << c.withLog;
    EXPECT_EQ(out_->text(), "") << "traces never reach the standard-output destination";
  }
}

TEST_F(TraceSettingsTest, DetachSilencesAndReattachRestoresConsoleTracing) {
  Start(4, true);
  logger_.DetachConsoleLogging();
  Send();
  EXPECT_EQ(err_->text() + log_->text(), "");
  logger_.ReattachConsoleLogging();
  Send();
  EXPECT_EQ(Kind(err_->text()), "S");
  // Whatever the console shows, the log file holds too: a run ended by a
  // signal after the bars leaves its last traces there.
  EXPECT_EQ(log_->text(), err_->text());
}

TEST_F(TraceSettingsTest, AfterReattachBelowTraceLevelNothingIsTraced) {
  Start(3, true);
  logger_.DetachConsoleLogging();
  logger_.ReattachConsoleLogging();
  Send();
  EXPECT_EQ(err_->text() + log_->text(), "");
}

// The engine's log as its target receives it: from level 7 on the console's
// destination, prefixed and stamped, with the switch on; off once detached.
TEST_F(TraceSettingsTest, ObjectStoreLogOnFromLevelSeven) {
  auto last = std::make_shared<ObjectStoreLog>();
  SetTraceTargets({.objectStore = [last](const ObjectStoreLog& l) { *last = l; }});
  Start(6, false);
  EXPECT_EQ(last->sink, nullptr);
  Start(7, false);
  ASSERT_NE(last->sink, nullptr);
  EXPECT_TRUE(last->debug);
  EXPECT_EQ(last->sink->output(), err_);
  EXPECT_EQ(last->sink->prefix(), " - [s3] ");
  EXPECT_TRUE(last->sink->stamps());
  logger_.DetachConsoleLogging();
  EXPECT_FALSE(last->debug);
  SetTraceTargets({});
}

TEST_F(TraceSettingsTest, TargetsReceiveEverySettingAsOneUnit) {
  std::vector<std::string> seen;
  SetTraceTargets({
      .request = [&](const RequestHook& h) { seen.push_back(h.fn == &FullRequestPreLogger ? "pre" : "req?"); },
      .response = [&](const ResponseHook& h) { seen.push_back(h.fn == &SimpleRequestLogger ? "simple" : "post"); },
      .objectStore = [&](const ObjectStoreLog& l) { seen.push_back(l.debug ? "s3on" : "s3off"); },
  });
  Start(4, false);
  logger_.DetachConsoleLogging();
  SetTraceTargets({});
  EXPECT_EQ(seen, (std::vector<std::string>{"simple", "pre", "post", "s3off", "pre", "post", "s3off"}));
}

// Concurrent requests read the hook at any moment, so no setting may point at
// the results stream even briefly: every writer a target ever receives is
// checked, through start, detach and reattach at each tracing verbosity.
TEST_F(TraceSettingsTest, NoSettingEverPointsAtTheResultsStream) {
  std::vector<std::shared_ptr<WriteCloser>> writers;
  SetTraceTargets({
      .request = [&](const RequestHook& h) { writers.push_back(h.writer); },
      .response = [&](const ResponseHook& h) { writers.push_back(h.writer); },
      .objectStore = [&](const ObjectStoreLog& l) { writers.push_back(l.sink ? l.sink->output() : nullptr); },
  });
  for (unsigned verbosity : {4u, 5u, 7u}) {
    for (bool withLog : {false, true}) {
      Start(verbosity, withLog);
      logger_.DetachConsoleLogging();
      logger_.ReattachConsoleLogging();
    }
  }
  SetTraceTargets({});
  ASSERT_FALSE(writers.empty());
  for (const auto& w : writers) EXPECT_NE(w, out_);
  EXPECT_NE(std::find(writers.begin(), writers.end(), err_), writers.end());
}

}  // namespace
}  // namespace cav::cli::logger

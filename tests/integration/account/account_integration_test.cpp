// Runs the real cav binary against the platform emulator (a child process
// seeded with fixtures/account.json) with a temporary HOME: the device-code
// login with every server answer and a real SIGINT, whoami, history, and the
// configuration commands in both trees, with bad configuration files and
// values that a shell would read specially. No command of these may let the
// access token, the client secret or the device code reach the console or
// the log file (config load prints the token on standard output by design).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/http.h"
#include "emulator/process.h"
#include "support/cav_process.h"
#include "support/child_emulator_test.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kToken = "acct-token-9e4b1d7c2a60";
constexpr const char* kDeviceCode = "device-code-1";
constexpr const char* kClientSecret = "client-secret-4f1e2d";

using Outcome = cav::testing::CavOutcome;

using cav::testing::ReadWholeFile;

std::string Describe(const std::vector<std::string>& args) {
  std::string s = "cav";
  for (const auto& a : args) s += " '" + a + "'";
  return s;
}

unsigned Mode(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 07777;
  return st.st_mode & 0777;
}

class AccountTest : public cav::testing::ChildEmulatorTest {
 protected:
  static void SetUpTestSuite() {
    StartEmulator(std::string(CAV_EMULATOR_FIXTURES) + "/account.json", kToken, "cav_acct_it_", false);
  }

  fs::path Dir() const { return home_ / ".cartavo"; }
  // A configuration file written as a user or another program might.
  void WriteConfig(const std::string& name, const std::string& text) {
    fs::create_directories(Dir());
    std::ofstream(Dir() / (name + ".cfg"), std::ios::binary) << text;
  }
  void WriteDefault() { WriteConfig("default", "apiServer = " + emulator_->url() + "\naccessToken = " + kToken + "\n"); }

  static void Seed(const json& documents) { Control("POST", "/_emulator/seed", json{{"documents", documents}}.dump()); }
  static void LoginScript(const std::vector<std::string>& answers) {
    Seed({{"/_emulator/login", {{"answers", answers}}}});
  }

  // The requests the emulator saw.
  static json Requests() {
    return SeenRequests();
  }
  static std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const auto& r : Requests()) out.push_back(r.value("method", "") + " " + r.value("path", ""));
    return out;
  }

  // Starts cav; the caller waits for it.
  pid_t Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return cav::testing::StartCav(CAV_BINARY, home_, args, env);
  }
  Outcome Finish(pid_t pid) { return cav::testing::WaitCav(pid, home_); }
  Outcome Cav(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return Finish(Start(args, env));
  }

  // The standard output of script run by sh in the home folder with a bare
  // environment.
  std::string Sh(const std::string& script) {
    fs::path file = home_ / "script.sh";
    std::ofstream(file, std::ios::binary) << script << "\n";
    std::string cmd = "cd '" + home_.string() + "' && env -i PATH=/usr/bin:/bin HOME='" + home_.string() +
                      "' TZ=UTC sh '" + file.string() + "' 2>/dev/null";
    return cav::testing::ShellOutput(cmd);
  }
  // The lines of env's output that describe variables, "_" left out.
  static std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("_=", 0) != 0) out.insert(line);
    }
    return out;
  }

};

// ---- authenticate ----

TEST_F(AccountTest, LoginWritesAnOwnerOnlyConfigurationAndGreetsTheUser) {
  LoginScript({"token"});
  Outcome r = Cav({"authenticate", "--api-server", emulator_->url()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Welcome, Ines Korvath. You are logged in as Tessaly Genomics Core\n");
  EXPECT_NE(r.err.find("Please go to this URL to authenticate:  https://login.emulator.example/device?code=WXYZ-1234\n"),
            std::string::npos)
      << r.err;
  // A plain-http address on a host without "api" is warned about, not refused.
  EXPECT_NE(r.err.find("expected HTTPS scheme but got http"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("may not be a valid API address as it doesn't contain the expected 'api' subdomain"),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(Dir() / "default.cfg"),
            "apiServer   = " + emulator_->url() + "\naccessToken = " + std::string(kToken) + "\n\n");
  EXPECT_EQ(Mode(Dir()), 0700u);
  EXPECT_EQ(Mode(Dir() / "default.cfg"), 0600u);
  json device;
  for (const auto& q : Requests()) {
    if (q.value("path", "") == "/v1pre3/oauthv2/deviceauthorization") device = q;
  }
  ASSERT_FALSE(device.is_null());
  EXPECT_EQ(device["params"]["scope"][0],
            "Read Global, Create Global, Browse Global, Create Projects, Create Runs, Start Applications, "
            "MoveToTrash Global, Write Global");
  // The alias with one scope and a named configuration.
  r = Cav({"auth", "--api-server", emulator_->url(), "-c", "second", "--scopes", "Browse Global"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(Dir() / "second.cfg"));
  json last;
  for (const auto& q : Requests()) {
    if (q.value("path", "") == "/v1pre3/oauthv2/deviceauthorization") last = q;
  }
  EXPECT_EQ(last["params"]["scope"][0], "Browse Global");
}

TEST_F(AccountTest, AnExistingConfigurationNeedsForceAndAFailedLoginKeepsIt) {
  WriteConfig("default", "apiServer = https://api.old.example\naccessToken = old-token\n");
  const std::string old = ReadWholeFile(Dir() / "default.cfg");
  ClearRequests();
  Outcome r = Cav({"authenticate", "--api-server", emulator_->url()});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("config \"" + (Dir() / "default.cfg").string() +
                       "\" already exists. Please use --force to overwrite"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(Paths().empty());

  struct Case {
    std::string answer, error;
  };
  const std::vector<Case> cases = {
      {"denied", "access_denied: the user declined"},
      {"expired", "expired_token: the device code has expired"},
      {"empty", "authentication succeeded but the reply carried no access token"},
      {"garbage", "cannot decode reply"},
  };
  for (const auto& c : cases) {
    LoginScript({c.answer});
    r = Cav({"authenticate", "--api-server", emulator_->url(), "--force"});
    EXPECT_EQ(r.status, 3) << c.answer;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.answer << ": " << r.err;
    EXPECT_EQ(ReadWholeFile(Dir() / "default.cfg"), old) << c.answer;
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(Dir())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"default.cfg"});

  LoginScript({"token"});
  r = Cav({"authenticate", "--api-server", emulator_->url(), "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadWholeFile(Dir() / "default.cfg").find(kToken), std::string::npos);
  EXPECT_EQ(Mode(Dir() / "default.cfg"), 0600u);
}

TEST_F(AccountTest, BadAddressesCredentialsAndNamesFailBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"authenticate", "--api-server", "api.example.com"},
       "supplied --api-server 'api.example.com' is not a full valid URI (example: https://api.cartavo.example)"},
      {{"authenticate", "--api-server", "ftp://api.example.com"}, "is not a full valid URI"},
      {{"authenticate", "--api-server", emulator_->url(), "--client-id", "abc"},
       "ClientID and ClientSecret must be provided together"},
      {{"authenticate", "--api-server", emulator_->url(), "--client-secret", "abc"},
       "ClientID and ClientSecret must be provided together"},
      {{"authenticate", "--api-server", emulator_->url(), "-c", "../outside"}, "failed resolving config path"},
      {{"authenticate", "--api-server", emulator_->url(), "-c", "sub/name"}, "failed resolving config path"},
      {{"authenticate", "--timeout", "soon"}, "timeout"},
  };
  ClearRequests();
  for (const auto& c : cases) {
    Outcome r = Cav(c.args);
    EXPECT_NE(r.status, 0) << Describe(c.args);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << Describe(c.args) << "\n" << r.err;
  }
  EXPECT_TRUE(Paths().empty());
  EXPECT_FALSE(fs::exists(home_ / "outside.cfg"));
  EXPECT_FALSE(fs::exists(Dir() / "default.cfg"));
}

TEST_F(AccountTest, TheEnvironmentNamesTheServerOfTheLogin) {
  LoginScript({"token"});
  Outcome r = Cav({"authenticate"}, {{"CARTAVO_API_SERVER", emulator_->url()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadWholeFile(Dir() / "default.cfg").find(emulator_->url()), std::string::npos);
}

// A real SIGINT ends the wait at once, between polls and while a poll is in
// flight to a server that does not answer; no file is written.
TEST_F(AccountTest, AnInterruptCancelsTheWait) {
  for (bool inFlight : {false, true}) {
    Control("POST", "/_emulator/reset");
    LoginScript({"pending"});
    if (inFlight) {
      Control("POST", "/_emulator/faults",
              json{{"method", "POST"}, {"path", "/v1pre3/oauthv2/token"}, {"delayMs", 600000}}.dump());
    }
    pid_t pid = Start({"authenticate", "--api-server", emulator_->url()});
    // Wait for the first poll to reach the server: it is then held there,
    // or answered and the wait for the next one has begun (polls are 1 s
    // apart).
    auto polled = [&] {
      auto paths = Paths();
      return std::find(paths.begin(), paths.end(), "POST /v1pre3/oauthv2/token") != paths.end();
    };
    EXPECT_TRUE(cav::testing::WaitUntil("the first poll to reach the server", polled)) << inFlight;
    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    Outcome r = Finish(pid);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s) << inFlight;
    EXPECT_EQ(r.status, 3) << inFlight << r.err;
    EXPECT_NE(r.err.find("authentication request cancelled"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Dir() / "default.cfg"));
  }
  Control("DELETE", "/_emulator/faults");
}

// ---- whoami and history ----

TEST_F(AccountTest, WhoamiWritesSevenRowsAndNeverTheToken) {
  WriteDefault();
  Outcome r = Cav({"whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The vertical table: one "| Name | value |" row per field.
  std::vector<std::string> names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| ", 0) != 0) continue;
    std::string cell = line.substr(2, line.find('|', 2) - 2);
    names.push_back(cell.substr(0, cell.find_last_not_of(' ') + 1));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Id", "Email", "DateCreated", "DateLastActive", "Host", "Scopes"}))
      << r.out;
  EXPECT_NE(r.out.find("Tessaly Genomics Core"), std::string::npos);
  EXPECT_NE(r.out.find(emulator_->url()), std::string::npos);
  EXPECT_NE(r.out.find("READ GLOBAL"), std::string::npos) << r.out;
  for (const char* format : {"json", "yaml", "xml", "table"}) {
    r = Cav({"whoami", "-f", format});
    ASSERT_EQ(r.status, 0) << format << r.err;
    EXPECT_EQ(r.out.find(kToken), std::string::npos) << format;
  }
  r = Cav({"whoami", "--template", "{{.AccessToken}}|{{.Name}}"});
  EXPECT_EQ(r.out.find(kToken), std::string::npos) << r.out;
}

// The user and the token both have a DateCreated: every format writes the
// field once, with the user's value, as the dotted path "DateCreated" reads.
TEST_F(AccountTest, WhoamiWritesTheUsersDateCreatedOnceInEveryFormat) {
  WriteDefault();
  const std::string user = "2021-05-06T07:08:09Z", token = "2026-12-01T08:00:00Z";
  // How the record's own DateCreated field starts in each format: one level
  // in (nested records, such as the token's application, have their own).
  struct Case {
    const char* format;
    std::string field;
  } cases[] = {
      {"json", "\n  \"DateCreated\": "},
      {"yaml", "\n  DateCreated: "},
      {"xml", "\n  <DateCreated>"},
  };
  for (const auto& c : cases) {
    Outcome r = Cav({"whoami", "-f", c.format});
    ASSERT_EQ(r.status, 0) << c.format << r.err;
    std::size_t count = 0;
    for (auto at = r.out.find(c.field); at != std::string::npos; at = r.out.find(c.field, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << c.format << "\n" << r.out;
    auto at = r.out.find(c.field);
    ASSERT_NE(at, std::string::npos) << c.format;
    EXPECT_NE(r.out.substr(at, c.field.size() + user.size() + 1).find(user), std::string::npos)
        << c.format << "\n" << r.out;
    EXPECT_EQ(r.out.find(token), std::string::npos) << c.format << "\n" << r.out;
  }
  // The token's other fields are still there, after the user's.
  Outcome json = Cav({"whoami", "-f", "json"});
  auto doc = nlohmann::ordered_json::parse(json.out);
  EXPECT_EQ(doc["DateCreated"], user);
  EXPECT_EQ(doc["Status"], "Active");
  EXPECT_LT(json.out.find("\"DateCreated\""), json.out.find("\"Status\""));
  EXPECT_EQ(Cav({"whoami", "-F", "DateCreated", "-f", "csv"}).out, "2021-05-06 07:08:09 +0000 UTC\n");
}

TEST_F(AccountTest, HistoryPagesThroughThePeriodNewestFirstByDefault) {
  WriteDefault();
  struct Case {
    std::vector<std::string> args;
    std::string ids;
  };
  const std::vector<Case> cases = {
      {{"history"}, "ev-12 ev-11 ev-10 ev-09 ev-08 ev-07 ev-06 ev-05 ev-04 ev-03 "},
      {{"history", "--limit", "3"}, "ev-12 ev-11 ev-10 "},
      {{"history", "--limit", "0", "--page-size", "5"},
       "ev-12 ev-11 ev-10 ev-09 ev-08 ev-07 ev-06 ev-05 ev-04 ev-03 ev-02 ev-01 "},
      {{"history", "--oldest-first", "--limit", "2"}, "ev-01 ev-02 "},
      // Records created exactly at a bound are taken.
      {{"history", "--oldest-first", "--from", "2026-11-05 10:00", "--to", "2026-11-07 10:00"}, "ev-05 ev-06 ev-07 "},
      {{"history", "--from", "2026-11-05 10:00", "--to", "2026-11-07 10:00", "--page-size", "2"}, "ev-07 ev-06 ev-05 "},
      {{"history", "--domain", "--limit", "1"}, "ev-12 "},
      {{"history", "--filter-term", "^Renamed$", "--filter-field", "EventType", "--limit", "0"},
       "ev-12 ev-09 ev-06 ev-03 "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--template", "{{.Id}}"});
    Outcome r = Cav(args);
    EXPECT_EQ(r.status, 0) << Describe(args) << r.err;
    std::string want = c.ids;
    std::replace(want.begin(), want.end(), ' ', '\n');
    EXPECT_EQ(r.out, want) << Describe(args);
  }
  ClearRequests();
  Outcome r = Cav({"history", "--domain", "--limit", "1", "-f", "csv"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Id,ResourceType,EventType,DateCreated");
  std::vector<std::string> paths = Paths();
  ASSERT_GE(paths.size(), 3u);
  EXPECT_EQ(paths[1], "GET /v2/domains/dG9yYmVsOmRvbWFpbg");
  EXPECT_EQ(paths[2], "GET /v2/domains/dG9yYmVsOmRvbWFpbg/history");

  r = Cav({"history", "--from", "2030-01-01", "--to", "2030-02-01"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("no history available for the selected period (from: 2030-01-01"), std::string::npos) << r.err;
}

TEST_F(AccountTest, HistoryRefusesAReversedPeriodAndAnAccountWithoutAFeed) {
  WriteDefault();
  ClearRequests();
  Outcome r = Cav({"history", "--from", "2026-11-07", "--to", "2026-11-05"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("'from' date (2026-11-07 00:00:00 +0000 UTC) must be before 'to' date (2026-11-05 00:00:00 +0000 UTC)"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(Paths().empty());
  r = Cav({"history", "--from", "yesterday-ish"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Paths().empty());

  Seed({{"/v1pre3/users/current", {{"Id", "1"}, {"Name", "Solo"}, {"HrefHistory", ""}}}});
  r = Cav({"history"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("the history feature is not enabled for this account, are you logged in to an enterprise domain?"),
            std::string::npos)
      << r.err;
}

// A domain without a history link has no feed to read: nothing is asked of
// the API's root in its place.
TEST_F(AccountTest, HistoryRefusesADomainWithoutAHistoryLink) {
  WriteDefault();
  Seed({{"/v2/domains/dG9yYmVsOmRvbWFpbg", {{"ID", "dG9yYmVsOmRvbWFpbg"}, {"HrefHistory", ""}}}});
  ClearRequests();
  Outcome r = Cav({"history", "--domain"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the history feature is not enabled for domain \"dG9yYmVsOmRvbWFpbg\": its record has no "
                       "history link"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /v1pre3/users/current", "GET /v2/domains/dG9yYmVsOmRvbWFpbg"}));
}

// A page size the feed cannot hold is refused by name, never wrapped into
// another number.
TEST_F(AccountTest, HistoryRefusesAPageSizeThatDoesNotFit) {
  WriteDefault();
  for (const char* size : {"2147483648", "99999999999", "-2147483649"}) {
    SCOPED_TRACE(size);
    ClearRequests();
    Outcome r = Cav({"history", "-f", "csv", "--page-size", size});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--page-size"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("parsing \"") + size + "\": value out of range"), std::string::npos) << r.err;
    EXPECT_TRUE(Paths().empty());
  }
  // The largest that fits is sent as it was given.
  ClearRequests();
  Outcome r = Cav({"history", "-f", "csv", "--limit", "1", "--page-size", "2147483647"});
  EXPECT_EQ(r.status, 0) << r.err;
  bool sent = false;
  for (const auto& q : Requests()) {
    if (q.value("path", "") == "/v2/users/current/history") {
      EXPECT_NE(q.value("query", "").find("Limit=2147483647"), std::string::npos) << q.dump();
      sent = true;
    }
  }
  EXPECT_TRUE(sent);
}

// A page size below 1 and a negative limit are refused by name before
// anything is asked.
TEST_F(AccountTest, HistoryRefusesAPageSizeBelowOneAndANegativeLimitBeforeAnyRequest) {
  WriteDefault();
  struct Case {
    std::vector<std::string> args;
    std::string option;
  };
  const std::vector<Case> cases = {
      {{"--page-size", "0"}, "--page-size"},
      {{"--page-size", "-3"}, "--page-size"},
      {{"--limit", "-1"}, "--limit"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"history"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(Describe(args));
    ClearRequests();
    Outcome r = Cav(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("invalid argument for flag `" + c.option + "' (expected a whole number of "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("): got " + c.args[1]), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no history available"), std::string::npos) << r.err;
    EXPECT_TRUE(Paths().empty());
  }
}

// A feed link of another scheme is refused when the feed is made: it is
// never sent, so no retry warning or wait comes before the failure.
TEST_F(AccountTest, HistoryRefusesALinkThatIsNeitherHttpNorHttps) {
  WriteDefault();
  Seed({{"/v1pre3/users/current", {{"Id", "1"}, {"Name", "Solo"}, {"HrefHistory", "ftp://127.0.0.1:1/h?token=t1"}}}});
  ClearRequests();
  Outcome r = Cav({"history"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("the history link \"ftp://127.0.0.1:1/h\" is not an http or https address"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("WARN"), std::string::npos) << r.err;
  EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /v1pre3/users/current"}));
}

// A feed on another host is traced like every other request, and is asked
// without the token.
TEST_F(AccountTest, AHistoryLinkToAnotherHostIsTracedWithoutTheToken) {
  WriteDefault();
  std::string other = emulator_->url();
  const std::string loopback = "127.0.0.1";
  ASSERT_NE(other.find(loopback), std::string::npos) << other;
  other.replace(other.find(loopback), loopback.size(), "localhost");
  const std::string link = other + "/v2/domains/dG9yYmVsOmRvbWFpbg/history";
  Seed({{"/v2/domains/dG9yYmVsOmRvbWFpbg", {{"ID", "dG9yYmVsOmRvbWFpbg"}, {"HrefHistory", link}}}});
  // Answered before the emulator's token check, as another host would.
  Control("POST", "/_emulator/faults",
          json{{"method", "GET"},
               {"path", "/v2/domains/dG9yYmVsOmRvbWFpbg/history"},
               {"status", 200},
               {"body", R"({"Items":[{"Id":"ev-far","DateCreated":"2026-11-02T10:00:00Z"}],"Paging":{"TotalCount":1}})"}}
              .dump());
  ClearRequests();
  const fs::path log = home_ / "trace.log";
  Outcome r = Cav({"history", "--domain", "--template", "{{.Id}}", "-vvv", "--log", log.string()});
  Control("DELETE", "/_emulator/faults");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ev-far\n");
  const std::string traced = ReadWholeFile(log);
  EXPECT_NE(traced.find("localhost:"), std::string::npos) << traced;
  EXPECT_NE(traced.find("/v2/domains/dG9yYmVsOmRvbWFpbg/history"), std::string::npos) << traced;
  EXPECT_EQ(traced.find(kToken), std::string::npos);
  EXPECT_EQ(r.err.find(kToken), std::string::npos);
  bool asked = false;
  for (const auto& q : Requests()) {
    if (q.value("path", "") != "/v2/domains/dG9yYmVsOmRvbWFpbg/history") continue;
    asked = true;
    EXPECT_FALSE(q["headers"].contains("authorization")) << q.dump();
  }
  EXPECT_TRUE(asked);
}

// ---- config list ----

TEST_F(AccountTest, ListShowsEachConfigurationInNameOrderInBothTrees) {
  WriteConfig("zeta", "apiServer = https://api.zeta.example:8443/\naccessToken = z\n");
  WriteConfig("alpha", "apiServer = https://api.alpha.example\r\naccessToken = a\r\n");
  WriteConfig("mid", "; a comment\n[DEFAULT]\napiServer: https://api.alpha.example\naccessToken: m\n");
  std::ofstream(Dir() / "notes.txt") << "not a configuration";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"config", "list", "-f", "csv"}, {"configs", "list", "-f", "csv"}, {"list", "config", "-f", "csv"}}) {
    Outcome r = Cav(args);
    ASSERT_EQ(r.status, 0) << Describe(args) << r.err;
    EXPECT_EQ(r.out,
              "Name,Server\nalpha,api.alpha.example\nmid,api.alpha.example\nzeta,api.zeta.example:8443\n")
        << Describe(args);
  }
  Outcome r = Cav({"config", "list", "--api-server", "api.alpha.example", "--template", "{{.Name}}"});
  EXPECT_EQ(r.out, "alpha\nmid\n");
  r = Cav({"list", "config", "--api-server", "api.nowhere.example", "-f", "csv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("alpha"), std::string::npos);
}

// A configuration has no Id: the terse form prints its name.
TEST_F(AccountTest, TerseListsConfigurationsByName) {
  WriteConfig("zeta", "apiServer = https://api.zeta.example:8443/\naccessToken = z\n");
  WriteConfig("alpha", "apiServer = https://api.alpha.example\naccessToken = a\n");
  for (const auto& args : std::vector<std::vector<std::string>>{{"config", "list", "--terse"},
                                                                {"list", "config", "--terse"},
                                                                {"config", "list", "--terse", "-f", "json"}}) {
    Outcome r = Cav(args);
    ASSERT_EQ(r.status, 0) << Describe(args) << r.err;
    EXPECT_EQ(r.out, "alpha\nzeta\n") << Describe(args);
  }
  Outcome r = Cav({"config", "list", "--terse", "--api-server", "api.zeta.example:8443"});
  EXPECT_EQ(r.out, "zeta\n") << r.err;
}

// The --api-server of the listing completes to the servers of every
// connection, the environment's included, each once.
TEST_F(AccountTest, ListCompletesTheServersOfTheAvailableConnections) {
  WriteConfig("zeta", "apiServer = https://api.zeta.example:8443/\naccessToken = z\n");
  WriteConfig("alpha", "apiServer = https://api.alpha.example\naccessToken = a\n");
  WriteConfig("beta", "apiServer = https://api.alpha.example/other\naccessToken = b\n");
  auto candidates = [&](const std::vector<std::string>& args, std::map<std::string, std::string> env) {
    env["VORLIN_COMPLETION"] = "1";
    Outcome r = Cav(args, env);
    EXPECT_EQ(r.status, 0) << Describe(args) << r.err;
    std::set<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
  };
  EXPECT_EQ(candidates({"config", "list", "--api-server", ""}, {}),
            (std::set<std::string>{"api.alpha.example", "api.zeta.example:8443"}));
  EXPECT_EQ(candidates({"list", "config", "--api-server", "api.z"}, {}), (std::set<std::string>{"api.zeta.example:8443"}));
  EXPECT_EQ(candidates({"config", "list", "--api-server", "api.e"},
                       {{"CARTAVO_API_SERVER", "https://api.env.example"}, {"CARTAVO_ACCESS_TOKEN", "x"}}),
            (std::set<std::string>{"api.env.example"}));
}

TEST_F(AccountTest, ListFailsAsAWholeOnABadFileAndWithoutTheDirectory) {
  Outcome r = Cav({"config", "list"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;

  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {"", "Failed to parse configuration file \"broken\": missing 'accessToken' from DEFAULT section"},
      {"apiServer = https://api.example\n", "missing 'accessToken' from DEFAULT section"},
      {"accessToken = t\n", "missing 'apiServer' from DEFAULT section"},
      {"apiServer = api.example\naccessToken = t\n", "Failed to parse configuration file \"broken\""},
      {"this is not ini\n", "could not parse config file"},
  };
  WriteConfig("good", "apiServer = https://api.example\naccessToken = t\n");
  for (const auto& c : cases) {
    WriteConfig("broken", c.text);
    r = Cav({"config", "list"});
    EXPECT_EQ(r.status, 3) << c.text;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.text << ": " << r.err;
    EXPECT_EQ(r.out.find("good"), std::string::npos);
  }
  // A file that cannot be read at all.
  fs::remove(Dir() / "broken.cfg");
  fs::create_directory(Dir() / "broken.cfg");
  r = Cav({"config", "list"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("is a directory"), std::string::npos) << r.err;
  fs::remove(Dir() / "broken.cfg");
  if (::geteuid() != 0) {
    WriteConfig("locked", "apiServer = https://api.example\naccessToken = t\n");
    fs::permissions(Dir() / "locked.cfg", fs::perms::none);
    r = Cav({"config", "list"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("locked.cfg"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::exists(Dir() / "good.cfg"));
}

// ---- config load ----

TEST_F(AccountTest, LoadPrintsExportLinesThatOnlySetTheTwoVariables) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"https://api.example", kToken},
      {"https://api.example/\"$(touch pwned)\"", "`touch pwned`"},
      {"https://api.example/$HOME", "tok\\\"; touch pwned; echo \\\""},
      {"https://api.example/'q'", "a'b\"c$d`e\\f"},
      {"https://api.example/${PATH}", "cr\rinside; touch pwned"},
  };
  const std::string baseline = Sh("env");
  for (const auto& [server, token] : values) {
    WriteConfig("nasty", "apiServer = " + server + "\naccessToken = " + token + "\n");
    for (const std::string form : {"config load nasty", "load config nasty"}) {
      fs::remove(home_ / "pwned");
      const std::string load = "eval \"$('" + std::string(CAV_BINARY) + "' " + form + ")\"; ";
      EXPECT_EQ(Sh(load + "printf '%s|%s' \"$CARTAVO_API_SERVER\" \"$CARTAVO_ACCESS_TOKEN\""), server + "|" + token)
          << form;
      // Exactly the two variables are added to the environment.
      std::set<std::string> before = Lines(baseline), after = Lines(Sh(load + "env"));
      std::vector<std::string> added;
      for (const auto& l : after) {
        if (!before.count(l)) added.push_back(l.substr(0, l.find('=')));
      }
      EXPECT_EQ(added, (std::vector<std::string>{"CARTAVO_ACCESS_TOKEN", "CARTAVO_API_SERVER"})) << server;
      EXPECT_FALSE(fs::exists(home_ / "pwned")) << server;
    }
  }
}

TEST_F(AccountTest, LoadKeepsTheExportLinesOutOfTheLogFile) {
  WriteDefault();
  fs::path log = home_ / "cav.log";
  Outcome r = Cav({"config", "load", "-vvvvvvv", "--log", log.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("export CARTAVO_API_SERVER=\"" + emulator_->url() + "\"\nexport CARTAVO_ACCESS_TOKEN=\"" +
                            std::string(kToken) + "\"\n# Run this command to load Cartavo credentials into your environment:\n# eval $(",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find(" config load -vvvvvvv --log " + log.string() + ")\n"), std::string::npos) << r.out;
  std::string logText = ReadWholeFile(log);
  EXPECT_NE(logText.find("# Run this command to load Cartavo credentials into your environment:"), std::string::npos);
  EXPECT_NE(logText.find("# eval $("), std::string::npos);
  EXPECT_EQ(logText.find(kToken), std::string::npos) << logText;
  EXPECT_EQ(logText.find("export "), std::string::npos);
  EXPECT_EQ(r.err.find(kToken), std::string::npos);
  EXPECT_EQ(Mode(log) & 0111, 0u);

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  WriteConfig("notoken", "apiServer = https://api.example\n");
  WriteConfig("crlf", "apiServer = https://api.example\r\naccessToken = crlf-token\r\n");
  const std::vector<Case> cases = {
      {{"config", "load", "nothere"}, "nothere.cfg"},
      {{"config", "load", "notoken"}, "missing 'accessToken' from DEFAULT section"},
      {{"config", "load", "../default"}, "invalid configuration name"},
      {{"load", "config", "a/b"}, "invalid configuration name"},
  };
  for (const auto& c : cases) {
    r = Cav(c.args);
    EXPECT_EQ(r.status, 3) << Describe(c.args);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << Describe(c.args) << r.err;
    EXPECT_EQ(r.out, "");
  }
  r = Cav({"config", "load", "crlf"});
  EXPECT_EQ(r.out.rfind("export CARTAVO_API_SERVER=\"https://api.example\"\nexport CARTAVO_ACCESS_TOKEN=\"crlf-token\"\n", 0),
            0u)
      << r.out;
}

// ---- config revoke ----

TEST_F(AccountTest, RevokeInvalidatesEachTokenThenDeletesItsFile) {
  WriteConfig("a", "apiServer = " + emulator_->url() + "\naccessToken = " + kToken + "\n");
  WriteConfig("b", "apiServer = " + emulator_->url() + "\naccessToken = " + kToken + "\n");
  WriteConfig("c", "apiServer = " + emulator_->url() + "\naccessToken = " + kToken + "\n");
  WriteConfig("keep", "apiServer = " + emulator_->url() + "\naccessToken = " + kToken + "\n");
  ClearRequests();
  Outcome r = Cav({"config", "expire", "a", "b", "-v"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("configuration a expired and deleted"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("configuration b expired and deleted"), std::string::npos);
  EXPECT_FALSE(fs::exists(Dir() / "a.cfg"));
  EXPECT_FALSE(fs::exists(Dir() / "b.cfg"));
  json reqs = Requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& q : reqs) {
    EXPECT_EQ(q.value("method", ""), "DELETE");
    EXPECT_EQ(q.value("path", ""), "/v2/oauthv2tokens/current");
    EXPECT_EQ(q["headers"].value("x-access-token", ""), kToken);
    EXPECT_EQ(q["headers"].value("authorization", ""), "");
    EXPECT_EQ(q["headers"].value("user-agent", ""), "");
  }
  // Any 2xx reply is success, in both trees.
  for (int status : {202, 204}) {
    WriteConfig("c", "apiServer = " + emulator_->url() + "\naccessToken = " + kToken + "\n");
    Seed({{"/_emulator/revoke", {{"status", status}}}});
    r = Cav({"revoke", "config", "c"});
    EXPECT_EQ(r.status, 0) << status << r.err;
    EXPECT_FALSE(fs::exists(Dir() / "c.cfg")) << status;
  }
  WriteConfig("c", "apiServer = " + emulator_->url() + "\naccessToken = " + kToken + "\n");
  Seed({{"/_emulator/revoke", {{"status", 200}}}});
  r = Cav({"expire", "config", "c"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(Dir() / "keep.cfg"));
}

TEST_F(AccountTest, ARefusedRevokeKeepsTheFileAndStopsAtTheFirstFailure) {
  WriteConfig("dead", "apiServer = " + emulator_->url() + "\naccessToken = not-the-token\n");
  WriteConfig("next", "apiServer = " + emulator_->url() + "\naccessToken = " + kToken + "\n");
  Outcome r = Cav({"config", "revoke", "dead", "next"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("failed revoking credentials (Unauthorized)"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(Dir() / "dead.cfg"));
  EXPECT_TRUE(fs::exists(Dir() / "next.cfg"));

  WriteConfig("unreachable", "apiServer = http://127.0.0.1:1\naccessToken = t\n");
  r = Cav({"config", "revoke", "unreachable"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("unable to revoke credentials"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(Dir() / "unreachable.cfg"));

  // A server that cannot be spoken to is named without its user name and
  // password.
  WriteConfig("ftp", "apiServer = ftp://alice:PWSEC@h.example\naccessToken = t\n");
  r = Cav({"config", "revoke", "ftp"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("parse \"ftp://h.example\": the API server must be an absolute http or https URL"),
            std::string::npos)
      << r.err;
  EXPECT_EQ((r.out + r.err).find("PWSEC"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(Dir() / "ftp.cfg"));

  r = Cav({"config", "revoke"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Config"), std::string::npos) << r.err;
  r = Cav({"config", "revoke", "../next"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(fs::exists(Dir() / "next.cfg"));
}

// ---- secrets ----

// At the highest verbosity with a log file, no command of these lets the
// token, the client secret or the device code out.
TEST_F(AccountTest, NoSecretReachesTheConsoleOrTheLogFile) {
  LoginScript({"token"});
  fs::path log = home_ / "secrets.log";
  struct Run {
    std::vector<std::string> args;
    bool tokenOnStdout;  // config load prints it by design
  };
  const std::vector<Run> runs = {
      {{"authenticate", "--api-server", emulator_->url(), "--client-id", "custom-client", "--client-secret",
        kClientSecret, "--timeout", "30"},
       false},
      {{"whoami"}, false},
      {{"whoami", "-f", "json"}, false},
      {{"history", "--limit", "2"}, false},
      {{"config", "list"}, false},
      {{"list", "config"}, false},
      {{"config", "load"}, true},
      {{"config", "revoke", "default"}, false},
  };
  for (const auto& run : runs) {
    std::vector<std::string> args = run.args;
    args.insert(args.end(), {"-vvvvvvv", "--log", log.string()});
    Outcome r = Cav(args);
    ASSERT_EQ(r.status, 0) << Describe(args) << r.err;
    std::string logText = ReadWholeFile(log);
    for (const char* secret : {kToken, kClientSecret, kDeviceCode}) {
      EXPECT_EQ(r.err.find(secret), std::string::npos) << Describe(args) << " shows " << secret << "\n" << r.err;
      EXPECT_EQ(logText.find(secret), std::string::npos) << Describe(args) << " logs " << secret;
      if (!run.tokenOnStdout) {
        EXPECT_EQ(r.out.find(secret), std::string::npos) << Describe(args) << " prints " << secret;
      }
    }
  }
  EXPECT_FALSE(fs::exists(Dir() / "default.cfg"));
}

// The credential parameters of a server's address are masked wherever the
// address is shown: whoami's Host, the log, the login prompt.
TEST_F(AccountTest, CredentialParametersOfShownAddressesAreMasked) {
  const fs::path log = home_ / "shown.log";
  const std::string server = emulator_->url() + "/?access_token=qsec-81f3&client_secret=qsec-27c9";
  Outcome r = Cav({"whoami", "--api-server", server, "--access-token", kToken, "-f", "csv", "-F", "Host", "--log",
                   log.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, emulator_->url() + "/?access_token=REDACTED&client_secret=REDACTED\n");

  // A verification address with a credential in it.
  Control("POST", "/_emulator/faults",
          json{{"method", "POST"},
               {"path", "/v1pre3/oauthv2/deviceauthorization"},
               {"status", 200},
               {"body", json{{"device_code", kDeviceCode},
                             {"verification_with_code_uri",
                              "https://login.emulator.example/device?code=WXYZ-1234&access_token=qsec-5d10"}}
                            .dump()}}
              .dump());
  LoginScript({"token"});
  Outcome login = Cav({"authenticate", "--api-server", emulator_->url(), "-c", "masked", "--log", log.string()});
  Control("DELETE", "/_emulator/faults");
  ASSERT_EQ(login.status, 0) << login.err;
  EXPECT_NE(login.err.find("Please go to this URL to authenticate:  https://login.emulator.example/device?"
                           "code=WXYZ-1234&access_token=REDACTED"),
            std::string::npos)
      << login.err;
  const std::string logText = ReadWholeFile(log);
  for (const char* secret : {"qsec-81f3", "qsec-27c9", "qsec-5d10"}) {
    EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(login.err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(logText.find(secret), std::string::npos) << secret << "\n" << logText;
  }
}

// An address with a "#" is refused before any request, from the option or
// the environment, without showing what may be a password before its "@";
// the login refuses it too.
TEST_F(AccountTest, AnAddressWithAFragmentIsRefusedBeforeAnyRequest) {
  std::string host = emulator_->url().substr(emulator_->url().find("//") + 2);
  const std::string server = "http://alice#PWSEC@" + host + "/";
  const fs::path log = home_ / "fragment.log";
  const std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>> runs = {
      {{"whoami", "--api-server", server, "--access-token", kToken}, {}},
      {{"whoami"}, {{"CARTAVO_API_SERVER", server}, {"CARTAVO_ACCESS_TOKEN", kToken}}},
      {{"authenticate", "--api-server", server, "-c", "fresh"}, {}},
  };
  for (const auto& [args, env] : runs) {
    SCOPED_TRACE(Describe(args));
    ClearRequests();
    std::vector<std::string> logged = args;
    logged.insert(logged.end(), {"--log", log.string()});
    Outcome r = Cav(logged, env);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("the API server must not hold a fragment (\"#\")"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("PWSEC"), std::string::npos) << r.err;
    EXPECT_EQ(ReadWholeFile(log).find("PWSEC"), std::string::npos);
    EXPECT_TRUE(Paths().empty());
  }
  EXPECT_FALSE(fs::exists(Dir() / "fresh.cfg"));
}

}  // namespace

// The account and configuration commands as a library: the shell export
// lines evaluated by a real sh, the client credentials, the configuration
// walk, and the device-code login against the in-process emulator with the
// waits on a fake clock (a server that never answers, a cancel while a poll
// is in flight, the poll interval).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

#include "base/env.h"
#include "base/http.h"
#include "commands/configs/authenticate.h"
#include "commands/configs/configs.h"
#include "support/emulator_fixture.h"
#include "support/cav_process.h"
#include "support/test_dir.h"

namespace cav::commands::configs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Error;

using cav::testing::ReadWholeFile;

// A fresh directory named after the running test.
fs::path TempDir(const std::string& tag) {
  fs::path dir = cav::testing::FreshTestDir("cav_configs_" + tag + "_");
  return dir;
}

// A fresh directory that goes away with the test's scope.
struct ScopedDir {
  explicit ScopedDir(const std::string& tag) : path(TempDir(tag)) {}
  ~ScopedDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  ScopedDir(const ScopedDir&) = delete;
  ScopedDir& operator=(const ScopedDir&) = delete;
  const fs::path path;
};

// Runs script with sh in dir; its standard output.
std::string RunSh(const fs::path& dir, const std::string& script) {
  fs::path file = dir / "script.sh";
  std::ofstream(file, std::ios::binary) << script;
  std::string cmd = "cd '" + dir.string() + "' && env -i PATH=/usr/bin:/bin sh '" + file.string() + "'";
  return cav::testing::ShellOutput(cmd);
}

TEST(ExportLines, PlainValuesKeepTheirForm) {
  EXPECT_EQ(ExportLines("https://api.cartavo.example", "0123abcd"),
            "export CARTAVO_API_SERVER=\"https://api.cartavo.example\"\n"
            "export CARTAVO_ACCESS_TOKEN=\"0123abcd\"\n");
}

// Evaluating the lines in a real shell sets exactly the two values and runs
// nothing, whatever they hold.
TEST(ExportLines, EvaluatedBySetsExactlyTheTwoVariables) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://api.example", "plain"},
      {"https://a\"b.example", "tok\"; touch pwned; echo \""},
      {"https://x.example/$(touch pwned)", "$(touch pwned)"},
      {"https://x.example/`touch pwned`", "`touch pwned`"},
      {"https://x.example/\\", "back\\slash\\"},
      {"https://x.example/${HOME}", "$HOME $1 $$"},
      {"https://x.example/'single'", "it's"},
      {"https://line\nbreak.example", "tok\ntouch pwned\n"},
      {"https://x.example\r", "cr\rtoken"},
      {"https://x.example/\\\"", "\\$(touch pwned)\\`touch pwned`"},
      {"", ""},
  };
  const ScopedDir scoped("sh");
  const fs::path& dir = scoped.path;
  for (const auto& [server, token] : cases) {
    fs::remove(dir / "pwned");
    std::string lines = ExportLines(server, token);
    std::string out = RunSh(dir,
                            "eval \"$(cat <<'CAV_EOF'\n" + lines + "CAV_EOF\n)\"\n"
                            "printf '%s|' \"$CARTAVO_API_SERVER\"\nprintf '%s' \"$CARTAVO_ACCESS_TOKEN\"\n");
    EXPECT_EQ(out, server + "|" + token) << lines;
    EXPECT_FALSE(fs::exists(dir / "pwned")) << lines;
    // Exported: a child process sees them.
    EXPECT_EQ(RunSh(dir, "eval \"$(cat <<'CAV_EOF'\n" + lines + "CAV_EOF\n)\"\nsh -c 'printf %s \"$CARTAVO_ACCESS_TOKEN\"'\n"),
              token)
        << lines;
  }
}

TEST(ClientCredentials, BuiltInPairOrBothGiven) {
  auto builtIn = ResolveClientCredentials("", "");
  ASSERT_TRUE(builtIn.ok());
  EXPECT_EQ(builtIn->first, "7f1c0d9e6b2a5f8c4e7d1b0a9c6f3e2d");
  EXPECT_EQ(builtIn->second, "");
  auto both = ResolveClientCredentials("id", "secret");
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->first, "id");
  EXPECT_EQ(both->second, "secret");
  for (auto [id, secret] : {std::pair{"id", ""}, std::pair{"", "secret"}}) {
    auto one = ResolveClientCredentials(id, secret);
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error().message(), "ClientID and ClientSecret must be provided together");
  }
}

TEST(IterConfigs, FilesInNameOrderAndOnlyConfigurationNames) {
  const ScopedDir scoped("iter");
  const fs::path& home = scoped.path;
  fs::create_directories(home / ".cartavo");
  for (const char* n : {"b.cfg", "a.cfg", "notes.txt", "cfg", "c.cfg.bak"}) {
    std::ofstream(home / ".cartavo" / n) << "apiServer = https://api.example\naccessToken = t\n";
  }
  base::FakeEnv env;
  env.SetEnv("HOME", home.string());
  std::vector<std::string> names;
  Error err = IterConfigs(
      [&](const cartavokit::ConfigurationFile& f) {
        names.push_back(f.Name);
        return Error();
      },
      env);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

  // The first failure of the function ends the walk.
  names.clear();
  err = IterConfigs(
      [&](const cartavokit::ConfigurationFile& f) {
        names.push_back(f.Name);
        return Error::New("stop");
      },
      env);
  EXPECT_EQ(err.message(), "stop");
  EXPECT_EQ(names.size(), 1u);

  // A missing directory is the look-up's own failure.
  env.SetEnv("HOME", (home / "nowhere").string());
  err = IterConfigs([](const cartavokit::ConfigurationFile&) { return Error(); }, env);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("does not exist"), std::string::npos) << err.message();
}

TEST(InvokedCommandLine, StartsWithTheProgramAndStaysOneLine) {
  std::string line = InvokedCommandLine();
  EXPECT_NE(line.find("configs_test"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

// ---- the login against the in-process emulator ----

// Sends through a real transport, except that token requests can be made to
// "hang": they then use up their whole time limit on the fake clock and fail
// as timed out, as a request to a server that never answers does.
class LoginTransport : public base::http::Client {
 public:
  LoginTransport(base::FakeEnv& env) : env_(env), inner_(base::http::NewCurlClient()) {}
  bool hang = false;
  std::vector<std::chrono::milliseconds> timeouts;

  base::Result<base::http::Response> Do(const base::http::Request& request) override {
    if (hang && request.url.find("/oauthv2/token?") != std::string::npos) {
      timeouts.push_back(request.timeout);
      env_.Advance(request.timeout);
      auto detail = std::make_shared<base::http::TransportError>();
      detail->timedOut = true;
      return base::Error::WithDetail("operation timed out", detail);
    }
    return inner_->Do(request);
  }

 private:
  base::FakeEnv& env_;
  std::shared_ptr<base::http::Client> inner_;
};

class LoginCommandTest : public cav::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    home_ = TempDir("login");
    env_.SetEnv("HOME", home_.string());
  }
  void TearDown() override {
    EmulatorTest::TearDown();
    fs::remove_all(home_);
  }

  Authenticate Command() {
    Authenticate a;
    a.Host = emu().url();
    a.Scopes = {"Browse Global"};
    a.Env = &env_;
    a.LoginClient = transport_;
    a.Cancel = &cancel_;
    return a;
  }
  void Script(std::vector<std::string> answers) {
    emu().store().PutDocument("/_emulator/login", {{"answers", answers}, {"token", cav::testing::kDemoToken}});
  }
  fs::path ConfigFile() const { return home_ / ".cartavo" / "default.cfg"; }

  base::FakeEnv env_;
  base::Cancel cancel_;
  std::shared_ptr<LoginTransport> transport_ = std::make_shared<LoginTransport>(env_);
  fs::path home_;
};

TEST_F(LoginCommandTest, PollsEveryIntervalUntilTheTokenThenWritesAnOwnerOnlyFile) {
  Script({"pending", "slow_down", "pending_legacy", "token"});
  Authenticate a = Command();
  Error err = a.Execute({});
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(env_.sleeps(), (std::vector<std::chrono::nanoseconds>{4s, 9s, 9s}));
  EXPECT_EQ(ReadWholeFile(ConfigFile()), "apiServer   = " + emu().url() + "\naccessToken = " + cav::testing::kDemoToken + "\n\n");
  struct stat st {};
  ASSERT_EQ(::stat(ConfigFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((home_ / ".cartavo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto device = emu().RequestsTo("/v1pre3/oauthv2/deviceauthorization");
  ASSERT_EQ(device.size(), 1u);
  EXPECT_EQ(device[0].Param("scope"), "Browse Global");
  EXPECT_EQ(device[0].Param("client_id"), kBuiltInClientID);
}

TEST_F(LoginCommandTest, AServerThatNeverAnswersEndsAtTheTimeout) {
  Script({"token"});
  transport_->hang = true;
  Authenticate a = Command();
  a.Timeout = 30;
  Error err = a.Execute({});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "timeout waiting for authentication");
  ASSERT_FALSE(transport_->timeouts.empty());
  EXPECT_LE(transport_->timeouts.front(), 30s);
  EXPECT_FALSE(fs::exists(ConfigFile()));
}

TEST_F(LoginCommandTest, ACancelAbortsAPollInFlight) {
  Script({"token"});
  emu().AddFault({"POST", "/v1pre3/oauthv2/token", 0, "", "application/json", 600s, false, -1});
  Authenticate a = Command();
  // The cancel comes while the poll is held at the server.
  std::thread interrupter([this] {
    cav::testing::AwaitRequests(emu(), "/v1pre3/oauthv2/token");
    cancel_.Trigger();
  });
  auto start = std::chrono::steady_clock::now();
  Error err = a.Execute({});
  interrupter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "authentication request cancelled");
  EXPECT_FALSE(fs::exists(ConfigFile()));
  emu().ClearFaults();
}

TEST_F(LoginCommandTest, ATokenlessReplyOrARefusalWritesNoFileAndKeepsTheOldOne) {
  fs::create_directories(home_ / ".cartavo");
  const std::string old = "apiServer = https://api.old.example\naccessToken = old-token\n";
  std::ofstream(ConfigFile()) << old;
  for (const auto& [answer, want] : std::vector<std::pair<std::string, std::string>>{
           {"empty", "authentication succeeded but the reply carried no access token"},
           {"denied", "access_denied: the user declined"},
           {"expired", "expired_token: the device code has expired"}}) {
    emu().store().PutDocument("/_emulator/login", {{"answers", {answer}}, {"next", 0}});
    Authenticate a = Command();
    a.Force = true;
    Error err = a.Execute({});
    ASSERT_TRUE(err) << answer;
    EXPECT_EQ(err.message(), want);
    EXPECT_EQ(ReadWholeFile(ConfigFile()), old) << answer;
  }
  // Without --force the existing file stops the login before any request.
  emu().ClearRequests();
  Authenticate a = Command();
  Error err = a.Execute({});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "config \"" + ConfigFile().string() + "\" already exists. Please use --force to overwrite");
  EXPECT_TRUE(emu().Requests().empty());
}

TEST_F(LoginCommandTest, AddressAndCredentialChecksComeBeforeAnyRequest) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"api.example.com", "", "supplied --api-server 'api.example.com' is not a full valid URI (example: https://api.cartavo.example)"},
      {"ftp://api.example.com", "", "supplied --api-server 'ftp://api.example.com' is not a full valid URI"},
      {"", "", "supplied --api-server '' is not a full valid URI"},
      {"https://api.example.com", "only-id", "ClientID and ClientSecret must be provided together"},
  };
  for (const auto& [server, id, want] : cases) {
    Authenticate a = Command();
    a.Host = server;
    a.ClientID = id;
    Error err = a.Execute({});
    ASSERT_TRUE(err) << server;
    EXPECT_EQ(err.message().rfind(want, 0), 0u) << err.message();
  }
  EXPECT_TRUE(emu().Requests().empty());
  EXPECT_FALSE(fs::exists(ConfigFile()));
}

// A --timeout whose end the clock cannot hold is refused naming the option,
// before anything is made or sent; a long one that it can hold is kept and
// the login runs as usual.
TEST_F(LoginCommandTest, ATimeoutTooLongForTheClockIsRefusedAndALongOneKept) {
  for (std::int64_t seconds : {std::numeric_limits<std::int64_t>::max(),
                               std::numeric_limits<std::int64_t>::max() / 1000, std::int64_t{10'000'000'000}}) {
    Authenticate a = Command();
    a.Timeout = seconds;
    Error err = a.Execute({});
    ASSERT_TRUE(err) << seconds;
    EXPECT_EQ(err.message().rfind("invalid argument for flag `--timeout': " + std::to_string(seconds) +
                                      " seconds is out of range (at most ",
                                  0),
              0u)
        << err.message();
  }
  EXPECT_TRUE(emu().Requests().empty());
  EXPECT_FALSE(fs::exists(home_ / ".cartavo"));

  // A hundred years.
  Script({"pending", "token"});
  Authenticate a = Command();
  a.Timeout = 3'155'760'000;
  Error err = a.Execute({});
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(env_.sleeps(), (std::vector<std::chrono::nanoseconds>{4s}));
  EXPECT_TRUE(fs::exists(ConfigFile()));
}

// A configuration that could not be written once the token arrives stops
// the login before it asks for a device code.
TEST_F(LoginCommandTest, AFolderInThePlaceOfTheFileAsksNothing) {
  fs::create_directories(home_ / ".cartavo" / "dir.cfg");
  Authenticate a = Command();
  a.Config = "dir";
  a.Force = true;
  Error err = a.Execute({});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "cannot write to file: is a directory: \"" + (home_ / ".cartavo" / "dir.cfg").string() + "\"");
  EXPECT_TRUE(emu().Requests().empty());
  EXPECT_TRUE(fs::is_directory(home_ / ".cartavo" / "dir.cfg"));
}

// A device reply without a code or an address is refused before any poll
// and before the prompt.
TEST_F(LoginCommandTest, AnEmptyDeviceReplyPollsNothing) {
  for (const char* body : {"{}", R"({"device_code":"device-code-1"})"}) {
    emu().ClearRequests();
    emu().ClearFaults();
    emu().AddFault({"POST", "/v1pre3/oauthv2/deviceauthorization", 200, body, "application/json", 0s, false, -1});
    Authenticate a = Command();
    Error err = a.Execute({});
    ASSERT_TRUE(err) << body;
    EXPECT_EQ(err.message().rfind("failed authenticating: the device authorization reply holds no ", 0), 0u)
        << err.message();
    EXPECT_EQ(emu().RequestsTo("/v1pre3/oauthv2/deviceauthorization").size(), 1u);
    EXPECT_TRUE(emu().RequestsTo("/v1pre3/oauthv2/token").empty()) << body;
    EXPECT_TRUE(env_.sleeps().empty());
    EXPECT_FALSE(fs::exists(ConfigFile()));
  }
  emu().ClearFaults();
}

TEST_F(LoginCommandTest, NamesThatLeaveTheFolderAreRefused) {
  for (const char* name : {"../escape", "a/b", "..", "."}) {
    Authenticate a = Command();
    a.Config = name;
    Error err = a.Execute({});
    ASSERT_TRUE(err) << name;
    EXPECT_NE(err.message().find("failed resolving config path"), std::string::npos) << err.message();
  }
  EXPECT_FALSE(fs::exists(home_ / "escape.cfg"));
  EXPECT_TRUE(emu().Requests().empty());
}

}  // namespace
}  // namespace cav::commands::configs

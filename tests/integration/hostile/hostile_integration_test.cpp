// Runs the real cav binary against a platform emulator that lies, sends
// nothing, or sends bytes meant for the terminal (a child emulator seeded
// with fixtures/commands.json, its faults standing in for the service):
// listings that must end, values refused before any request, texts from
// outside shown escaped on the console and byte-exact in data formats, and
// the configuration directory restricted when a login writes into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/cav_process.h"
#include "support/child_emulator_test.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Outcome = cav::testing::CavOutcome;

constexpr const char* kToken = "cmd-token-5d2e8f10a9b7c3e4";
constexpr const char* kProjects = "/v1pre3/users/current/projects";

std::string Describe(const std::vector<std::string>& args) {
  std::string s = "cav";
  for (const auto& a : args) s += " '" + a + "'";
  return s;
}

class HostileTest : public cav::testing::ChildEmulatorTest {
 protected:
  static void SetUpTestSuite() {
    StartEmulator(std::string(CAV_EMULATOR_FIXTURES) + "/commands.json", kToken, "cav_hostile_it_");
  }

  // Every request to path (any method) is answered with status and body;
  // with times, only the next that many requests (faults apply in the order
  // they were added).
  static void Serve(const std::string& path, int status, const std::string& body, int times = -1) {
    Control("POST", "/_emulator/faults",
            json{{"path", path}, {"status", status}, {"body", body}, {"times", times}}.dump());
  }
  // Starts cav and waits for it to end, at most bound: a run still going
  // then is sent an interrupt, as a user's Ctrl-C, then killed. The outcome,
  // and whether it ended by itself within the bound.
  struct BoundedOutcome {
    Outcome outcome;
    bool endedInTime = false;
    bool endedOnInterrupt = false;
  };
  BoundedOutcome CavWithin(const std::vector<std::string>& args, std::chrono::seconds bound,
                           const std::map<std::string, std::string>& env = {}) {
    BoundedOutcome r;
    pid_t pid = cav::testing::StartCav(CAV_BINARY, home_, args, env);
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    auto ended = [&](std::chrono::milliseconds within) {
      pollfd p{pidfd, POLLIN, 0};
      return ::poll(&p, 1, static_cast<int>(within.count())) == 1;
    };
    r.endedInTime = pidfd >= 0 && ended(bound);
    if (!r.endedInTime) {
      ::kill(pid, SIGINT);
      r.endedOnInterrupt = pidfd >= 0 && ended(std::chrono::seconds(10));
      if (!r.endedOnInterrupt) ::kill(pid, SIGKILL);
    }
    if (pidfd >= 0) ::close(pidfd);
    r.outcome = cav::testing::WaitCav(pid, home_);
    return r;
  }
  static size_t RequestsTo(const std::string& path) {
    size_t n = 0;
    for (const auto& r : SeenRequests()) n += r.value("path", "") == path;
    return n;
  }
  // A full page of the older generation with the same 200 projects whatever
  // the offset asked for.
  static std::string SamePage(const json& paging) {
    json items = json::array();
    for (int i = 0; i < 200; ++i) items.push_back({{"Id", std::to_string(7000 + i)}, {"Name", "Loop " + std::to_string(i)}});
    json page = paging;
    page["Items"] = items;
    return json{{"Response", page}, {"ResponseStatus", json::object()}}.dump();
  }
};

// ---- a pager that always ends ----

TEST_F(HostileTest, AServiceThatIgnoresTheOffsetEndsTheListingWithAnError) {
  struct Case {
    std::string name;
    json paging;
  } cases[] = {
      {"lying total", {{"TotalCount", 1000000000}, {"DisplayedCount", 200}, {"Offset", 0}, {"Limit", 200}}},
      {"no total", {{"DisplayedCount", 200}, {"Offset", 0}, {"Limit", 200}}},
      {"no offset either", {{"DisplayedCount", 200}, {"Limit", 200}}},
  };
  for (const auto& tc : cases) {
    Control("DELETE", "/_emulator/faults");
    ClearRequests();
    Serve(kProjects, 200, SamePage(tc.paging));
    const auto start = std::chrono::steady_clock::now();
    Outcome r = Cav({"list", "projects", "-f", "csv"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << tc.name;
    EXPECT_EQ(r.status, 3) << tc.name << "\n" << r.err;
    EXPECT_NE(r.err.find("the service ignored the offset"), std::string::npos) << tc.name << "\n" << r.err;
    // The first page streams out as it arrives; the repeated page never does.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 201) << tc.name;
    EXPECT_EQ(r.out.find("Loop 0,"), r.out.rfind("Loop 0,")) << tc.name;
    EXPECT_EQ(RequestsTo(kProjects), 2u) << tc.name;
  }
}

TEST_F(HostileTest, AServiceThatSendsTheSamePageWithOneChangeEndsTheListing) {
  // The offset asked for is echoed, but the page holds the same 200
  // projects each time, one Id changed per page; five such pages, then
  // nothing, so that a listing that never stops by itself still ends.
  for (int page = 0; page < 5; ++page) {
    json items = json::array();
    for (int i = 0; i < 200; ++i) {
      std::string id = std::to_string(7000 + i) + (i == 0 ? "-" + std::to_string(page) : "");
      items.push_back({{"Id", id}, {"Name", "Loop " + std::to_string(i)}});
    }
    json body = {{"TotalCount", 1000000000}, {"DisplayedCount", 200}, {"Offset", page * 200}, {"Limit", 200},
                 {"Items", items}};
    Serve(kProjects, 200, json{{"Response", body}, {"ResponseStatus", json::object()}}.dump(), 1);
  }
  Serve(kProjects, 200, json{{"Response", {{"Items", json::array()}, {"TotalCount", 1000000000}}},
                             {"ResponseStatus", json::object()}}.dump());
  ClearRequests();
  Outcome r = Cav({"list", "projects", "-f", "csv"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("the service ignored the offset (the page at offset 200 repeats 199 of its 200 items from the "
                       "previous page)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 201);
  EXPECT_EQ(RequestsTo(kProjects), 2u);
}

// ---- values refused before any request ----

TEST_F(HostileTest, TokensWithLineBreaksAndBadPortsFailBeforeAnyRequest) {
  const std::string server = emulator_->url();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {"token from the environment",
       {"list", "projects"},
       {{"CARTAVO_API_SERVER", server}, {"CARTAVO_ACCESS_TOKEN", std::string(kToken) + "\r\nX-Injected: yes"}},
       "the access token must not contain line breaks or NUL characters"},
      {"token as an option",
       {"list", "projects", "--api-server", server, "--access-token", std::string(kToken) + "\nX-Injected: yes"},
       {},
       "the access token must not contain line breaks or NUL characters"},
      {"port out of range",
       {"list", "projects"},
       {{"CARTAVO_API_SERVER", "http://127.0.0.1:99999"}, {"CARTAVO_ACCESS_TOKEN", kToken}},
       "bad port \"99999\": a port is a number from 1 to 65535"},
      {"port zero", {"whoami", "--api-server", "http://127.0.0.1:0", "--access-token", kToken}, {}, "bad port \"0\""},
  };
  for (const auto& tc : cases) {
    ClearRequests();
    const auto start = std::chrono::steady_clock::now();
    Outcome r = Cav(tc.args, tc.env);
    // Retried, a bad address takes minutes of back-off.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << tc.name;
    EXPECT_EQ(r.status, 3) << tc.name;
    EXPECT_NE(r.err.find(tc.want), std::string::npos) << tc.name << "\n" << r.err;
    EXPECT_EQ(r.err.find("attempt"), std::string::npos) << tc.name << ": nothing was retried\n" << r.err;
    EXPECT_EQ(SeenRequests().size(), 0u) << tc.name;
  }
  // The same token from a configuration file.
  std::ofstream(home_ / ".cartavo" / "nul.cfg", std::ios::binary)
      << "apiServer = " << server << "\naccessToken = " << kToken << std::string("\0x", 2) << "\n";
  Outcome r = Cav({"list", "projects", "-c", "nul"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("could not open config: nul"), std::string::npos) << r.err;
  EXPECT_EQ(SeenRequests().size(), 0u);
}

TEST_F(HostileTest, TokensWithControlCharactersFailBeforeAnyRequestFromEverySource) {
  const std::string server = emulator_->url();
  const std::string token = std::string(kToken) + "\x1b]0;owned\x07";
  std::ofstream(home_ / ".cartavo" / "esc.cfg") << "apiServer = " << server << "\naccessToken = " << token << "\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {"environment", {"whoami"}, {{"CARTAVO_API_SERVER", server}, {"CARTAVO_ACCESS_TOKEN", token}},
       "the access token holds a control character"},
      {"option", {"whoami", "--api-server", server, "--access-token", token}, {},
       "the access token holds a control character"},
      {"named configuration", {"whoami", "-c", "esc"}, {},
       "could not open config: esc: the access token holds a control character"},
      {"listing with a named configuration", {"list", "projects", "-c", "esc"}, {},
       "could not open config: esc: the access token holds a control character"},
  };
  for (const auto& tc : cases) {
    ClearRequests();
    Outcome r = Cav(tc.args, tc.env);
    EXPECT_EQ(r.status, 3) << tc.name;
    EXPECT_NE(r.err.find(tc.want), std::string::npos) << tc.name << "\n" << r.err;
    EXPECT_EQ(SeenRequests().size(), 0u) << tc.name;
  }
  // The default configuration says the same.
  std::filesystem::copy_file(home_ / ".cartavo" / "esc.cfg", home_ / ".cartavo" / "default.cfg",
                             std::filesystem::copy_options::overwrite_existing);
  ClearRequests();
  Outcome r = Cav({"whoami"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("the access token holds a control character"), std::string::npos) << r.err;
  EXPECT_EQ(SeenRequests().size(), 0u);
}

// ---- files that are not files ----

TEST_F(HostileTest, ConfigurationsThatAreNotFilesFailAtOnceNamingThePath) {
  // A pipe nobody writes to held every command that reads a configuration,
  // deaf to Ctrl-C; a device filled memory.
  const fs::path dir = home_ / ".cartavo";
  fs::remove(dir / "default.cfg");
  ASSERT_EQ(::mkfifo((dir / "default.cfg").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.cfg").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.cfg");
  std::ofstream(dir / "huge.cfg") << std::string((1 << 20) + 10, '#') << "\n";
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"whoami"}, (dir / "default.cfg").string() + ": it is a named pipe, not a regular file"},
      {{"whoami", "-c", "pipe"}, "could not open config: pipe: could not parse config file: refusing to read " +
                                     (dir / "pipe.cfg").string() + ": it is a named pipe, not a regular file"},
      {{"config", "load", "pipe"}, (dir / "pipe.cfg").string() + ": it is a named pipe, not a regular file"},
      {{"whoami", "-c", "zero"}, (dir / "zero.cfg").string() + ": it is a character device, not a regular file"},
      {{"config", "load", "huge"}, (dir / "huge.cfg").string() + ": it holds 1048587 bytes, more than a configuration "
                                                                  "file may (1 MiB)"},
  };
  for (const auto& tc : cases) {
    // Only a run that hangs can pass the bound.
    BoundedOutcome r = CavWithin(tc.args, std::chrono::seconds(60));
    EXPECT_TRUE(r.endedInTime) << Describe(tc.args) << " hung; ended on Ctrl-C: " << r.endedOnInterrupt;
    EXPECT_EQ(r.outcome.status, 3) << Describe(tc.args);
    EXPECT_NE(r.outcome.err.find(tc.want), std::string::npos) << Describe(tc.args) << "\n" << r.outcome.err;
  }
  EXPECT_EQ(SeenRequests().size(), 0u);
}

TEST_F(HostileTest, ACtrlCEndsARunWhoseConfigurationIsAPipe) {
  fs::remove(home_ / ".cartavo" / "default.cfg");
  ASSERT_EQ(::mkfifo((home_ / ".cartavo" / "default.cfg").c_str(), 0600), 0);
  pid_t pid = cav::testing::StartCav(CAV_BINARY, home_, {"whoami"});
  ::kill(pid, SIGINT);
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    ended = ::poll(&p, 1, 60'000) == 1;
    ::close(pidfd);
  } else {
    ended = true;  // it was gone before the descriptor could be had
  }
  if (!ended) ::kill(pid, SIGKILL);
  Outcome r = cav::testing::WaitCav(pid, home_);
  EXPECT_TRUE(ended) << "the interrupt was ignored";
  EXPECT_NE(r.status, 0) << r.out;
}

TEST_F(HostileTest, ALogPathThatIsAPipeIsRefused) {
  ASSERT_EQ(::mkfifo((home_ / "log.fifo").c_str(), 0600), 0);
  BoundedOutcome r = CavWithin({"whoami", "-vvvv", "--log", (home_ / "log.fifo").string()}, std::chrono::seconds(60));
  EXPECT_TRUE(r.endedInTime);
  EXPECT_EQ(r.outcome.status, 3) << r.outcome.out;
  EXPECT_NE(r.outcome.err.find("for writing logs: it is a named pipe, not a regular file"), std::string::npos)
      << r.outcome.err;
  EXPECT_EQ(SeenRequests().size(), 0u);
}

// ---- a feed longer than memory ----

TEST_F(HostileTest, AHistoryFeedIsWrittenAsItIsReadInMemoryThatDoesNotGrowWithIt) {
  // The same command over a short feed and one a hundred times longer: held
  // whole, the long one's records alone take some 200 MB more; written as
  // they are read, the run stays at the short one's size.
  struct Run {
    Outcome outcome;
    long peakKiB = 0;
  };
  auto history = [&](int records) {
    Control("POST", "/_emulator/seed",
            json{{"documents",
                  {{"/v1pre3/users/current",
                    {{"Id", "5520017"},
                     {"Name", "Ines Korvath"},
                     {"HrefHistory", "v2/quirks/long-history?Records=" + std::to_string(records)}}}}}}
                .dump());
    pid_t pid = cav::testing::StartCav(CAV_BINARY, home_,
                                       {"history", "--from", "2000-01-01", "--limit", "0", "--page-size", "1000", "-f",
                                        "csv"});
    int ws = 0;
    rusage usage {};
    Run run;
    if (::wait4(pid, &ws, 0, &usage) == pid) {
      run.outcome.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -WTERMSIG(ws);
      run.peakKiB = usage.ru_maxrss;
    }
    run.outcome.out = cav::testing::ReadWholeFile(home_ / "stdout");
    run.outcome.err = cav::testing::ReadWholeFile(home_ / "stderr");
    return run;
  };
  Run shortFeed = history(2'000);
  ASSERT_EQ(shortFeed.outcome.status, 0) << shortFeed.outcome.err;
  constexpr int kRecords = 200'000;
  ClearRequests();
  Run longFeed = history(kRecords);
  ASSERT_EQ(longFeed.outcome.status, 0) << longFeed.outcome.err.substr(0, 2000);
  const std::string& out = longFeed.outcome.out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), kRecords + 1);
  EXPECT_EQ(out.substr(0, out.find('\n')), "Id,ResourceType,EventType,DateCreated");
  EXPECT_NE(out.find("\nh199999,Project,Update,"), std::string::npos);
  EXPECT_EQ(RequestsTo("/v2/quirks/long-history"), static_cast<size_t>(kRecords / 1000));
  EXPECT_LT(longFeed.peakKiB, shortFeed.peakKiB + 48 * 1024)
      << "peak memory " << shortFeed.peakKiB << " KiB for 2,000 records, " << longFeed.peakKiB << " KiB for "
      << kRecords;
}

TEST_F(HostileTest, RepliesThatHoldNoRecordAreErrorsNamingTheRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string body;
    std::string want;
    int status = 200;
  } cases[] = {
      {{"whoami"}, "/v1pre3/users/current", "null", "GET /v1pre3/users/current: the reply holds no record"},
      // A getter answered without content has no record either.
      {{"whoami"}, "/v1pre3/users/current", "", "GET /v1pre3/users/current: the reply holds no record", 204},
      {{"whoami"}, "/v1pre3/oauthv2/token/current", "", "GET /v1pre3/oauthv2/token/current: the reply holds no record",
       205},
      {{"get", "project", "--id", "351862511", "-f", "json"}, "/v1pre3/projects/351862511", "",
       "GET /v1pre3/projects/351862511: the reply holds no record", 204},
      {{"whoami"}, "/v1pre3/users/current", R"({"Response": null, "ResponseStatus": {}})",
       "GET /v1pre3/users/current: the reply holds no record"},
      {{"list", "projects"}, kProjects, "null", "GET /v1pre3/users/current/projects: the reply holds no record"},
      {{"list", "projects", "-f", "csv"}, kProjects, "", "Failed to parse response data: EOF"},
      {{"whoami"}, "/v1pre3/users/current", "", "Failed to parse response data: EOF"},
  };
  for (const auto& tc : cases) {
    Control("DELETE", "/_emulator/faults");
    Serve(tc.path, tc.status, tc.body);
    Outcome r = Cav(tc.args);
    EXPECT_EQ(r.status, 3) << Describe(tc.args) << " " << tc.body << "\n" << r.out;
    EXPECT_EQ(r.out, "") << Describe(tc.args);
    EXPECT_NE(r.err.find(tc.want), std::string::npos) << Describe(tc.args) << "\n" << r.err;
  }
}

// ---- texts from outside on the console ----

TEST_F(HostileTest, ControlCharactersReachTheConsoleOnlyAsEscapes) {
  const std::string nasty = std::string("Evil \x1b]0;owned\x07 \x1b[2J nul") + std::string("\0", 1) + " end";
  json page = {{"Items", json::array({{{"Id", "9001"}, {"Name", nasty}, {"TotalSize", 5}}})},
               {"TotalCount", 1}, {"DisplayedCount", 1}, {"Offset", 0}, {"Limit", 200}};
  Serve(kProjects, 200, json{{"Response", page}, {"ResponseStatus", json::object()}}.dump());

  Outcome table = Cav({"list", "projects"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find('\0'), std::string::npos);
  EXPECT_EQ(table.out.find('\x07'), std::string::npos);
  EXPECT_NE(table.out.find("Evil \\x1b]0;owned\\x07 \\x1b[2J nul\\x00 end"), std::string::npos) << table.out;

  // Data formats are read by scripts: the bytes stay as they came.
  Outcome csv = Cav({"list", "projects", "-f", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "Name,Id,TotalSize\n" + nasty + ",9001,5\n");
  Outcome tmpl = Cav({"list", "projects", "--template", "{{.Name}}"});
  ASSERT_EQ(tmpl.status, 0) << tmpl.err;
  EXPECT_NE(tmpl.out.find(nasty), std::string::npos);
  Outcome js = Cav({"list", "projects", "-f", "json"});
  ASSERT_EQ(js.status, 0) << js.err;
  EXPECT_NE(js.out.find(R"(Evil \u001b]0;owned\u0007 \u001b[2J nul\u0000 end)"), std::string::npos) << js.out;
}

TEST_F(HostileTest, ErrorRepliesAreShownEscapedAndCut) {
  const std::string nasty = "gone \x1b[2J\x1b]0;owned\x07\r\nINFO: Completed in 1s";
  Serve("/v1pre3/projects/77", 404, json{{"ResponseStatus", {{"ErrorCode", "NotFound"}, {"Message", nasty}}}}.dump());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"project", "get", "--id", "77"},
        std::vector<std::string>{"project", "get", "--id", "77", "--stderr", "errors.txt"}}) {
    Outcome r = Cav(args);
    EXPECT_EQ(r.status, 3) << Describe(args);
    std::string err = r.err + cav::testing::ReadWholeFile(home_ / "errors.txt");
    EXPECT_NE(err.find("NotFound: gone \\x1b[2J\\x1b]0;owned\\x07\\x0d\\x0aINFO: Completed in 1s"), std::string::npos)
        << Describe(args) << "\n" << err;
    // The only escape sequences are the console format's own colours.
    for (size_t at = err.find('\x1b'); at != std::string::npos; at = err.find('\x1b', at + 1)) {
      EXPECT_EQ(err.substr(at, 2), "\x1b[") << Describe(args);
      EXPECT_NE(err.substr(at, 4), "\x1b[2J") << Describe(args);
    }
    EXPECT_EQ(err.find('\r'), std::string::npos) << Describe(args);
    EXPECT_EQ(err.find('\x07'), std::string::npos) << Describe(args);
  }

  // A huge error text is cut, saying how much was left out.
  Control("DELETE", "/_emulator/faults");
  const std::string huge(5'000'000, 'z');
  Serve("/v1pre3/projects/79", 400, json{{"ResponseStatus", {{"ErrorCode", "Broken"}, {"Message", huge}}}}.dump());
  Outcome r = Cav({"project", "get", "--id", "79"});
  EXPECT_EQ(r.status, 3);
  EXPECT_LT(r.err.size(), 16'384u) << "the whole 5 MB came through";
  EXPECT_NE(r.err.find(" more bytes left out)"), std::string::npos) << r.err.substr(0, 200);
}

// A dataset name of a million characters, or a file path of a hundred
// thousand, cannot be written locally; the run fails naming what failed in a
// few KiB on either stream instead of echoing the whole name.
TEST_F(HostileTest, HugeNamesAndPathsFromAListingReachTheConsoleCut) {
  struct Case {
    const char* what;
    std::string name;  // the dataset's
    std::string path;  // its one file's
  } cases[] = {
      {"a huge dataset name", std::string(1'000'000, 'n'), "reads.txt"},
      {"a huge file path", "Lane 1", std::string(100'000, 'p')},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "ds.huge" + std::to_string(++n);
    const json seed = {
        {"documents", {{"/v2/datasets/" + id, {{"Id", id}, {"Name", c.name}, {"Href", "/v2/datasets/" + id}}}}},
        {"collections",
         json::array({{{"path", "/v2/datasets/" + id + "/files"},
                       {"item", "/v1pre3/files/{Id}"},
                       {"records", json::array({{{"Id", "fl.huge" + std::to_string(n)},
                                                 {"Name", c.path},
                                                 {"Path", c.path},
                                                 {"Size", 7},
                                                 {"Content", "payload"}}})}}})}};
    ASSERT_EQ(Control("POST", "/_emulator/seed", seed.dump()), "");
    const fs::path out = home_ / ("out" + std::to_string(n));
    Outcome r = Cav({"download", "dataset", "--id", id, "-o", out.string(), "--log", "run.log"});
    EXPECT_EQ(r.status, 3) << r.err.substr(0, 300);
    EXPECT_LT(r.out.size(), 16'384u) << r.out.substr(0, 300);
    EXPECT_LT(r.err.size(), 16'384u) << r.err.substr(0, 300);
    EXPECT_LT(fs::file_size(home_ / "run.log"), 64'000u);
    EXPECT_NE(r.err.find("saving "), std::string::npos) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(" more bytes left out)"), std::string::npos) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err.substr(0, 300);
    fs::remove(home_ / "run.log");
  }
}

// Names, paths and states from replies that entity commands echo reach the
// console cut, the message still beginning as it does for a short one.
TEST_F(HostileTest, HugeNamesAndStatesThatCommandsEchoReachTheConsoleCut) {
  const std::string huge(1'000'000, 'h');
  const json seed = {
      {"documents",
       {{"/v2/appsessions/as.h1", {{"Id", "as.h1"}, {"Name", huge}, {"Href", "/v2/appsessions/as.h1"}}},
        {"/v2/appsessions/as.h3", {{"Id", "as.h3"}, {"Name", "Three"}, {"ExecutionStatus", huge}}},
        {"/v2/appsessions/as.h4", {{"Id", "as.h4"}, {"Name", "Four"}, {"ExecutionStatus", huge}}},
        {"/v2/biosamples/bs.h5",
         {{"Id", "bs.h5"}, {"BioSampleName", huge}, {"HasFastqDatasetsAggregatedFromMultipleSources", false}}}}}};
  ASSERT_EQ(Control("POST", "/_emulator/seed", seed.dump()), "");
  struct Case {
    std::vector<std::string> args;
    std::string start;  // of the message
  } cases[] = {
      {{"appsession", "rename", "--id", "as.h1", "--new", "Short", "-v"}, "Renaming entity with ID as.h1 from hhh"},
      {{"appsession", "kill", "as.h3"},
       "Invalid Execution Status: AppSession \"as.h3\" cannot be aborted because it is in \"hhh"},
      {{"appsession", "await", "as.h4"}, "appsession as.h4 status is hhh"},
      {{"biosample", "unlock", "bs.h5"}, "biosample 'hhh"},
  };
  for (const auto& c : cases) {
    Outcome r = Cav(c.args);
    EXPECT_LT(r.out.size(), 16'384u) << Describe(c.args) << "\n" << r.out.substr(0, 300);
    EXPECT_LT(r.err.size(), 16'384u) << Describe(c.args) << "\n" << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(c.start), std::string::npos) << Describe(c.args) << "\n" << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(" more bytes left out)"), std::string::npos) << Describe(c.args);
  }
}

TEST_F(HostileTest, UserValuesEchoedInParserErrorsAreEscaped) {
  Outcome r = Cav({"list", "projects", "--no-such-\x1b[2J-option"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.find("\x1b[2J"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\\x1b[2J"), std::string::npos) << r.err;
}

// ---- configuration folder ----

// A login against the emulator's scripted device flow (fixtures/account.json).
class HostileLoginTest : public HostileTest {
 protected:
  static void SetUpTestSuite() {
    StartEmulator(std::string(CAV_EMULATOR_FIXTURES) + "/account.json", "acct-token-9e4b1d7c2a60",
                  "cav_hostile_login_it_", false);
  }
};

TEST_F(HostileLoginTest, ALoginRestrictsAConfigurationDirectoryOpenToOthers) {
  fs::create_directories(home_ / ".cartavo");
  ASSERT_EQ(::chmod((home_ / ".cartavo").c_str(), 0777), 0);
  Control("POST", "/_emulator/seed", json{{"documents", {{"/_emulator/login", {{"answers", {"token"}}}}}}}.dump());
  Outcome r = Cav({"authenticate", "--api-server", emulator_->url()});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat((home_ / ".cartavo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_NE(r.err.find("WARNING"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("configuration directory " + (home_ / ".cartavo").string() +
                       " was open to others (mode 0777); restricted it to 0700"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(home_ / ".cartavo" / "default.cfg"));
}

TEST_F(HostileLoginTest, AConfigurationDirectoryLinkedToASharedFolderIsRefusedAndLeftAsItIs) {
  // Restricting the link's target would lock a folder such as the system's
  // temporary one for everybody else.
  const fs::path shared = home_ / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  fs::create_symlink(shared, home_ / ".cartavo");
  Control("POST", "/_emulator/seed", json{{"documents", {{"/_emulator/login", {{"answers", {"token"}}}}}}}.dump());
  ClearRequests();
  Outcome r = Cav({"authenticate", "--api-server", emulator_->url()});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("configuration directory " + (home_ / ".cartavo").string() + " is a link to " +
                       fs::canonical(shared).string() +
                       ", which is open to others (mode 1777); refusing to write a token there"),
            std::string::npos)
      << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  EXPECT_TRUE(fs::is_empty(shared));
  EXPECT_EQ(SeenRequests().size(), 0u) << "no token is asked for that could not be kept";
}

TEST_F(HostileLoginTest, HugeLoginErrorRepliesAreCutOnTheConsoleAndInTheLog) {
  const std::string huge(5'000'000, 'z');
  const std::string body = json{{"error", "access_denied"}, {"error_description", huge}}.dump();
  for (const char* path : {"/v1pre3/oauthv2/deviceauthorization", "/v1pre3/oauthv2/token"}) {
    Control("DELETE", "/_emulator/faults");
    Serve(path, 400, body);
    fs::remove(home_ / "login.log");
    Outcome r = Cav({"authenticate", "--api-server", emulator_->url(), "--log", (home_ / "login.log").string()});
    EXPECT_EQ(r.status, 3) << path;
    EXPECT_LT(r.err.size(), 16'384u) << path << ": the whole reply came through";
    EXPECT_NE(r.err.find("access_denied: zzzz"), std::string::npos) << path << "\n" << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(" more bytes left out)"), std::string::npos) << path;
    EXPECT_LT(r.out.size(), 16'384u) << path;
    EXPECT_LT(fs::file_size(home_ / "login.log"), 16'384u) << path;
    EXPECT_FALSE(fs::exists(home_ / ".cartavo" / "default.cfg")) << path;
  }
}

TEST_F(HostileLoginTest, TheWelcomeShowsTheNamesFromTheReplyEscaped) {
  const std::string nasty = "Evil \x1b]0;owned\x07\x1b[2J";
  Control("POST", "/_emulator/seed",
          json{{"documents",
                {{"/_emulator/login", {{"answers", {"token"}}}},
                 {"/v1pre3/users/current",
                  {{"Id", "7700451"}, {"Name", "Team " + nasty}, {"LoggedInUser", {{"Id", "5520017"}, {"Name", nasty}}}}}}}}
              .dump());
  Outcome r = Cav({"authenticate", "--api-server", emulator_->url()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Welcome, Evil \\x1b]0;owned\\x07\\x1b[2J. You are logged in as Team Evil \\x1b]0;owned\\x07\\x1b[2J\n"),
            std::string::npos)
      << r.out;
}

}  // namespace

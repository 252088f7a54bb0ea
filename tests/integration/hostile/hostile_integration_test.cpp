// Runs the real cav binary against a platform emulator that lies, sends
// nothing, or sends bytes meant for the terminal (a child emulator seeded
// with fixtures/commands.json, its faults standing in for the service):
// listings that must end, values refused before any request, texts from
// outside shown escaped on the console and byte-exact in data formats, and
// the configuration directory restricted when a login writes into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <chrono>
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

  // Every request to path (any method) is answered with status and body.
  static void Serve(const std::string& path, int status, const std::string& body) {
    Control("POST", "/_emulator/faults", json{{"path", path}, {"status", status}, {"body", body}}.dump());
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

TEST_F(HostileTest, RepliesThatHoldNoRecordAreErrorsNamingTheRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string body;
    std::string want;
  } cases[] = {
      {{"whoami"}, "/v1pre3/users/current", "null", "GET /v1pre3/users/current: the reply holds no record"},
      {{"whoami"}, "/v1pre3/users/current", R"({"Response": null, "ResponseStatus": {}})",
       "GET /v1pre3/users/current: the reply holds no record"},
      {{"list", "projects"}, kProjects, "null", "GET /v1pre3/users/current/projects: the reply holds no record"},
      {{"list", "projects", "-f", "csv"}, kProjects, "", "Failed to parse response data: EOF"},
      {{"whoami"}, "/v1pre3/users/current", "", "Failed to parse response data: EOF"},
  };
  for (const auto& tc : cases) {
    Control("DELETE", "/_emulator/faults");
    Serve(tc.path, 200, tc.body);
    Outcome r = Cav(tc.args);
    EXPECT_EQ(r.status, 3) << Describe(tc.args) << " " << tc.body << "\n" << r.out;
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

TEST_F(HostileTest, UserValuesEchoedInParserErrorsAreEscaped) {
  Outcome r = Cav({"list", "projects", "--no-such-\x1b[2J-option"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.find("\x1b[2J"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\\x1b[2J"), std::string::npos) << r.err;
}

// ---- configuration folder ----

// A login against the emulator's scripted device flow (fixtures/account.json).
class HostileLoginTest : public cav::testing::ChildEmulatorTest {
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

}  // namespace

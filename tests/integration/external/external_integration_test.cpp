// Runs the real cav binary with small shell scripts named cav-* in temporary
// folders on PATH: the words, streams, connection and exit status a tool
// gets, help captured only when help is printed (tools that flood, fail or
// die on "--help" included), the precedence of built-in commands and of the
// search path, and the failures before a tool is started. The tools never
// talk to the platform, so no server is needed: the connection comes from a
// configuration file in a temporary HOME.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/cav_process.h"
#include "support/test_dir.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "ext-token-7f3a91c2e4b8d605";
constexpr const char* kServer = "http://127.0.0.1:9";

using Outcome = cav::testing::CavOutcome;

using cav::testing::ReadWholeFile;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ExternalIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = cav::testing::FreshTestDir("cav_ext_it_");
    fs::create_directories(home_ / ".cartavo");
    WriteConfig("default.cfg", kServer, kToken);
    tools_ = home_ / "tools";
    path_ = tools_.string() + ":/usr/bin:/bin";
  }
  void TearDown() override { fs::remove_all(home_); }

  void WriteConfig(const std::string& file, const std::string& server, const std::string& token) {
    fs::path p = home_ / ".cartavo" / file;
    std::ofstream(p) << "apiServer = " << server << "\naccessToken = " << token << "\n";
    ::chmod(p.c_str(), 0600);
  }

  // A shell script named cav-<name> with the given body in dir (tools_ by default).
  fs::path Tool(const std::string& name, const std::string& body, fs::path dir = {}, mode_t mode = 0755) {
    if (dir.empty()) dir = tools_;
    fs::create_directories(dir);
    fs::path p = dir / ("cav-" + name);
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), mode);
    return p;
  }

  // A tool that notes every run in the file "runs" and answers its help flag.
  void NotingTool(const std::string& name) {
    Tool(name, "echo \"" + name + " $*\" >> '" + (home_ / "runs").string() +
                   "'\n[ \"$1\" = --help ] && { echo '" + name + " help text'; exit 0; }\necho \"" + name +
                   " ran\"");
  }

  Outcome Cav(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return Wait(Start(args, env));
  }

  // Starts cav in the background; its output goes to files read by Wait.
  pid_t Start(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env.emplace("PATH", path_);
    return cav::testing::StartCav(CAV_BINARY, home_, args, env);
  }

  Outcome Wait(pid_t pid) { return cav::testing::WaitCav(pid, home_); }

  std::string Runs() { return ReadWholeFile(home_ / "runs"); }

  fs::path home_, tools_;
  std::string path_;
};

// Prints each argument in brackets, then the connection it was handed.
constexpr const char* kEcho =
    "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
    "printf 'server=%s token=%s\\n' \"$CARTAVO_API_SERVER\" \"$CARTAVO_ACCESS_TOKEN\"";

TEST_F(ExternalIntegrationTest, ToolGetsTheWordsAndTheConnection) {
  Tool("report", kEcho);
  WriteConfig("other.cfg", "https://other.example.test", "other-token");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string out;
  } cases[] = {
      {{"report", "one", "two words"}, {}, "[one]\n[two words]\nserver=http://127.0.0.1:9 token=" + std::string(kToken) + "\n"},
      // After "--" every word goes to the tool, options included.
      {{"report", "--", "-v", "--stdout", "$(id)"}, {}, "[-v]\n[--stdout]\n[$(id)]\nserver=http://127.0.0.1:9 token=" + std::string(kToken) + "\n"},
      // The program's own options are taken by cav, wherever they stand.
      {{"report", "-q", "word"}, {}, "[word]\nserver=http://127.0.0.1:9 token=" + std::string(kToken) + "\n"},
      // The current connection replaces what the environment held.
      {{"-c", "other", "report"},
       {{"CARTAVO_API_SERVER", "http://env.example.test"}, {"CARTAVO_ACCESS_TOKEN", "env-token"}},
       "server=https://other.example.test token=other-token\n"},
      {{"report"},
       {{"CARTAVO_API_SERVER", "http://env.example.test"}, {"CARTAVO_ACCESS_TOKEN", "env-token"}},
       "server=http://env.example.test token=env-token\n"},
  };
  for (const auto& c : cases) {
    Outcome r = Cav(c.args, c.env);
    EXPECT_EQ(r.status, 0) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(ExternalIntegrationTest, AnOptionCavDoesNotKnowIsRefusedBeforeTheToolRuns) {
  NotingTool("report");
  Outcome r = Cav({"report", "--bogus"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Contains(r.err, "bogus")) << r.err;
  EXPECT_EQ(Runs(), "");
}

TEST_F(ExternalIntegrationTest, TheToolsStatusBecomesCavs) {
  Tool("status", "echo out; echo err >&2; exit \"$1\"");
  Tool("killed", "kill -\"$1\" $$");
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"-v", "status", "0"}, 0},
      {{"-v", "status", "7"}, 7},
      {{"-v", "status", "255"}, 255},
      {{"-v", "killed", "TERM"}, 128 + SIGTERM},
      {{"-v", "killed", "KILL"}, 128 + SIGKILL},
      {{"-v", "killed", "SEGV"}, 128 + SIGSEGV},
  };
  for (const auto& c : cases) {
    Outcome r = Cav(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << c.args[2];
    // Only a child that ends well lets the command log its completion.
    EXPECT_EQ(Contains(r.err, "Completed in"), c.status == 0) << r.err;
    if (c.args[1] == "status") {
      EXPECT_EQ(r.out, "out\n");
      EXPECT_TRUE(Contains(r.err, "err\n"));
    }
  }
}

TEST_F(ExternalIntegrationTest, AnInterruptOfCavLeavesTheToolToFinish) {
  // The terminal sends the interrupt to the tool as well; cav itself waits
  // for the tool and passes its status on. The tool ends only once cav has
  // been sent the interrupt (or, should the test stop first, after a minute).
  const fs::path started = home_ / "started", go = home_ / "go";
  Tool("slow", "touch '" + started.string() + "'\ni=0\nwhile [ ! -e '" + go.string() +
                   "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i + 1)); done\nexit 4");
  pid_t pid = Start({"slow"});
  const bool running = cav::testing::WaitUntil("the tool to start", [&] { return fs::exists(started); },
                                               cav::testing::kPeerStartLimit);
  if (running) ::kill(pid, SIGINT);
  std::ofstream(go).close();
  Outcome r = Wait(pid);
  ASSERT_TRUE(running);
  EXPECT_EQ(r.status, 4) << r.err;
}

TEST_F(ExternalIntegrationTest, TheToolWritesToTheProcessStreamsNeverToTheLog) {
  Tool("report", kEcho);
  const fs::path outFile = home_ / "redirected", log = home_ / "cav.log";
  Outcome r = Cav({"-vvvvvvv", "--log", log.string(), "--stdout", outFile.string(), "report", "visible"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "[visible]"));
  EXPECT_EQ(ReadWholeFile(outFile), "");
  const std::string logged = ReadWholeFile(log);
  EXPECT_TRUE(Contains(logged, "Completed in")) << logged;
  EXPECT_FALSE(Contains(logged, "visible"));
  EXPECT_FALSE(Contains(logged, kToken));
  EXPECT_FALSE(Contains(r.err, kToken));
}

TEST_F(ExternalIntegrationTest, HelpIsCapturedOnlyWhenItIsPrinted) {
  NotingTool("report");
  NotingTool("other");
  for (const auto& args : std::vector<std::vector<std::string>>{{"-V"}, {"--help"}, {"report"}, {}}) {
    (void)Cav(args);
  }
  EXPECT_EQ(Runs(), "report \n") << "only the run itself started a tool";

  Outcome root = Cav({"--help"});
  EXPECT_TRUE(Contains(root.out, "external commands")) << root.out;
  EXPECT_TRUE(Contains(root.out, "Provided by $PATH"));

  fs::remove(home_ / "runs");
  Outcome help = Cav({"report", "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(Contains(help.out, "\"report\" is an external command found in")) << help.out;
  EXPECT_TRUE(help.out.ends_with("\n[additional help for 'report' command]\n\nreport help text\n\n")) << help.out;
  EXPECT_EQ(Runs(), "report --help\n");
}

TEST_F(ExternalIntegrationTest, ToolsWithBadHelpNeitherHangNorCrashCav) {
  Tool("short", "[ \"$1\" = -h ] && { echo 'short help'; exit 0; }; exit 1");
  Tool("failing", "echo 'not help'; exit 1");
  Tool("signal", "echo partial; kill -SEGV $$");
  Tool("flood", "head -c 5000000 /dev/zero | tr '\\0' 'y'");
  const fs::path hangRan = home_ / "hang-ran";
  Tool("hang", "touch '" + hangRan.string() + "'\nsleep 30");

  Outcome s = Cav({"short", "--help"});
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(s.out.ends_with("[additional help for 'short' command]\n\nshort help\n\n")) << s.out;

  for (const char* name : {"failing", "signal"}) {
    Outcome r = Cav({name, "--help"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_TRUE(Contains(r.out, "is an external command found in")) << name;
    EXPECT_FALSE(Contains(r.out, "additional help")) << name;
    EXPECT_FALSE(Contains(r.out, "partial")) << name;
  }

  Outcome f = Cav({"flood", "--help"});
  EXPECT_EQ(f.status, 0);
  const std::string heading = "[additional help for 'flood' command]\n\n";
  auto at = f.out.find(heading);
  ASSERT_NE(at, std::string::npos);
  // The capture keeps 64 KiB of the help; a console line shows its head and
  // its end, and says how many bytes between them it left out.
  const std::string line = f.out.substr(at + heading.size());
  const std::string marker = " more bytes left out) ... ";
  const auto open = line.find(" ... ("), close = line.find(marker);
  ASSERT_NE(open, std::string::npos) << line.size();
  ASSERT_NE(close, std::string::npos) << line.size();
  const std::string head = line.substr(0, open), tail = line.substr(close + marker.size());
  EXPECT_EQ(head.find_first_not_of('y'), std::string::npos);
  ASSERT_TRUE(tail.ends_with("\n"));
  EXPECT_EQ(tail.find_first_not_of('y'), tail.size() - 1);
  EXPECT_EQ(head.size() + std::stoul(line.substr(open + 6)) + tail.size() - 1, 64u * 1024);
  EXPECT_LT(line.size(), 16u * 1024);

  // A tool that would hang on its help costs nothing while no help is
  // printed: nothing starts it.
  Outcome v = Cav({"-V"});
  EXPECT_EQ(v.status, 0);
  EXPECT_FALSE(fs::exists(hangRan)) << "cav -V started a tool";
}

TEST_F(ExternalIntegrationTest, BuiltInsAndTheFirstOnThePathWin) {
  Tool("list", "echo 'external list'");
  Tool("dup", "echo first", home_ / "first");
  Tool("dup", "echo second", home_ / "second");
  Tool("report", "echo report");
  path_ = (home_ / "first").string() + ":" + (home_ / "second").string() + ":" + path_;

  Outcome dup = Cav({"dup"});
  EXPECT_EQ(dup.status, 0) << dup.err;
  EXPECT_EQ(dup.out, "first\n");

  Outcome list = Cav({"list", "--help"});
  EXPECT_EQ(list.status, 0);
  EXPECT_FALSE(Contains(list.out, "external list"));
  EXPECT_FALSE(Contains(list.out, "Provided by $PATH"));

  Outcome debug = Cav({"-vv", "report"});
  EXPECT_EQ(debug.status, 0);
  EXPECT_TRUE(Contains(debug.err, "external command \"list\" is hidden by the built-in command \"list\"")) << debug.err;
}

TEST_F(ExternalIntegrationTest, FailuresBeforeTheToolStarts) {
  NotingTool("report");
  Tool("rel", "echo ran", home_);
  Tool("plain", "echo ran", tools_, 0644);
  fs::create_directories(tools_ / "cav-folder");

  // No connection: no default configuration, no server and token.
  fs::remove(home_ / ".cartavo" / "default.cfg");
  Outcome none = Cav({"report"});
  EXPECT_EQ(none.status, 3);
  EXPECT_NE(none.err, "");
  EXPECT_EQ(Runs(), "");
  WriteConfig("default.cfg", kServer, kToken);

  // Found through a relative piece of the search path.
  path_ = ".:" + path_;
  Outcome rel = Cav({"rel"});
  EXPECT_EQ(rel.status, 3);
  EXPECT_TRUE(Contains(rel.err, "executable path must be absolute: \"cav-rel\"")) << rel.err;
  EXPECT_EQ(rel.out, "");

  for (const char* name : {"plain", "folder"}) {
    Outcome r = Cav({name});
    EXPECT_EQ(r.status, 3) << name;
    EXPECT_TRUE(Contains(r.err, "Unknown command")) << r.err;
  }
}

}  // namespace

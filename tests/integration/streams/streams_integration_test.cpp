// The cav binary's own streams and its log file: the version line, the
// notices and help that cannot be written (a full disk, a closed pipe) fail
// the run with the write's error; the log's copy of a result is the result,
// line for line, after each entry's prefix, however long its lines; and
// the log keeps every line it was given when the run is killed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/cav_process.h"
#include "support/emulator_fixture.h"
#include "support/test_dir.h"
#include "support/wait.h"

namespace cav::integration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How cav ended with its standard output on fd out (kept open by the test
// for as long as it wants), and what it wrote on standard error.
testing::CavOutcome RunWithStdout(const fs::path& home, const std::vector<std::string>& args, int out) {
  const fs::path errPath = home / "stderr";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::setenv("HOME", home.c_str(), 1);
    ::dup2(out, 1);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(CAV_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(CAV_BINARY, argv.data());
    ::_exit(127);
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  testing::CavOutcome r;
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -WTERMSIG(ws);
  r.err = testing::ReadWholeFile(errPath);
  return r;
}

class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = testing::FreshTestDir("cav-streams-"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  fs::path home_;
};

// What a run prints without a command, and help, on a full disk and into a
// closed pipe: the run fails with status 3 and the write's error, as a
// listing's result does.
TEST_F(StreamsTest, TheVersionTheNoticesAndHelpThatCannotBeWrittenFailTheRun) {
  const std::vector<std::vector<std::string>> lines = {{"-V"}, {"--legal-notices"}, {"list", "--help"}};
  for (const auto& args : lines) {
    SCOPED_TRACE(args[0]);
    int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    testing::CavOutcome r = RunWithStdout(home_, args, full);
    ::close(full);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "write /dev/stdout: No space left on device\n");

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    r = RunWithStdout(home_, args, fds[1]);
    ::close(fds[1]);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "write /dev/stdout: Broken pipe\n");

    int null = ::open("/dev/null", O_WRONLY);
    r = RunWithStdout(home_, args, null);
    ::close(null);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// The messages of the log file's entries, without their prefixes.
std::vector<std::string> LoggedMessages(const std::string& text) {
  static const RE2 entry(R"((?m)^\d{4}-\d{2}-\d{2} \| \d{2}:\d{2}:\d{2} \[ [A-Z]+ *\] (.*)$)");
  std::vector<std::string> out;
  re2::StringPiece rest(text);
  std::string message;
  while (RE2::FindAndConsume(&rest, entry, &message)) out.push_back(message);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

class LogCopyTest : public testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    home_ = testing::FreshTestDir("cav-logcopy-");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
    EmulatorTest::TearDown();
  }
  // Runs cav with --log; its standard output, which must be the log's
  // messages without the run's own closing line.
  void ExpectTheLogCopiesTheResult(std::vector<std::string> args) {
    const fs::path log = home_ / "cav.log";
    fs::remove(log);
    args.insert(args.end(), {"--log", log.string()});
    testing::CavOutcome r = testing::RunCav(CAV_BINARY, home_, args, CavEnv());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    std::vector<std::string> logged = LoggedMessages(testing::ReadWholeFile(log));
    ASSERT_FALSE(logged.empty());
    EXPECT_TRUE(logged.back().starts_with("Completed in ")) << logged.back();
    logged.pop_back();
    std::vector<std::string> out = Lines(r.out);
    ASSERT_EQ(logged.size(), out.size());
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(logged[i], out[i]) << "line " << i;
    }
  }
  fs::path home_;
};

// Records written as their pages arrive, in writes that end anywhere in a
// line, and lines far longer than a console line: the log holds each line
// of the result whole, as one entry.
TEST_F(LogCopyTest, TheLogsCopyOfAResultIsTheResultAfterThePrefix) {
  json records = json::array();
  for (int i = 0; i < 3000; ++i) {
    records.push_back({{"Id", "ev-" + std::to_string(i)},
                       {"DateCreated", "2026-12-17T10:00:00.0000000Z"},
                       {"ResourceType", i % 2 == 0 ? "Project" : "DataSet"},
                       {"ResourceId", "r" + std::to_string(i)},
                       {"ActingUserId", "1463462"},
                       {"ActingUserName", "Dana Whitfield"},
                       {"EventType", "Renamed"}});
  }
  emu().store().PutDocument("/_emulator/history", records);
  ExpectTheLogCopiesTheResult({"history", "--limit", "0", "--page-size", "50", "-f", "json", "--from", "2026-12-01"});

  const std::string value(129336, 'q');
  emu().store().PutDocument("/v2/datasets/ds.p1", {{"Id", "ds.p1"}, {"Name", "P1"}});
  emu().store().PutDocument("/v2/datasets/ds.p1/properties/Lab.Notes",
                            {{"Name", "Lab.Notes"}, {"Type", "string"}, {"Content", value}});
  ExpectTheLogCopiesTheResult({"get", "property", "dataset", "-i", "ds.p1", "--property-name", "Lab.Notes"});

  ExpectTheLogCopiesTheResult({"whoami", "--template", std::string(9000, 't') + "{{.Name}}"});
}

// A port on the loopback where nothing listens.
int ClosedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// The warning of a failed attempt is in the log once it is on the console:
// a run killed in the wait that follows keeps it.
TEST_F(StreamsTest, TheLogKeepsItsLinesWhenTheRunIsKilledDuringARetryWait) {
  const fs::path log = home_ / "cav.log";
  const std::string server = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  pid_t pid = testing::StartCav(CAV_BINARY, home_, {"whoami", "--api-server", server, "--log", log.string()},
                                {{"CARTAVO_ACCESS_TOKEN", "token-of-nobody"}});
  const std::string warning = "Cartavo request failure [attempt 1]";
  std::string console = testing::LookUntil([&] { return testing::ReadWholeFile(home_ / "stderr"); },
                                           [&](const std::string& seen) { return seen.find(warning) != std::string::npos; });
  ::kill(pid, SIGKILL);
  testing::CavOutcome r = testing::WaitCav(pid, home_);
  ASSERT_NE(console.find(warning), std::string::npos) << console;
  EXPECT_EQ(r.status, -SIGKILL);
  std::vector<std::string> logged = LoggedMessages(testing::ReadWholeFile(log));
  ASSERT_FALSE(logged.empty());
  EXPECT_TRUE(logged[0].starts_with(warning)) << logged[0];
}

}  // namespace
}  // namespace cav::integration

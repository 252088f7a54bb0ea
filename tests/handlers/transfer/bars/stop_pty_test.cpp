// The display on a real terminal: a pseudo-terminal whose every byte is
// read back and played on the fake terminal. While the display stops, other
// threads write lines, one at each step of the stop and a stream all along
// (bar_stop_driver); each line is found on the screen once and whole, the
// lines written before the stop above the final drawing, those written at
// the hand-back and after below it.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "handlers/transfer/bars/fake_terminal.h"
#include "support/cav_process.h"
#include "support/test_dir.h"

namespace cav::handlers::transfer {
namespace {

using testing::FakeTerminal;

constexpr int kColumns = 100, kRows = 24;

// Starts the driver of that name (beside this test) on a new pseudo-terminal
// of kColumns by kRows, with args; forkpty's result, the terminal's side
// here in master.
pid_t StartDriver(const char* name, const std::vector<std::string>& args, int& master) {
  winsize ws{};
  ws.ws_col = kColumns;
  ws.ws_row = kRows;
  const std::string driver = std::string(CAV_BINARY_DIR "/tests/handlers/transfer/bars/") + name;
  std::vector<char*> argv{const_cast<char*>(driver.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// What the driver wrote on its terminal until it ended, and its exit status.
struct DriverRun {
  std::string bytes;
  int status = -1;
};

DriverRun RunDriver() {
  DriverRun run;
  int master = -1;
  pid_t pid = StartDriver("bar_stop_driver", {}, master);
  if (pid < 0) return run;
  // Until the driver's end closes the terminal; a driver silent for long is stuck.
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    run.bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  int ws_status = 0;
  ::waitpid(pid, &ws_status, 0);
  run.status = WIFEXITED(ws_status) ? WEXITSTATUS(ws_status) : -1;
  return run;
}

int RowOf(const std::vector<std::string>& lines, const std::string& line) {
  auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

TEST(BarStopOnATerminalTest, LinesWrittenWhileTheDisplayStopsAreAllOnTheScreen) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    DriverRun run = RunDriver();
    ASSERT_EQ(run.status, 0);
    FakeTerminal term(kColumns, kRows);
    term.Write(run.bytes);
    std::vector<std::string> all = term.AllLines();
    SCOPED_TRACE(fmt::format("{}", fmt::join(all, "\n")));
    EXPECT_FALSE(term.movedAboveOrigin());
    EXPECT_FALSE(term.wrapped());
    EXPECT_TRUE(term.unknown().empty()) << fmt::format("{}", fmt::join(term.unknown(), " "));
    int firstBar = static_cast<int>(all.size()), lastBar = -1;
    for (int i = 0; i < 8; ++i) {
      std::string name = "sample_" + std::to_string(i) + "_R1.fastq.gz ";
      int n = static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(name, 0) == 0; }));
      ASSERT_EQ(n, 1) << name;
      for (int r = 0; r < static_cast<int>(all.size()); ++r) {
        if (all[r].rfind(name, 0) == 0) {
          firstBar = std::min(firstBar, r);
          lastBar = std::max(lastBar, r);
          EXPECT_NE(all[r].find("100%"), std::string::npos) << all[r];
        }
      }
    }
    EXPECT_EQ(lastBar - firstBar, 7);
    for (int i = 0; i < 5; ++i) {
      std::string line = "before the stop " + std::to_string(i);
      EXPECT_EQ(std::count(all.begin(), all.end(), line), 1) << line;
      EXPECT_LT(RowOf(all, line), firstBar) << line;
    }
    for (const std::string line : {"while stopping: drained", "while stopping: before release",
                                   "while stopping: after release", "after the stop"}) {
      EXPECT_EQ(std::count(all.begin(), all.end(), line), 1) << line;
    }
    for (const std::string line : {"while stopping: before release", "while stopping: after release", "after the stop"}) {
      EXPECT_GT(RowOf(all, line), lastBar) << line;
    }
    // The stream: every line whole, once.
    int streamed = 0;
    while (std::count(all.begin(), all.end(), "streamed " + std::to_string(streamed)) == 1) ++streamed;
    EXPECT_GE(streamed, 20);
    EXPECT_EQ(std::count(all.begin(), all.end(), "streamed end"), 1);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& l) { return l.find("streamed") != std::string::npos; }),
              streamed + 1);
  }
}

// Reads the terminal's master side into bytes until needle has come, the
// driver closed its side, or a long silence; true when needle came.
bool ReadUntil(int master, std::string& bytes, const std::string& needle) {
  char buf[4096];
  while (needle.empty() || bytes.find(needle) == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return false;
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return false;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// The driver's exit status once it ended within limit; -1 when it had to
// be killed.
int AwaitExit(pid_t pid, std::chrono::seconds limit) {
  int status = -1;
  base::Event exited;
  std::thread waiter([&] {
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    exited.Set();
  });
  const bool ended = exited.WaitFor(limit);
  if (!ended) ::kill(pid, SIGKILL);
  waiter.join();
  return ended ? status : -1;
}

// The terminal goes away while the bars are shown (its other side is
// closed), or the signal watch hears a hangup while it stays: the display
// writes nothing once a write failed, or at all once the watch heard it,
// neither the captured lines nor the final drawing; the run closes as usual
// and every line still reaches the log file.
TEST(BarStopOnATerminalTest, AfterAHangupNothingIsDrawnAndEveryLineReachesTheLog) {
  for (const std::string mode : {"closed", "watched"}) {
    SCOPED_TRACE(mode);
    const std::filesystem::path dir = cav::testing::FreshTestDir("cav-bar-hangup-");
    const std::string log = (dir / "run.log").string();
    int master = -1;
    pid_t pid = StartDriver("bar_hangup_driver", {mode, log}, master);
    ASSERT_GE(pid, 0);
    std::string bytes;
    const bool shown = ReadUntil(master, bytes, "hangup_sample_5.fastq.gz [");
    const size_t seen = bytes.size();
    std::string after;
    if (mode == "closed") {
      ::close(master);
    } else {
      ::kill(pid, SIGHUP);
      ReadUntil(master, after, "");
      ::close(master);
    }
    const int status = AwaitExit(pid, std::chrono::seconds(60));
    ASSERT_TRUE(shown) << bytes;
    EXPECT_EQ(status, 0);
    // Watched, the terminal stayed: nothing of the display came after the signal.
    EXPECT_EQ(after.find("100%"), std::string::npos) << after;
    EXPECT_EQ(after.find("after the hangup"), std::string::npos) << after;
    EXPECT_GT(seen, 0u);
    const std::string text = cav::testing::ReadWholeFile(log);
    for (const std::string line : {"after the hangup 0", "after the hangup 199", "console logging re-enabled...",
                                   "display writes after the first that failed: 0"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

// The capture's reader or the redraw thread cannot start: the run goes on
// without bars, and nothing written meanwhile is lost (the capture, when it
// was taken, is undone before anything is redirected or left open); the
// warning names the thread. Without a refusal the same run shows its bars.
TEST(BarStopOnATerminalTest, ADisplayWhoseThreadCannotStartLosesNoOutputAndHoldsNothing) {
  for (const std::string what : {"the progress bars' output reader", "the progress bars' redraw", ""}) {
    SCOPED_TRACE(what);
    int master = -1;
    pid_t pid = StartDriver("bar_refused_driver", {what}, master);
    ASSERT_GE(pid, 0);
    std::string bytes;
    ReadUntil(master, bytes, "");
    ::close(master);
    const int status = AwaitExit(pid, std::chrono::seconds(60));
    EXPECT_EQ(status, 0);
    FakeTerminal term(kColumns, kRows);
    term.Write(bytes);
    std::vector<std::string> all = term.AllLines();
    SCOPED_TRACE(fmt::format("{}", fmt::join(all, "\n")));
    auto has = [&](const std::string& needle) {
      return std::count_if(all.begin(), all.end(),
                           [&](const std::string& l) { return l.find(needle) != std::string::npos; });
    };
    for (const std::string line : {"printed on standard output", "printed on standard error", "logged while the bars run"}) {
      EXPECT_EQ(has(line), 1) << line;
    }
    const std::string warning = "WARNING: cannot start " + what + ": no thread left: going on without";
    if (what.empty()) {
      EXPECT_EQ(has("going on without progress bars"), 0);
      EXPECT_EQ(has("refused_sample_2.fastq.gz ["), 1);
    } else {
      EXPECT_EQ(has(warning), 1) << warning;
      EXPECT_EQ(has("refused_sample_"), 0);
    }
    // Every descriptor the display took was given back.
    auto line = std::find_if(all.begin(), all.end(), [](const std::string& l) { return l.rfind("descriptors: ", 0) == 0; });
    ASSERT_NE(line, all.end());
    int before = -1, after = -2;
    ASSERT_EQ(std::sscanf(line->c_str(), "descriptors: %d before, %d after", &before, &after), 2) << *line;
    EXPECT_EQ(before, after) << *line;
  }
}

}  // namespace
}  // namespace cav::handlers::transfer

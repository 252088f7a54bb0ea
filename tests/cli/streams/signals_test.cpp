// The process's streams while a signal watch lives: a message written into
// a closed pipe is dropped, a result ends the process by SIGPIPE as it does
// without the watch, and after a hangup no write waits on the terminal.
// Each case runs in a process of its own (the death test runs the test
// binary again), whose standard output the case replaces; the alarm, which
// only a hang reaches, ends a child that waits.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "base/env.h"
#include "cli/interrupt/interrupt.h"
#include "cli/streams/streams.h"

namespace cav::cli::streams {
namespace {

using namespace std::chrono_literals;

// Standard output and error become a pipe whose reader is gone.
void StdoutIntoAClosedPipe() {
  int fds[2];
  if (::pipe(fds) != 0) ::_exit(20);
  ::close(fds[0]);
  ::dup2(fds[1], 1);
  ::dup2(fds[1], 2);
  ::close(fds[1]);
}

[[noreturn]] void MessagesIntoAClosedPipeDuringAWatch() {
  ::alarm(60);
  ::signal(SIGPIPE, SIG_DFL);
  StdoutIntoAClosedPipe();
  base::Cancel cancel;
  auto watch = interrupt::SignalWatch::Start(cancel);
  if (!watch.ok()) ::_exit(10);
  if (!ConsoleStdout()->Write("Uploaded 1 / 2 files (50.00 %)\n").ok()) ::_exit(11);
  if (!ConsoleStderr()->Write("a message\n").ok()) ::_exit(12);
  if (!ProcessStderr()->Write("an entry\n").ok()) ::_exit(13);
  // A result ends the run quietly, as without the watch.
  (void)ProcessStdout()->Write("a record\n");
  ::_exit(14);
}

TEST(StreamSignalsDeathTest, DuringAWatchAClosedPipeDropsMessagesAndEndsAtAResult) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(MessagesIntoAClosedPipeDuringAWatch(), ::testing::KilledBySignal(SIGPIPE), "");
}

// Without a watch, a closed pipe with SIGPIPE ignored from the start is a
// write's failure, messages included.
[[noreturn]] void IgnoredSignalWithoutAWatch() {
  ::alarm(60);
  ::signal(SIGPIPE, SIG_IGN);
  StdoutIntoAClosedPipe();
  auto message = ConsoleStdout()->Write("line\n");
  if (message.ok() || message.error().message() != "write /dev/stdout: Broken pipe") ::_exit(10);
  auto result = ProcessStdout()->Write("record\n");
  if (result.ok() || result.error().message() != "write /dev/stdout: Broken pipe") ::_exit(11);
  // With a watch too, where the signal was ignored before it: no signal
  // ends the run, the result's write fails.
  base::Cancel cancel;
  auto watch = interrupt::SignalWatch::Start(cancel);
  if (!watch.ok()) ::_exit(12);
  if (!ConsoleStdout()->Write("line\n").ok()) ::_exit(13);
  result = ProcessStdout()->Write("record\n");
  if (result.ok()) ::_exit(14);
  ::_exit(0);
}

TEST(StreamSignalsDeathTest, AnIgnoredSignalLeavesTheWritesFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(IgnoredSignalWithoutAWatch(), ::testing::ExitedWithCode(0), "");
}

// Standard output and error on a terminal that nobody reads; a hangup,
// then 1 MiB written, far more than the terminal holds: every write
// returns, having dropped what would wait. Then the terminal's far side
// closes, and writes still return.
[[noreturn]] void WritesAfterAHangup() {
  ::alarm(60);
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ::_exit(10);
  ::dup2(slave, 1);
  ::dup2(slave, 2);
  base::Cancel cancel;
  auto watch = interrupt::SignalWatch::Start(cancel);
  if (!watch.ok()) ::_exit(11);
  ::raise(SIGHUP);
  if (!cancel.WaitFor(60s)) ::_exit(12);
  if (!interrupt::TerminalGone(1) || !interrupt::TerminalGone(2)) ::_exit(13);
  const std::string line(1023, 'x');
  for (int i = 0; i < 1024; ++i) {
    if (!ProcessStdout()->Write(line + "\n").ok()) ::_exit(14);
    if (!ConsoleStderr()->Write(line + "\n").ok()) ::_exit(15);
  }
  ::close(master);
  if (!ProcessStdout()->Write("after\n").ok()) ::_exit(16);
  if (!ConsoleStdout()->Write("after\n").ok()) ::_exit(17);
  ::_exit(0);
}

TEST(StreamSignalsDeathTest, AfterAHangupNoWriteWaitsOnTheTerminal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WritesAfterAHangup(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cav::cli::streams

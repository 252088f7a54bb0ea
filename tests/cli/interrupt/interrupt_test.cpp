// The signal watch: while it lives, the interrupt, terminate and hangup
// signals trigger its cancel and a closed pipe ends nothing; once it stops,
// they reach the handlers from before it again and trigger nothing. A watch
// is made, or refused, and stopped without a free descriptor. The one
// handler keeps errno, and the terminal's resizes are counted.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "base/env.h"
#include "cli/interrupt/interrupt.h"

namespace cav::cli::interrupt {
namespace {

using namespace std::chrono_literals;

volatile sig_atomic_t ownHandlerRan = 0;
void OwnHandler(int) { ownHandlerRan = 1; }

std::unique_ptr<SignalWatch> MustStart(base::Cancel& cancel) {
  auto watch = SignalWatch::Start(cancel);
  if (!watch.ok()) {
    ADD_FAILURE() << watch.error().message();
    return nullptr;
  }
  return std::move(watch).value();
}

// The signal is raised in this thread, which the kernel then interrupts
// before raise returns: the handler has written to the watch's pipe by then,
// and the watch's thread triggers the cancel.
TEST(SignalWatchTest, EachSignalTriggersTheCancelAndTheHandlerFromBeforeComesBack) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    struct sigaction own {}, before {};
    own.sa_handler = OwnHandler;
    sigemptyset(&own.sa_mask);
    ASSERT_EQ(sigaction(sig, &own, &before), 0);
    ownHandlerRan = 0;

    base::Cancel cancel;
    {
      auto watch = MustStart(cancel);
      ASSERT_TRUE(watch);
      EXPECT_FALSE(watch->fired());
      ASSERT_EQ(raise(sig), 0);
      // WaitFor is false once the cancel fired.
      EXPECT_FALSE(cancel.WaitFor(60s));
      EXPECT_TRUE(watch->fired());
      EXPECT_EQ(ownHandlerRan, 0);
    }
    // The watch is gone: the signal reaches the handler it replaced.
    ASSERT_EQ(raise(sig), 0);
    EXPECT_EQ(ownHandlerRan, 1);

    ASSERT_EQ(sigaction(sig, &before, nullptr), 0);
  }
  EXPECT_TRUE(HungUp());
}

TEST(SignalWatchTest, StopEndsTheWatchAndPutsTheHandlerBackAtOnce) {
  struct sigaction own {}, before {};
  own.sa_handler = OwnHandler;
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &own, &before), 0);
  ownHandlerRan = 0;
  base::Cancel cancel;
  auto watch = MustStart(cancel);
  ASSERT_TRUE(watch);
  watch->Stop();
  watch->Stop();
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(ownHandlerRan, 1);
  EXPECT_FALSE(cancel.triggered());
  EXPECT_FALSE(watch->fired());
  ASSERT_EQ(sigaction(SIGINT, &before, nullptr), 0);
}

// Takes every free descriptor of the process, under a limit of 64.
std::vector<int> TakeEveryDescriptor() {
  rlimit low{64, 64};
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ADD_FAILURE() << "setrlimit: " << std::strerror(errno);
  std::vector<int> taken;
  for (;;) {
    int fd = ::dup(0);
    if (fd < 0) break;
    taken.push_back(fd);
  }
  int fd = ::dup(0);
  if (fd >= 0 || errno != EMFILE) ADD_FAILURE() << "a descriptor is still free";
  return taken;
}

[[noreturn]] void RefusedOrStoppedWithoutADescriptor() {
  ::alarm(60);
  base::Cancel cancel;
  std::vector<int> taken = TakeEveryDescriptor();
  auto refused = SignalWatch::Start(cancel);
  if (refused.ok()) ::_exit(10);
  if (refused.error().message().find("Too many open files") == std::string::npos) ::_exit(11);
  // With room for the pipe, a watch is made; it then stops without one.
  ::close(taken.back());
  ::close(taken[taken.size() - 2]);
  taken.resize(taken.size() - 2);
  auto made = SignalWatch::Start(cancel);
  if (!made.ok()) ::_exit(12);
  if (::dup(0) >= 0) ::_exit(13);
  (*made)->Stop();
  auto again = SignalWatch::Start(cancel);
  if (!again.ok()) ::_exit(14);
  ::raise(SIGTERM);
  if (cancel.WaitFor(60s)) ::_exit(15);
  (*again)->Stop();
  ::_exit(0);
}

// In a process of its own (the death test runs the test binary again), so
// that no watch made the process's signal pipe before: without a free
// descriptor the first watch is refused with the reason, and a watch made
// while descriptors were free stops without one. Either way nothing hangs:
// the alarm, which only a hang reaches, would end the child.
TEST(SignalWatchDeathTest, WithoutAFreeDescriptorAWatchIsRefusedOrStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RefusedOrStoppedWithoutADescriptor(), ::testing::ExitedWithCode(0), "");
}

// Someone else's SIGWINCH handler that changes errno, as a handler that
// makes a failing call does: the thread that the signal interrupted finds
// errno as it left it.
volatile sig_atomic_t resizeHandlerRan = 0;
void ClobberingResizeHandler(int) {
  resizeHandlerRan = 1;
  errno = EIO;
}

TEST(ResizeTest, ResizesAreCountedPassedOnAndErrnoIsKept) {
  struct sigaction own {}, before {};
  own.sa_handler = ClobberingResizeHandler;
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(sigaction(SIGWINCH, &own, &before), 0);
  resizeHandlerRan = 0;

  WatchResizes();
  WatchResizes();
  const unsigned seen = Resizes();
  errno = 0;
  ASSERT_EQ(raise(SIGWINCH), 0);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(resizeHandlerRan, 1);
  EXPECT_EQ(Resizes(), seen + 1);
  UnwatchResizes();
  // One watcher is left: still counted.
  ASSERT_EQ(raise(SIGWINCH), 0);
  EXPECT_EQ(Resizes(), seen + 2);
  UnwatchResizes();
  // The handler from before is back.
  resizeHandlerRan = 0;
  ASSERT_EQ(raise(SIGWINCH), 0);
  EXPECT_EQ(resizeHandlerRan, 1);
  EXPECT_EQ(Resizes(), seen + 2);
  ASSERT_EQ(sigaction(SIGWINCH, &before, nullptr), 0);
}

// A closed pipe while a watch lives: the write fails with EPIPE and the
// process goes on; once the watch stops, the signal's handling from before
// is back.
TEST(BrokenPipeTest, AWatchHoldsTheSignalOffAndGivesItBack) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &before), 0);
  ASSERT_EQ(before.sa_handler, SIG_DFL);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  {
    base::Cancel cancel;
    auto watch = MustStart(cancel);
    ASSERT_TRUE(watch);
    EXPECT_TRUE(BrokenPipeHeld());
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(cancel.triggered());
  }
  EXPECT_FALSE(BrokenPipeHeld());
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  ::close(fds[1]);
}

[[noreturn]] void EndAtABrokenPipe() {
  base::Cancel cancel;
  auto watch = SignalWatch::Start(cancel);
  if (!watch.ok()) ::_exit(10);
  EndAtBrokenPipe();
  ::_exit(11);
}

TEST(BrokenPipeDeathTest, TheEndAtABrokenPipeIsTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndAtABrokenPipe(), ::testing::KilledBySignal(SIGPIPE), "");
}

TEST(BrokenPipeTest, WithoutPipeSignalTheWriteFailsAndNothingIsLeftPending) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  base::Error err = WithoutPipeSignal([&] {
    if (::write(fds[1], "x", 1) < 0) return base::Error::New(std::strerror(errno));
    return base::Error();
  });
  EXPECT_EQ(err.message(), std::strerror(EPIPE));
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  ::close(fds[1]);
}

}  // namespace
}  // namespace cav::cli::interrupt

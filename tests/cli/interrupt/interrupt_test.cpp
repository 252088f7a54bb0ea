// The signal watch: while it lives, the interrupt, terminate and hangup
// signals trigger its cancel and a closed pipe ends nothing; once it stops,
// they reach the handlers from before it again and trigger nothing; a
// signal that reached it before its stop is not lost. A watch is made, or
// refused, and stopped without a free descriptor or thread, and while
// another lives. The one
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
#include "support/refused_thread.h"

namespace cav::cli::interrupt {
namespace {

using namespace std::chrono_literals;

volatile sig_atomic_t ownHandlerRan = 0;
void OwnHandler(int) { ownHandlerRan = 1; }

// Puts handler in place for sig, keeping the one from before in before;
// sigaction's result.
int Install(int sig, void (*handler)(int), struct sigaction& before) {
  struct sigaction own {};
  own.sa_handler = handler;
  sigemptyset(&own.sa_mask);
  return sigaction(sig, &own, &before);
}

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
    struct sigaction before {};
    ASSERT_EQ(Install(sig, OwnHandler, before), 0);
    ownHandlerRan = 0;

    base::Cancel cancel;
    {
      auto watch = MustStart(cancel);
      ASSERT_TRUE(watch);
      EXPECT_FALSE(watch->fired());
      ASSERT_EQ(raise(sig), 0);
      EXPECT_TRUE(cancel.WaitFor(60s));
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
  struct sigaction before {};
  ASSERT_EQ(Install(SIGINT, OwnHandler, before), 0);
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

// A signal whose byte is in the watch's pipe when Stop begins, before the
// watch's thread has read it: the watch heard it, and Stop returns with the
// watch fired, the cancel triggered (and, for a hangup, the hangup noted);
// the next watch finds nothing of it. Raised in this thread right before
// Stop, the byte is nearly always still unread when Stop comes.
TEST(SignalWatchTest, ASignalRightBeforeStopFiresTheWatchAndNotTheNextOne) {
  for (int sig : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    struct sigaction before {};
    ASSERT_EQ(Install(sig, OwnHandler, before), 0);
    ownHandlerRan = 0;
    for (int round = 0; round < 50; ++round) {
      base::Cancel cancel;
      auto watch = MustStart(cancel);
      ASSERT_TRUE(watch);
      ASSERT_EQ(raise(sig), 0);
      watch->Stop();
      ASSERT_TRUE(watch->fired()) << "round " << round << ": the signal was lost";
      EXPECT_TRUE(cancel.triggered());
      if (sig == SIGHUP) {
        EXPECT_TRUE(HungUp());
      }

      base::Cancel next;
      auto later = MustStart(next);
      ASSERT_TRUE(later);
      later->Stop();
      EXPECT_FALSE(later->fired()) << "round " << round << ": the next watch heard the earlier signal";
    }
    EXPECT_EQ(ownHandlerRan, 0);
    ASSERT_EQ(sigaction(sig, &before, nullptr), 0);
  }
}

// Of two watches only one would hear a signal, and the handlers from
// before would not come back: a second is refused while the first lives.
TEST(SignalWatchTest, ASecondWatchIsRefusedWhileOneLives) {
  base::Cancel first, second;
  auto watch = MustStart(first);
  ASSERT_TRUE(watch);
  auto refused = SignalWatch::Start(second);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "cannot watch for the interrupt signal: another watch is running");
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(first.WaitFor(60s));
  watch->Stop();
  auto after = MustStart(second);
  ASSERT_TRUE(after);
  after->Stop();
  EXPECT_FALSE(second.triggered());
}

// A watch whose thread cannot start is refused with the reason, and leaves
// the handlers from before in place and no watch behind.
TEST(SignalWatchTest, AWatchWithoutItsThreadIsRefusedAndLeavesTheHandlersFromBefore) {
  struct sigaction before {};
  ASSERT_EQ(Install(SIGINT, OwnHandler, before), 0);
  ownHandlerRan = 0;
  base::Cancel cancel;
  {
    testing::RefusedThread refusal("the signal watch", 0);
    auto refused = SignalWatch::Start(cancel);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "cannot watch for the interrupt signal: cannot start the signal watch: no thread left");
    EXPECT_EQ(refusal.refused(), 1);
  }
  EXPECT_FALSE(BrokenPipeHeld());
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(ownHandlerRan, 1);
  EXPECT_FALSE(cancel.triggered());
  auto watch = MustStart(cancel);
  ASSERT_TRUE(watch);
  watch->Stop();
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
  if (!cancel.WaitFor(60s)) ::_exit(15);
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
  struct sigaction before {};
  ASSERT_EQ(Install(SIGWINCH, ClobberingResizeHandler, before), 0);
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

// The signal watch: while it lives, the interrupt and terminate signals
// trigger its cancel; once it stops, they reach the handlers from before it
// again and trigger nothing.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>

#include "base/env.h"
#include "cli/interrupt/interrupt.h"

namespace cav::cli::interrupt {
namespace {

using namespace std::chrono_literals;

volatile sig_atomic_t ownHandlerRan = 0;
void OwnHandler(int) { ownHandlerRan = 1; }

// The signal is raised in this thread, which the kernel then interrupts
// before raise returns: the handler has written to the watch's pipe by then,
// and the watch's thread triggers the cancel.
TEST(SignalWatchTest, EachSignalTriggersTheCancelAndTheHandlerFromBeforeComesBack) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    struct sigaction own {}, before {};
    own.sa_handler = OwnHandler;
    sigemptyset(&own.sa_mask);
    ASSERT_EQ(sigaction(sig, &own, &before), 0);
    ownHandlerRan = 0;

    base::Cancel cancel;
    {
      SignalWatch watch(cancel);
      EXPECT_FALSE(watch.fired());
      ASSERT_EQ(raise(sig), 0);
      // WaitFor is false once the cancel fired.
      EXPECT_FALSE(cancel.WaitFor(60s));
      EXPECT_TRUE(watch.fired());
      EXPECT_EQ(ownHandlerRan, 0);
    }
    // The watch is gone: the signal reaches the handler it replaced.
    ASSERT_EQ(raise(sig), 0);
    EXPECT_EQ(ownHandlerRan, 1);

    ASSERT_EQ(sigaction(sig, &before, nullptr), 0);
  }
}

TEST(SignalWatchTest, StopEndsTheWatchAndPutsTheHandlerBackAtOnce) {
  struct sigaction own {}, before {};
  own.sa_handler = OwnHandler;
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &own, &before), 0);
  ownHandlerRan = 0;
  base::Cancel cancel;
  SignalWatch watch(cancel);
  watch.Stop();
  watch.Stop();
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(ownHandlerRan, 1);
  EXPECT_FALSE(cancel.triggered());
  EXPECT_FALSE(watch.fired());
  ASSERT_EQ(sigaction(SIGINT, &before, nullptr), 0);
}

}  // namespace
}  // namespace cav::cli::interrupt

// The held reply of the test servers: a wait under way may end after the
// test's Stall is gone, and must then touch nothing the Stall owned.
#include "support/stall.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/wait.h"

namespace cav::testing {
namespace {

// The test releases and destroys the stall while the waiter sleeps in it:
// the waiter wakes while (or after) the memory goes, and nothing orders its
// way back through the lock and the released flag before the free. A Stall
// whose waiter comes back to memory the Stall owned is reported by the race
// build as a race with the free (the rounds leave it no chance to slip
// through); without a sanitizer the waiter may block on a freed lock for
// ever.
TEST(StallTest, AWaiterWokenAsTheStallGoesAwayReturnsOnStateItShares) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    auto stall = std::make_unique<Stall>();
    std::atomic<pid_t> tid{0};
    std::atomic<bool> returned{false};
    Stall* waitOn = stall.get();
    std::thread waiter([&, waitOn] {
      tid = gettid();
      waitOn->Wait();
      returned = true;
    });
    // Nothing on the way into the wait sleeps: the first sleep is the wait.
    WaitUntil("the waiter asleep in the stall", [&] { return tid.load() != 0 && ThreadState(tid.load()) == 'S'; });
    stall->Release();
    stall.reset();
    waiter.join();
    EXPECT_TRUE(returned.load());
  }
}

// A handler's hold outlives the test's Stall: a wait begun afterwards, by a
// request that came late, returns at once instead of holding its thread.
TEST(StallTest, AHoldWaitingAfterItsStallIsGoneReturnsAtOnce) {
  std::optional<Stall::Hold> hold;
  {
    Stall stall;
    hold = stall.hold();
  }
  auto start = std::chrono::steady_clock::now();
  hold->Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(StallTest, AwaitHeldReturnsOnceTheWaitsHaveBegun) {
  Stall stall;
  std::thread a([h = stall.hold()] { h.Wait(); });
  std::thread b([h = stall.hold()] { h.Wait(); });
  EXPECT_TRUE(stall.AwaitHeld(2));
  stall.Release();
  a.join();
  b.join();
}

}  // namespace
}  // namespace cav::testing

#include "base/env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cav::base {
namespace {

using namespace std::chrono_literals;

TEST(FakeEnvTest, SleepMovesTimeInstantly) {
  FakeEnv env;
  auto t0 = env.Now();
  EXPECT_TRUE(env.Sleep(10min));
  EXPECT_EQ(env.Now() - t0, 10min);
  ASSERT_EQ(env.sleeps().size(), 1u);
  EXPECT_EQ(env.sleeps()[0], 10min);
}

TEST(FakeEnvTest, SleepReportsCancel) {
  FakeEnv env;
  Cancel c;
  c.Trigger();
  EXPECT_FALSE(env.Sleep(1s, &c));
}

TEST(CancelTest, TriggerWakesRealSleep) {
  Cancel c;
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    c.Trigger();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Env::Default().Sleep(60s, &c));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  t.join();
}

TEST(CancelTest, CallbacksRunOnceOnTrigger) {
  Cancel c;
  int calls = 0;
  c.OnTrigger([&] { ++calls; });
  int removed = c.OnTrigger([&] { calls += 100; });
  c.RemoveCallback(removed);
  c.Trigger();
  c.Trigger();
  EXPECT_EQ(calls, 1);
  c.OnTrigger([&] { ++calls; });  // already triggered: runs at once
  EXPECT_EQ(calls, 2);
}

// A reader registers a callback on a shared cancel and frees itself right
// after removing it: removal must wait for a run of the callback on the
// triggering thread, or the callback goes on into freed memory.
TEST(CancelTest, RemovingACallbackWaitsForItsRunToEnd) {
  Cancel c;
  std::atomic<bool> entered{false};
  std::atomic<bool> freed{false};
  std::atomic<bool> sawFreed{false};
  auto owned = std::make_unique<std::string>("alive");
  std::string* target = owned.get();
  int id = c.OnTrigger([&, target] {
    entered = true;
    // Widens the window in which the owner would go on too early.
    std::this_thread::sleep_for(100ms);
    sawFreed = freed.load();
    if (!sawFreed) target->append("!");
  });
  std::thread trigger([&] { c.Trigger(); });
  while (!entered) std::this_thread::yield();
  c.RemoveCallback(id);
  freed = true;
  owned.reset();
  trigger.join();
  EXPECT_FALSE(sawFreed.load());
}

TEST(CancelTest, ACallbackRemovedBeforeItsTurnNeverRuns) {
  Cancel c;
  std::vector<std::string> ran;
  int second = -1;
  c.OnTrigger([&] {
    ran.push_back("first");
    c.RemoveCallback(second);  // not yet run: it must not run
  });
  second = c.OnTrigger([&] { ran.push_back("second"); });
  c.OnTrigger([&] { ran.push_back("third"); });
  c.Trigger();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));
}

TEST(CancelTest, ACallbackMayRemoveItselfWhileRunning) {
  Cancel c;
  int id = -1;
  int calls = 0;
  id = c.OnTrigger([&] {
    ++calls;
    c.RemoveCallback(id);
  });
  c.Trigger();
  EXPECT_EQ(calls, 1);
  c.RemoveCallback(id);  // after the run: nothing to wait for
}

}  // namespace
}  // namespace cav::base

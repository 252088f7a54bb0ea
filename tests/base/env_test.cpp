#include "base/env.h"

#include <gtest/gtest.h>

#include <thread>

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

}  // namespace
}  // namespace cav::base

// The one-shot event and the shared deadline: set and wait, start, the time
// left, the end, the end of the object before and after its time, and
// several threads at once. A deadline on a fake clock stopped just short of
// its end waits for the clock instead of spinning.
#include "base/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace cav::base {
namespace {

using namespace std::chrono_literals;

// Waits of the tests that only a hang reaches.
constexpr auto kHang = 60s;

TEST(EventTest, WaitForSeesASetFromBeforeOrFromAnotherThreadAndEndsAtItsLimit) {
  Event before;
  before.Set();
  EXPECT_TRUE(before.IsSet());
  EXPECT_TRUE(before.WaitFor(0s));

  Event never;
  EXPECT_FALSE(never.WaitFor(1ms));
  EXPECT_FALSE(never.IsSet());

  // One Set wakes every waiter.
  Event later;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (later.WaitFor(kHang)) ++woken;
    });
  }
  later.Set();
  later.Set();  // a second Set changes nothing
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
}

TEST(DeadlineTest, LeftFollowsTheEnvsClockFromTheFirstStartAndReachedFiresAtTheEnd) {
  FakeEnv env;
  Deadline d(env);
  EXPECT_FALSE(d.started());
  EXPECT_FALSE(d.Left().has_value());
  EXPECT_FALSE(d.reached().triggered());

  d.Start(40ms);
  EXPECT_TRUE(d.started());
  EXPECT_EQ(d.Left(), std::optional<std::chrono::nanoseconds>(40ms));
  env.Advance(15ms);
  EXPECT_EQ(d.Left(), std::optional<std::chrono::nanoseconds>(25ms));
  d.Start(1h);  // only the first start counts
  EXPECT_EQ(d.Left(), std::optional<std::chrono::nanoseconds>(25ms));
  // Not before env's clock gets there, however long it takes in real time.
  EXPECT_FALSE(d.reached().WaitFor(60ms));
  EXPECT_FALSE(d.reached().triggered());
  env.Advance(25ms);
  EXPECT_EQ(d.Left(), std::optional<std::chrono::nanoseconds>(0ns));
  EXPECT_TRUE(d.reached().WaitFor(kHang)) << "the end passed and reached() never fired";
  env.Advance(1s);
  EXPECT_EQ(d.Left(), std::optional<std::chrono::nanoseconds>(0ns));
}

TEST(DeadlineTest, OnTheRealClockItEndsWhenItsTimeIsOver) {
  Deadline d;
  const auto start = std::chrono::steady_clock::now();
  d.Start(30ms);
  EXPECT_TRUE(d.reached().WaitFor(kHang));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_EQ(d.Left(), std::optional<std::chrono::nanoseconds>(0ns));
}

TEST(DeadlineTest, ItsEndBeforeOrAfterItsTimeJoinsTheTimer) {
  struct Case {
    const char* name;
    std::optional<std::chrono::nanoseconds> start;  // none: never started
    bool reached;                                   // its time is over before it goes
  };
  const Case cases[] = {
      {"never started", std::nullopt, false},
      {"an hour to go", 1h, false},
      {"its time over", 0ns, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> fired{0};
    {
      Deadline d;
      d.reached().OnTrigger([&] { ++fired; });
      if (c.start) d.Start(*c.start);
      if (c.reached) {
        EXPECT_TRUE(d.reached().WaitFor(kHang));
      }
    }
    // Whatever the timer was doing has ended with the object.
    EXPECT_EQ(fired.load(), c.reached ? 1 : 0);
  }
}

TEST(DeadlineTest, ManyThreadsStartReadAndWaitForOneEnd) {
  FakeEnv env;
  Deadline d(env);
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (d.reached().WaitFor(kHang)) ++woken;
    });
  }
  std::vector<std::chrono::nanoseconds> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      d.Start(std::chrono::milliseconds(10 * (i + 1)));
      seen[i] = d.Left().value_or(-1ns);
    });
  }
  for (size_t i = 4; i < threads.size(); ++i) threads[i].join();
  // Every thread saw the one end that the first start set.
  const auto left = d.Left();
  ASSERT_TRUE(left.has_value());
  EXPECT_GE(*left, 10ms);
  EXPECT_LE(*left, 80ms);
  for (auto s : seen) EXPECT_EQ(s, *left);
  env.Advance(*left);
  for (size_t i = 0; i < 4; ++i) threads[i].join();
  EXPECT_EQ(woken.load(), 4);
}

// Counts the looks at its clock.
class CountingEnv : public FakeEnv {
 public:
  std::chrono::steady_clock::time_point Steady() override {
    ++looks;
    return FakeEnv::Steady();
  }
  std::atomic<long> looks{0};
};

TEST(DeadlineTest, AFakeClockStoppedJustShortOfTheEndIsWaitedForWithoutSpinning) {
  for (auto shortBy : {std::chrono::nanoseconds(1ns), std::chrono::nanoseconds(1us)}) {
    SCOPED_TRACE(shortBy.count());
    CountingEnv env;
    Deadline d(env);
    d.Start(20ms);
    env.Advance(20ms - shortBy);
    const long before = env.looks.load();
    const auto start = std::chrono::steady_clock::now();
    // A while of real time, in which the timer's clock does not move.
    EXPECT_FALSE(d.reached().WaitFor(300ms));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long looks = env.looks.load() - before;
    // One look each kLeastLook at most (and one for the start); a spinning
    // timer looks thousands of times. A busy machine only makes fewer.
    EXPECT_LE(looks, elapsed / Deadline::kLeastLook + 2) << looks << " looks in "
                                                         << std::chrono::duration<double>(elapsed).count() << " s";
    env.Advance(shortBy);
    EXPECT_TRUE(d.reached().WaitFor(kHang));
  }
}

}  // namespace
}  // namespace cav::base

/*
 * Holds Swapped to two promises: a value got from Get keeps its contents while Set and Update put
 * others in its place, and concurrent Updates each build on the one before.
 */
#include "base/swapped.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace cav::base {
namespace {

struct Settings {
  std::string name = "unset";
  int count = 0;
};

TEST(SwappedTest, AHeldValueOutlivesItsReplacement) {
  Swapped<Settings> empty;
  EXPECT_EQ(empty.Get()->name, "unset");

  Swapped<Settings> s(Settings{"first", 1});
  auto held = s.Get();
  s.Set(Settings{"second", 2});
  s.Update([](Settings& v) { ++v.count; });
  // held was taken before both changes; a fresh Get sees the count 2 from Set plus 1 from Update.
  EXPECT_EQ(held->name, "first");
  EXPECT_EQ(held->count, 1);
  EXPECT_EQ(s.Get()->name, "second");
  EXPECT_EQ(s.Get()->count, 3);
}

TEST(SwappedTest, UpdatesFromSeveralThreadsAreNoneLost) {
  Swapped<Settings> s;
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&s] {
      for (int i = 0; i < kEach; ++i) {
        s.Update([](Settings& v) { ++v.count; });
        (void)s.Get()->count;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 x 2000 = 8000; one Update working from a stale value would leave less.
  EXPECT_EQ(s.Get()->count, kThreads * kEach);
}

}  // namespace
}  // namespace cav::base

#include "base/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace cav::base {
namespace {

// Each item wakes one waiter: every producer of a hand-off still hears that
// its own item was taken, however many wait at once and in whatever order
// they are served.
TEST(QueueTest, EveryHandOffProducerLearnsItsItemWasTaken) {
  constexpr int kProducers = 8;
  Queue<int> q(0);
  std::atomic<int> accepted{0};
  std::vector<std::thread> producers;
  for (int i = 0; i < kProducers; ++i) {
    producers.emplace_back([&, i] {
      if (q.Push(i)) ++accepted;
    });
  }
  // One waits for its taker, the others for the place.
  ASSERT_TRUE(cav::testing::WaitUntil("every producer asleep", [&] { return q.waiting() == kProducers; }));
  std::set<int> got;
  for (int i = 0; i < kProducers; ++i) got.insert(q.Pop().value_or(-1));
  EXPECT_TRUE(cav::testing::WaitUntil("every producer told", [&] { return accepted.load() == kProducers; }));
  q.Close();
  for (auto& t : producers) t.join();
  EXPECT_EQ(got.size(), static_cast<size_t>(kProducers));
  EXPECT_EQ(got.count(-1), 0u);
}

// Consumers that give up on their own cancels while items keep coming leave
// no item behind: each item reaches exactly one consumer, and the others'
// waits still end when the queue closes.
TEST(QueueTest, ItemsReachTheConsumersThatStayWhenOthersAreCancelled) {
  constexpr int kItems = 6000;
  constexpr int kConsumers = 12;
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{64}}) {
    SCOPED_TRACE(capacity);
    Queue<int> q(capacity);
    std::vector<std::unique_ptr<Cancel>> cancels;
    for (int i = 0; i < kConsumers; ++i) cancels.push_back(std::make_unique<Cancel>());
    std::vector<std::vector<int>> taken(kConsumers);
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
      consumers.emplace_back([&, c] {
        // Half the consumers watch a cancel of their own.
        const Cancel* cancel = c % 2 == 0 ? cancels[static_cast<size_t>(c)].get() : nullptr;
        while (auto v = q.Pop(cancel)) taken[static_cast<size_t>(c)].push_back(*v);
      });
    }
    std::thread producer([&] {
      for (int i = 0; i < kItems; ++i) {
        ASSERT_TRUE(q.Push(i));
        // The cancelled consumers leave at different moments of the run.
        if (i % (kItems / kConsumers) == 0) cancels[static_cast<size_t>((i / (kItems / kConsumers)) % kConsumers)]->Trigger();
      }
    });
    producer.join();
    // The consumers without a cancel take what is left, then sleep.
    ASSERT_TRUE(cav::testing::WaitUntil("the queue drained", [&] { return q.waiting() == kConsumers / 2; }));
    q.Close();
    for (auto& t : consumers) t.join();
    std::vector<int> seen(kItems, 0);
    for (const auto& list : taken) {
      for (int v : list) ++seen[static_cast<size_t>(v)];
    }
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], 1) << "item " << i;
  }
}

// A cancel that fires while producers wait for a place wakes only its own
// caller out of the queue; the others still get their places as consumers
// free them.
TEST(QueueTest, ACancelledProducerLeavesThePlaceToTheOthers) {
  Queue<int> q(1);
  ASSERT_TRUE(q.Push(0));
  Cancel cancel;
  std::atomic<int> accepted{0};
  std::thread cancelled([&] { EXPECT_FALSE(q.Push(-1, &cancel)); });
  std::vector<std::thread> others;
  for (int i = 1; i <= 3; ++i) {
    others.emplace_back([&, i] {
      if (q.Push(i)) ++accepted;
    });
  }
  ASSERT_TRUE(cav::testing::WaitUntil("four producers asleep", [&] { return q.waiting() == 4; }));
  cancel.Trigger();
  cancelled.join();
  std::set<int> got;
  for (int i = 0; i < 4; ++i) got.insert(q.Pop().value_or(-2));
  EXPECT_TRUE(cav::testing::WaitUntil("every other producer told", [&] { return accepted.load() == 3; }));
  for (auto& t : others) t.join();
  EXPECT_EQ(got, (std::set<int>{0, 1, 2, 3}));
  EXPECT_FALSE(q.TryPop().has_value());
}

}  // namespace
}  // namespace cav::base

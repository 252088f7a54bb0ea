#include "base/env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "support/wait.h"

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

// The real sleep ends on a trigger that comes while it waits, and does not
// begin after one that came before it.
TEST(CancelTest, TriggerWakesRealSleep) {
  Env& env = Env::Default();
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "triggered before the sleep" : "triggered while it sleeps");
    Cancel c;
    if (before) c.Trigger();
    std::atomic<pid_t> tid{0};
    std::atomic<bool> slept{true};
    cav::base::Event returned;
    std::thread sleeper([&] {
      tid = gettid();
      slept = env.Sleep(60s, &c);
      returned.Set();
    });
    if (!before) {
      // Nothing on the sleeper's way into the wait sleeps: asleep, it waits.
      cav::testing::WaitUntil("the sleeper asleep",
                              [&] { return tid.load() != 0 && cav::testing::ThreadState(tid.load()) == 'S'; });
      EXPECT_FALSE(returned.WaitFor(0s)) << "the sleep ended before the trigger";
      c.Trigger();
    }
    EXPECT_TRUE(returned.WaitFor(30s)) << "the trigger did not end the sleep";
    sleeper.join();
    EXPECT_FALSE(slept.load());
  }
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

// Forces the order that a removal must survive. The run that hold gets (to
// be called from a callback that a trigger reaches) is held while remove
// goes on on another thread: remove must not return before the run ends.
// The run returns whether it ended first. free then lets go of what the
// run uses; it comes after trigger's thread is joined only when the fault
// is seen, which spares the run a use after free.
void ExpectRemovalWaitsForARunningTrigger(const std::function<void(std::function<bool()>)>& hold,
                                          const std::function<void()>& trigger,
                                          const std::function<void()>& remove, const std::function<void()>& free,
                                          const char* fault) {
  cav::base::Event entered;
  cav::base::Event release;
  cav::base::Event removed;
  std::atomic<bool> endedFirst{false};
  hold([&] {
    entered.Set();
    release.WaitFor(60s);
    endedFirst = !removed.WaitFor(0s);
    return endedFirst.load();
  });
  std::thread triggering(trigger);
  ASSERT_TRUE(entered.WaitFor(60s));
  std::thread remover([&] {
    remove();
    removed.Set();
  });
  // The run is held: the removal must not end meanwhile.
  bool early = removed.WaitFor(100ms);
  EXPECT_FALSE(early) << fault;
  release.Set();
  EXPECT_TRUE(removed.WaitFor(60s));
  remover.join();
  if (early) triggering.join();
  free();
  if (!early) triggering.join();
  EXPECT_TRUE(endedFirst.load());
}

// A reader registers a callback on a shared cancel and frees itself right
// after removing it: removal must wait for a run of the callback on the
// triggering thread, or the callback goes on into freed memory.
TEST(CancelTest, RemovingACallbackWaitsForItsRunToEnd) {
  Cancel c;
  auto owned = std::make_unique<std::string>("alive");
  std::string* target = owned.get();
  int id = -1;
  ExpectRemovalWaitsForARunningTrigger(
      [&](std::function<bool()> run) {
        id = c.OnTrigger([run, target] {
          if (run()) target->append("!");
        });
      },
      [&] { c.Trigger(); }, [&] { c.RemoveCallback(id); }, [&] { owned.reset(); },
      "the callback was removed while it ran");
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

TEST(CancelLinkTest, TheParentsTriggerReachesTheChildWhileLinked) {
  struct Case {
    const char* name;
    bool triggerFirst;  // the parent has triggered before the link is made
  };
  for (const Case& c : {Case{"trigger after linking", false}, Case{"parent already triggered", true}}) {
    SCOPED_TRACE(c.name);
    Cancel parent;
    Cancel child;
    int childRuns = 0;
    child.OnTrigger([&] { ++childRuns; });
    if (c.triggerFirst) parent.Trigger();
    const Cancel& watched = parent;  // a link needs only a const parent
    CancelLink link(&watched, child);
    EXPECT_EQ(child.triggered(), c.triggerFirst);
    parent.Trigger();
    EXPECT_TRUE(child.triggered());
    EXPECT_EQ(childRuns, 1);
    link.Unlink();  // nothing left to remove
  }
}

TEST(CancelLinkTest, AGoneLinkLeavesTheChildAlone) {
  struct Case {
    const char* name;
    std::function<void(std::optional<CancelLink>&)> end;
  };
  const std::vector<Case> cases = {
      {"unlinked", [](std::optional<CancelLink>& l) { l->Unlink(); }},
      {"destroyed", [](std::optional<CancelLink>& l) { l.reset(); }},
      {"moved out, then its new owner destroyed", [](std::optional<CancelLink>& l) { CancelLink taken = std::move(*l); }},
      {"assigned over", [](std::optional<CancelLink>& l) { *l = CancelLink(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cancel parent;
    Cancel child;
    std::optional<CancelLink> link;
    link.emplace(&parent, child);
    c.end(link);
    parent.Trigger();
    EXPECT_FALSE(child.triggered());
  }
}

TEST(CancelLinkTest, AMovedLinkStillLinksAndANullParentLinksNothing) {
  Cancel parent;
  Cancel child;
  CancelLink member;  // as an owner keeps it: empty until its start
  member = CancelLink(&parent, child);
  CancelLink none(nullptr, child);
  none.Unlink();
  parent.Trigger();
  EXPECT_TRUE(child.triggered());
}

// The parent triggers on another thread and is inside the child's trigger
// when the link goes: the link's end must wait for that run, or the child is
// used after its owner freed it.
TEST(CancelLinkTest, UnlinkingWaitsForATriggerRunningIntoTheChild) {
  Cancel parent;
  auto child = std::make_unique<Cancel>();
  std::unique_ptr<CancelLink> link;
  ExpectRemovalWaitsForARunningTrigger(
      [&](std::function<bool()> run) {
        child->OnTrigger([run] { run(); });
        link = std::make_unique<CancelLink>(&parent, *child);
      },
      [&] { parent.Trigger(); }, [&] { link.reset(); }, [&] { child.reset(); },
      "the link went while the parent's trigger ran into the child");
}

// Owners free the child right after their link goes while the parent is
// triggered from another thread; ThreadSanitizer sees any touch of a freed
// child.
TEST(CancelLinkTest, AChildFreedRightAfterItsLinkIsNeverTouchedByTheParent) {
  for (int round = 0; round < 200; ++round) {
    Cancel parent;
    auto child = std::make_unique<Cancel>();
    int childRuns = 0;
    child->OnTrigger([&] { ++childRuns; });
    auto link = std::make_unique<CancelLink>(&parent, *child);
    cav::base::Event go;
    std::thread trigger([&] {
      go.WaitFor(60s);
      parent.Trigger();
    });
    go.Set();
    link.reset();
    EXPECT_LE(childRuns, 1);
    child.reset();
    trigger.join();
  }
}

}  // namespace
}  // namespace cav::base

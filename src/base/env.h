// The world behind one interface: clock, sleep, randomness and environment
// variables. Retrying and polling code takes an Env so tests can run waits of
// minutes instantly and deterministically (FakeEnv).
//
// Threads: one Env serves every thread of the process. Every call of Env,
// FakeEnv and Cancel may come from any thread at any time; Env::Default()
// is built once, on first use. The real environment's random generator and
// all of FakeEnv's state sit behind the object's own mutex (the annotations
// below say which members), so a test may advance a FakeEnv's clock while
// workers sleep on it. A Cancel's flag is an atomic read without a lock;
// its callbacks run on the thread that triggers it, outside its mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"

namespace cav::base {

// A cancellation flag that waits can watch. Trigger wakes every waiter and
// runs the registered callbacks, one after the other, on the triggering
// thread.
//
// Threads: every call may come from any thread. Callbacks run without the
// mutex, so they may lock what they like and call into this Cancel (a
// nested RemoveCallback does not wait for the callback that it is called
// from). Watching a cancel (waiting on it, registering and removing
// callbacks) is const: only Trigger needs a Cancel that is one's own.
class Cancel {
 public:
  void Trigger();
  bool triggered() const { return flag_.load(std::memory_order_acquire); }
  // Waits up to d for the trigger: true once triggered, false when d
  // passed first (the sense of Event::WaitFor).
  bool WaitFor(std::chrono::nanoseconds d) const;
  // Calls fn once when triggered (immediately, on this thread, if already
  // triggered). Returns an id for RemoveCallback.
  int OnTrigger(std::function<void()> fn) const;
  // After it returns, the callback is not running and never runs: its owner
  // may free what it uses. Waits for a run of it in progress on another
  // thread to end, so it must not be called while holding a lock that the
  // callback takes: the two threads would wait for each other.
  void RemoveCallback(int id) const;

 private:
  std::atomic<bool> flag_{false};
  mutable Mutex mu_;
  mutable std::condition_variable_any cv_;
  mutable std::map<int, std::function<void()>> callbacks_ CAV_GUARDED_BY(mu_);  // not yet run
  mutable int next_id_ CAV_GUARDED_BY(mu_) = 0;
  int running_ CAV_GUARDED_BY(mu_) = -1;  // id of the callback being run, or -1
  std::thread::id runner_ CAV_GUARDED_BY(mu_);  // the thread running callbacks, while it does
};

// Triggers a child cancel when its parent triggers, from its construction
// until Unlink or its end; a parent that has already triggered triggers
// the child at once. Once Unlink (or the destructor) returns, the parent's
// trigger is not running into the child and never does, so the child may
// go. An empty link (default, or a null parent) links nothing.
//
// The parent and the child must both outlive the link: declare the link
// after them (or Unlink it before either goes). Unlink, and the end of a
// linked link, wait for a trigger of the child that the parent is running
// on another thread, so neither may happen while holding a lock that a
// callback of the child takes.
// Threads: the parent may trigger on any thread; the link itself (moving,
// Unlink, its end) belongs to its owner's thread.
class CancelLink {
 public:
  CancelLink() = default;
  CancelLink(const Cancel* parent, Cancel& child);
  ~CancelLink() { Unlink(); }
  CancelLink(CancelLink&& other) noexcept;
  CancelLink& operator=(CancelLink&& other) noexcept;
  CancelLink(const CancelLink&) = delete;
  CancelLink& operator=(const CancelLink&) = delete;

  void Unlink();

 private:
  const Cancel* parent_ = nullptr;
  int id_ = -1;
};

class Env {
 public:
  using Clock = std::chrono::system_clock;
  virtual ~Env() = default;

  // The process-wide real environment.
  static Env& Default();

  virtual Clock::time_point Now() = 0;
  // A monotonic reading for measuring elapsed time.
  virtual std::chrono::steady_clock::time_point Steady() = 0;
  // Sleeps for d; returns false when cancel fired first (cancel may be null).
  virtual bool Sleep(std::chrono::nanoseconds d, const Cancel* cancel = nullptr) = 0;
  // A uniformly distributed number in [0, 1).
  virtual double Random() = 0;
  // The value of an environment variable, or nullopt when unset.
  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;

  // Convenience: the variable's value, or "" when unset.
  std::string GetEnvOr(const std::string& name, const std::string& fallback = "");
};

// Deterministic Env for tests: time moves only when Sleep or Advance is
// called, Random replays a fixed sequence, variables come from a map.
class FakeEnv : public Env {
 public:
  FakeEnv();
  Clock::time_point Now() override;
  std::chrono::steady_clock::time_point Steady() override;
  bool Sleep(std::chrono::nanoseconds d, const Cancel* cancel = nullptr) override;
  double Random() override;
  std::optional<std::string> GetEnv(const std::string& name) override;

  void Advance(std::chrono::nanoseconds d);
  void SetEnv(const std::string& name, const std::string& value);
  void UnsetEnv(const std::string& name);
  // Values returned by Random in turn (cycled); default is {0.5}.
  void SetRandom(std::vector<double> values);
  // Every duration passed to Sleep, in order.
  std::vector<std::chrono::nanoseconds> sleeps() const;

 private:
  mutable Mutex mu_;
  std::chrono::nanoseconds offset_ CAV_GUARDED_BY(mu_){0};
  const Clock::time_point start_;
  std::vector<std::chrono::nanoseconds> sleeps_ CAV_GUARDED_BY(mu_);
  std::vector<double> random_ CAV_GUARDED_BY(mu_){0.5};
  size_t random_next_ CAV_GUARDED_BY(mu_) = 0;
  std::map<std::string, std::string> vars_ CAV_GUARDED_BY(mu_);
};

}  // namespace cav::base

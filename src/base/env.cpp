/*
 * Signals cancellation between threads and provides the clock, sleep, randomness and variables
 * that code reads through Env. A Cancel sets its flag once, wakes its waiters and then takes
 * registered callbacks out one at a time, running them with its mutex released; a CancelLink is
 * one such callback that triggers a second Cancel. The real environment sleeps by waiting on a
 * Cancel, so a trigger cuts the sleep short. FakeEnv never blocks for time: it derives both its
 * clocks from one offset, which Sleep and Advance move.
 */
#include "base/env.h"

#include <cstdlib>
#include <random>
#include <utility>

namespace cav::base {

void Cancel::Trigger() {
  MutexLock lock(mu_);
  // Only the first call gets past this line; a later one returns at once, perhaps while callbacks
  // still run. The flag changes under mu_, so a waiter cannot miss the wakeup between its check
  // and its sleep.
  if (flag_.exchange(true, std::memory_order_acq_rel)) return;
  cv_.notify_all();
  // Callbacks stay registered until their turn, so one removed meanwhile
  // never runs.
  runner_ = std::this_thread::get_id();
  while (!callbacks_.empty()) {
    // The lowest id comes first, so callbacks run in the order of registration.
    auto it = callbacks_.begin();
    // Marking the id as running and erasing its entry happen under one lock, so RemoveCallback
    // finds a callback registered, running or finished, with no gap between.
    running_ = it->first;
    std::function<void()> fn = std::move(it->second);
    callbacks_.erase(it);
    lock.Unlock();
    fn();
    fn = nullptr;  // what it holds goes before its remover may go on
    lock.Lock();
    running_ = -1;
    cv_.notify_all();
  }
  runner_ = std::thread::id();
}

bool Cancel::WaitFor(std::chrono::nanoseconds d) const {
  MutexLock lock(mu_);
  // The predicate is tested before sleeping, so an earlier trigger returns true at once, even for
  // a zero d.
  return cv_.wait_for(mu_, d, [this] { return triggered(); });
}

int Cancel::OnTrigger(std::function<void()> fn) const {
  {
    MutexLock lock(mu_);
    // Tested under mu_, so fn is either stored before Trigger drains the map or run below, never
    // lost between the two.
    if (!triggered()) {
      int id = next_id_++;
      callbacks_[id] = std::move(fn);
      return id;
    }
  }
  fn();
  return -1;
}

void Cancel::RemoveCallback(int id) const {
  if (id < 0) return;
  MutexLock lock(mu_);
  callbacks_.erase(id);
  // Called from inside a callback: waiting would wait for itself.
  if (runner_ == std::this_thread::get_id()) return;
  while (running_ == id) cv_.wait(mu_);
}

CancelLink::CancelLink(const Cancel* parent, Cancel& child) {
  if (parent == nullptr) return;
  // The callback holds the child, not this link, so the link may move.
  int id = parent->OnTrigger([c = &child] { c->Trigger(); });
  // The link stays empty, so Unlink has nothing to remove.
  if (id < 0) return;  // already triggered: the child has been triggered
  parent_ = parent;
  id_ = id;
}

CancelLink::CancelLink(CancelLink&& other) noexcept
    : parent_(std::exchange(other.parent_, nullptr)), id_(std::exchange(other.id_, -1)) {}

CancelLink& CancelLink::operator=(CancelLink&& other) noexcept {
  if (this != &other) {
    // The old registration must end before its parent and id are overwritten, or it could no
    // longer be removed. This may block while the old child is being triggered.
    Unlink();
    parent_ = std::exchange(other.parent_, nullptr);
    id_ = std::exchange(other.id_, -1);
  }
  return *this;
}

void CancelLink::Unlink() {
  if (parent_ != nullptr) parent_->RemoveCallback(id_);
  parent_ = nullptr;
  id_ = -1;
}

std::string Env::GetEnvOr(const std::string& name, const std::string& fallback) {
  auto v = GetEnv(name);
  // A variable that is set but empty yields the empty string, not the fallback.
  return v ? *v : fallback;
}

namespace {

class RealEnv : public Env {
 public:
  Clock::time_point Now() override { return Clock::now(); }
  std::chrono::steady_clock::time_point Steady() override {
    return std::chrono::steady_clock::now();
  }
  bool Sleep(std::chrono::nanoseconds d, const Cancel* cancel) override {
    if (cancel == nullptr) {
      // Nothing else can reach this local Cancel, so the wait lasts for all of d.
      Cancel never;
      never.WaitFor(d);
      return true;
    }
    return !cancel->WaitFor(d);
  }
  double Random() override {
    MutexLock lock(mu_);
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
  }
  std::optional<std::string> GetEnv(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  }

 private:
  Mutex mu_;
  std::mt19937_64 rng_ CAV_GUARDED_BY(mu_){std::random_device{}()};
};

}  // namespace

Env& Env::Default() {
  static RealEnv env;
  return env;
}

FakeEnv::FakeEnv() : start_(Clock::time_point(std::chrono::seconds(1'800'000'000))) {}

Env::Clock::time_point FakeEnv::Now() {
  MutexLock lock(mu_);
  return start_ + std::chrono::duration_cast<Clock::duration>(offset_);
}

std::chrono::steady_clock::time_point FakeEnv::Steady() {
  MutexLock lock(mu_);
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(offset_));
}

// The duration is recorded even if cancel has already triggered, but then the clock stays put. A
// trigger is looked for once, on entry.
bool FakeEnv::Sleep(std::chrono::nanoseconds d, const Cancel* cancel) {
  MutexLock lock(mu_);
  sleeps_.push_back(d);
  if (cancel != nullptr && cancel->triggered()) return false;
  offset_ += d;
  return true;
}

double FakeEnv::Random() {
  MutexLock lock(mu_);
  // The index wraps: with {0.1, 0.9} the third call gives 0.1 again. The list must not be empty,
  // which SetRandom ensures.
  double v = random_[random_next_ % random_.size()];
  ++random_next_;
  return v;
}

std::optional<std::string> FakeEnv::GetEnv(const std::string& name) {
  MutexLock lock(mu_);
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

void FakeEnv::Advance(std::chrono::nanoseconds d) {
  MutexLock lock(mu_);
  offset_ += d;
}

void FakeEnv::SetEnv(const std::string& name, const std::string& value) {
  MutexLock lock(mu_);
  vars_[name] = value;
}

void FakeEnv::UnsetEnv(const std::string& name) {
  MutexLock lock(mu_);
  vars_.erase(name);
}

void FakeEnv::SetRandom(std::vector<double> values) {
  MutexLock lock(mu_);
  random_ = values.empty() ? std::vector<double>{0.5} : std::move(values);
  random_next_ = 0;
}

std::vector<std::chrono::nanoseconds> FakeEnv::sleeps() const {
  MutexLock lock(mu_);
  return sleeps_;
}

}  // namespace cav::base

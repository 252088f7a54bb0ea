/*
 * Implements waiting for a one-time fact and for a shared end of time. Start sets the end and
 * wakes the timer thread, which sleeps until env's clock gets there and then triggers reached_.
 * ClosingCancel joins that trigger with a sender's giving up into one Cancel.
 */
#include "base/event.h"

#include <algorithm>

namespace cav::base {

void Event::Set() {
  MutexLock lock(mu_);
  set_ = true;
  cv_.notify_all();
}

bool Event::IsSet() const {
  MutexLock lock(mu_);
  return set_;
}

bool Event::WaitFor(std::chrono::nanoseconds limit) const {
  // Fixed once, so that spurious wakeups do not lengthen the wait.
  const auto until = std::chrono::steady_clock::now() + limit;
  MutexLock lock(mu_);
  while (!set_) {
    // Set may have run just as the time ran out, so the flag decides and not the timeout.
    if (!lock.WaitUntil(cv_, until)) return set_;
  }
  return true;
}

Deadline::Deadline(Env& env) : env_(env) {
  // Without a thread for the timer the time is still counted: Left ends
  // it, and the steps that share it ask Left before each attempt and wait.
  if (auto t = Thread::Start("a timer", [this] { Run(); }); t.ok()) timer_ = std::move(t).value();
}

Deadline::~Deadline() {
  {
    MutexLock lock(mu_);
    stopping_ = true;
    cv_.notify_all();
  }
  timer_.join();
}

void Deadline::Start(std::chrono::nanoseconds after) {
  MutexLock lock(mu_);
  if (end_) return;
  end_ = env_.Steady() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(after);
  cv_.notify_all();
}

bool Deadline::started() const {
  MutexLock lock(mu_);
  return end_.has_value();
}

std::optional<std::chrono::nanoseconds> Deadline::Left() const {
  std::optional<std::chrono::steady_clock::time_point> end;
  {
    MutexLock lock(mu_);
    // Copied out so that the clock is read and reached_ triggered without mu_, which callbacks may
    // need for started or Left.
    end = end_;
  }
  if (!end) return std::nullopt;
  const auto left = std::max(std::chrono::nanoseconds(0), std::chrono::nanoseconds(*end - env_.Steady()));
  if (left.count() == 0 && !timer_.joinable()) reached_.Trigger();
  return left;
}

void Deadline::Run() {
  MutexLock lock(mu_);
  while (!stopping_ && !end_) lock.Wait(cv_);
  for (;;) {
    if (stopping_) return;
    const auto left = *end_ - env_.Steady();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    const auto wait = std::max<std::chrono::steady_clock::duration>(left, kLeastLook);
    (void)lock.WaitUntil(cv_, std::chrono::steady_clock::now() + wait);
  }
  // Callbacks of reached_ may call back into this Deadline, which would block on mu_ if it were
  // still held.
  lock.Unlock();
  reached_.Trigger();
}

ClosingCancel::ClosingCancel(const Cancel* givenUp, const Deadline* closing) : givenUp_(givenUp) {
  if (closing != nullptr) byBound_ = CancelLink(&closing->reached(), cancel_);
  if (givenUp_ == nullptr) return;
  // If givenUp has already triggered, the callback runs right here and the hook is -1, leaving
  // nothing to remove.
  givenUpHook_ = givenUp_->OnTrigger([this, closing] {
    if (closing == nullptr || !closing->started()) cancel_.Trigger();
  });
}

ClosingCancel::~ClosingCancel() {
  // The callback uses this object, so it must be gone before the members are destroyed.
  if (givenUp_ != nullptr && givenUpHook_ >= 0) givenUp_->RemoveCallback(givenUpHook_);
  byBound_.Unlink();
}

}  // namespace cav::base

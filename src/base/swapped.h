// A shared value that is replaced whole: a reader keeps the value it read
// for as long as it holds it, however often the value is replaced meanwhile.
// Process-wide settings that a call in flight must see as one unit (trace
// hooks, the loggers' installed sinks, the transfer engines' default
// configurations) are kept in one. Every call may come from any thread.
#pragma once

#include <memory>
#include <utility>

#include "base/thread_annotations.h"

namespace cav::base {

template <class T>
class Swapped {
 public:
  Swapped() = default;
  explicit Swapped(T initial) : value_(std::make_shared<const T>(std::move(initial))) {}

  std::shared_ptr<const T> Get() const CAV_EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return value_;
  }

  void Set(T value) CAV_EXCLUDES(mu_) {
    auto next = std::make_shared<const T>(std::move(value));
    MutexLock lock(mu_);
    value_ = std::move(next);
  }

  // Replaces the value with a changed copy of it; changes made at the same
  // time are applied one after the other, none is lost.
  template <class Change>
  void Update(Change change) CAV_EXCLUDES(mu_) {
    MutexLock lock(mu_);
    auto next = std::make_shared<T>(*value_);
    change(*next);
    value_ = std::move(next);
  }

 private:
  mutable Mutex mu_;
  std::shared_ptr<const T> value_ CAV_GUARDED_BY(mu_) = std::make_shared<const T>();
};

}  // namespace cav::base

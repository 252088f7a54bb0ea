// A one-shot event: one thread sets it, others wait for it with a bound, so
// a test waits on what it means (the request arrived, the child exited)
// rather than on a fixed delay.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cav::testing {

class Event {
 public:
  void Set() {
    std::lock_guard lock(mu_);
    set_ = true;
    cv_.notify_all();
  }
  // False when it was not set within limit.
  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return set_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace cav::testing

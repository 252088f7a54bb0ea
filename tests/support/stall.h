// A test server's way to hold a reply after its headers: the handler waits
// until the test releases it (or a minute has passed, so a broken test ends).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cav::testing {

class Stall {
 public:
  ~Stall() { Release(); }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

}  // namespace cav::testing

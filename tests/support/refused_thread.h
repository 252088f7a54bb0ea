// Threads that cannot start, for tests of what a failure to start one does:
// while a RefusedThread lives, the nth start of a thread for `what` (as
// base::Thread::Start names it) fails with "no thread left", as when the
// system has none to give; with nth 0 every such start fails.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/thread.h"

namespace cav::testing {

class RefusedThread {
 public:
  RefusedThread(std::string what, int nth) : refused_(std::make_shared<std::atomic<int>>(0)) {
    base::SetThreadStartRefusal([what = std::move(what), nth, seen = std::make_shared<std::atomic<int>>(0),
                                 refused = refused_](std::string_view w) {
      if (w != what) return base::Error();
      const int n = ++*seen;
      if (nth != 0 && n != nth) return base::Error();
      ++*refused;
      return base::Error::New("no thread left");
    });
  }
  ~RefusedThread() { base::SetThreadStartRefusal(nullptr); }
  RefusedThread(const RefusedThread&) = delete;
  RefusedThread& operator=(const RefusedThread&) = delete;

  // Starts refused so far.
  int refused() const { return refused_->load(); }

 private:
  std::shared_ptr<std::atomic<int>> refused_;
};

}  // namespace cav::testing

// A mutex and its scoped lock that clang's thread-safety analysis knows
// (std::mutex carries no annotations in libstdc++), so that members marked
// GUARDED_BY(mu) are checked to be touched only with mu held.
//
// Threads: a Mutex is shared by the threads it serialises; a MutexLock
// belongs to the thread that made it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace cav::handlers {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  friend class MutexLock;
  std::mutex mu_;
};

// Holds a Mutex from construction to destruction. The waits release it
// while they sleep and hold it again when they return; a caller re-checks
// its condition in a loop, as the condition is read under the lock.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : lock_(mu.mu_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Until notified (or woken spuriously).
  void Wait(std::condition_variable& cv) { cv.wait(lock_); }
  // Until notified or deadline; false once the deadline passed.
  bool WaitUntil(std::condition_variable& cv, std::chrono::steady_clock::time_point deadline) {
    return cv.wait_until(lock_, deadline) == std::cv_status::no_timeout;
  }
  // Lets the mutex go for a stretch of work that must not hold it.
  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace cav::handlers

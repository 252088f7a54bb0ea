// Lock annotations that clang checks with -Wthread-safety (the clang build
// turns it on); other compilers see nothing.
//
// A member written `int count_ CAV_GUARDED_BY(mu_);` may only be touched
// while mu_ is held, a function declared `void Flush() CAV_REQUIRES(mu_);`
// only be called with it held. The analysis needs a mutex type it knows:
// base::Mutex with base::MutexLock. std::mutex and std::lock_guard carry no
// annotations in libstdc++, so members they guard cannot be checked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define CAV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CAV_THREAD_ANNOTATION(x)
#endif

#define CAV_CAPABILITY(x) CAV_THREAD_ANNOTATION(capability(x))
#define CAV_SCOPED_CAPABILITY CAV_THREAD_ANNOTATION(scoped_lockable)
#define CAV_GUARDED_BY(x) CAV_THREAD_ANNOTATION(guarded_by(x))
#define CAV_PT_GUARDED_BY(x) CAV_THREAD_ANNOTATION(pt_guarded_by(x))
#define CAV_ACQUIRED_AFTER(...) CAV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define CAV_ACQUIRED_BEFORE(...) CAV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define CAV_REQUIRES(...) CAV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define CAV_ACQUIRE(...) CAV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define CAV_RELEASE(...) CAV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define CAV_TRY_ACQUIRE(...) CAV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define CAV_EXCLUDES(...) CAV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define CAV_RETURN_CAPABILITY(x) CAV_THREAD_ANNOTATION(lock_returned(x))
#define CAV_NO_THREAD_SAFETY_ANALYSIS CAV_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace cav::base {

// A std::mutex the analysis knows. It is BasicLockable, so
// std::condition_variable_any waits on it directly; write such waits as
// `while (!ready_) cv_.wait(mu_);` inside a MutexLock scope, so that the
// condition is read where the analysis sees the lock held.
class CAV_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() CAV_ACQUIRE() { mu_.lock(); }
  void unlock() CAV_RELEASE() { mu_.unlock(); }

 private:
  std::mutex mu_;
};

// Holds a Mutex for its scope. Unlock and Lock let a loop drop the lock
// around a call (a callback, a write) and take it again. A MutexLock belongs
// to the thread that made it.
class CAV_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) CAV_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() CAV_RELEASE() {
    if (held_) mu_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() CAV_RELEASE() {
    held_ = false;
    mu_.unlock();
  }
  void Lock() CAV_ACQUIRE() {
    mu_.lock();
    held_ = true;
  }
  // Sleep on cv with the mutex let go, and hold it again on return; the
  // caller re-checks its condition in a loop (a wake may be spurious).
  void Wait(std::condition_variable_any& cv) { cv.wait(mu_); }
  // The same until deadline; false once the deadline has passed.
  bool WaitUntil(std::condition_variable_any& cv, std::chrono::steady_clock::time_point deadline) {
    return cv.wait_until(mu_, deadline) == std::cv_status::no_timeout;
  }

 private:
  Mutex& mu_;
  bool held_ = true;
};

}  // namespace cav::base

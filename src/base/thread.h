// Threads that the program starts itself: a small stack of a set size, and
// a start that fails as an Error instead of throwing, so that running out of
// threads or address space fails the work that needed the thread rather
// than the process.
//
// Threads: a Thread belongs to its owner's thread (start, move, join, end);
// the test hook may be set from any thread.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string_view>

#include "base/error.h"

namespace cav::base {

// The stack of every thread started through Thread. The program's threads
// (transfer workers, watches, timers) do not recurse deeply; at the
// system's usual 8 MiB, a few dozen of them would take hundreds of MiB of
// address space, which batch machines commonly limit.
inline constexpr size_t kThreadStack = size_t{1} << 20;

class Thread {
 public:
  Thread() = default;
  // Starts fn on a new thread. A thread that cannot be had (the process's
  // thread limit, no address space for its stack) is an error that names
  // what it was for ("cannot start <what>: <reason>"). fn must not throw:
  // an exception that leaves it ends the process (std::terminate), so work
  // that can throw (an allocation, a library) catches it inside fn and
  // hands it on as an Error (CaughtError).
  static Result<Thread> Start(std::string_view what, std::function<void()> fn);

  Thread(Thread&& other) noexcept;
  // Joins a thread this one still holds first.
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Joins the thread when it was not joined before.
  ~Thread();

  bool joinable() const { return started_; }
  void join();

 private:
  pthread_t handle_{};
  bool started_ = false;
};

// The failure of the exception being handled, for work on a thread that
// must end as an Error: "<work>: not enough memory" (an OutOfMemory) for
// std::bad_alloc, "<work>: <what()>" for another exception. Call it inside
// a catch block.
Error CaughtError(std::string_view work);

// For tests: while set, each start first asks refusal, with what the thread
// is for, and a start it answers with an error fails with that error (as if
// the system had no thread to give). Empty: every start goes ahead.
using ThreadStartRefusal = std::function<Error(std::string_view what)>;
void SetThreadStartRefusal(ThreadStartRefusal refusal);

}  // namespace cav::base

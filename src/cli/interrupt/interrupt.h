// The user's interrupt of a command: the watch that turns SIGINT and SIGTERM
// into a cancel, and the error a command's work returns once the user
// interrupted it (a transfer's pool, a download).
//
// Threads: a SignalWatch runs one thread of its own, from its construction to
// Stop, that triggers the cancel; the signal handler only writes to a pipe.
// At most one watch may be alive at a time: the pipe that the handler writes
// to and the place where a watch keeps the handlers it replaced are the
// process's, so of two watches only one would see a signal, and the second
// would keep the first one's handler in place of the handlers from before,
// which would never come back.
#pragma once

#include <atomic>
#include <thread>

#include "base/env.h"
#include "base/error.h"

namespace cav::cli::interrupt {

// While alive, the interrupt and terminate signals trigger cancel and set
// fired(); the previous handlers come back when it stops.
class SignalWatch {
 public:
  explicit SignalWatch(base::Cancel& cancel);
  ~SignalWatch() { Stop(); }
  // Ends the watch now: once it returns, a trigger that a signal started has
  // run every callback of cancel, so what they reach may go away. Idempotent.
  void Stop();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  bool fired() const { return fired_.load(); }

 private:
  base::Cancel& cancel_;
  std::atomic<bool> fired_{false};
  bool stopped_ = false;
  int stopPipe_[2] = {-1, -1};  // written by Stop to end the watching thread
  std::thread thread_;
};

// "User cancel": what a command's work returns when the user interrupts it.
const base::Error& UserCancel();

}  // namespace cav::cli::interrupt

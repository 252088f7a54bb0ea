// The user's interrupt of a transfer: the watch that turns SIGINT and SIGTERM
// into a cancel, and the error a pool returns once the user interrupted it.
#pragma once

#include <atomic>
#include <thread>

#include "base/env.h"
#include "base/error.h"

namespace cav::handlers::transfer {

// While alive, the interrupt and terminate signals trigger cancel and are
// counted; the previous handlers come back when it goes away.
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

// "User cancel": what a pool returns when the user interrupts it.
const base::Error& UserCancel();

}  // namespace cav::handlers::transfer

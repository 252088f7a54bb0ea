// The process's signals, in one place: the watch that turns the interrupt,
// terminate and hangup signals into a cancel, what a hangup and a broken
// pipe mean for the process's standard streams while a watch lives, the
// count of the terminal's resizes, and the error a command's work returns
// once the user interrupted it (a transfer's pool, a download).
//
// One handler serves every signal here: it keeps errno, and it only writes
// the signal's number to the process's signal pipe (SIGWINCH: bumps the
// resize count and passes the signal on to the handler from before).
//
// Threads: a SignalWatch runs one thread of its own, from Start to Stop,
// that triggers the cancel. At most one watch may be alive at a time (Start
// refuses a second): the pipe that the handler writes to and the place
// where a watch keeps the handlers it replaced are the process's, so of two
// watches only one would see a signal, and the second would keep the first
// one's handler in place of the handlers from before, which would never
// come back. The queries below (HungUp, TerminalGone, BrokenPipeHeld,
// Resizes) may be called from any thread at any time; WatchResizes and
// UnwatchResizes too.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "base/env.h"
#include "base/error.h"
#include "base/thread.h"

namespace cav::cli::interrupt {

// While alive, the interrupt, terminate and hangup signals trigger cancel
// and set fired(); the previous handlers come back when it stops.
//
// A hangup is a terminate signal whose terminal is gone: it is noted (see
// TerminalGone) before the cancel is triggered, so that no write of the
// closing waits on the terminal.
//
// While a watch lives, SIGPIPE does not end the process (unless something
// before the program had it ignored anyway): see BrokenPipeHeld.
class SignalWatch {
 public:
  // The watch, listening from now on; an error when the process has no
  // descriptor or thread left to make it, or when another watch is alive.
  static base::Result<std::unique_ptr<SignalWatch>> Start(base::Cancel& cancel);
  ~SignalWatch() { Stop(); }
  // Ends the watch now: the handlers from before are back, a signal that
  // reached the watch before has fired it, and its trigger has run every
  // callback of cancel, so what they reach may go away. Idempotent.
  void Stop();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  bool fired() const { return fired_.load(); }

 private:
  explicit SignalWatch(base::Cancel& cancel) : cancel_(cancel) {}
  void Run(int readFd);

  base::Cancel& cancel_;
  std::atomic<bool> fired_{false};
  std::atomic<bool> stopping_{false};  // set by Stop before it wakes the thread
  bool stopped_ = false;
  base::Thread thread_;
};

// Whether a hangup reached a watch in this process.
bool HungUp();
// Whether fd (1 or 2) was a terminal when a watch started, and a hangup
// took it away: a write to it that fails or would block is to be dropped,
// and nothing is to wait on it.
bool TerminalGone(int fd);

// Whether a watch holds SIGPIPE off: a write into a closed pipe fails with
// EPIPE instead of ending the process. Output that cannot be written is then
// dropped, and a result written into a closed pipe ends the process quietly
// with EndAtBrokenPipe, as it would have without the watch.
bool BrokenPipeHeld();
// Ends the process by SIGPIPE, as a write into a closed pipe does when
// nothing holds the signal off. Returns only when the signal does not end
// the process (it was ignored before the program started).
void EndAtBrokenPipe();

// Runs write with SIGPIPE held off in this thread alone: a write into a
// closed pipe fails with EPIPE, which write reports, and ends nothing.
base::Error WithoutPipeSignal(const std::function<base::Error()>& write);

// The count of the terminal's resizes (SIGWINCH) seen while at least one
// watcher of resizes was registered; a display compares it with the count
// it saw last. Each WatchResizes is ended by one UnwatchResizes; the handler
// from before is back once the last watcher is gone.
void WatchResizes();
void UnwatchResizes();
unsigned Resizes();

// "User cancel": what a command's work returns when the user interrupts it.
const base::Error& UserCancel();

}  // namespace cav::cli::interrupt

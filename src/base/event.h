// One-shot events and deadlines: a fact that becomes true once (Event), the
// end of a time that several steps share (Deadline), and the cancel of a
// request that runs until that end once its sender gives up (ClosingCancel).
//
// Threads: every call of both may come from any thread at any time. An
// Event and a Deadline each keep their state behind a mutex of their own;
// a Deadline also runs one timer thread, from its construction to its end,
// that fires reached() when the time is over (when no thread can be had,
// the first Left() after the end fires it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

#include "base/env.h"
#include "base/thread.h"
#include "base/thread_annotations.h"

namespace cav::base {

// Set once, waited for with a bound: a waiter asks whether something has
// happened within a limit rather than for a fixed delay.
class Event {
 public:
  void Set();
  bool IsSet() const;
  // True once set, false when limit passed first. The limit is measured on
  // the real (steady) clock, never through an Env: a fake clock neither
  // shortens nor stretches it.
  bool WaitFor(std::chrono::nanoseconds limit) const;

 private:
  mutable Mutex mu_;
  mutable std::condition_variable_any cv_;
  bool set_ CAV_GUARDED_BY(mu_) = false;
};

// The end of a time that starts at an event (Start) and is shared by every
// step that runs until then: a step asks how much is left (Left) and ends
// its requests and waits with reached(). Time is read through env, so that
// with a fake clock the time left follows that clock; reached() fires once
// env's clock has reached the end. The timer looks at env's clock whenever
// the time left would have run out in real time, and at most once every
// kLeastLook: with a clock that moves slower than the real one (a test's
// fake clock stopped short of the end) it waits rather than spins, and with
// the real clock it fires at the end.
class Deadline {
 public:
  static constexpr std::chrono::milliseconds kLeastLook{10};

  explicit Deadline(Env& env = Env::Default());
  // Stops and joins the timer; reached() is not fired by it afterwards (a
  // trigger the timer began, and the callbacks it runs, end first).
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // The end falls `after` from now. Only the first call counts. Never
  // blocks: it may be called from a Cancel's callback.
  void Start(std::chrono::nanoseconds after);
  bool started() const;
  // The time left until the end (zero once it passed); nullopt before Start.
  std::optional<std::chrono::nanoseconds> Left() const;
  // Fires at the end.
  const Cancel& reached() const { return reached_; }
  Env& env() const { return env_; }

 private:
  void Run();

  Env& env_;
  mutable Cancel reached_;  // also fired by Left when there is no timer
  mutable Mutex mu_;
  std::condition_variable_any cv_;
  std::optional<std::chrono::steady_clock::time_point> end_ CAV_GUARDED_BY(mu_);  // on env_'s clock
  bool stopping_ CAV_GUARDED_BY(mu_) = false;
  Thread timer_;  // last: it starts once the rest is made; none when no thread could be had
};

// The cancel of a request that a giving up lets run to its end within the
// closing bound, such as an initiation or a completion already on its way:
// it fires when closing is reached, and when givenUp fires while closing has
// not started (or there is none), so that without a bound the request ends
// at once. givenUp and closing may each be null; both must outlive it.
//
// Threads: it fires on the thread that triggers givenUp or on closing's
// timer; made and ended by the request's sender. Not movable: the callbacks
// hold it.
class ClosingCancel {
 public:
  ClosingCancel(const Cancel* givenUp, const Deadline* closing);
  // After it returns, neither givenUp nor closing triggers it any more.
  ~ClosingCancel();
  ClosingCancel(const ClosingCancel&) = delete;
  ClosingCancel& operator=(const ClosingCancel&) = delete;

  const Cancel& cancel() const { return cancel_; }

 private:
  Cancel cancel_;
  const Cancel* givenUp_;
  int givenUpHook_ = -1;
  CancelLink byBound_;
};

}  // namespace cav::base

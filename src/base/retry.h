// One driver for every retry loop of the program: a policy (how many
// attempts, how long to wait after a failed one, until when at the latest),
// an attempt function that says how its attempt ended, the Env that waits,
// and a cancel that ends the waiting. Each client keeps its own policy, its
// own classification of what is worth another attempt and its own log lines
// (the attempt function does those); the driver only counts, waits and stops.
//
// Threads: Retry runs its attempts on the calling thread, one after the
// other; it keeps no state between calls, so any number of threads may run
// it at once. The cancel may be triggered from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "base/env.h"
#include "base/error.h"
#include "base/event.h"

namespace cav::base {

// The wait after failed attempt `attempt` (counted from 0), drawn through
// env where it is jittered.
using Backoff = std::function<std::chrono::nanoseconds(int attempt, Env& env)>;

// first x 2^attempt, at most cap (none: no cap).
Backoff ExponentialBackoff(std::chrono::nanoseconds first,
                           std::optional<std::chrono::nanoseconds> cap = std::nullopt);
// first x 2^attempt times a factor drawn through env from [0.5, 1.5) for
// each wait, so that clients that failed together do not all come back at
// the same moment.
Backoff JitteredBackoff(std::chrono::nanoseconds first);

struct RetryPolicy {
  int attempts = 1;  // the most attempts made; below 1 counts as 1
  Backoff backoff;   // null: the next attempt follows at once
  // The end of the run's time, read through its own Env (null, or not
  // started: none so far). No attempt starts once it is reached, and no
  // wait runs past it: a wait that would reach it ends the run instead,
  // and one under way when it starts and comes ends then. The attempts
  // bound their own requests (with Left() and reached()).
  const Deadline* bound = nullptr;
};

// How one attempt ended, as its caller judges it.
struct Attempt {
  enum class Kind {
    kDone,   // it succeeded
    kFinal,  // it failed, and another attempt would not help
    kRetry,  // it failed, and another attempt may succeed
  };
  Kind kind = Kind::kDone;
  // A wait the server asked for, in place of the policy's backoff.
  std::optional<std::chrono::nanoseconds> wait;

  static Attempt Done() { return {Kind::kDone, std::nullopt}; }
  static Attempt Final() { return {Kind::kFinal, std::nullopt}; }
  static Attempt Retry(std::optional<std::chrono::nanoseconds> wait = std::nullopt) { return {Kind::kRetry, wait}; }
};

enum class RetryEnd {
  kDone,       // an attempt succeeded
  kFinal,      // an attempt failed for good
  kExhausted,  // the last attempt failed too, or the bound left no time for
               // the next (or for any); no wait followed it
  kCancelled,  // cancel fired before a wait began, or during one
};

struct RetryRun {
  RetryEnd end = RetryEnd::kDone;
  int attempts = 0;  // attempts made
};

// Calls attempt(0), attempt(1), ... until one is done or final, or the
// policy's attempts or its bound's time are used up. Between two attempts
// it waits the attempt's own wait or else the backoff, through env; a
// cancel that has fired by then ends the run without waiting (and without
// drawing the backoff), and one that fires during the wait ends it at once.
// The caller keeps what its attempts produced (the reply, the last error)
// itself; a run whose bound was reached before it began makes no attempt.
RetryRun Retry(const RetryPolicy& policy, Env& env, const Cancel* cancel,
               const std::function<Attempt(int attempt)>& attempt);

// Which failures are worth another attempt. The clients agree that a
// cancelled transfer, a reply too large for memory and a failure that no
// wait mends end at once: an unsupported scheme, a malformed URL, a
// redirect loop, a certificate that is not trusted, has expired, names
// another host or has too weak a key, an unusable set of trusted
// certificates, a refused TLS handshake or version. Every other failure to
// exchange (a refused or cut connection, a time-out) is worth another
// attempt, and the statuses 429 and 5xx say the condition may pass. The
// fields say where a client's policy differs.
struct RetryRule {
  // 501 Not Implemented counts with the other 5xx.
  bool notImplementedIsTemporary = true;
  // A reply without a status (0) counts as temporary.
  bool noStatusIsTemporary = false;
};

// Whether a failure that is not a server's reply is worth another attempt.
bool RetryableFailure(const Error& err);
// Whether a reply's status says the condition may pass.
bool TemporaryStatus(int status, const RetryRule& rule = {});

// The wait a "Retry-After" value asks for: whole seconds, or an HTTP date
// in any of its three forms (a date already past asks for none; a
// two-digit year is the latest that puts the date at most 50 years after
// now), at most longest: an ask beyond it, however far (any count of
// digits, a date past what the clock can hold), gives longest. nullopt when
// the value is unreadable.
std::optional<std::chrono::nanoseconds> RetryAfter(std::string_view value, Env::Clock::time_point now,
                                                   std::chrono::seconds longest);

}  // namespace cav::base

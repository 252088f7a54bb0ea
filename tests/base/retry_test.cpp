#include "base/retry.h"

#include <date/date.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/http.h"
#include "base/memory.h"

namespace cav::base {
namespace {

using namespace std::chrono_literals;
using Kind = Attempt::Kind;
using Waits = std::vector<std::chrono::nanoseconds>;

// A FakeEnv whose n-th Sleep (from 0) finds the cancel fired as it begins,
// as if an interrupt came in the middle of the wait.
class CancelDuringSleep : public FakeEnv {
 public:
  CancelDuringSleep(Cancel& cancel, int at) : cancel_(cancel), at_(at) {}
  bool Sleep(std::chrono::nanoseconds d, const Cancel* cancel) override {
    if (count_++ == at_) cancel_.Trigger();
    return FakeEnv::Sleep(d, cancel);
  }

 private:
  Cancel& cancel_;
  int at_;
  int count_ = 0;
};

TEST(RetryDriverTest, DriverTable) {
  enum class CancelWhen { kNever, kBeforeFirstWait, kDuringSecondWait };
  struct Case {
    const char* name;
    int attempts;
    std::vector<Attempt> script;  // the verdicts of the attempts, in turn
    CancelWhen cancel;
    RetryEnd end;
    int made;
    Waits waits;
  } cases[] = {
      {"first attempt succeeds", 5, {Attempt::Done()}, CancelWhen::kNever, RetryEnd::kDone, 1, {}},
      {"succeeds on the third", 5, {Attempt::Retry(), Attempt::Retry(), Attempt::Done()}, CancelWhen::kNever,
       RetryEnd::kDone, 3, {1s, 2s}},
      {"attempts exhausted, no wait after the last", 4,
       {Attempt::Retry(), Attempt::Retry(), Attempt::Retry(), Attempt::Retry()}, CancelWhen::kNever,
       RetryEnd::kExhausted, 4, {1s, 2s, 4s}},
      {"a final failure stops at once", 5, {Attempt::Retry(), Attempt::Final(), Attempt::Done()}, CancelWhen::kNever,
       RetryEnd::kFinal, 2, {1s}},
      {"a final failure first: no wait at all", 5, {Attempt::Final()}, CancelWhen::kNever, RetryEnd::kFinal, 1, {}},
      {"a server-given wait replaces the backoff", 5, {Attempt::Retry(5min), Attempt::Retry(), Attempt::Done()},
       CancelWhen::kNever, RetryEnd::kDone, 3, {5min, 2s}},
      {"a server-given wait of nothing", 3, {Attempt::Retry(0s), Attempt::Done()}, CancelWhen::kNever, RetryEnd::kDone,
       2, {0s}},
      {"no attempts configured still makes one", 0, {Attempt::Retry()}, CancelWhen::kNever, RetryEnd::kExhausted, 1,
       {}},
      {"a cancel before the wait begins none", 5, {Attempt::Retry(), Attempt::Done()}, CancelWhen::kBeforeFirstWait,
       RetryEnd::kCancelled, 1, {}},
      {"a cancel during a wait ends it and the run", 5, {Attempt::Retry(), Attempt::Retry(), Attempt::Done()},
       CancelWhen::kDuringSecondWait, RetryEnd::kCancelled, 2, {1s, 2s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cancel cancel;
    CancelDuringSleep env(cancel, c.cancel == CancelWhen::kDuringSecondWait ? 1 : -1);
    const auto start = env.Now();
    int calls = 0;
    int backoffs = 0;
    RetryPolicy policy{c.attempts, [&](int attempt, Env& e) {
                         ++backoffs;
                         return ExponentialBackoff(1s)(attempt, e);
                       }};
    RetryRun run = Retry(policy, env, &cancel, [&](int attempt) {
      EXPECT_EQ(attempt, calls);
      EXPECT_LT(static_cast<size_t>(calls), c.script.size()) << "an attempt more than the script holds";
      Attempt a = c.script[std::min(static_cast<size_t>(calls), c.script.size() - 1)];
      ++calls;
      if (c.cancel == CancelWhen::kBeforeFirstWait) cancel.Trigger();
      return a;
    });
    EXPECT_EQ(run.end, c.end);
    EXPECT_EQ(run.attempts, c.made);
    EXPECT_EQ(calls, c.made);
    EXPECT_EQ(env.sleeps(), c.waits);
    // The backoff is drawn only for waits it fills, never for a wait that
    // will not happen (a jittered draw would move the process's random
    // sequence for nothing).
    int serverWaits = 0;
    for (int i = 0; i + 1 < c.made; ++i) serverWaits += c.script[i].wait.has_value() ? 1 : 0;
    EXPECT_EQ(backoffs, static_cast<int>(c.waits.size()) - serverWaits);
    if (c.cancel == CancelWhen::kDuringSecondWait) {
      // Only the first wait passed; the cut one took no time.
      EXPECT_EQ(env.Now() - start, 1s);
    }
  }
}

TEST(RetryDriverTest, WithoutBackoffAttemptsFollowAtOnce) {
  FakeEnv env;
  int calls = 0;
  RetryRun run = Retry(RetryPolicy{5, nullptr}, env, nullptr, [&](int) {
    ++calls;
    return Attempt::Retry();
  });
  EXPECT_EQ(run.end, RetryEnd::kExhausted);
  EXPECT_EQ(calls, 5);
  EXPECT_TRUE(env.sleeps().empty());
}

// A FakeEnv whose n-th Sleep (from 0) starts the bound with no time left,
// as if the bound began and came in the middle of the wait.
class BoundDuringSleep : public FakeEnv {
 public:
  void Arm(Deadline& bound, int at) {
    bound_ = &bound;
    at_ = at;
  }
  bool Sleep(std::chrono::nanoseconds d, const Cancel* cancel) override {
    if (count_++ == at_) bound_->Start(0s);
    return FakeEnv::Sleep(d, cancel);
  }

 private:
  Deadline* bound_ = nullptr;
  int at_ = -1;
  int count_ = 0;
};

// With a bound, no attempt starts once its time is over and no wait runs
// past it: a wait that would reach it ends the run, however many attempts
// the policy still allows, and the time the run takes stays inside it.
TEST(RetryDriverTest, ABoundEndsTheRunBeforeAWaitWouldPassIt) {
  struct Case {
    const char* name;
    std::optional<std::chrono::nanoseconds> bound;  // started with this much time; none: never
    std::chrono::nanoseconds gone;                  // of it, before the run
    std::vector<Attempt> script;                    // the verdicts, the last one repeated
    int boundComesDuringWait;                       // the n-th wait starts and ends the bound; -1: none
    RetryEnd end;
    int made;
    Waits waits;
  } cases[] = {
      {"not started: no bound", std::nullopt, 0s, {Attempt::Retry()}, -1, RetryEnd::kExhausted, 6,
       {1s, 2s, 4s, 8s, 16s}},
      {"waits stop short of the bound", 10s, 0s, {Attempt::Retry()}, -1, RetryEnd::kExhausted, 4, {1s, 2s, 4s}},
      {"a wait that would end exactly at it is not begun", 7s, 0s, {Attempt::Retry()}, -1, RetryEnd::kExhausted, 3,
       {1s, 2s}},
      {"a server-given wait past it ends the run", 10s, 0s, {Attempt::Retry(20s)}, -1, RetryEnd::kExhausted, 1, {}},
      {"a server-given wait inside it is waited", 10s, 0s, {Attempt::Retry(3s), Attempt::Retry(6s)}, -1,
       RetryEnd::kExhausted, 3, {3s, 6s}},
      {"success within it", 10s, 0s, {Attempt::Retry(), Attempt::Done()}, -1, RetryEnd::kDone, 2, {1s}},
      {"its time over before the run: no attempt", 5s, 5s, {Attempt::Done()}, -1, RetryEnd::kExhausted, 0, {}},
      {"starting and coming during a wait ends it", std::nullopt, 0s, {Attempt::Retry()}, 1, RetryEnd::kExhausted, 2,
       {1s, 2s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoundDuringSleep env;
    Deadline bound(env);
    env.Arm(bound, c.boundComesDuringWait);
    if (c.bound) bound.Start(*c.bound);
    env.Advance(c.gone);
    const auto start = env.Steady();
    int calls = 0;
    RetryRun run = Retry(RetryPolicy{6, ExponentialBackoff(1s), &bound}, env, nullptr, [&](int) {
      Attempt a = c.script[std::min(static_cast<size_t>(calls), c.script.size() - 1)];
      ++calls;
      return a;
    });
    EXPECT_EQ(run.end, c.end);
    EXPECT_EQ(run.attempts, c.made);
    EXPECT_EQ(calls, c.made);
    EXPECT_EQ(env.sleeps(), c.waits);
    if (c.bound) {
      EXPECT_LT(env.Steady() - start, *c.bound - c.gone + std::chrono::nanoseconds(c.made == 0));
    }
  }
}

TEST(RetryDriverTest, ABoundThatComesEndsTheRunAlsoWithACancel) {
  // The cancel and the bound both end a wait; the run says which did.
  FakeEnv env;
  Deadline bound(env);
  Cancel cancel;
  bound.Start(0s);
  int calls = 0;
  RetryRun run = Retry(RetryPolicy{3, ExponentialBackoff(1s), &bound}, env, &cancel, [&](int) {
    ++calls;
    return Attempt::Retry();
  });
  EXPECT_EQ(run.end, RetryEnd::kExhausted);
  EXPECT_EQ(calls, 0);

  Deadline later(env);
  later.Start(1h);
  run = Retry(RetryPolicy{3, ExponentialBackoff(1s), &later}, env, &cancel, [&](int) {
    cancel.Trigger();
    return Attempt::Retry();
  });
  EXPECT_EQ(run.end, RetryEnd::kCancelled);
  EXPECT_EQ(run.attempts, 1);
}

TEST(RetryDriverTest, JitteredBackoffDoublesWithADrawnFactor) {
  FakeEnv env;
  env.SetRandom({0.0, 0.5, 0.75});
  Backoff b = JitteredBackoff(100ms);
  EXPECT_EQ(b(0, env), 50ms);   // x 0.5
  EXPECT_EQ(b(1, env), 200ms);  // x 1
  EXPECT_EQ(b(2, env), 500ms);  // x 1.25
  EXPECT_EQ(b(3, env), 400ms);  // x 0.5 again
}

TEST(RetryDriverTest, ExponentialBackoffSchedules) {
  FakeEnv env;
  // The object store's: 600 ms doubling; ten attempts make nine waits, 306.6 s in all.
  Backoff store = ExponentialBackoff(600ms);
  std::chrono::nanoseconds total{0};
  for (int i = 0; i < 9; ++i) total += store(i, env);
  EXPECT_EQ(store(0, env), 600ms);
  EXPECT_EQ(store(8, env), 153600ms);
  EXPECT_EQ(store(9, env), 307200ms);
  EXPECT_EQ(total, 306600ms);
  // Doubling from 1 s, at most 30 s.
  Backoff capped = ExponentialBackoff(1s, 30s);
  Waits got;
  for (int i = 0; i < 8; ++i) got.push_back(capped(i, env));
  EXPECT_EQ(got, (Waits{1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s}));
  // A huge attempt index neither overflows nor goes negative.
  EXPECT_EQ(capped(1000, env), 30s);
  EXPECT_GT(store(1000, env), 0s);
}

Error Transport(int curlCode, bool cancelled = false, bool tlsRefused = false) {
  auto t = std::make_shared<http::TransportError>();
  t->curlCode = curlCode;
  t->cancelled = cancelled;
  t->tlsRefused = tlsRefused;
  return Error::WithDetail("transport failure", t);
}

TEST(RetryDriverTest, WhichFailuresAreWorthAnotherAttempt) {
  struct Case {
    const char* name;
    Error err;
    bool retryable;
  } cases[] = {
      {"success", Error(), false},
      {"refused connection", Transport(7), true},
      {"time-out", Transport(28), true},
      {"handshake cut by a reset", Transport(35), true},
      {"refused handshake", Transport(35, false, true), false},
      {"untrusted certificate", Transport(60), false},
      {"unusable trusted certificates", Transport(77), false},
      {"unsupported scheme", Transport(1), false},
      {"redirect loop", Transport(47), false},
      {"cancelled transfer", Transport(42, true), false},
      {"reply too large for memory", OutOfMemoryError("too large"), false},
      {"too large, wrapped", OutOfMemoryError("too large").Wrap("reading"), false},
      {"another failure", Error::New("unexpected EOF"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(RetryableFailure(c.err), c.retryable) << c.name;
}

TEST(RetryDriverTest, WhichStatusesMayPass) {
  const RetryRule plain;
  const RetryRule parts{.notImplementedIsTemporary = false, .noStatusIsTemporary = true};
  struct Case {
    int status;
    bool plain;
    bool parts;
  } cases[] = {
      {0, false, true},    {200, false, false}, {206, false, false}, {302, false, false}, {400, false, false},
      {403, false, false}, {404, false, false}, {429, true, true},   {499, false, false}, {500, true, true},
      {501, true, false},  {502, true, true},   {503, true, true},   {599, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TemporaryStatus(c.status, plain), c.plain) << c.status;
    EXPECT_EQ(TemporaryStatus(c.status, parts), c.parts) << c.status;
  }
}

TEST(RetryDriverTest, RetryAfterInSecondsOrAsADateUpToTheLongestWait) {
  // Wed, 16 Dec 2026 12:00:00 GMT
  const auto now = Env::Clock::from_time_t(1797422400);
  struct Case {
    const char* value;
    std::optional<std::chrono::nanoseconds> want;
  } cases[] = {
      {"5", 5s},
      {"0", 0s},
      {"120 ", 120s},
      {"300", 300s},
      {"301", 300s},
      {"999999999", 300s},
      {"1234567890", 300s},
      {"99999999999999999999999999", 300s},  // more than any integer holds
      {"", std::nullopt},
      {"soon", std::nullopt},
      {"-5", std::nullopt},
      {"Wed, 16 Dec 2026 12:00:30 GMT", 30s},
      {"Wed, 16 Dec 2026 11:59:00 GMT", 0s},  // already past
      {"Wed, 16 Dec 2026 13:00:00 GMT", 300s},
      {"Thu, 31 Dec 2099 23:59:59 GMT", 300s},
      // Past what a clock time point holds: never wraps into a past date.
      {"Mon, 01 Jan 2263 00:00:00 GMT", 300s},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 300s},
      {"16 Dec 2026 12:00:30", std::nullopt},
      {"Thu, 16 Dec 2026 12:00:30 GMT", 30s},  // a wrong day name is forgiven
      {"Wed, 16 Dec 2026 12:00:30", std::nullopt},
      {"Wed, 16 Dec 2026 12:00:30 GMT later", std::nullopt},
      {"Wed, 31 Feb 2026 12:00:30 GMT", std::nullopt},
      {"Someday, 16 Dec 2026 12:00:30 GMT", std::nullopt},
      // The obsolete form with a two-digit year.
      {"Wednesday, 16-Dec-26 12:00:30 GMT", 30s},
      {"Wednesday, 16-Dec-26 11:59:00 GMT", 0s},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 0s},
      {"Thursday, 17-Dec-26 12:00:00 GMT", 300s},
      {"Tuesday, 16-Dec-70 12:00:00 GMT", 300s},    // 2070, not 1970
      {"Wednesday, 16-Dec-76 12:00:00 GMT", 300s},  // 2076: exactly 50 years ahead
      {"Wednesday, 16-Dec-76 12:00:01 GMT", 0s},    // more than 50 years ahead: 1976
      {"Thursday, 16-Dec-77 12:00:00 GMT", 0s},     // 1977
      {"Wednesday, 16-Dec-2026 12:00:30 GMT", std::nullopt},
      {"Wednesday, 16-Dec-26 12:00:30", std::nullopt},
      // The C library's form, the day of the month padded with a space.
      {"Wed Dec 16 12:00:30 2026", 30s},
      {"Sun Nov  6 08:49:37 1994", 0s},
      {"Thu Dec 17 12:00:00 2026", 300s},
      {"Wed Dec 16 12:00:30 2026 GMT", std::nullopt},
      {"Wed Dec 16 12:00:30", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RetryAfter(c.value, now, 300s), c.want) << c.value;
}

// A two-digit year is the latest that ends in its digits and puts the date
// at most 50 years after now, whichever century now is in.
TEST(RetryDriverTest, RetryAfterReadsATwoDigitYearFromTheClock) {
  using date::February;
  using date::January;
  using date::December;
  struct Case {
    date::year_month_day day;  // the clock: a day and a time of it
    std::chrono::seconds time;
    const char* value;
    std::optional<std::chrono::nanoseconds> want;
  } cases[] = {
      {date::year{2099} / December / 31, 23h + 59min + 50s, "Friday, 01-Jan-00 00:00:10 GMT", 20s},  // 2100
      {date::year{2099} / December / 31, 23h + 59min + 50s, "Thursday, 31-Dec-99 23:59:00 GMT", 0s},
      {date::year{2000} / January / 1, 0s, "Friday, 31-Dec-99 23:59:59 GMT", 0s},  // 1999
      {date::year{2000} / January / 1, 0s, "Saturday, 01-Jan-00 00:00:30 GMT", 30s},
      {date::year{2026} / January / 1, 0s, "Thursday, 01-Jan-76 00:00:00 GMT", 300s},  // 2076
      // 50 years after 29 February 2028 ends with February 2078.
      {date::year{2028} / February / 29, 12h, "Monday, 28-Feb-78 12:00:00 GMT", 300s},
      {date::year{2028} / February / 29, 12h, "Monday, 28-Feb-78 12:00:01 GMT", 0s},  // 1978
  };
  for (const auto& c : cases) {
    const Env::Clock::time_point now = date::sys_days{c.day} + c.time;
    EXPECT_EQ(RetryAfter(c.value, now, 300s), c.want) << c.day << " " << c.value;
  }
}

}  // namespace
}  // namespace cav::base

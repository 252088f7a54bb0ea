#include "base/retry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

#include <date/date.h>

#include "base/http.h"
#include "base/memory.h"

namespace cav::base {

namespace {

// libcurl codes that no retry can mend.
bool PermanentCurlCode(int curlCode) {
  switch (curlCode) {
    case 1:   // unsupported protocol
    case 3:   // malformed URL
    case 47:  // too many redirects
    case 51:  // peer certificate failed verification (older libcurl)
    case 58:  // local certificate problem
    case 60:  // peer certificate cannot be authenticated
    case 77:  // CA bundle problem
    case 83:  // issuer check failed
    case 90:  // pinned key mismatch
      return true;
    default:
      return false;
  }
}

// The three forms of an HTTP date, all in GMT, each after its day name:
// the preferred one ("Sun, 06 Nov 1994 08:49:37 GMT"), the obsolete one
// with a two-digit year ("Sunday, 06-Nov-94 08:49:37 GMT") and the C
// library's ("Sun Nov  6 08:49:37 1994").
struct HttpDateForm {
  const char* dayName;
  const char* rest;
  bool twoDigitYear;
};
constexpr HttpDateForm kHttpDateForms[] = {
    {"%a, ", "%d %b %Y %H:%M:%S GMT", false},
    {"%a, ", "%d-%b-%y %H:%M:%S GMT", true},
    {"%a ", "%b %e %H:%M:%S %Y", false},
};

// The year of a two-digit year's date: the one that ends in those digits
// and puts the date at most 50 years after now, as recipients of that form
// must read it. read is the date as the parser took it, in any century.
std::optional<date::sys_seconds> InCenturyFor(date::sys_seconds read, date::sys_seconds now) {
  const auto day = std::chrono::floor<date::days>(read);
  const date::year_month_day ymd{day};
  const auto timeOfDay = read - day;
  const auto nowDay = std::chrono::floor<date::days>(now);
  const date::year_month_day nowYmd{nowDay};
  date::year_month_day limitYmd = nowYmd + date::years{50};
  if (!limitYmd.ok()) limitYmd = limitYmd.year() / limitYmd.month() / date::last;  // from 29 February
  const date::sys_seconds limit = date::sys_days{limitYmd} + (now - nowDay);
  const int lastTwo = ((static_cast<int>(ymd.year()) % 100) + 100) % 100;
  const int nowYear = static_cast<int>(nowYmd.year());
  int year = nowYear - ((nowYear % 100) + 100) % 100 + 100 + lastTwo;
  // A 29 February may not exist in a candidate century; the next one down
  // is tried, and one of every four centuries has it.
  for (int tries = 0; tries < 6; ++tries, year -= 100) {
    const date::year_month_day candidate = date::year{year} / ymd.month() / ymd.day();
    if (!candidate.ok()) continue;
    const date::sys_seconds at = date::sys_days{candidate} + timeOfDay;
    if (at <= limit) return at;
  }
  return std::nullopt;
}

// The instant an HTTP date names, or nullopt when text is none of the
// forms. The day name must be one, but need not be the date's: the date
// alone says when. Nothing may follow the date.
std::optional<date::sys_seconds> ParseHttpDate(const std::string& text, date::sys_seconds now) {
  for (const HttpDateForm& form : kHttpDateForms) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    date::weekday dayName;
    date::sys_seconds read;
    in >> date::parse(form.dayName, dayName);
    if (in.fail()) continue;
    in >> date::parse(form.rest, read);
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) continue;
    if (!form.twoDigitYear) return read;
    return InCenturyFor(read, now);
  }
  return std::nullopt;
}

}  // namespace

Backoff ExponentialBackoff(std::chrono::nanoseconds first, std::optional<std::chrono::nanoseconds> cap) {
  return [first, cap](int attempt, Env&) {
    // Past 2^30 every wait of the program is beyond its cap or its patience.
    std::chrono::nanoseconds wait = first * (int64_t{1} << std::clamp(attempt, 0, 30));
    if (cap && wait > *cap) wait = *cap;
    return wait;
  };
}

Backoff JitteredBackoff(std::chrono::nanoseconds first) {
  return [first](int attempt, Env& env) {
    const std::chrono::nanoseconds wait = ExponentialBackoff(first)(attempt, env);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(wait * (0.5 + env.Random()));
  };
}

namespace {

bool Over(const Deadline* bound) {
  if (bound == nullptr) return false;
  const std::optional<std::chrono::nanoseconds> left = bound->Left();
  return left && *left <= std::chrono::nanoseconds(0);
}

// Waits d through env until cancel or the bound, whichever comes first;
// false when either ended it.
bool WaitWithin(Env& env, std::chrono::nanoseconds d, const Cancel* cancel, const Deadline* bound) {
  if (bound == nullptr) return env.Sleep(d, cancel);
  Cancel either;
  CancelLink byCancel(cancel, either);
  CancelLink byBound(&bound->reached(), either);
  return env.Sleep(d, &either) && !Over(bound);
}

}  // namespace

RetryRun Retry(const RetryPolicy& policy, Env& env, const Cancel* cancel,
               const std::function<Attempt(int attempt)>& attempt) {
  const int attempts = std::max(1, policy.attempts);
  RetryRun run;
  for (int i = 0;; ++i) {
    if (Over(policy.bound)) {
      run.end = RetryEnd::kExhausted;
      return run;
    }
    Attempt got = attempt(i);
    run.attempts = i + 1;
    if (got.kind == Attempt::Kind::kDone) {
      run.end = RetryEnd::kDone;
      return run;
    }
    if (got.kind == Attempt::Kind::kFinal) {
      run.end = RetryEnd::kFinal;
      return run;
    }
    if (run.attempts >= attempts) {
      run.end = RetryEnd::kExhausted;
      return run;
    }
    if (cancel != nullptr && cancel->triggered()) {
      run.end = RetryEnd::kCancelled;
      return run;
    }
    std::optional<std::chrono::nanoseconds> wait = got.wait;
    if (!wait && policy.backoff) wait = policy.backoff(i, env);
    if (policy.bound != nullptr) {
      const std::optional<std::chrono::nanoseconds> left = policy.bound->Left();
      if (left && wait.value_or(std::chrono::nanoseconds(0)) >= *left) {
        run.end = RetryEnd::kExhausted;
        return run;
      }
    }
    if (wait && !WaitWithin(env, *wait, cancel, policy.bound)) {
      run.end = cancel != nullptr && cancel->triggered() ? RetryEnd::kCancelled : RetryEnd::kExhausted;
      return run;
    }
  }
}

bool RetryableFailure(const Error& err) {
  if (!err) return false;
  // A reply that did not fit in memory will not fit the next time either.
  if (err.As<OutOfMemory>() != nullptr) return false;
  if (const auto* t = err.As<http::TransportError>()) {
    if (t->cancelled) return false;
    if (PermanentCurlCode(t->curlCode) || t->tlsRefused) return false;
  }
  return true;
}

bool TemporaryStatus(int status, const RetryRule& rule) {
  if (status == 429) return true;
  if (status == 0) return rule.noStatusIsTemporary;
  if (status == 501) return rule.notImplementedIsTemporary;
  return status >= 500;
}

std::optional<std::chrono::nanoseconds> RetryAfter(std::string_view value, Env::Clock::time_point now,
                                                   std::chrono::seconds longest) {
  std::string t(value);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  if (!t.empty() && std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // Too many digits for any integer is still only a very long ask.
    std::uint64_t secs = 0;
    const std::errc ec = std::from_chars(t.data(), t.data() + t.size(), secs).ec;
    if (ec == std::errc::result_out_of_range || secs > static_cast<std::uint64_t>(longest.count())) return longest;
    return std::chrono::seconds(secs);
  }
  // Compared in whole seconds first: a clock time point cannot hold a date
  // centuries ahead, and converting one would wrap into the past.
  const auto nowSecs = std::chrono::floor<std::chrono::seconds>(now);
  const std::optional<date::sys_seconds> when = ParseHttpDate(t, nowSecs);
  if (!when) return std::nullopt;
  if (*when < nowSecs) return std::chrono::nanoseconds(0);
  if (*when - nowSecs > longest) return longest;
  const auto at = std::chrono::time_point_cast<Env::Clock::duration>(*when);
  if (at <= now) return std::chrono::nanoseconds(0);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at - now);
}

}  // namespace cav::base

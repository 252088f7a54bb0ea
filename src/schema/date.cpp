/*
 * Turns date texts into an instant with a zone offset and writes them back. Parse walks the text
 * once from left to right with a shared position, checks the ranges and takes the offset off the
 * local time, so seconds_ holds UTC. Parse and FromTimePoint both end in FromUnix, which brings
 * the nanoseconds into 0 to 999999999; Before, UnixNano and Fraction rely on that range. Format
 * and String add the offset again and let ToCivil split the local seconds into calendar fields.
 */
#include "schema/date.h"

#include <date/date.h>
#include <fmt/format.h>

#include <limits>

#include "base/http.h"

namespace cav::schema {
namespace {

// Reads exactly n decimal digits at pos; false when they are not there.
bool Digits(std::string_view s, size_t& pos, size_t n, int& out) {
  // On failure neither pos nor out changes, because both are written only after the last digit
  // passed. The callers ask for 2 or 4 digits, so v cannot overflow.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

struct Civil {
  int year;
  unsigned month, day;
  int hour, minute, second;
};

Civil ToCivil(std::int64_t localSeconds) {
  std::int64_t days = localSeconds / 86400;
  std::int64_t rem = localSeconds % 86400;
  // Division truncates toward zero, so times before 1970 borrow a day: -1 gives days 0 and rem -1,
  // which become day -1 and 86399, or 1969-12-31 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  date::year_month_day ymd{date::sys_days{date::days{days}}};
  return Civil{int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), int(rem / 3600),
               int(rem / 60 % 60), int(rem % 60)};
}

std::string Fraction(std::int32_t nanos) {
  // Without this return a whole second would be written with a lone ".". Otherwise trailing zeros
  // go: 120000000 gives ".12".
  if (nanos == 0) return "";
  std::string f = fmt::format(".{:09d}", nanos);
  while (f.back() == '0') f.pop_back();
  return f;
}

}  // namespace

base::Result<Date> Date::Parse(std::string_view text) {
  auto bad = [&](std::string_view why) -> base::Error {
    return base::Errorf("invalid date \"{}\": {}", base::http::CapReplyText(std::string(text)), why);
  };
  size_t pos = 0;
  int year = 0, month = 0, day = 0;
  // Each bounds test must stand before its text[pos++], which also steps over the dash.
  if (!Digits(text, pos, 4, year) || pos >= text.size() || text[pos++] != '-' ||
      !Digits(text, pos, 2, month) || pos >= text.size() || text[pos++] != '-' ||
      !Digits(text, pos, 2, day)) {
    return bad("expected a calendar date YYYY-MM-DD");
  }
  if (month < 1 || month > 12) return bad("month out of range");
  date::year_month_day ymd{date::year{year}, date::month{unsigned(month)},
                           date::day{unsigned(day)}};
  // Catches days the month lacks, leap years included: 2023-02-29 fails, 2024-02-29 passes.
  if (!ymd.ok()) return bad("day out of range");

  int hour = 0, minute = 0, second = 0;
  std::int64_t nanos = 0;
  std::int32_t offset = 0;
  if (pos < text.size()) {
    if (text[pos] != 'T' && text[pos] != 't') return bad("expected \"T\" after the date");
    ++pos;
    if (!Digits(text, pos, 2, hour)) return bad("expected two-digit hours");
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!Digits(text, pos, 2, minute)) return bad("expected two-digit minutes");
      if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!Digits(text, pos, 2, second)) return bad("expected two-digit seconds");
        if (pos < text.size() && text[pos] == '.') {
          ++pos;
          size_t n = 0;
          while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (++n > 9) return bad("more than nine fraction digits");
            nanos = nanos * 10 + (text[pos++] - '0');
          }
          if (n == 0) return bad("expected fraction digits after \".\"");
          // Scales the digits read to nanoseconds: ".25" gives nanos 25 with n 2, and seven more
          // factors of ten make 250000000.
          for (; n < 9; ++n) nanos *= 10;
        }
      }
    }
    if (hour > 23) return bad("hour out of range");
    if (minute > 59) return bad("minute out of range");
    if (second > 59) return bad("second out of range");
    if (pos < text.size()) {
      char z = text[pos++];
      if (z == 'Z' || z == 'z') {
        // offset zero
      } else if (z == '+' || z == '-') {
        int oh = 0, om = 0;
        if (!Digits(text, pos, 2, oh)) return bad("expected two-digit zone hours");
        // Zone minutes may be missing, but a colon must be followed by them. "+0230" and "+02:30"
        // both give 9000 seconds, "-02:30" gives -9000.
        if (pos < text.size()) {
          if (text[pos] == ':') ++pos;
          if (!Digits(text, pos, 2, om)) return bad("expected two-digit zone minutes");
        }
        if (oh > 23 || om > 59) return bad("zone offset out of range");
        offset = (oh * 3600 + om * 60) * (z == '-' ? -1 : 1);
      } else {
        return bad("unexpected text after the time of day");
      }
      if (pos != text.size()) return bad("unexpected text after the zone");
    }
  }
  // The text states local time, so the offset is subtracted: 2024-01-01T01:00:00+02:00 becomes
  // 2023-12-31T23:00:00 UTC with offset 7200.
  std::int64_t days = date::sys_days{ymd}.time_since_epoch().count();
  std::int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
  return FromUnix(local - offset, std::int32_t(nanos), offset);
}

Date Date::FromUnix(std::int64_t seconds, std::int32_t nanos, std::int32_t offsetSeconds) {
  Date d;
  // Whole seconds inside nanos are carried over, and a negative rest borrows one: seconds 5 with
  // nanos -1 becomes 4 and 999999999.
  d.seconds_ = seconds + nanos / 1000000000;
  d.nanos_ = nanos % 1000000000;
  if (d.nanos_ < 0) {
    d.nanos_ += 1000000000;
    --d.seconds_;
  }
  d.offset_ = offsetSeconds;
  return d;
}

Date Date::FromTimePoint(std::chrono::system_clock::time_point tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  std::int64_t s = ns / 1000000000;
  // Negative for times before 1970; FromUnix puts that right.
  std::int64_t n = ns % 1000000000;
  return FromUnix(s, std::int32_t(n));
}

bool Date::IsZero() const { return seconds_ == kZeroSeconds && nanos_ == 0; }

std::int64_t Date::UnixNano() const {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // The product needs 128 bits: the zero date lies near -6.2e19 nanoseconds, below the 64-bit
  // range, and gives kMin.
  __int128 v = static_cast<__int128>(seconds_) * 1000000000 + nanos_;
  if (v > kMax) return kMax;
  if (v < kMin) return kMin;
  return static_cast<std::int64_t>(v);
}

bool Date::Before(const Date& other) const {
  return seconds_ < other.seconds_ || (seconds_ == other.seconds_ && nanos_ < other.nanos_);
}

bool Date::After(const Date& other) const { return other.Before(*this); }

std::string Date::Format() const {
  Civil c = ToCivil(seconds_ + offset_);
  std::string zone = "Z";
  if (offset_ != 0) {
    // The sign is taken from offset_ and not from the hours, since -1800 seconds has zero hours
    // and must still give "-00:30". Seconds within the offset are not written.
    int a = offset_ < 0 ? -offset_ : offset_;
    zone = fmt::format("{}{:02d}:{:02d}", offset_ < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  }
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}{}", c.year, c.month, c.day,
                     c.hour, c.minute, c.second, Fraction(nanos_), zone);
}

std::string Date::String() const {
  Civil c = ToCivil(seconds_ + offset_);
  int a = offset_ < 0 ? -offset_ : offset_;
  std::string off = fmt::format("{}{:02d}{:02d}", offset_ < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}{} {} {}", c.year, c.month, c.day,
                     c.hour, c.minute, c.second, Fraction(nanos_), off,
                     offset_ == 0 ? std::string("UTC") : off);
}

}  // namespace cav::schema

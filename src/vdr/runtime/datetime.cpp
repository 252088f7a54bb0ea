/*
 * Turns date-time texts into instants with an offset, and back. Reading works in stages on one
 * Parsed: a loose scan takes the text apart, a second check keeps only the accepted mixtures of
 * parts, a third checks the ranges, and only then is the instant computed. The strict format check
 * shares the scan and the range check but has its own rule for the mixtures.
 */
#include "vdr/runtime/datetime.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>

#include "base/http.h"
#include "base/utf8.h"

namespace cav::vdr::runtime {
namespace {

// What follows the time of day.
enum class Zone { None, Z, Colon, NoColon };

struct Parsed {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool hasSeconds = false;
  bool blankSeparator = false;
  int fractionDigits = 0;
  std::int64_t nanos = 0;
  Zone zone = Zone::None;
  int offsetSeconds = 0;
};

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool Done() const { return pos_ == s_.size(); }
  bool Peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool Eat(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  // Takes exactly the given count of digits; on failure the position stays where it was, though
  // out may already be overwritten.
  bool Number(int digits, int& out) {
    if (pos_ + digits > s_.size()) return false;
    out = 0;
    for (int i = 0; i < digits; ++i) {
      char c = s_[pos_ + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    pos_ += digits;
    return true;
  }
  // Fraction digits after the point; returns their count.
  int Fraction(std::int64_t& nanos) {
    int n = 0;
    nanos = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      // Digits past the ninth are counted but dropped, and shorter fractions are filled up with
      // zeros: ".25" gives 25, then seven times ten, 250000000.
      if (n < 9) nanos = nanos * 10 + (s_[pos_] - '0');
      ++n;
      ++pos_;
    }
    for (int k = n; k < 9; ++k) nanos *= 10;
    return n;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

bool Scan(std::string_view text, Parsed& p) {
  Cursor c(text);
  if (!c.Number(4, p.year) || !c.Eat('-') || !c.Number(2, p.month) || !c.Eat('-') ||
      !c.Number(2, p.day)) {
    return false;
  }
  if (c.Eat(' ')) {
    p.blankSeparator = true;
  } else if (!c.Eat('T')) {
    return false;
  }
  if (!c.Number(2, p.hour) || !c.Eat(':') || !c.Number(2, p.minute)) return false;
  if (c.Eat(':')) {
    if (!c.Number(2, p.second)) return false;
    p.hasSeconds = true;
    if (c.Eat('.')) {
      p.fractionDigits = c.Fraction(p.nanos);
      if (p.fractionDigits == 0) return false;
    }
  }
  if (c.Eat('Z')) {
    p.zone = Zone::Z;
  } else if (c.Peek('+') || c.Peek('-')) {
    int sign = c.Eat('-') ? -1 : (c.Eat('+'), 1);
    int oh = 0, om = 0;
    if (!c.Number(2, oh)) return false;
    // The colon is noted rather than required, since Accepted ties the form without it to the
    // fraction's length. "+0530" gives 5 * 3600 + 30 * 60 = 19800 seconds.
    p.zone = c.Eat(':') ? Zone::Colon : Zone::NoColon;
    if (!c.Number(2, om)) return false;
    if (oh > 23 || om > 59) return false;
    p.offsetSeconds = sign * (oh * 3600 + om * 60);
  }
  return c.Done();
}

// Only the combinations listed on ParseDateTime are dates of the service.
bool Accepted(const Parsed& p) {
  if (p.blankSeparator) return p.hasSeconds && p.fractionDigits == 0 && p.zone == Zone::None;
  // Without seconds there can be no fraction, as Scan looks for one only after them; a numeric
  // offset is refused here.
  if (!p.hasSeconds) return p.zone == Zone::Z || p.zone == Zone::None;
  switch (p.zone) {
    case Zone::Z:
    case Zone::Colon: return true;
    case Zone::NoColon: return p.fractionDigits == 3 || p.fractionDigits == 6;
    case Zone::None: return p.fractionDigits == 0;
  }
  return false;
}

bool InRange(const Parsed& p) {
  // Second 60 is refused, so a leap second does not read. ymd.ok() then catches days the month
  // lacks, such as 2023-02-29.
  if (p.month < 1 || p.month > 12 || p.hour > 23 || p.minute > 59 || p.second > 59) return false;
  using namespace std::chrono;
  year_month_day ymd{year{p.year}, month{unsigned(p.month)}, day{unsigned(p.day)}};
  return ymd.ok();
}

// Needs a date that passed InRange. The offset is subtracted to reach UTC:
// 2024-05-01T10:00:00+02:00 is 19844 days plus 36000 minus 7200 seconds, which makes 1714550400.
std::int64_t UnixOf(const Parsed& p) {
  using namespace std::chrono;
  sys_days days{year_month_day{year{p.year}, month{unsigned(p.month)}, day{unsigned(p.day)}}};
  return std::int64_t(days.time_since_epoch().count()) * 86400 + p.hour * 3600 + p.minute * 60 +
         p.second - p.offsetSeconds;
}

}  // namespace

base::Result<DateTime> ParseDateTime(std::string_view text) {
  if (text.empty()) return DateTime::FromUnix(0);
  Parsed p;
  if (!Scan(text, p) || !Accepted(p) || !InRange(p)) {
    return base::Errorf("{} is not a date-time", base::http::CapReplyText(base::Quote(text)));
  }
  return DateTime::FromUnix(UnixOf(p), std::int32_t(p.nanos), p.offsetSeconds);
}

std::string FormatDateTime(const DateTime& value) {
  using namespace std::chrono;
  std::int64_t local = value.Unix() + value.OffsetSeconds();
  // Rounds down before 1970 too, so that secs stays within 0 to 86399: local -1 gives day -1 and
  // second 86399, which is 23:59:59 on 1969-12-31.
  std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  std::int64_t secs = local - days * 86400;
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}", int(ymd.year()),
                                unsigned(ymd.month()), unsigned(ymd.day()), secs / 3600,
                                (secs / 60) % 60, secs % 60, value.Nanosecond() / 1000000);
  int off = value.OffsetSeconds();
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  // Made positive first, so that hours and minutes carry no signs of their own: -19800 prints as
  // "-05:30".
  if (off < 0) off = -off;
  return out + fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off / 60) % 60);
}

// Does not go through Accepted, so a fraction of any length passes; the empty text, which
// ParseDateTime reads, fails in Scan.
bool IsDateTimeText(std::string_view text) {
  Parsed p;
  if (!Scan(text, p) || p.blankSeparator || !p.hasSeconds) return false;
  if (p.zone != Zone::Z && p.zone != Zone::Colon) return false;
  return InRange(p);
}

}  // namespace cav::vdr::runtime

/*
 * Turns free-form date text into a schema::Date. The trimmed text is tried against the zoned
 * formats first, then the local ones, and the first format that consumes it whole decides the
 * result. A zoned text brings its own offset; a local one gets it from offsetOf or, by default,
 * from the C library's zone rules.
 */
#include "handlers/timeoption.h"

// GCC 12 sees date's parser, inlined here, read a field it leaves unset on
// paths where the parse fails and nothing is read from it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <date/date.h>

#include "base/utf8.h"

#include <ctime>
#include <sstream>
#include <string>

namespace cav::handlers {

namespace {

// The local zone's offset at a local wall-clock time.
std::int32_t LocalOffset(std::int64_t localSeconds) {
  std::time_t t = static_cast<std::time_t>(localSeconds);
  std::tm tm{};
  // gmtime_r splits the seconds into calendar fields without applying a zone, and mktime reads
  // those fields as local time. For 14:30 in a zone one hour east, mktime gives 13:30 UTC, and the
  // difference is 3600.
  gmtime_r(&t, &tm);
  // gmtime_r sets this to 0, which would declare standard time; -1 makes mktime work out daylight
  // saving itself.
  tm.tm_isdst = -1;
  std::time_t utc = mktime(&tm);
  if (utc == static_cast<std::time_t>(-1)) return 0;
  return static_cast<std::int32_t>(localSeconds - static_cast<std::int64_t>(utc));
}

using Seconds = date::sys_time<std::chrono::seconds>;

// Forms with their own zone offset.
constexpr const char* kZoned[] = {
    "%Y-%m-%dT%H:%M:%S%Ez", "%Y-%m-%dT%H:%M:%S%z", "%Y-%m-%d %H:%M:%S%Ez", "%Y-%m-%d %H:%M:%S %z",
    "%Y-%m-%dT%H:%M%Ez",
};

// Local forms: a date, optionally with a time of day.
constexpr const char* kLocal[] = {
    "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M", "%Y-%m-%d %H:%M", "%Y-%m-%d",
    "%Y/%m/%d %H:%M:%S", "%Y/%m/%d %H:%M",    "%Y/%m/%d",       "%Y%m%d",
    "%d %b %Y %H:%M:%S", "%d %b %Y %H:%M",    "%d %b %Y",       "%d %B %Y",
    "%b %d, %Y %H:%M",   "%b %d, %Y",      "%B %d, %Y",
    "%b %d %Y",          "%B %d %Y",          "%m/%d/%Y %H:%M", "%m/%d/%Y",
};

template <class TimePoint>
bool TryParse(const std::string& text, const char* format, TimePoint& tp, std::chrono::minutes* offset) {
  std::istringstream in(text);
  // The classic locale keeps month names English whatever the global locale is.
  in.imbue(std::locale::classic());
  if (offset) {
    in >> date::parse(format, tp, *offset);
  } else {
    in >> date::parse(format, tp);
  }
  if (in.fail()) return false;
  in >> std::ws;
  // Only white space may follow the match: "2026-03-05 junk" fits "%Y-%m-%d" but is refused here.
  return in.eof() || in.peek() == std::char_traits<char>::eof();
}

}  // namespace

base::Result<schema::Date> ParseFreeFormDate(std::string_view value, std::int32_t (*offsetOf)(std::int64_t)) {
  std::string text(value);
  {
    // Trim blanks around the text.
    std::size_t a = text.find_first_not_of(" \t");
    std::size_t b = text.find_last_not_of(" \t");
    // Text of blanks alone has no first character to keep, and substr would throw on npos; it
    // becomes empty and ends in the error below.
    text = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
  }
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) {
    // A numeric offset lets the %Ez formats read UTC texts: "2026-03-05T14:30Z" becomes
    // "2026-03-05T14:30+00:00".
    std::string utc = text.substr(0, text.size() - 1) + "+00:00";
    for (const char* f : kZoned) {
      date::sys_time<std::chrono::nanoseconds> tp;
      std::chrono::minutes off{0};
      if (TryParse(utc, f, tp, &off)) return schema::Date::FromTimePoint(std::chrono::time_point_cast<std::chrono::system_clock::duration>(tp));
    }
  }
  for (const char* f : kZoned) {
    date::sys_time<std::chrono::nanoseconds> tp;
    std::chrono::minutes off{0};
    if (TryParse(text, f, tp, &off)) {
      auto ns = tp.time_since_epoch().count();
      std::int64_t secs = ns / 1'000'000'000;
      std::int32_t nanos = static_cast<std::int32_t>(ns % 1'000'000'000);
      // Division truncates toward zero, so instants before 1970 need a borrow: -1.5 s gives secs
      // -1 and nanos -500000000, corrected to -2 and 500000000.
      if (nanos < 0) {
        nanos += 1'000'000'000;
        --secs;
      }
      // date::parse already subtracted the offset; keep it for writing.
      return schema::Date::FromUnix(secs, nanos, static_cast<std::int32_t>(off.count() * 60));
    }
  }
  for (const char* f : kLocal) {
    date::local_time<std::chrono::seconds> tp;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> date::parse(f, tp);
    if (in.fail()) continue;
    in >> std::ws;
    if (!(in.eof() || in.peek() == std::char_traits<char>::eof())) continue;
    std::int64_t local = tp.time_since_epoch().count();
    // The offset depends on the date itself, since daylight saving can change it within a year.
    std::int32_t offset = (offsetOf ? offsetOf : LocalOffset)(local);
    // Subtracting the offset turns wall-clock seconds into UTC: 52200 (14:30) less 3600 is 48600
    // (13:30).
    return schema::Date::FromUnix(local - offset, 0, offset);
  }
  return base::Errorf("could not parse date {}", base::Quote(value));
}

// No offsetOf is passed, so text without a zone goes through LocalOffset.
base::Error TimeOption::UnmarshalFlag(std::string_view value) {
  CAV_ASSIGN_OR_RETURN(Time, ParseFreeFormDate(value));
  return {};
}

}  // namespace cav::handlers

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

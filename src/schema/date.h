// The date of entity records: a point in time together with the zone offset it
// was read with, decoded leniently from ISO 8601 texts and written as RFC 3339.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cav::schema {

class Date {
 public:
  // The zero point in time: year 1, January 1, 00:00:00 UTC (an unset date).
  Date() = default;

  // Lenient ISO 8601: "YYYY-MM-DD", optionally "T" and a time of day of hours,
  // then optionally ":MM" and ":SS", the seconds optionally with "." and up to
  // nine fraction digits, optionally ending in "Z" or "+HH", "+HHMM", "+HH:MM"
  // (or "-"). A date without a zone is UTC. Fields out of range fail.
  static base::Result<Date> Parse(std::string_view text);

  // seconds and nanos give the instant (seconds since 1970 UTC); offset is
  // the zone offset in seconds east of UTC used when writing it.
  static Date FromUnix(std::int64_t seconds, std::int32_t nanos = 0,
                       std::int32_t offsetSeconds = 0);
  static Date FromTimePoint(std::chrono::system_clock::time_point tp);

  bool IsZero() const;
  std::int64_t Unix() const { return seconds_; }
  std::int32_t Nanosecond() const { return nanos_; }
  std::int32_t OffsetSeconds() const { return offset_; }
  // Nanoseconds since 1970 UTC, clamped to the 64-bit range.
  std::int64_t UnixNano() const;

  // Instant comparisons; the zone offset plays no part.
  bool Before(const Date& other) const;
  bool After(const Date& other) const;
  // RFC 3339 in the offset it was read with ("Z" for zero), with as many
  // fraction digits as needed and none for whole seconds.
  std::string Format() const;
  // The default text form: "2006-01-02 15:04:05.999 +0200 +0200", the zone
  // named "UTC" at offset zero.
  std::string String() const;

  // Same instant and same offset.
  friend bool operator==(const Date&, const Date&) = default;

 private:
  static constexpr std::int64_t kZeroSeconds = -62135596800;  // 0001-01-01T00:00:00Z
  std::int64_t seconds_ = kZeroSeconds;
  std::int32_t nanos_ = 0;
  std::int32_t offset_ = 0;
};

}  // namespace cav::schema

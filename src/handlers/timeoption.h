// The date option value: a point in time read with a free-form date parser
// in the local time zone. Set by the parser before the command runs.
#pragma once

#include <chrono>
#include <string_view>

#include "base/error.h"
#include "flags/value.h"
#include "schema/date.h"

namespace cav::handlers {

// Holds the zero instant until the parser sets it.
struct TimeOption : flags::Unmarshaler {
  schema::Date Time;

  // Reads a date, optionally with a time of day: "2026-03-05",
  // "2026-03-05 14:30", "2026-03-05T14:30:05", "2026/03/05", "05 Mar 2026",
  // "Mar 5, 2026 14:30", an RFC 3339 text with its own zone, ... Texts
  // without a zone are local time. Anything else is refused with
  // "could not parse date %q".
  base::Error UnmarshalFlag(std::string_view value) override;

  bool IsZero() const { return Time.IsZero(); }
  friend bool operator==(const TimeOption& a, const TimeOption& b) { return a.Time == b.Time; }
};

// The free-form parser of TimeOption; offsetOf gives the local zone's offset
// in seconds east of UTC for a local wall-clock time (seconds since 1970 as
// if it were UTC).
base::Result<schema::Date> ParseFreeFormDate(
    std::string_view text, std::int32_t (*offsetOf)(std::int64_t localSeconds) = nullptr);

}  // namespace cav::handlers

// The one duration notation of the program: a sequence of decimal numbers,
// each with an optional fraction and a unit ("ns", "us" or "µs", "ms", "s",
// "m", "h"), with an optional leading sign: 1h30m, 1.5s, -250ms. Option
// values are read in it and elapsed times ("Completed in 1m2.5s") written in it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cav::base {

// Reads text in the notation above. A bare "0" (with or without sign) is
// zero; anything else needs a unit after every number. Failures quote the
// text: `invalid duration "1h."`, `missing unit in duration "5"`,
// `unknown unit "d" in duration "2d"`. A total beyond the 64-bit nanosecond
// range is an invalid duration.
base::Result<std::chrono::nanoseconds> ParseCompoundDuration(std::string_view text);

// Writes d largest unit first. Below one second a single unit with a
// fraction ("850ms", "1.5µs", "999ns"); from one second on hours, minutes
// and seconds, with the zero parts below the largest written out ("2h0m0s",
// "1m2.5s"); "0s" for zero.
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace cav::base

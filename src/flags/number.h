// Numbers as users write them: option values, threshold values and yields
// all read through this one parser, the same way in every locale.
#pragma once

#include <string_view>

#include "base/error.h"

namespace cav::flags {

// A decimal number: an optional sign, digits with an optional fraction, and
// an optional exponent ("1.5", "-2e3", "+.5", "7"). NaN, infinities and
// hexadecimal forms are refused. bits 32 reads a single-precision value (the
// result is that value); any other value reads double precision. Failures
// read `parsing "<text>": invalid syntax` or, for a magnitude too large for
// the precision, `parsing "<text>": value out of range`; a magnitude too
// small to represent reads as zero.
base::Result<double> ParseDecimal(std::string_view text, int bits = 64);

}  // namespace cav::flags

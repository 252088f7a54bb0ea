// The one text form of floating-point numbers for table cells, template
// output, option defaults and threshold files.
#pragma once

#include <string>

namespace cav::base {

// The shortest decimal text that reads back as v (as a 32-bit float when
// bits is 32, else as a double): positional while the decimal exponent is
// from -4 to 5 ("0.0001", "123456.5"), else a mantissa, the exponent letter,
// a sign and at least two exponent digits ("1e+06", "1.5e-05", "1e+300").
// Negative zero keeps its sign ("-0"). The special values are "NaN", "+Inf"
// and "-Inf" in every use, so a reader of the output never meets a second
// spelling.
std::string FormatFloat(double v, int bits = 64, char exponentLetter = 'e');

// "NaN", "+Inf" or "-Inf" for a special value; nullptr for a finite one.
const char* SpecialFloatText(double v);

}  // namespace cav::base

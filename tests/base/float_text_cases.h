// The floating-point numbers every text form of the program must write the
// same way: table cells, template output, option defaults and threshold
// files all go through base::FormatFloat, and each of their suites runs this
// table through its own path.
#pragma once

#include <cmath>
#include <limits>

namespace cav::testing {

struct FloatTextCase {
  double value;
  const char* text;
};

inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline const FloatTextCase kFloatTextCases[] = {
    {0.0, "0"},
    {-0.0, "-0"},
    {1.5, "1.5"},
    {-2.25, "-2.25"},
    {0.1, "0.1"},
    {30, "30"},
    {123456, "123456"},
    {999999, "999999"},
    {1e6, "1e+06"},
    {-1e6, "-1e+06"},
    {1234567, "1.234567e+06"},
    {0.0001, "0.0001"},
    {0.00012345, "0.00012345"},
    {0.00001, "1e-05"},
    {-0.00005, "-5e-05"},
    {1e21, "1e+21"},
    {1e100, "1e+100"},
    {3e-300, "3e-300"},
    {1.7976931348623157e308, "1.7976931348623157e+308"},
    {5e-324, "5e-324"},
    {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
    {kInf, "+Inf"},
    {-kInf, "-Inf"},
};

}  // namespace cav::testing

/*
 * Pins the exact text FormatFloat gives at 64 and 32 bits and with either exponent letter, and
 * SpecialFloatText's split between NaN or infinity, which have a text, and finite numbers, which
 * give null.
 */
#include "base/float_text.h"

#include <gtest/gtest.h>

#include "base/float_text_cases.h"

namespace cav::base {
namespace {

TEST(FloatText, ShortestFormsExponentsAndSpecialValues) {
  for (const auto& c : testing::kFloatTextCases) EXPECT_EQ(FormatFloat(c.value), c.text) << c.text;
}

TEST(FloatText, ThirtyTwoBitsReadBackAsFloats) {
  struct Case {
    float value;
    const char* text;
  };
  // 1e-45f is really about 1.4e-45, the smallest float above zero, so one digit is enough to read
  // it back at 32 bits.
  const Case cases[] = {
      {0.1f, "0.1"},       {1.1f, "1.1"},          {-0.0f, "-0"},
      {16777216.0f, "1.6777216e+07"}, {3.4028235e38f, "3.4028235e+38"}, {1e-45f, "1e-45"},
      {std::numeric_limits<float>::infinity(), "+Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.value, 32), c.text) << c.text;
  // The same number as a double needs all its digits.
  EXPECT_EQ(FormatFloat(static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(FloatText, ExponentLetterIsTheCallersChoice) {
  EXPECT_EQ(FormatFloat(1e6, 64, 'E'), "1E+06");
  EXPECT_EQ(FormatFloat(2.5e-7, 64, 'E'), "2.5E-07");
  // No exponent is written for 12.5, so the letter goes unused.
  EXPECT_EQ(FormatFloat(12.5, 64, 'E'), "12.5");
  EXPECT_EQ(FormatFloat(-testing::kInf, 64, 'E'), "-Inf");
}

TEST(FloatText, SpecialValuesOnly) {
  // Compares characters; EXPECT_EQ would compare the pointers.
  EXPECT_STREQ(SpecialFloatText(std::nan("")), "NaN");
  EXPECT_STREQ(SpecialFloatText(testing::kInf), "+Inf");
  EXPECT_STREQ(SpecialFloatText(-testing::kInf), "-Inf");
  EXPECT_EQ(SpecialFloatText(0), nullptr);
  EXPECT_EQ(SpecialFloatText(1e308), nullptr);
}

}  // namespace
}  // namespace cav::base

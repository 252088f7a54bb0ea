// The one duration notation: what option values read and elapsed times write.
#include "base/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace cav::base {
namespace {

using namespace std::chrono_literals;

// Checks FormatDuration against fixed texts, feeds its output back through ParseCompoundDuration,
// and then tries the parser alone on bad text, on the limits of a 64-bit nanosecond count and on
// spellings the formatter does not write.
TEST(DurationTest, Format) {
  // Below a second one unit carries a decimal fraction, as in 1.234567ms; from a second up,
  // leading zero units are dropped but later ones stay, so 2h gives 2h0m0s. The lowest count has
  // no positive twin in 64 bits, so negating it before formatting would overflow.
  const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
      {0ns, "0s"},          {850ms, "850ms"},          {1200ms, "1.2s"},     {62500ms, "1m2.5s"},
      {1500us, "1.5ms"},    {999ns, "999ns"},          {3us, "3\xC2\xB5s"},  {2h, "2h0m0s"},
      {3723s, "1h2m3s"},    {1234567ns, "1.234567ms"}, {60s, "1m0s"},        {-1500ms, "-1.5s"},
      {3600s + 500ms, "1h0m0.5s"}, {1001ns, "1.001\xC2\xB5s"}, {-999ns, "-999ns"},
      {std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.854775808s"},
      {std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::max()), "2562047h47m16.854775807s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(FormatDuration(d), want) << d.count();
}

TEST(DurationTest, ParseReadsWhatFormatWrites) {
  // The 3us case makes the parser accept the micro sign that the formatter writes.
  for (std::chrono::nanoseconds d : std::initializer_list<std::chrono::nanoseconds>{
           0ns, 850ms, 1500us, 999ns, 62500ms, 2h, -1500ms, 3us, 3600s + 500ms}) {
    auto back = ParseCompoundDuration(FormatDuration(d));
    ASSERT_TRUE(back.ok()) << FormatDuration(d) << ": " << back.error().message();
    EXPECT_EQ(*back, d) << FormatDuration(d);
  }
}

TEST(DurationTest, ParseFailuresQuoteTheText) {
  // A unit runs on past its letters, so "1h-" fails on the unit "h-". The largest count is a
  // little over 2562047h47m, so 2562048h overflows.
  const std::pair<const char*, const char*> cases[] = {
      {"", R"(invalid duration "")"},
      {"-", R"(invalid duration "-")"},
      {"h", R"(invalid duration "h")"},
      {"1h-", R"(unknown unit "h-" in duration "1h-")"},
      {"1h.", R"(invalid duration "1h.")"},
      {"5", R"(missing unit in duration "5")"},
      {"1h5", R"(missing unit in duration "1h5")"},
      {"2d", R"(unknown unit "d" in duration "2d")"},
      {"9223372036854775808ns", R"(invalid duration "9223372036854775808ns")"},
      {"2562048h", R"(invalid duration "2562048h")"},
  };
  for (const auto& [text, want] : cases) {
    auto r = ParseCompoundDuration(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message(), want);
  }
  // The most negative count is in range; its positive twin is not.
  ASSERT_TRUE(ParseCompoundDuration("-9223372036854775808ns").ok());
  EXPECT_EQ(ParseCompoundDuration("-9223372036854775808ns")->count(), std::numeric_limits<std::int64_t>::min());
  // Digits are needed on only one side of the point, unlike the bare point in "1h." above.
  EXPECT_EQ(*ParseCompoundDuration("+1.5h"), 90min);
  EXPECT_EQ(*ParseCompoundDuration(".5s"), 500ms);
  EXPECT_EQ(*ParseCompoundDuration("1.s"), 1s);
}

}  // namespace
}  // namespace cav::base

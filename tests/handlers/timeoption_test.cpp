/*
 * Checks that free-form date text becomes the expected instant and offset, or a fixed error
 * message, and that a time flag is zero until it is set.
 */
#include "handlers/timeoption.h"

#include <gtest/gtest.h>

namespace cav::handlers {
namespace {

// A constant offset in seconds, so results don't depend on the machine's zone: text without a zone
// prints +01:00, while "Z" and "-07:00" are kept.
std::int32_t OneHourEast(std::int64_t) { return 3600; }

TEST(TimeOptionTest, ReadsFreeFormDates) {
  struct C {
    std::string text, want;  // RFC 3339 of the result
  } cases[] = {
      {"2026-03-05", "2026-03-05T00:00:00+01:00"},
      {"2026-03-05 14:30", "2026-03-05T14:30:00+01:00"},
      {"2026-03-05T14:30:05", "2026-03-05T14:30:05+01:00"},
      {"2026/03/05", "2026-03-05T00:00:00+01:00"},
      {"5 Mar 2026", "2026-03-05T00:00:00+01:00"},
      {"March 5, 2026", "2026-03-05T00:00:00+01:00"},
      {"Mar 5, 2026 14:30", "2026-03-05T14:30:00+01:00"},
      {"03/05/2026", "2026-03-05T00:00:00+01:00"},
      {"2026-03-05T14:30:05Z", "2026-03-05T14:30:05Z"},
      {"2026-03-05T14:30:05-07:00", "2026-03-05T14:30:05-07:00"},
      {"  2026-03-05  ", "2026-03-05T00:00:00+01:00"},
  };
  for (const auto& c : cases) {
    auto d = ParseFreeFormDate(c.text, OneHourEast);
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error().message();
    EXPECT_EQ(d->Format(), c.want) << c.text;
  }
  // Impossible dates must fail, not roll over: "2026-02-30" may not become 2 March.
  for (std::string bad : {"", "yesterday", "2026-13-01", "2026-02-30", "12:00", "2026-03-05 junk", "Mar 5, 2026 2:30PM"}) {
    auto d = ParseFreeFormDate(bad, OneHourEast);
    // The streamed text is evaluated only when the assertion fails, so d holds a value there.
    ASSERT_FALSE(d.ok()) << bad << " gave " << d->Format();
    EXPECT_EQ(d.error().message(), "could not parse date \"" + bad + "\"");
  }
}

TEST(TimeOptionTest, StartsAtTheZeroInstant) {
  TimeOption t;
  EXPECT_TRUE(t.IsZero());
  // A true result means an error, so ASSERT_FALSE here expects success.
  ASSERT_FALSE(t.UnmarshalFlag("2026-03-05T14:30:05Z"));
  EXPECT_FALSE(t.IsZero());
  EXPECT_TRUE(t.UnmarshalFlag("soon"));
}

}  // namespace
}  // namespace cav::handlers

/*
 * Checks how Date turns lenient ISO 8601 text into a date and back. Each accepted text goes
 * through Parse, then Format shows that the written offset survives and Unix shows the instant it
 * stands for; refused texts come back as errors whose message has a bounded length. The remaining
 * tests cover the unset date, the default text form and comparison, where Before and After look at
 * the instant while equality looks at the offset as well.
 */
#include "schema/date.h"

#include <gtest/gtest.h>

#include "base/http.h"

namespace cav::schema {
namespace {

struct ParseCase {
  const char* text;
  const char* formatted;  // RFC 3339 as written back
  // Whole seconds since 1970 in UTC; a fraction in the text does not change it.
  std::int64_t unix;
};

TEST(DateTest, ParsesLenientIso8601) {
  // Missing time fields read as zero and a missing offset as UTC. Trailing zeros of a fraction
  // vanish when written back. The offset is subtracted to reach the instant: 05:06:07+02:00 is
  // 7200 s earlier than 05:06:07Z, and -05:30 is 19800 s later.
  const ParseCase cases[] = {
      {"2021-03-04", "2021-03-04T00:00:00Z", 1614816000},
      {"2021-03-04T05", "2021-03-04T05:00:00Z", 1614834000},
      {"2021-03-04T05:06", "2021-03-04T05:06:00Z", 1614834360},
      {"2021-03-04T05:06:07", "2021-03-04T05:06:07Z", 1614834367},
      {"2021-03-04T05:06:07Z", "2021-03-04T05:06:07Z", 1614834367},
      {"2021-03-04T05:06:07.5Z", "2021-03-04T05:06:07.5Z", 1614834367},
      {"2021-03-04T05:06:07.000Z", "2021-03-04T05:06:07Z", 1614834367},
      {"2021-03-04T05:06:07.123456789Z", "2021-03-04T05:06:07.123456789Z", 1614834367},
      {"2021-03-04T05:06:07.1234567+02:00", "2021-03-04T05:06:07.1234567+02:00", 1614834367 - 7200},
      {"2021-03-04T05:06:07+0200", "2021-03-04T05:06:07+02:00", 1614834367 - 7200},
      {"2021-03-04T05:06:07+02", "2021-03-04T05:06:07+02:00", 1614834367 - 7200},
      {"2021-03-04T05:06:07-05:30", "2021-03-04T05:06:07-05:30", 1614834367 + 19800},
      {"2021-03-04T23:30-01:00", "2021-03-04T23:30:00-01:00", 1614900600 + 3600},
      {"2020-02-29T12:00:00Z", "2020-02-29T12:00:00Z", 1582977600},
      {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = Date::Parse(c.text);
    ASSERT_TRUE(d.ok()) << d.error().message();
    EXPECT_EQ(d->Format(), c.formatted);
    EXPECT_EQ(d->Unix(), c.unix);
  }
}

TEST(DateTest, RejectsOutOfRangeAndMalformed) {
  const char* cases[] = {
      "2019-02-29",           // not a leap year
      "2021-13-01",           // month
      "2021-00-01",           // month
      "2021-04-31",           // day
      "2021-03-04T24:00:00Z", // hour
      "2021-03-04T10:60:00Z", // minute
      "2021-03-04T10:00:60Z", // second
      "2021-03-04T10:00:00.1234567890Z",  // ten fraction digits
      "2021-03-04T10:00:00.Z",
      "2021-03-04 10:00:00",
      "2021-3-4",
      "04/03/2021",
      "2021-03-04T10:00:00+2",
      "2021-03-04T10:00:00Zjunk",
      "yesterday",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(Date::Parse(c).ok());
  }
}

// A huge text from a reply reaches the message cut.
TEST(DateTest, AHugeTextThatIsNoDateReachesTheMessageCut) {
  // The text starts with a valid date, so it is the trailing junk that makes it fail, and that
  // junk is long enough to need cutting.
  const std::string text = "2021-03-04T10:00:00Z" + std::string(100000, 'j');
  auto d = Date::Parse(text);
  ASSERT_FALSE(d.ok());
  const std::string& m = d.error().message();
  EXPECT_LT(m.size(), 2 * base::http::kReplyTextLimit);
  EXPECT_EQ(m.rfind("invalid date \"2021-03-04T10:00:00Zjjj", 0), 0u) << m.substr(0, 100);
  EXPECT_NE(m.find("more bytes left out)"), std::string::npos);
}

TEST(DateTest, ZeroPointAndDefaultForm) {
  Date zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.Format(), "0001-01-01T00:00:00Z");
  auto d = Date::Parse("2021-03-04T05:06:07.250+02:00");
  ASSERT_TRUE(d.ok());
  EXPECT_FALSE(d->IsZero());
  // The offset stands twice where the text gave a numeric one, while a date read with "Z" ends in
  // "+0000 UTC".
  EXPECT_EQ(d->String(), "2021-03-04 05:06:07.25 +0200 +0200");
  EXPECT_EQ(Date::Parse("2021-03-04T05:06:07Z")->String(), "2021-03-04 05:06:07 +0000 UTC");
}

TEST(DateTest, ComparesInstantsIgnoringOffset) {
  // 05:00 at +02:00 is 03:00 UTC, so a and b are one instant written in two ways, and c lies one
  // nanosecond later.
  auto a = *Date::Parse("2021-03-04T05:00:00+02:00");
  auto b = *Date::Parse("2021-03-04T03:00:00Z");
  auto c = *Date::Parse("2021-03-04T03:00:00.000000001Z");
  EXPECT_FALSE(a.Before(b) || a.After(b));  // the same instant
  EXPECT_FALSE(a == b);  // offsets differ
  EXPECT_TRUE(b.Before(c));
  EXPECT_TRUE(c.After(a));
  EXPECT_EQ(c.UnixNano() - b.UnixNano(), 1);
  // 1614826800 is 03:00 UTC on that day. Since equality covers the offset, this also shows that a
  // time point becomes a date in UTC.
  EXPECT_EQ(Date::FromTimePoint(std::chrono::system_clock::from_time_t(1614826800)), b);
}

}  // namespace
}  // namespace cav::schema

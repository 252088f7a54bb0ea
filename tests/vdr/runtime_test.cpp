// The runtime's pieces on their own: JSON reading with exact number text,
// date-time forms, media types.
#include <gtest/gtest.h>

#include "base/json_text.h"
#include "vdr/runtime/datetime.h"
#include "vdr/runtime/json.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::runtime {
namespace {

TEST(Json, KeepsNumbersAndStringsAsWrittenWhenCompacted) {
  // These numbers would change if they went through a double or a 64-bit integer: 1.50 would lose
  // its zero, 1e400 overflows a double, and the 23-digit integer fits neither exactly.
  const char* text = R"( { "a" : [ 1.50 , -0 , 1e400 , 12345678901234567890123 ] , "s" : "x \" y\u00e9 " } )";
  auto n = json::Parse(text);
  ASSERT_TRUE(n.ok()) << n.error().message();
  EXPECT_EQ(json::Compact(n->raw),
            R"({"a":[1.50,-0,1e400,12345678901234567890123],"s":"x \" y\u00e9 "})");
  ASSERT_EQ(n->members.size(), 2u);
  EXPECT_EQ(n->members[1].second.text, "x \" y\xc3\xa9 ");
}

TEST(Json, RefusesWhatIsNotOneValue) {
  for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "01", "1.", "tru", "{} {}", "\"a\nb\"",
                          "{\"a\" 1}", "<html>"}) {
    EXPECT_FALSE(json::Parse(bad).ok()) << bad;
  }
  // The brackets balance, so the text is well-formed JSON and only its depth of 600 can be the
  // reason for the refusal.
  std::string deep(600, '[');
  EXPECT_FALSE(json::Parse(deep + std::string(600, ']')).ok());
}

TEST(Json, WritesStringsSafelyAndHtmlSafeOnRequest) {
  std::string plain, html;
  base::AppendJSONString(plain, "<a&b>\n\x01\xff\u2028", false);
  base::AppendJSONString(html, "<a&b>", true);
  EXPECT_EQ(plain, "\"<a&b>\\n\\u0001\\ufffd\\u2028\"");
  EXPECT_EQ(html, "\"\\u003ca\\u0026b\\u003e\"");
}

struct DateCase {
  const char* in;
  const char* out;  // nullptr: refused
};

TEST(DateTime, ReadsTheServiceFormsAndWritesMillisecondsInTheOwnOffset) {
  // Seconds may be missing after a "T" but not after a space. An offset without a colon is read
  // with three or six fraction digits, as in "05.123+0200", and refused with none or two. Empty
  // text is no error: it gives the epoch.
  const DateCase cases[] = {
      {"2024-05-01T10:00:00+02:00", "2024-05-01T10:00:00.000+02:00"},
      {"2024-05-01T10:00", "2024-05-01T10:00:00.000Z"},
      {"2024-05-01T10:00Z", "2024-05-01T10:00:00.000Z"},
      {"2024-05-01T10:00:05", "2024-05-01T10:00:05.000Z"},
      {"2024-05-01 10:00:05", "2024-05-01T10:00:05.000Z"},
      {"2024-05-01T10:00:05.123456789Z", "2024-05-01T10:00:05.123Z"},
      {"2024-05-01T10:00:05.5-07:30", "2024-05-01T10:00:05.500-07:30"},
      {"2024-05-01T10:00:05.123+0200", "2024-05-01T10:00:05.123+02:00"},
      {"2024-05-01T10:00:05.123456-0100", "2024-05-01T10:00:05.123-01:00"},
      {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59.000Z"},
      {"", "1970-01-01T00:00:00.000Z"},
      {"2024-05-01", nullptr},
      {"2024-05-01T10", nullptr},
      {"2024-05-01T10:00:05.12+0200", nullptr},
      {"2024-05-01T10:00:05+0200", nullptr},
      {"2024-05-01T10:00:05.123", nullptr},
      {"2024-05-01 10:00", nullptr},
      {"2024-05-01 10:00:05Z", nullptr},
      {"2023-02-29T00:00:00Z", nullptr},
      {"2024-13-01T00:00:00Z", nullptr},
      {"2024-05-01T24:00:00Z", nullptr},
      {"2024-05-01T10:60:00Z", nullptr},
      {"2024-05-01T10:00:60Z", nullptr},
      {"2024-05-01T10:00:00.Z", nullptr},
      {"2024-05-01T10:00:00Zjunk", nullptr},
      {"yesterday", nullptr},
  };
  for (const auto& c : cases) {
    auto d = ParseDateTime(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(d.ok()) << c.in;
      // A refused case has no value to format, so the loop moves on before the dereference below.
      continue;
    }
    ASSERT_TRUE(d.ok()) << c.in << ": " << d.error().message();
    EXPECT_EQ(FormatDateTime(*d), c.out) << c.in;
  }
}

TEST(DateTime, SameInstantWhateverTheOffset) {
  auto a = ParseDateTime("2024-05-01T10:00:00+02:00");
  auto b = ParseDateTime("2024-05-01T08:00:00Z");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_FALSE(a->Before(*b) || a->After(*b));  // the same instant
  // 10:00 at +02:00 is 08:00 UTC, so the instants match, yet the parsed value still keeps its own
  // offset: 2 * 3600 = 7200 seconds.
  EXPECT_EQ(a->OffsetSeconds(), 7200);
}

TEST(DateTime, FormatCheckIsStrictRfc3339) {
  EXPECT_TRUE(IsDateTimeText("0000-01-01T00:00:00.000Z"));
  EXPECT_TRUE(IsDateTimeText("9999-12-31T23:59:59.999+14:00"));
  // ParseDateTime accepts this form without seconds; the format check does not, so passing one
  // does not imply passing the other.
  EXPECT_FALSE(IsDateTimeText("2024-05-01T10:00"));
  EXPECT_FALSE(IsDateTimeText("2024-05-01 10:00:00Z"));
  EXPECT_FALSE(IsDateTimeText("10000-01-01T00:00:00.000Z"));
  EXPECT_FALSE(IsDateTimeText("-001-01-01T00:00:00.000Z"));
}

TEST(MediaType, ParsesAndRefuses) {
  EXPECT_EQ(ParseMediaType("Application/JSON; charset=utf-8").value_or(""), "application/json");
  EXPECT_EQ(ParseMediaType(" text/plain ").value_or(""), "text/plain");
  for (const char* bad : {"", "json", "/json", "application/", "application/json; charset", "a b/c"}) {
    auto r = ParseMediaType(bad);
    EXPECT_FALSE(r.ok()) << bad;
    // EXPECT_FALSE lets the test go on after a failure, so the error is read only when there is
    // one.
    if (!r.ok()) {
      EXPECT_EQ(r.error().message().rfind("mime: ", 0), 0u) << r.error().message();
    }
  }
}

TEST(ClientRequest, RefusesPathValuesThatLeaveTheirSegment) {
  ClientRequest r;
  // In a URL path "." and ".." are dot segments, which normalising removes, and an empty value
  // would leave no segment text at all.
  for (const char* bad : {"", ".", ".."}) {
    base::Error err = r.SetPathParam("fileId", bad);
    ASSERT_TRUE(err) << bad;
    EXPECT_NE(err.message().find("\"fileId\""), std::string::npos) << err.message();
  }
  // A false result means no error: three dots are an ordinary name, and a slash inside the value
  // is accepted too.
  EXPECT_FALSE(r.SetPathParam("fileId", "..."));
  EXPECT_FALSE(r.SetPathParam("fileId", "a/b"));
}

}  // namespace
}  // namespace cav::vdr::runtime

#include "base/strings.h"

#include <gtest/gtest.h>

#include "base/log_line.h"

namespace cav::base {
namespace {

TEST(Strings, EqualFoldComparesASCIILettersWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"X-AMZ-Signature", "x-amz-signature", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"a-b", "a_b", false},
      {"@[`{", "`{@[", false},            // neighbours of the letters are not letters
      {"\xC3\x84", "\xC3\xA4", false},    // non-ASCII letters keep their case
      {"\xC3\xA4x", "\xC3\xA4X", true},   // and compare as bytes
      {"\xFF", "\xDF", false},            // bytes 0x80 and up are not folded
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(Strings, LowerChangesOnlyASCIILetters) {
  EXPECT_EQ(Lower("Run-ID_42 XYZ"), "run-id_42 xyz");
  EXPECT_EQ(Lower("\xC3\x84PFEL \xC3\x9F"), "\xC3\x84pfel \xC3\x9F");
  EXPECT_EQ(Lower(std::string("A\0B\xC0", 4)), std::string("a\0b\xC0", 4));
  EXPECT_EQ(Lower(""), "");
}

TEST(LogLine, PrefixStampsMessageAndOneLineFeed) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 1;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);  // local time, as the stamps are
  EXPECT_EQ(StampedLine(" - [s3] ", kStampDateTime, "GET", t), " - [s3] 2026/03/01 14:05:09 GET\n");
  EXPECT_EQ(StampedLine("", kStampDate, "x\n", t), "2026/03/01 x\n");
  EXPECT_EQ(StampedLine("p ", kStampTime, "", t), "p 14:05:09 \n");
  EXPECT_EQ(StampedLine("", kStampNone, "", t), "\n");
  // A line break inside a message cannot start a line of its own.
  EXPECT_EQ(StampedLine("> ", kStampNone, "two\nlines", t), "> two\\x0alines\n");
  EXPECT_EQ(StampedLine("> ", kStampNone, "ESC \x1b[2J\r\n", t), "> ESC \\x1b[2J\\x0d\n");
}

}  // namespace
}  // namespace cav::base

/*
 * Checks how text from outside the program is made fit to show. Shown escapes control characters
 * and invalid bytes and cuts long text with a note of what is missing; Outside does the same
 * within fmt, and http::CapReplyText for replies. ForLine then bounds a whole output line, and has
 * to leave text that went through Shown as it is.
 */
#include "base/outside.h"

#include <gtest/gtest.h>

#include "base/http.h"

namespace cav::base {
namespace {

// The end of the note on cut text, which reads " ... (N more bytes left out)" in full.
constexpr std::string_view kMarker = " more bytes left out)";

TEST(ShownTest, EscapesEveryControlCharacterAndKeepsTheRest) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"plain text, \u00e9 and \u5c0f", "plain text, \u00e9 and \u5c0f"},
      {"osc \x1b]0;PWN\x07 csi \x1b[2J", "osc \\x1b]0;PWN\\x07 csi \\x1b[2J"},
      {"cr\rlf\nbs\bdel\x7f", "cr\\x0dlf\\x0abs\\x08del\\x7f"},
      {"tab\there", "tab\\there"},
      {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},
      {"bad \xff\xc3", "bad \\xff\\xc3"},
      {std::string("nul\0", 4), "nul\\x00"},
  };
  // Three ways in, one result: the direct call, the fmt argument and the reply helper must agree
  // on each row.
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(c.text), c.shown) << c.text;
    EXPECT_EQ(fmt::format("[{}]", Outside(c.text)), "[" + c.shown + "]");
    EXPECT_EQ(http::CapReplyText(c.text), c.shown);
  }
}

TEST(ShownTest, CutsAtTheLimitNamingWhatIsLeftOut) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"plain", std::string(1'000'000, 'a')},
      {"escapes", std::string(300'000, '\x1b')},
      {"two-byte characters", [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "\u00e9";
         return s;
       }()},
      {"C1 characters", [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "\xc2\x9b";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    const std::string shown = Shown(c.text);
    const size_t cut = shown.find(" ... (");
    ASSERT_NE(cut, std::string::npos) << c.what;
    // The limit covers the shown text alone; the note comes on top of it.
    EXPECT_LE(cut, kOutsideTextLimit) << c.what;
    EXPECT_GT(cut, kOutsideTextLimit - 8) << c.what;
    EXPECT_TRUE(shown.ends_with(kMarker)) << c.what;
    // What is shown stands for a whole prefix of the text; the count is of
    // the bytes after it, and the shown part ends at a whole escape.
    const std::string left = shown.substr(cut + 6, shown.size() - cut - 6 - kMarker.size());
    // stoul reads the number of bytes left out, counted in the original text and not in its
    // escaped form. With 300000 escape characters, each shown byte sequence \x1b stands for one
    // byte.
    const size_t kept = c.text.size() - std::stoul(left);
    EXPECT_EQ(shown.substr(0, cut), Shown(c.text.substr(0, kept))) << c.what;
  }
  const std::string exact(kOutsideTextLimit, 'b');
  // Text of exactly the limit is not cut; one byte more gives a note that counts 1.
  EXPECT_EQ(Shown(exact), exact);
  EXPECT_EQ(Shown(exact + "c"), exact + " ... (1 more bytes left out)");
}

TEST(ForLineTest, KeepsTabsEscapesLineBreaksAndBoundsTheLine) {
  // A tab stays a tab here, while Shown writes it as \t. Line breaks are escaped, so one message
  // cannot spread over two lines.
  EXPECT_EQ(ForLine("a\tb \x1b[2J\r\nc"), "a\tb \\x1b[2J\\x0d\\x0ac");
  const std::string huge(1'000'000, 'z');
  // A cut line keeps its head and its end, where a message says why it
  // failed; the marker between them counts what is left out.
  struct Case {
    const char* what;
    std::string line, end;
  } cases[] = {
      {"plain", huge + ": File name too long", ": File name too long"},
      {"escapes all through", std::string(300'000, '\x1b') + ": gone", "\\x1b: gone"},
      {"two-byte letters", std::string(20'000, 'a') + "\xc3\xa4\xc3\xa4 end", "\xc3\xa4\xc3\xa4 end"},
  };
  for (const auto& c : cases) {
    const std::string line = ForLine(c.line);
    // Unlike with Shown, the limit holds for the whole line, marker included.
    EXPECT_LE(line.size(), kShownLineLimit) << c.what;
    // The kept end starts at a whole escape or letter as well.
    EXPECT_TRUE(line.ends_with(c.end)) << c.what;
    const size_t at = line.find(" ... (");
    ASSERT_NE(at, std::string::npos) << c.what;
    EXPECT_NE(line.find(" more bytes left out) ... ", at), std::string::npos) << c.what;
    EXPECT_EQ(line.find_first_of("\x1b\n\r"), std::string::npos) << c.what;
  }
  const std::string fits(kShownLineLimit, 'f');
  EXPECT_EQ(ForLine(fits), fits);
  // Shown text passes a sink unchanged.
  const std::string shown = Shown("x\x1b[2J\n" + huge);
  // Backslashes of earlier escapes are not escaped again, and a text cut by Shown, note included,
  // still fits into a line.
  EXPECT_EQ(ForLine(shown), shown);
}

}  // namespace
}  // namespace cav::base

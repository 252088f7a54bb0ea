#include "base/utf8.h"

#include <gtest/gtest.h>

namespace cav::base {
namespace {

TEST(ForTerminal, EscapesWhatCouldDriveTheTerminal) {
  struct Case {
    std::string in;
    LineBreaks breaks;
    std::string want;
  };
  const Case cases[] = {
      {"plain é 名", LineBreaks::kKeep, "plain é 名"},
      {"\x1b]0;title\a", LineBreaks::kKeep, "\\x1b]0;title\\x07"},
      {"\x1b[2J", LineBreaks::kKeep, "\\x1b[2J"},
      {std::string("a\0b", 3), LineBreaks::kKeep, "a\\x00b"},
      {"a\tb\nc\rd", LineBreaks::kKeep, "a\tb\nc\\x0dd"},
      {"a\nb", LineBreaks::kEscape, "a\\x0ab"},
      {"\x7f", LineBreaks::kKeep, "\\x7f"},
      {"\xc2\x9b" "31m", LineBreaks::kKeep, "\\u009b31m"},  // C1 control sequence introducer
      {"id \xef", LineBreaks::kKeep, "id \\xef"},            // a lone byte stays visible and valid
      {"back\\slash", LineBreaks::kKeep, "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForTerminal(c.in, c.breaks), c.want) << Quote(c.in);
}

// What only UTF-8 may carry: invalid bytes become escapes, everything else
// (control characters, an encoded U+FFFD) stays as it is.
TEST(EscapeInvalid, EscapesOnlyWhatIsNotUTF8) {
  struct Case {
    std::string in, want;
    bool valid;
  };
  const Case cases[] = {
      {"plain é 名, \\xff written out", "plain é 名, \\xff written out", true},
      {"f\xffz.txt", "f\\xffz.txt", false},
      {"a\tb\nc\x1b[2J", "a\tb\nc\x1b[2J", true},
      {"cut \xe2\x82", "cut \\xe2\\x82", false},  // a sequence cut short
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", false},  // a surrogate
      {"\xef\xbf\xbd", "\xef\xbf\xbd", true},     // U+FFFD itself
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeInvalid(c.in), c.want) << Quote(c.in);
    EXPECT_EQ(utf8::Valid(c.in), c.valid) << Quote(c.in);
    EXPECT_TRUE(utf8::Valid(EscapeInvalid(c.in))) << Quote(c.in);
  }
}

TEST(DisplayWidth, CountsColumnsAndCutsAtCharacters) {
  EXPECT_EQ(utf8::DisplayWidth("abc"), 3u);
  EXPECT_EQ(utf8::DisplayWidth("名前"), 4u);
  EXPECT_EQ(utf8::DisplayWidth("e\xcc\x81"), 1u);
  EXPECT_EQ(utf8::CutToWidth("名前x", 3), "名");    // a wide character never straddles the edge
  EXPECT_EQ(utf8::CutToWidth("éé", 1), "é");         // never inside a sequence
  EXPECT_EQ(utf8::CutToWidth("e\xcc\x81x", 1), "e\xcc\x81");
  EXPECT_EQ(utf8::CutToWidth("abc", 10), "abc");
  EXPECT_EQ(utf8::CutToWidth("abc", 0), "");
}

}  // namespace
}  // namespace cav::base

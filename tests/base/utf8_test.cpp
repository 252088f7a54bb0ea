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

/*
 * Checks percent-encoding in its several forms and the decoder that undoes them. The two encoders
 * differ in how they write a blank, as %20 or as +, and PercentKeep tells which further bytes stay
 * bare. A decoder call has to be told the matching meaning of +, or blanks and plus signs get
 * mixed up.
 */
#include "base/percent.h"

#include <gtest/gtest.h>

namespace cav::base {
namespace {

TEST(PercentEncodeTest, EachFormKeepsItsOwnBytes) {
  struct Case {
    // One column for each form. For "a/b" the slash becomes %2F in segment and form, but stays in
    // objectKey and path.
    std::string in, segment, objectKey, path, form;
  } cases[] = {
      {"abc-._~XYZ09", "abc-._~XYZ09", "abc-._~XYZ09", "abc-._~XYZ09", "abc-._~XYZ09"},
      {"a b", "a%20b", "a%20b", "a%20b", "a+b"},
      {"a/b", "a%2Fb", "a/b", "a/b", "a%2Fb"},
      {"ü", "%C3%BC", "%C3%BC", "%C3%BC", "%C3%BC"},
      {"?&=+", "%3F%26%3D%2B", "%3F%26%3D%2B", "%3F&=+", "%3F%26%3D%2B"},
      {"#%", "%23%25", "%23%25", "%23%25", "%23%25"},
      {"!$'()*,;:@", "%21%24%27%28%29%2A%2C%3B%3A%40", "%21%24%27%28%29%2A%2C%3B%3A%40", "!$'()*,;:@",
       "%21%24%27%28%29%2A%2C%3B%3A%40"},
      {std::string("\x00\x1f\x7f\xff", 4), "%00%1F%7F%FF", "%00%1F%7F%FF", "%00%1F%7F%FF", "%00%1F%7F%FF"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentEncodeBlank20(c.in), c.segment) << c.in;
    EXPECT_EQ(PercentEncodeBlank20(c.in, PercentKeep::kSlash), c.objectKey) << c.in;
    // Path characters such as & = + stay bare, but ? does not, as it would start the query.
    EXPECT_EQ(PercentEncodeBlank20(c.in, PercentKeep::kPathChars), c.path) << c.in;
    EXPECT_EQ(PercentEncodeBlankPlus(c.in), c.form) << c.in;
  }
}

TEST(PercentEncodeTest, EscapedPathKeepsItsEscapes) {
  // The %2F already there is kept and does not become %252F, while the blank and the ? are still
  // encoded.
  EXPECT_EQ(PercentEncodeBlank20("/a%2Fb c/d?", PercentKeep::kEscapedPath), "/a%2Fb%20c/d%3F");
}

TEST(PercentDecodeTest, Table) {
  struct Case {
    std::string in;
    PlusIs plus;
    std::string out;  // empty with error set: must fail
    std::string error;
  } cases[] = {
      {"a%20b", PlusIs::kPlus, "a b", ""},
      {"a+b", PlusIs::kPlus, "a+b", ""},
      {"a+b", PlusIs::kBlank, "a b", ""},
      {"%2b", PlusIs::kBlank, "+", ""},
      {"%c3%BC", PlusIs::kPlus, "ü", ""},
      {"%41%", PlusIs::kPlus, "", "invalid URL escape \"%\""},
      {"%4", PlusIs::kPlus, "", "invalid URL escape \"%4\""},
      {"x%zz1", PlusIs::kPlus, "", "invalid URL escape \"%zz\""},
      {"", PlusIs::kBlank, "", ""},
  };
  for (const auto& c : cases) {
    auto r = PercentDecode(c.in, c.plus);
    // Rows with an error text must fail with exactly that message. It quotes at most three bytes
    // from the bad percent sign on: "x%zz1" names "%zz", and "%41%" names just the last "%".
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
      EXPECT_EQ(*r, c.out) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().message(), c.error) << c.in;
    }
  }
}

TEST(PercentDecodeTest, UndoesEveryEncoderForEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  // kEscapedPath is left out, since it cannot be undone: an input of %2F passes through unchanged
  // and would decode to a slash.
  for (auto keep : {PercentKeep::kUnreserved, PercentKeep::kSlash, PercentKeep::kPathChars}) {
    // kPathChars leaves + bare, so it has to be read back as a plus.
    auto back = PercentDecode(PercentEncodeBlank20(all, keep), PlusIs::kPlus);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, all);
  }
  // Here a blank was written as + and a plus as %2B, so + must be read as a blank.
  auto back = PercentDecode(PercentEncodeBlankPlus(all), PlusIs::kBlank);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, all);
}

}  // namespace
}  // namespace cav::base

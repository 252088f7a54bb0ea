// Declaration-string grammar and quoting helpers.
#include <gtest/gtest.h>

#include "flags/error.h"
#include "flags/tag.h"

namespace cav::flags {
namespace {

struct TagCase {
  std::string decl;
  std::string error;  // empty: parses
};

TEST(MultiTagTest, GrammarErrors) {
  // Numbers in the messages are decimal character codes: 32 is a blank, 34 a double quote and 120
  // the letter x. Each message ends with the entire declaration in backquotes, exactly as it was
  // given, so the faulty field can be found in the source.
  const std::vector<TagCase> cases = {
      {R"(long:"x")", ""},
      {R"(long:"x"   short:"y")", ""},
      {R"(long:"x"short:"y")", ""},  // no blank needed after a closing quote
      {"", ""},
      {"   ", ""},
      {"long", "expected `:' after key name, but got end of tag (in `long`)"},
      {R"(long "x")", "expected `:' after key name, but got `32' (in `long \"x\"`)"},
      {R"(lo"ng:"x")", "expected `:' after key name, but got `34' (in `lo\"ng:\"x\"`)"},
      {"long:", "expected `\"' to start tag value at end of tag (in `long:`)"},
      {R"(long: "x")", "expected `\"' to start tag value, but got `32' (in `long: \"x\"`)"},
      {"long:x", "expected `\"' to start tag value, but got `120' (in `long:x`)"},
      {"long:\"a\nb\"", "unexpected newline in tag value `long' (in `long:\"a\nb\"`)"},
      {R"(long:"abc)", "expected end of tag value `\"' at end of tag (in `long:\"abc`)"},
      {R"(long:"a\"")", ""},  // an escaped quote does not end the value
      {R"(long:"a\")", "expected end of tag value `\"' at end of tag (in `long:\"a\\\"`)"},
      {R"(long:"\q")", "Malformed value of tag `long:\"\\q\"` => invalid syntax (in `long:\"\\q\"`)"},
      {R"(long:"\x4")", "Malformed value of tag `long:\"\\x4\"` => invalid syntax (in `long:\"\\x4\"`)"},
  };
  for (const auto& c : cases) {
    MultiTag tag(c.decl);
    // The constructor accepts any text; grammar errors show only when Parse is called.
    base::Error err = tag.Parse();
    if (c.error.empty()) {
      EXPECT_FALSE(err) << c.decl << ": " << err.message();
    } else {
      ASSERT_TRUE(err) << c.decl;
      EXPECT_EQ(err.message(), c.error) << c.decl;
      EXPECT_EQ(KindOf(err), ErrorType::Tag);
    }
  }
}

TEST(MultiTagTest, ValuesAndEscapes) {
  MultiTag tag(R"(choice:"a" choice:"b" description:"tab\there \"q\" \x41\101\u00e9\U0001F600\\ \a\b\f\n\r\v" empty:"")");
  ASSERT_FALSE(tag.Parse());
  EXPECT_EQ(tag.GetMany("choice"), (std::vector<std::string>{"a", "b"}));
  // Get returns the last value of a repeated key; GetMany keeps them all in order.
  EXPECT_EQ(tag.Get("choice"), "b");
  EXPECT_EQ(tag.Get("description"), "tab\there \"q\" AA\xC3\xA9\xF0\x9F\x98\x80\\ \a\b\f\n\r\v");
  // Has is the way to tell a key with an empty value from one that is missing, since Get returns
  // an empty string for both.
  EXPECT_TRUE(tag.Has("empty"));
  EXPECT_EQ(tag.Get("empty"), "");
  EXPECT_EQ(tag.Get("missing"), "");
  EXPECT_TRUE(tag.GetMany("missing").empty());
  // Replaces the values a and b together; nothing is appended.
  tag.Set("choice", "z");
  EXPECT_EQ(tag.GetMany("choice"), (std::vector<std::string>{"z"}));
  tag.SetMany("alias", {"p", "q"});
  EXPECT_EQ(tag.Get("alias"), "q");
}

TEST(MultiTagTest, CachedOfMalformedIsEmpty) {
  MultiTag tag("long:\"x\" bad");
  // The first pair is well formed, but the trailing word lacks its colon, so the whole declaration
  // yields nothing rather than the part read so far.
  EXPECT_TRUE(tag.cached().empty());
  EXPECT_EQ(tag.Get("long"), "");
}

TEST(QuoteTest, UnquoteIfPossible) {
  // Text that does not open with a double quote is passed through as it is. Once it does, it has
  // to be a complete quoted string, and every failure below has the same message.
  EXPECT_EQ(*UnquoteIfPossible("plain"), "plain");
  EXPECT_EQ(*UnquoteIfPossible(""), "");
  EXPECT_EQ(*UnquoteIfPossible(R"("a\tb")"), "a\tb");
  EXPECT_EQ(UnquoteIfPossible(R"("open)").error().message(), "invalid syntax");
  EXPECT_EQ(UnquoteIfPossible(R"("a"b")").error().message(), "invalid syntax");
  // A single quote character cannot both open and close the string.
  EXPECT_EQ(UnquoteIfPossible("\"").error().message(), "invalid syntax");
  // Within double quotes, an escaped single quote is not a valid escape.
  EXPECT_EQ(UnquoteIfPossible(R"("\'")").error().message(), "invalid syntax");
  // Octal 400 is 256, one more than a byte can hold.
  EXPECT_EQ(UnquoteIfPossible(R"("\400")").error().message(), "invalid syntax");
  // A surrogate half is not a character by itself.
  EXPECT_EQ(UnquoteIfPossible(R"("\ud800")").error().message(), "invalid syntax");
}

TEST(QuoteTest, QuoteIfNeeded) {
  EXPECT_EQ(QuoteIfNeeded("-"), "-");
  EXPECT_EQ(QuoteIfNeeded("table"), "table");
  // Blanks and accented letters are printable, so they cause no quoting; a tab or another control
  // character does.
  EXPECT_EQ(QuoteIfNeeded("with blank"), "with blank");
  EXPECT_EQ(QuoteIfNeeded("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(QuoteIfNeeded("a\tb"), R"("a\tb")");
  EXPECT_EQ(QuoteIfNeeded("a\"b\x01"), R"("a\"b\x01")");
  // The no-break space looks blank but counts as unprintable, so it is written as an escape.
  EXPECT_EQ(QuoteIfNeeded("\xC2\xA0"), R"("\u00a0")");
  EXPECT_EQ(QuoteIfNeeded("\xff"), "\xff");  // an invalid byte reads as U+FFFD, which is printable
  // Quote adds its quotes unconditionally and writes the invalid byte as an escape, where
  // QuoteIfNeeded leaves it alone.
  EXPECT_EQ(Quote("\xff"), R"("\xff")");
  EXPECT_EQ(QuoteV({"a", "b c"}), (std::vector<std::string>{"\"a\"", "\"b c\""}));
}

TEST(ErrorTypeTest, Names) {
  // The position in this list is the numeric value of the enumerator, so the order must follow
  // ErrorType.
  const std::vector<std::string> names = {
      "unknown", "expected argument", "unknown flag", "unknown group", "marshal",
      "help", "no argument for bool", "required", "short name too long", "duplicated flag",
      "tag", "command required", "unknown command", "invalid choice", "invalid tag"};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(String(static_cast<ErrorType>(i)), names[static_cast<size_t>(i)]);
  // One past the last name; with -1 below, both ends of the range are covered.
  EXPECT_EQ(String(static_cast<ErrorType>(15)), "unrecognized error type");
  EXPECT_EQ(String(static_cast<ErrorType>(-1)), "unrecognized error type");
}

TEST(ErrorTypeTest, WrapError) {
  EXPECT_FALSE(WrapError(base::Error()));
  base::Error plain = base::Error::New("boom");
  base::Error wrapped = WrapError(plain);
  EXPECT_EQ(KindOf(wrapped), ErrorType::Unknown);
  EXPECT_EQ(wrapped.message(), "boom");
  base::Error typed = NewError(ErrorType::Help, "text");
  // An error that already has a type comes back as itself, so its kind is not lowered to Unknown.
  EXPECT_EQ(WrapError(typed), typed);
  EXPECT_EQ(typed.As<ParserError>()->message, "text");
  // Wrapping made a new error and left the plain one without a kind.
  EXPECT_FALSE(KindOf(plain));
}

}  // namespace
}  // namespace cav::flags

/*
 * Parses configuration text held in memory and looks values up in the default section. The cases
 * fix how white space, separators, sections and repeated keys are treated, and how malformed text
 * is reported.
 */
#include "cartavokit/ini.h"

#include <gtest/gtest.h>

namespace cav::cartavokit::ini {
namespace {

TEST(IniTest, ReadsDefaultSectionThroughCommentsBlanksCrlfAndWhiteSpace) {
  // The first case has a byte order mark, both comment signs and CRLF endings. Its token line
  // splits at the colon, the first separator, so the later equals signs stay in the value, and
  // apiServer under [other] leaves the default one alone.
  struct Case {
    const char* text;
    const char* apiServer;
    const char* accessToken;
  } cases[] = {
      {"\xEF\xBB\xBF; comment\r\n# another\r\n\r\n  apiServer   =  https://a.example  \r\n"
       "accessToken: tok=with=equals\r\n[other]\r\napiServer = elsewhere\r\n",
       "https://a.example", "tok=with=equals"},
      // Ideographic, no-break and em spaces and a vertical tab around a
      // header, a key and a value; a letter outside ASCII at an end stays.
      {"\xE3\x80\x80[ DEFAULT\xC2\xA0]\n\tapiServer\xE2\x80\x83=\xC2\xA0https://a.example\xC2\xA0\v\n"
       "accessToken = t\xC3\xA9\n",
       "https://a.example", "t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    auto f = File::Parse(c.text);
    ASSERT_TRUE(f.ok()) << f.error().message();
    EXPECT_EQ(f->Default().Value("apiServer"), c.apiServer) << c.text;
    EXPECT_EQ(f->Default().Value("accessToken"), c.accessToken) << c.text;
  }
}

TEST(IniTest, DefaultHeaderContinuesTheDefaultSection) {
  // Lines under this header land in the same section as lines that come before any header.
  auto f = File::Parse("[DEFAULT]\napiServer = s\naccessToken = t\n");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->Default().Value("apiServer"), "s");
  EXPECT_EQ(f->Default().Value("accessToken"), "t");
}

TEST(IniTest, KeysAreCaseSensitiveAndLaterValuesWin) {
  auto f = File::Parse("ApiServer = wrong\napiServer = one\napiServer = two\n");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->Default().Value("apiServer"), "two");
  // A key that is absent reads as an empty string, not as an error.
  EXPECT_EQ(f->Default().Value("APISERVER"), "");
}

TEST(IniTest, MalformedLinesNameTheLine) {
  // One bad line fails the whole parse, even after good ones. Lines are counted from 1, and an
  // empty key gets the same message as a missing separator.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"apiServer = x\njust words\n", "line 2: expected \"key = value\""},
      {"[unclosed\n", "line 1: unclosed section header"},
      {"= value\n", "line 1: expected \"key = value\""},
  };
  for (const auto& c : cases) {
    auto f = File::Parse(c.text);
    ASSERT_FALSE(f.ok()) << c.text;
    EXPECT_EQ(f.error().message(), c.message);
  }
}

}  // namespace
}  // namespace cav::cartavokit::ini

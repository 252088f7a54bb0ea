/*
 * Checks the writing of JSON string literals: AppendJSONString turns raw bytes into a quoted
 * literal, and EscapeHTMLInJSON rewrites finished JSON text for use inside HTML. Expected literals
 * are compared byte for byte, and nlohmann's parser then serves as an independent reader of the
 * results.
 */
#include "base/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cav::base {
namespace {

std::string Literal(std::string_view s, bool escapeHTML) {
  std::string out;
  AppendJSONString(out, s, escapeHTML);
  return out;
}

TEST(JSONText, EscapesControlsQuotesAndBrokenUTF8) {
  struct Case {
    std::string in;
    // Expected with escapeHTML off, and html with it on. They differ only where <, > or & occur;
    // U+2028 and U+2029 are escaped in both.
    const char* plain;
    const char* html;
  };
  const Case cases[] = {
      {"plain text", R"("plain text")", R"("plain text")"},
      {"", R"("")", R"("")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")", R"("say \"hi\" \\ bye")"},
      {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")", R"("a\nb\rc\td\be\ff")"},
      {std::string("nul\0esc\x1b" "del\x7f", 12), "\"nul\\u0000esc\\u001bdel\x7f\"",
       "\"nul\\u0000esc\\u001bdel\x7f\""},
      {"</script><b>&amp;", R"("</script><b>&amp;")", R"("\u003c/script\u003e\u003cb\u003e\u0026amp;")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x9F", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x9F\"",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x9F\""},
      // Invalid bytes become one replacement each; a real U+FFFD stays.
      {"a\xff" "b\xC3" "c\xEF\xBF\xBD", "\"a\\ufffdb\\ufffdc\xEF\xBF\xBD\"", "\"a\\ufffdb\\ufffdc\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")", R"("line\u2028para\u2029")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Literal(c.in, false), c.plain) << c.in;
    EXPECT_EQ(Literal(c.in, true), c.html) << c.in;
  }
}

// Whatever the bytes, the result is one valid JSON string.
TEST(JSONText, AlwaysValidJSON) {
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  for (bool html : {false, true}) {
    std::string text = Literal(every, html);
    // With exceptions turned off, bad input gives a discarded value that the next line can test.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    ASSERT_TRUE(parsed.is_string());
    // Only the ASCII half comes back unchanged. The bytes from 0x80 up, in rising order, form no
    // valid UTF-8 sequence, so they turn into replacement characters.
    EXPECT_EQ(parsed.get<std::string>().substr(0, 128), every.substr(0, 128));
  }
}

TEST(JSONText, HTMLEscapesOfJSONTextReadAsTheSameValue) {
  const nlohmann::json value = {{"name", "<b>Tom & Jo</b>"}, {"note", "</script>"}, {"n", 3}};
  std::string escaped = EscapeHTMLInJSON(value.dump());
  // dump() writes the keys sorted, hence n, name, note.
  EXPECT_EQ(escaped, R"({"n":3,"name":"\u003cb\u003eTom \u0026 Jo\u003c/b\u003e","note":"\u003c/script\u003e"})");
  EXPECT_EQ(nlohmann::json::parse(escaped), value);
  EXPECT_EQ(EscapeHTMLInJSON(R"({"a":"plain"})"), R"({"a":"plain"})");
}

}  // namespace
}  // namespace cav::base

// JSON string text as every JSON writer of the program produces it.
#pragma once

#include <string>
#include <string_view>

namespace cav::base {

// Appends s as a JSON string literal: '"' and '\\' escaped, \n \r \t \b \f
// as such, other control characters as \u00XX, invalid UTF-8 bytes as
// \ufffd (one per byte), U+2028 and U+2029 as \u2028 and \u2029 (so the
// text is also a valid script literal); with escapeHTML, '<', '>' and '&'
// as \u003c, \u003e, \u0026. The result is always valid JSON in UTF-8.
void AppendJSONString(std::string& out, std::string_view s, bool escapeHTML);

// JSON text with '<', '>' and '&' written as \u003c, \u003e and \u0026, so
// that it can be embedded in HTML. Those characters occur only inside
// strings in JSON text, so replacing them everywhere is exact.
std::string EscapeHTMLInJSON(std::string_view json);

}  // namespace cav::base

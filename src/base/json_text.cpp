/*
 * Builds JSON text by copying runs: AppendJSONString lets acceptable bytes pile up and appends
 * them in one go when a byte needs an escape or the input ends. ASCII is judged byte by byte, the
 * rest through the UTF-8 decoder. EscapeHTMLInJSON works separately, on JSON text that is already
 * written.
 */
#include "base/json_text.h"

#include "base/utf8.h"

namespace cav::base {

void AppendJSONString(std::string& out, std::string_view s, bool escapeHTML) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  std::size_t i = 0;
  auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' &&
        !(escapeHTML && (c == '<' || c == '>' || c == '&'))) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      flush();
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      run = ++i;
      continue;
    }
    auto [r, n] = utf8::Decode(s.substr(i));
    // The length tells a bad byte from a kError that was itself properly encoded in several bytes,
    // which stays in the run.
    const bool invalid = r == utf8::kError && n == 1;
    if (invalid || r == 0x2028 || r == 0x2029) {
      flush();
      out += invalid ? "\\ufffd" : (r == 0x2028 ? "\\u2028" : "\\u2029");
      i += n;
      run = i;
      continue;
    }
    i += n;
  }
  flush();
  out += '"';
}

std::string EscapeHTMLInJSON(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace cav::base

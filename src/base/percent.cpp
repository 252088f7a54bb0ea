/*
 * Encodes and decodes percent escapes one byte at a time, with no regard for characters, so a
 * multi-byte UTF-8 character becomes several escapes. Both encoders share the unreserved set and
 * AppendEscape, and differ in how they treat a blank and in whether more bytes can be kept.
 * PercentDecode reverses either form, provided the caller says what a plus means.
 */
#include "base/percent.h"

namespace cav::base {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool PathSubDelimiter(unsigned char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
    case '+': case ',': case ';': case '=': case ':': case '@':
      return true;
    default:
      return false;
  }
}

bool Kept(unsigned char c, PercentKeep keep) {
  if (Unreserved(c)) return true;
  switch (keep) {
    case PercentKeep::kUnreserved:
      return false;
    case PercentKeep::kSlash:
      return c == '/';
    case PercentKeep::kPathChars:
      return c == '/' || PathSubDelimiter(c);
    // Keeping "%" leaves "%20" as it is; under kPathChars it would become "%2520".
    case PercentKeep::kEscapedPath:
      return c == '/' || c == '%' || PathSubDelimiter(c);
  }
  return false;
}

// The byte must be unsigned, or the shift could give a negative index: 0xE9 gives 14 and 9, so
// "%E9".
void AppendEscape(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentEncodeBlank20(std::string_view s, PercentKeep keep) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (Kept(c, keep)) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

std::string PercentEncodeBlankPlus(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

Result<std::string> PercentDecode(std::string_view s, PlusIs plus) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must lie inside s; a cut escape such as "%4" takes the error path, where
      // substr stops at the end of the text.
      int hi = i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        return Errorf("invalid URL escape \"{}\"", std::string(s.substr(i, 3)));
      }
      // "%2F" gives 2 * 16 + 15 = 47, which is "/". The result is not scanned again, so "%2541"
      // decodes to "%41".
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus == PlusIs::kBlank) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace cav::base

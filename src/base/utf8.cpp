/*
 * Decodes UTF-8 one character at a time and builds on that step to count, trim, measure, quote and
 * escape text. Functions that walk a text call Decode on the rest of it and advance by the length
 * returned, which is at least 1 for a non-empty rest, so their loops end even on malformed bytes.
 * The pair (kError, 1) marks an invalid byte, and the escaping functions turn it into a visible
 * hex escape. Column widths come from sorted range tables searched by bisection. Nothing here
 * keeps state between calls.
 */
#include "base/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace cav::base {

namespace utf8 {

// The lead byte fixes the length n and supplies the top bits; each following byte adds six more.
// For C3 A9, r starts as 3 and becomes (3 << 6) | 0x29 = 0xE9, returned with length 2. A failure
// reports length 1 whatever the lead byte promised, so the caller resumes at the very next byte
// and loses no valid character after a broken one.
std::pair<char32_t, std::size_t> Decode(std::string_view s) {
  if (s.empty()) return {kError, 0};
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n;
  char32_t r, min;
  if ((b0 & 0xE0) == 0xC0) {
    // min is the smallest value that needs this many bytes; the range check after the loop uses it
    // to refuse overlong forms.
    n = 2; r = b0 & 0x1F; min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3; r = b0 & 0x0F; min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4; r = b0 & 0x07; min = 0x10000;
  } else {
    return {kError, 1};
  }
  if (s.size() < n) return {kError, 1};
  for (std::size_t i = 1; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {kError, 1};
    r = (r << 6) | (b & 0x3F);
  }
  // C0 80 would yield 0, below min 0x80, and so cannot pass as a second spelling of NUL.
  // Surrogates and values above U+10FFFF are no characters in UTF-8 either.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {kError, 1};
  return {r, n};
}

void Append(std::string& out, char32_t r) {
  // Substituting first means the branches below only ever write well-formed UTF-8.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    // U+1F600 gives F0 9F 98 80: the shifts by 18, 12, 6 and 0 leave 0, 0x1F, 0x18 and 0 for the
    // four bytes.
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::string Encode(char32_t r) {
  std::string s;
  Append(s, r);
  return s;
}

// An invalid byte counts as one character, since Decode steps over it alone.
std::size_t Count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += Decode(s.substr(i)).second;
  return n;
}

std::optional<std::size_t> FirstInvalid(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    auto [r, n] = Decode(s.substr(at));
    // The length matters: a U+FFFD properly written in the text (EF BF BD) also decodes to kError,
    // but with length 3, and is valid.
    if (r == kError && n == 1) return at;
    at += n;
  }
  return std::nullopt;
}

bool Valid(std::string_view s) { return !FirstInvalid(s); }

bool IsControl(char32_t r) { return r < 0x20 || (r >= 0x7F && r < 0xA0); }

std::optional<std::string_view> FirstControl(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    auto [r, n] = Decode(s.substr(at));
    if (!(r == kError && n == 1) && IsControl(r)) return s.substr(at, n);
    at += n;
  }
  return std::nullopt;
}

// Works by exclusion: a code point that no test below rejects counts as printable, unassigned ones
// included. Blanks other than the ASCII one are rejected, so quoting makes them visible.
bool IsPrint(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r >= 0x80 && r < 0xA0) return false;  // C1 controls
  switch (r) {
    case 0x00A0: case 0x00AD: case 0x061C: case 0x06DD: case 0x070F: case 0x1680:
    case 0x180E: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0xFEFF: case 0xFFFE: case 0xFFFF:
      return false;
    default:
      break;
  }
  if (r >= 0x0600 && r <= 0x0605) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;  // spaces and format characters
  if (r >= 0x202A && r <= 0x202E) return false;
  if (r >= 0x2060 && r <= 0x206F) return false;
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;  // noncharacters
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  // Matches the last two code points of every plane: 0x1FFFE and 0x1FFFF both give 0xFFFE under
  // this mask.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  if (r >= 0xE0000 && r <= 0xE007F) return false;  // tags
  if (r >= 0xF0000) return false;                  // private use planes
  return r <= 0x10FFFF;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    auto [r, n] = Decode(s);
    if (!IsSpace(r) || n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Find the start of the last character.
    std::size_t start = s.size() - 1;
    // Steps back over continuation bytes, at most three, because a sequence has no more than four
    // bytes.
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) {
      --start;
    }
    auto [r, n] = Decode(s.substr(start));
    // The decoded character must reach exactly to the end. With a blank followed by a stray 80,
    // start lands on the blank, Decode returns length 1 and not 2, and trimming stops so that the
    // stray byte is kept.
    if (n != s.size() - start) {
      r = kError;  // an invalid tail byte is no space
    }
    if (!IsSpace(r)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

// Walks from the start, so the cost grows with pos. In "aé" (three bytes) pos 2 falls inside the
// second character, which spans 1 to 3, and the result is 1. Invalid bytes are units of one byte,
// so a cut may fall between them.
std::size_t BoundaryAtOrBefore(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return s.size();
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = Decode(s.substr(i)).second;
    if (i + n > pos) return i;
    i += n;
  }
  return i;
}

namespace {

// Both ends are inclusive.
struct Range {
  char32_t lo, hi;
};

// Characters that take no column of their own.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Characters shown two columns wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// The table must be ascending and free of overlaps, or the bisection misses entries. It finds the
// first range whose hi is not below r, then checks lo: 0x0480 leads to {0x0483, 0x0489}, whose lo
// is greater, so it is not in the table.
template <std::size_t N>
bool In(const Range (&table)[N], char32_t r) {
  const Range* end = table + N;
  const Range* it = std::lower_bound(table, end, r, [](const Range& x, char32_t c) { return x.hi < c; });
  return it != end && it->lo <= r;
}

// An invalid byte arrives here as U+FFFD, which is in neither table, and takes one column.
std::size_t WidthOf(char32_t r) {
  if (r == 0) return 0;
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return 0;
  if (In(kZeroWidth, r)) return 0;
  return In(kWide, r) ? 2 : 1;
}

}  // namespace

// Tabs and line feeds add nothing, as control characters have width 0; a caller that prints them
// has to account for them itself.
std::size_t DisplayWidth(std::string_view text) {
  std::size_t w = 0;
  while (!text.empty()) {
    auto [r, n] = Decode(text);
    w += WidthOf(r);
    text.remove_prefix(n == 0 ? 1 : n);
  }
  return w;
}

std::string_view CutToWidth(std::string_view text, std::size_t columns) {
  std::size_t w = 0, pos = 0;
  while (pos < text.size()) {
    auto [r, n] = Decode(text.substr(pos));
    if (n == 0) break;
    std::size_t cw = WidthOf(r);
    // A wide character that would straddle the limit is left out whole, so the result may be one
    // column short. The loop does not stop at w == columns, which lets combining marks after the
    // last fitting character stay with it.
    if (w + cw > columns) break;
    w += cw;
    pos += n;
  }
  return text.substr(0, pos);
}

}  // namespace utf8

namespace {

// "\xHH" for one byte or an ASCII control character.
void AppendHexEscape(std::string& out, unsigned value) {
  // Only the low eight bits of value are written, so callers pass nothing above 0xFF.
  static const char* kHex = "0123456789abcdef";
  out += "\\x";
  out.push_back(kHex[(value >> 4) & 15]);
  out.push_back(kHex[value & 15]);
}

// Quote and QuoteASCII: with asciiOnly every character from U+0080 up is
// escaped too.
std::string QuoteText(std::string_view s, bool asciiOnly) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    auto [r, n] = utf8::Decode(s.substr(i));
    if (r == utf8::kError && n == 1) {
      AppendHexEscape(out, static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    // Taken before i moves on, because the printable branch copies the original bytes. The
    // continue statements in the switch go to the next character of the for loop.
    std::string_view raw = s.substr(i, n);
    i += n;
    switch (r) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (utf8::IsPrint(r) && (!asciiOnly || r < 0x80)) {
      out.append(raw);
    } else if (r < ' ' || r == 0x7f) {
      AppendHexEscape(out, static_cast<unsigned>(r));
    } else if (r < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(r));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<std::uint32_t>(r));
    }
  }
  out += "\"";
  return out;
}

}  // namespace

std::string Quote(std::string_view s) { return QuoteText(s, false); }

std::string QuoteASCII(std::string_view s) { return QuoteText(s, true); }

}  // namespace cav::base

namespace cav::base {

// Backslashes in s are not escaped, so a literal "\xef" in the text and an escaped byte EF look
// alike in the result, which cannot be turned back reliably.
std::string EscapeInvalid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto [r, n] = utf8::Decode(s.substr(i));
    if (r == utf8::kError && n == 1) {
      AppendHexEscape(out, static_cast<unsigned char>(s[i]));
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string ForTerminal(std::string_view s, LineBreaks breaks) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto [r, n] = utf8::Decode(s.substr(i));
    if (r == utf8::kError && n == 1) {
      AppendHexEscape(out, static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    bool control = r < 0x20 || r == 0x7f || (r >= 0x80 && r < 0xa0);
    // A carriage return is escaped even with kKeep, since it would let later text overwrite the
    // line.
    bool kept = r == '\t' || (r == '\n' && breaks == LineBreaks::kKeep);
    if (control && !kept) {
      if (r < 0x80) {
        AppendHexEscape(out, static_cast<unsigned>(r));
      } else {
        out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(r));
      }
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace cav::base

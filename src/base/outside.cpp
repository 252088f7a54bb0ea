#include "base/outside.h"

#include <algorithm>

#include "base/utf8.h"

namespace cav::base {
namespace {

bool PlainByte(unsigned char c, bool tabs) { return (c >= 0x20 && c < 0x7f) || (tabs && c == '\t'); }

// text escaped (tabs kept when `tabs`) up to `limit` bytes of the escaped
// form, never cut inside a character or an escape; `used` is set to the
// number of bytes of text that the result shows.
std::string Escape(std::string_view text, std::size_t limit, bool tabs, std::size_t& used) {
  std::size_t i = 0;
  while (i < text.size() && i < limit && PlainByte(static_cast<unsigned char>(text[i]), tabs)) ++i;
  used = i;
  if (i == text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  while (i < text.size()) {
    auto [r, n] = utf8::Decode(text.substr(i));
    if (n == 0) n = 1;
    std::string_view one = text.substr(i, n);
    std::string piece = ForTerminal(one, LineBreaks::kEscape);
    if (!tabs && piece == "\t") piece = "\\t";
    if (out.size() + piece.size() > limit) break;
    out += piece;
    i += n;
  }
  used = i;
  return out;
}

// text escaped and cut at `limit` bytes of the escaped form, followed by
// the cut marker when cut.
std::string EscapeAndCut(std::string_view text, std::size_t limit, bool tabs) {
  std::size_t used = 0;
  std::string out = Escape(text, limit, tabs, used);
  if (used < text.size()) out += fmt::format(" ... ({} more bytes left out)", text.size() - used);
  return out;
}

// The raw bytes at the end of a cut line that stay shown: a message ends in
// its reason ("... : File name too long"), which must survive the cut.
constexpr std::size_t kLineTail = 512;

}  // namespace

std::string Shown(std::string_view text) { return EscapeAndCut(text, kOutsideTextLimit, false); }

std::string ForLine(std::string_view line) {
  // The tail's escaped form takes at most four bytes a byte; the rest of the
  // line's room goes to its head, the marker between them.
  constexpr std::size_t kHeadLimit = kShownLineLimit - 4 * kLineTail - 64;
  std::size_t used = 0;
  std::string head = Escape(line, kShownLineLimit, true, used);
  if (used == line.size()) return head;
  head = Escape(line, kHeadLimit, true, used);
  std::size_t tailStart = std::max(used, line.size() - kLineTail);
  // Start the tail on a character, never inside one.
  while (tailStart < line.size() && tailStart > used && (static_cast<unsigned char>(line[tailStart]) & 0xC0) == 0x80) {
    ++tailStart;
  }
  std::size_t tailUsed = 0;
  std::string tail = Escape(line.substr(tailStart), 4 * kLineTail, true, tailUsed);
  return fmt::format("{} ... ({} more bytes left out) ... {}", head, tailStart - used, tail);
}

}  // namespace cav::base

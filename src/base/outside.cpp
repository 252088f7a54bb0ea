#include "base/outside.h"

#include "base/url.h"
#include "base/utf8.h"

namespace cav::base {
namespace {

bool PlainByte(unsigned char c, bool tabs) { return (c >= 0x20 && c < 0x7f) || (tabs && c == '\t'); }

// text escaped (tabs kept when `tabs`) and cut at `limit` bytes of the
// escaped form, never inside a character or an escape.
std::string EscapeAndCut(std::string_view text, std::size_t limit, bool tabs) {
  std::size_t i = 0;
  while (i < text.size() && i < limit && PlainByte(static_cast<unsigned char>(text[i]), tabs)) ++i;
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
  if (i < text.size()) out += fmt::format(" ... ({} more bytes left out)", text.size() - i);
  return out;
}

}  // namespace

std::string Shown(std::string_view text) { return EscapeAndCut(text, kOutsideTextLimit, false); }

std::string ShownUrl(std::string_view url) { return Shown(WithoutUserInfo(url.substr(0, url.find_first_of("?#")))); }

std::string ForLine(std::string_view line) { return EscapeAndCut(line, kShownLineLimit, true); }

}  // namespace cav::base

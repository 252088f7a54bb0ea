// Text from outside the program on its way to a person: a reply's fields,
// headers, status line and body, file and folder names, configuration and
// environment values. Such text reaches the console, the log file, a trace
// or a prompt only in the shown form below, so that no byte of it can drive
// a terminal, pass for a line of its own or flood a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace cav::base {

// The most bytes of one outside text that a message carries.
inline constexpr std::size_t kOutsideTextLimit = 4096;
// The most bytes of one line that a sink writes (besides its decoration).
inline constexpr std::size_t kShownLineLimit = 8192;

// text with every control character (C0, line feed, carriage return and tab
// included; DEL; C1) and every invalid UTF-8 byte written as a visible
// escape, cut at a character boundary to at most kOutsideTextLimit bytes and
// followed by " ... (N more bytes left out)" when longer, N counting the
// bytes of text not shown. Printable text up to the limit is unchanged.
std::string Shown(std::string_view text);

// Outside text as a format argument: fmt::format("created {}", Outside(id))
// writes Shown(id). It refers to its text, so it lives only as long as the
// expression that formats it.
class Outside {
 public:
  explicit Outside(std::string_view text) : text_(text) {}
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// The last defence of every sink, for a line whose parts the program put
// together: control characters (line feed and carriage return included,
// tab kept) and invalid bytes escaped, and the whole held to
// kShownLineLimit bytes: a longer line keeps its head and its last few
// hundred bytes, where a message gives its reason, with the cut marker
// between them ("head ... (N more bytes left out) ... tail"). The sink adds
// its own line end and decoration afterwards. Text already shown passes
// unchanged.
std::string ForLine(std::string_view line);

}  // namespace cav::base

template <>
struct fmt::formatter<cav::base::Outside> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const cav::base::Outside& o, Context& ctx) const {
    const std::string shown = cav::base::Shown(o.text());
    return fmt::formatter<std::string_view>::format(std::string_view(shown), ctx);
  }
};

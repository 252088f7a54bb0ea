// UTF-8 helpers: invalid bytes decode as U+FFFD one byte at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace cav::base {

// A text in double quotes with backslash escapes: printable characters stay,
// control characters and invalid bytes are escaped (the "%q" form of messages).
std::string Quote(std::string_view s);
// The same in ASCII alone: every character from U+0080 up is escaped as
// "\u00e9", or "\U0001f600" beyond U+FFFF (the "%+q" form).
std::string QuoteASCII(std::string_view s);

// Whether ForTerminal keeps line feeds as they are or shows them escaped.
enum class LineBreaks { kKeep, kEscape };

// A text from outside made safe to show on a terminal: control characters
// (C0 but tab and, with kKeep, line feed; DEL; C1) and invalid UTF-8 bytes
// become visible escapes ("\x1b", "\u009b", "\xef"), so no byte sequence of
// the text can move the cursor, retitle the window or clear the screen, and
// the result is always valid UTF-8. Everything else is unchanged.
std::string ForTerminal(std::string_view s, LineBreaks breaks = LineBreaks::kKeep);

// s with each byte that is not part of valid UTF-8 written as "\xef", so
// that it can go where only UTF-8 is taken (a JSON request body); valid
// text, control characters included, is unchanged.
std::string EscapeInvalid(std::string_view s);

namespace utf8 {

inline constexpr char32_t kError = 0xFFFD;

// The first character of s and its length in bytes; (kError, 1) for an invalid
// sequence, (kError, 0) for an empty s.
std::pair<char32_t, std::size_t> Decode(std::string_view s);
void Append(std::string& out, char32_t r);
std::string Encode(char32_t r);
std::size_t Count(std::string_view s);
// Whether s is valid UTF-8 throughout.
bool Valid(std::string_view s);
// Where the first byte that is not part of a valid UTF-8 sequence is.
std::optional<std::size_t> FirstInvalid(std::string_view s);
// A control character: C0, DEL or C1.
bool IsControl(char32_t r);
// The bytes of the first control character in s; none when it has none.
// Bytes that are no UTF-8 are no characters, so never control ones.
std::optional<std::string_view> FirstControl(std::string_view s);
// Printable, approximated: letters, marks, numbers, punctuation,
// symbols and the ASCII blank.
bool IsPrint(char32_t r);
// Unicode white space.
bool IsSpace(char32_t r);
// s without leading and trailing white space.
std::string_view TrimSpace(std::string_view s);
// The largest position <= pos that does not fall inside a UTF-8 sequence.
std::size_t BoundaryAtOrBefore(std::string_view s, std::size_t pos);

// Terminal columns: wide (East Asian) characters count two, combining marks,
// zero-width and control characters none.
std::size_t DisplayWidth(std::string_view text);
// The longest prefix of text, cut at a character boundary, that fits in
// `columns` display columns.
std::string_view CutToWidth(std::string_view text, std::size_t columns);

}  // namespace utf8
}  // namespace cav::base

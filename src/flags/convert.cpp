// Value conversion: the text forms of booleans, numbers and
// durations have fixed text forms, and failure texts name the
// rejected input and the reason ("invalid syntax", "value out of range").
#include <fmt/format.h>
#include <glob.h>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "flags/number.h"
#include "flags/tag.h"
#include "flags/utf8.h"
#include "flags/value.h"

namespace cav::flags {

// Looks through wrappers by recursion: a List or Optional answers for its element, so an optional
// list of booleans is boolean too. An Action is boolean only without an element type, and a
// wrapper that has no element type is not.
bool ValueOps::isBool() const {
  switch (kind) {
    case ValueKind::Bool: return true;
    case ValueKind::Action: return elem == nullptr;
    case ValueKind::List:
    case ValueKind::Optional: return elem != nullptr && elem->isBool();
    default: return false;
  }
}

// Works through List and Optional like isBool(). The built-in kinds that count are fixed here,
// while a Custom kind answers through its own signedNumber flag.
bool ValueOps::isSignedNumber() const {
  switch (kind) {
    case ValueKind::Int:
    case ValueKind::Float:
    case ValueKind::Duration: return true;
    case ValueKind::Custom: return signedNumber;
    case ValueKind::List:
    case ValueKind::Optional: return elem != nullptr && elem->isSignedNumber();
    default: return false;
  }
}

// An empty Value accepts any text and reports success without storing anything. Otherwise the
// operation table does the work on the field behind ptr_, with the tag passed along for settings
// such as the number base.
base::Error Value::Convert(std::string_view text, const MultiTag* tag) const {
  if (!*this) return {};
  return ops_->convert(ptr_, text, tag);
}

base::Result<std::string> Value::ToString(const MultiTag* tag) const {
  if (!*this) return std::string();
  return ops_->toString(ptr_, tag);
}

bool Value::ShowDefault() const { return *this && ops_->showDefault(ptr_); }

void Value::Empty() const {
  if (*this) ops_->empty(ptr_);
}

std::size_t Value::Length() const { return *this ? ops_->length(ptr_) : 0; }

// Completion is an optional operation: a type whose table leaves it unset yields no candidates,
// and that is not an error.
std::vector<Completion> Value::Complete(std::string_view match) const {
  if (!*this || !ops_->complete) return {};
  return ops_->complete(ptr_, match);
}

// Call is optional in the table as well, and a Value without it reports success. The text is a
// pointer, so "no argument" (null) can be told apart from an empty argument.
base::Error Value::Call(const std::string* text, const MultiTag* tag) const {
  if (!*this || !ops_->call) return {};
  return ops_->call(ptr_, text, tag);
}

// Reads the operation table alone and never touches the field. An Optional counts when its direct
// element unmarshals itself; deeper nesting is not followed.
bool Value::isUnmarshaler() const {
  if (!ops_) return false;
  if (ops_->unmarshaler) return true;
  return ops_->kind == ValueKind::Optional && ops_->elem && ops_->elem->unmarshaler;
}

// Operations for a field whose type has no text form. Group::scanStruct gives them to record
// fields that carry option names, so such an option converts to nothing, prints as empty text and
// has length 0. The table is built once and shared, so the returned pointer stays valid and must
// not be freed.
const ValueOps* OtherOps() {
  static const ValueOps ops = [] {
    ValueOps o;
    o.kind = ValueKind::Other;
    o.type = &typeid(void);
    o.typeName = [] { return std::string("a value"); };
    o.convert = [](void*, std::string_view, const MultiTag*) { return base::Error(); };
    o.toString = [](const void*, const MultiTag*) { return base::Result<std::string>(std::string()); };
    o.showDefault = [](const void*) { return false; };
    o.empty = [](void*) {};
    o.length = [](const void*) -> std::size_t { return 0; };
    return o;
  }();
  return &ops;
}

// Appends "*" to the typed text and lets glob() list the matching paths, so an empty word lists
// the entries of the current directory. No match or a failed glob() gives an empty list.
std::vector<Completion> Filename::Complete(std::string_view match) {
  std::vector<Completion> out;
  std::string pattern(match);
  pattern += "*";
  glob_t g;
  // globfree() runs on every path, including after a failed glob(), so the structure must start
  // out zeroed.
  std::memset(&g, 0, sizeof g);
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) out.push_back({g.gl_pathv[i], ""});
  }
  // This has to follow the loop, because the gl_pathv strings belong to g and are released here.
  globfree(&g);
  return out;
}

namespace detail {

namespace {

// "parsing "12x": invalid syntax": the rejected text and the reason.
base::Error NumError(std::string_view num, std::string_view reason) {
  return base::Error::New(fmt::format("parsing {}: {}", Quote(num), reason));
}

// Sets bit 0x20, which maps "A" to "Z" onto "a" to "z". Other characters can change as well, so
// callers compare the result with letters only.
char Lower(char c) { return static_cast<char>(c | 0x20); }

// Checks that each underscore stands between digits, or between a base prefix and a digit. The
// variable saw holds the class of the previous character: "^" for the start, "0" for a digit or
// prefix, "_" for an underscore, "!" for anything else. So "1_000" and "0x_1f" pass, while "_1",
// "1__0" and "1_" fail.
bool UnderscoreOK(std::string_view s) {
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, which is what allows an underscore directly after it.
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if ((s[i] >= '0' && s[i] <= '9') || (hex && Lower(s[i]) >= 'a' && Lower(s[i]) <= 'f')) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// ParseUint's core; reason is set on failure ("invalid syntax", "value out of range",
// "invalid base N").
bool ParseUintCore(std::string_view s, int base, int bits, std::uint64_t* out, std::string* reason) {
  if (s.empty()) {
    *reason = "invalid syntax";
    return false;
  }
  // Both are kept from before the prefix is stripped: base0 because underscores are accepted only
  // when the base is detected from the text, s0 because UnderscoreOK needs to see the prefix.
  bool base0 = base == 0;
  std::string_view s0 = s;
  if (base == 0) {
    base = 10;
    if (s[0] == '0') {
      // A prefix counts only with at least one character after it. "0x" alone therefore falls
      // through to octal, where "x" is rejected as a digit. A plain leading zero also means octal:
      // "010" gives 8 and "08" fails. For "0" itself nothing is left after the prefix, and the
      // result stays 0.
      if (s.size() >= 3 && Lower(s[1]) == 'b') {
        base = 2;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
        base = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
        base = 16;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
      }
    }
  } else if (base < 2 || base > 36) {
    *reason = fmt::format("invalid base {}", base);
    return false;
  }
  const std::uint64_t maxUint = std::numeric_limits<std::uint64_t>::max();
  // The smallest n for which n * base no longer fits 64 bits. For base 10 it is
  // 1844674407370955162, since ten times that exceeds 18446744073709551615.
  std::uint64_t cutoff = maxUint / static_cast<std::uint64_t>(base) + 1;
  // A shift by 64 would be undefined, so the full width is handled apart. For 8 bits the limit is
  // 255.
  std::uint64_t maxVal = bits >= 64 ? maxUint : ((std::uint64_t{1} << bits) - 1);
  bool underscores = false;
  std::uint64_t n = 0;
  for (char c : s) {
    int d;
    if (c == '_' && base0) {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      *reason = "invalid syntax";
      return false;
    }
    // Letters up to "z" were turned into values up to 35 above, so this test is what confines them
    // to the base: "f" is 15, valid in base 16 and rejected in base 10.
    if (d >= base) {
      *reason = "invalid syntax";
      return false;
    }
    if (n >= cutoff) {
      *out = maxVal;
      *reason = "value out of range";
      return false;
    }
    n *= static_cast<std::uint64_t>(base);
    std::uint64_t n1 = n + static_cast<std::uint64_t>(d);
    // The multiplication cannot wrap after the cutoff test, but adding the digit still can, which
    // shows as n1 < n. The second half applies the limit of the requested width: with 8 bits,
    // "256" reaches n = 25, then n1 = 256 > 255.
    if (n1 < n || n1 > maxVal) {
      *out = maxVal;
      *reason = "value out of range";
      return false;
    }
    n = n1;
  }
  if (underscores && !UnderscoreOK(s0)) {
    *reason = "invalid syntax";
    return false;
  }
  *out = n;
  return true;
}

}  // namespace

// Accepts a fixed list of spellings, so mixed forms such as "tRUE" fail. On failure *out keeps its
// old value.
base::Error ParseBool(std::string_view t, bool* out) {
  if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") {
    *out = true;
    return {};
  }
  if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") {
    *out = false;
    return {};
  }
  return NumError(t, "invalid syntax");
}

// The core parses into a local, so *out changes only on success, although the core stores the
// limit on overflow.
base::Error ParseUint(std::string_view text, int base, int bits, std::uint64_t* out) {
  std::string reason;
  std::uint64_t n = 0;
  if (!ParseUintCore(text, base, bits, &n, &reason)) return NumError(text, reason);
  *out = n;
  return {};
}

// Strips one sign and parses the magnitude as unsigned, then applies the signed range. A second
// sign, as in "+-5", is rejected by the core as a non-digit. The argument bits must lie between 1
// and 64 for the shift below to be defined.
base::Error ParseInt(std::string_view text, int base, int bits, std::int64_t* out) {
  if (text.empty()) return NumError(text, "invalid syntax");
  std::string_view s = text;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  std::string reason;
  std::uint64_t un = 0;
  // Parsed at the full 64 bits because the limit depends on the sign. Errors quote the whole text,
  // sign included.
  bool ok = ParseUintCore(s, base, 64, &un, &reason);
  if (!ok) return NumError(text, reason);
  // The negative side reaches one further than the positive. With 8 bits the cutoff is 128: "127"
  // and "-128" pass, "128" and "-129" are out of range.
  std::uint64_t cutoff = std::uint64_t{1} << (bits - 1);
  if (!neg && un >= cutoff) return NumError(text, "value out of range");
  if (neg && un > cutoff) return NumError(text, "value out of range");
  *out = neg ? static_cast<std::int64_t>(0 - un) : static_cast<std::int64_t>(un);
  return {};
}

base::Error ParseFloat(std::string_view text, int bits, double* out) {
  auto v = ParseDecimal(text, bits);
  if (!v.ok()) return v.error();
  *out = *v;
  return {};
}

std::string FormatBool(bool v) { return v ? "true" : "false"; }

// Digits come out lowest first and are reversed at the end: 6 in base 2 yields 0, 1, 1 and becomes
// "110". Base 0 means 10 here, and a bad base fails even for the value 0.
base::Result<std::string> FormatUint(std::uint64_t v, int base) {
  if (base == 0) base = 10;
  if (base < 2 || base > 36) return base::Error::New(fmt::format("invalid base {}", base));
  static const char* kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (v == 0) return std::string("0");
  std::string out;
  while (v > 0) {
    out.push_back(kDigits[v % static_cast<std::uint64_t>(base)]);
    v /= static_cast<std::uint64_t>(base);
  }
  return std::string(out.rbegin(), out.rend());
}

base::Result<std::string> FormatInt(std::int64_t v, int base) {
  bool neg = v < 0;
  // Negating in unsigned arithmetic also works for the smallest 64-bit integer, whose magnitude
  // does not fit the signed type.
  std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  auto s = FormatUint(u, base);
  if (!s.ok()) return s;
  return neg ? "-" + *s : *s;
}

// Reads the "base" tag, falling back to def without a tag or with an empty one. The 32-bit limit
// makes the cast to int exact. The range 2 to 36 is not checked here but by the parser and the
// formatter, which both accept 0 too.
base::Result<int> GetBase(const MultiTag* tag, int def) {
  if (tag == nullptr) return def;
  std::string s = tag->Get("base");
  if (s.empty()) return def;
  std::int64_t b = 0;
  CAV_RETURN_IF_ERROR(ParseInt(s, 10, 32, &b));
  return static_cast<int>(b);
}

}  // namespace detail

namespace {

// The C locale, so that the decimal point is "." whatever the process's
// locale says.
locale_t CLocale() {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return c;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The sign is taken off first because std::from_chars accepts no "+", and it is put back on the
// finished value.
base::Result<double> ParseDecimal(std::string_view text, int bits) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A digit or the point must come first: that alone keeps out what the
  // library would read as NaN or an infinity, and a second sign.
  if (s.empty() || !(IsDigit(s[0]) || s[0] == '.')) return detail::NumError(text, "invalid syntax");
  // The general format reads no hexadecimal: "0x10" stops after the "0".
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  double value = 0;
  std::from_chars_result r;
  // Parsing straight into a float rounds once. Going through double first could round twice and
  // end on a neighbouring float.
  if (bits == 32) {
    float f = 0;
    r = std::from_chars(begin, end, f, std::chars_format::general);
    value = f;
  } else {
    r = std::from_chars(begin, end, value, std::chars_format::general);
  }
  // The whole text must be consumed, so "1.5x" fails here. A range error still leaves ptr behind
  // the number and is sorted out below.
  if (r.ptr != end || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
    return detail::NumError(text, "invalid syntax");
  }
  if (r.ec == std::errc::result_out_of_range) {
    // The text is a valid decimal number; the C library tells an overflow
    // (infinite) from an underflow (rounded towards zero).
    std::string copy(s);
    // With 64 bits, "1e400" comes back infinite and is reported as out of range, while "1e-400" is
    // accepted as a value at or near zero.
    double v = bits == 32 ? static_cast<double>(::strtof_l(copy.c_str(), nullptr, CLocale()))
                          : ::strtod_l(copy.c_str(), nullptr, CLocale());
    if (std::isinf(v)) return detail::NumError(text, "value out of range");
    value = v;
  }
  return neg ? -value : value;
}

}  // namespace cav::flags

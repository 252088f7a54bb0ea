// Printing of values: the default text form, print/println and printf.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "base/float_text.h"
#include "base/utf8.h"
#include "handlers/templating/internal.h"

namespace cav::handlers::templating {

namespace utf8 = base::utf8;
using Kind = Value::Kind;

// For records and foreign values text() holds the type's name rather than any content, so the name
// comes from the value itself.
std::string TypeName(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "nil";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Float: return "float";
    case Kind::Text: return "string";
    case Kind::Date: return "date";
    case Kind::List: return "list";
    case Kind::Map: return "map";
    case Kind::Record:
    case Kind::Foreign: return v.text();
  }
  return "value";
}

// Emptiness decides for texts, lists and maps, zero for numbers. NaN compares unequal to zero and
// so counts as true, while -0.0 counts as false. Dates, records and foreign values are true
// whatever they hold.
bool Truth(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return false;
    case Kind::Bool:
    case Kind::Int: return v.integer() != 0;
    case Kind::Float: return v.number() != 0;
    case Kind::Text: return !v.text().empty();
    case Kind::List: return !v.list().empty();
    case Kind::Map: return !v.entries().empty();
    case Kind::Date:
    case Kind::Record:
    case Kind::Foreign: return true;
  }
  return false;
}

namespace {

void AppendValue(std::string& out, const Value& v, const Hooks& hooks, bool plusV);

// The frame of a list ("[e1 e2]"), a map ("map[k1:v1 k2:v2]") or a record
// ("{v1 v2}", "{name1:v1 name2:v2}" with fieldNames), the same in the default
// form and under every verb: key writes a map's key, element each element.
template <class Key, class Element>
void AppendComposite(std::string& out, const Value& v, bool fieldNames, const Key& key, const Element& element) {
  if (v.kind() == Kind::List) {
    out += '[';
    bool first = true;
    for (const Value& e : v.list()) {
      if (!first) out += ' ';
      first = false;
      element(e);
    }
    out += ']';
    return;
  }
  bool map = v.kind() == Kind::Map;
  out += map ? "map[" : "{";
  bool first = true;
  for (const auto& [name, e] : v.entries()) {
    if (!first) out += ' ';
    first = false;
    // Only a map sends its names through key, since they are data there. A record's field names
    // are copied as they are, so no verb, width or quoting reaches them.
    if (map) {
      key(name);
      out += ':';
    } else if (fieldNames) {
      out += name + ":";
    }
    element(e);
  }
  out += map ? "]" : "}";
}

// The print hook, when set, supplies the whole text. Without it the type name in braces stands in
// for the content.
void AppendForeign(std::string& out, const Value& v, const Hooks& hooks) {
  if (hooks.print) {
    out += hooks.print(v.foreign());
  } else {
    out += "{" + v.text() + "}";
  }
}

void AppendValue(std::string& out, const Value& v, const Hooks& hooks, bool plusV) {
  switch (v.kind()) {
    case Kind::Null: out += "<nil>"; return;
    case Kind::Bool: out += v.boolean() ? "true" : "false"; return;
    case Kind::Int: out += fmt::format("{}", v.integer()); return;
    case Kind::Float: out += base::FormatFloat(v.number()); return;
    case Kind::Text:
    case Kind::Date: out += v.text(); return;
    case Kind::List:
    case Kind::Map:
    case Kind::Record:
      // Nested values come back through this function, so a list inside a map gets the same frame
      // and the same element rules at any depth.
      AppendComposite(
          out, v, plusV, [&](const std::string& key) { out += key; },
          [&](const Value& e) { AppendValue(out, e, hooks, plusV); });
      return;
    case Kind::Foreign: AppendForeign(out, v, hooks); return;
  }
}

}  // namespace

void AppendDefault(std::string& out, const Value& v, const Hooks& hooks) {
  AppendValue(out, v, hooks, false);
}

std::string Default(const Value& v, const Hooks& hooks) {
  std::string out;
  AppendDefault(out, v, hooks);
  return out;
}

std::string Sprint(std::span<const Value> args, const Hooks& hooks) {
  std::string out;
  bool prevText = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool isText = args[i].kind() == Kind::Text;
    // A blank goes only between two neighbours that are both not texts: 1, 2, "a", 3 gives "1
    // 2a3". A date is its own kind, so it is spaced like a number.
    if (i > 0 && !isText && !prevText) out += ' ';
    AppendDefault(out, args[i], hooks);
    prevText = isText;
  }
  return out;
}

// Unlike Sprint, a blank separates every pair of arguments, texts included, and the newline is
// written even with no arguments.
std::string Sprintln(std::span<const Value> args, const Hooks& hooks) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    AppendDefault(out, args[i], hooks);
  }
  out += '\n';
  return out;
}

// ---- printf ----

namespace {

// Widths and precisions above this are refused, so that one directive cannot
// ask for gigabytes.
constexpr int kMaxWidth = 1'000'000;

struct Directive {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  // Set only by PrintDirective, for "%+v": the plus then asks for field names in records, and plus
  // itself is cleared so that numbers inside do not gain a sign.
  bool plusV = false;
  // These tell a given zero from an absent number: "%.0f" rounds to a whole number, while "%f" has
  // no precision and falls back to six digits.
  bool hasWidth = false, hasPrec = false;
  int width = 0, prec = 0;
};

// Pads `s` to the width in characters: on the left with blanks or zeros, or
// on the right with blanks under "-".
void Pad(std::string& out, std::string_view s, const Directive& sp, bool zeroAllowed = true) {
  std::size_t n = utf8::Count(s);
  // The width is a minimum: a longer text is written whole, never cut. Counting characters rather
  // than bytes gives "é" two blanks at width 3, although it takes two bytes.
  if (!sp.hasWidth || n >= static_cast<std::size_t>(sp.width)) {
    out += s;
    return;
  }
  std::size_t fill = static_cast<std::size_t>(sp.width) - n;
  if (sp.minus) {
    out += s;
    out.append(fill, ' ');
  } else {
    out.append(fill, sp.zero && zeroAllowed ? '0' : ' ');
    out += s;
  }
}

// A number with its sign: zero padding goes between sign and digits.
void PadNumber(std::string& out, std::string_view sign, std::string_view digits, const Directive& sp,
               bool zeroAllowed = true) {
  std::size_t n = sign.size() + digits.size();
  // For -42 under "%06d" the sign and digits take 3 places, so three zeros go between them and the
  // result is "-00042". Handing the joined text to Pad would put the zeros before the minus.
  if (sp.hasWidth && sp.zero && zeroAllowed && !sp.minus && n < static_cast<std::size_t>(sp.width)) {
    out += sign;
    out.append(static_cast<std::size_t>(sp.width) - n, '0');
    out += digits;
    return;
  }
  // Every other case pads with blanks, so the zero flag is dropped in a copy. Otherwise Pad would
  // see it and fill with zeros in front of the sign.
  Directive noZero = sp;
  noZero.zero = false;
  Pad(out, std::string(sign) + std::string(digits), noZero);
}

// The character in single quotes; asciiOnly (the "+" flag) escapes every
// character from U+0080 up.
std::string QuoteRune(char32_t r, bool asciiOnly) {
  // Surrogates and values past U+10FFFF are not characters that UTF-8 can encode, so they become
  // the error character before anything is encoded.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = utf8::kError;
  // The two quote characters are settled first because the text below is built for double quotes:
  // within single quotes it is ' that needs the backslash and " that does not.
  if (r == '\'') return "'\\''";
  if (r == '"') return "'\"'";
  std::string q = asciiOnly ? base::QuoteASCII(utf8::Encode(r)) : base::Quote(utf8::Encode(r));
  // The quoting helpers wrap the text in double quotes, so swapping the first and last byte turns
  // it into the single-quoted form.
  q.front() = '\'';
  q.back() = '\'';
  return q;
}

std::string Hex(std::string_view s, const Directive& sp, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (sp.space && i > 0) out += ' ';
    // With the space flag each byte gets its own prefix, without it only the first does: "hi" is
    // "0x68 0x69" under "%# x" and "0x6869" under "%#x".
    if (sp.sharp && (sp.space || i == 0)) out += upper ? "0X" : "0x";
    // The unsigned cast matters for bytes from 0x80 up: where char is signed they would be
    // negative and index outside the digit table.
    auto b = static_cast<unsigned char>(s[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Reports a verb that does not fit the value, in the output instead of as an error: "%d" with the
// text "hi" gives "%!d(string=hi)", and with null "%!d(<nil>)". The value is printed in its
// default form, without width or flags.
void BadVerb(std::string& out, char32_t verb, const Value& v, const Hooks& hooks) {
  out += "%!";
  utf8::Append(out, verb);
  out += '(';
  if (v.isNull()) {
    out += "<nil>";
  } else {
    out += TypeName(v) + "=";
    AppendDefault(out, v, hooks);
  }
  out += ')';
}

void FormatText(std::string& out, std::string_view s, char32_t verb, const Directive& sp) {
  if (sp.hasPrec && (verb == 's' || verb == 'v' || verb == 'q')) {
    // The precision counts characters.
    std::size_t i = 0;
    // Each step moves i by the byte length of one character, so the cut never splits a character:
    // "%.2s" turns "héllo" into "hé". A precision beyond the end keeps the whole text.
    for (int n = 0; n < sp.prec && i < s.size(); ++n) i += utf8::Decode(s.substr(i)).second;
    s = s.substr(0, i);
  }
  switch (verb) {
    case 'v':
    case 's': Pad(out, s, sp); return;
    case 'q':
      // "%#q" prefers backquotes, within which nothing can be escaped. A backquote, a line break
      // or an unprintable character other than tab therefore sends the text to the escaped form
      // below.
      if (sp.sharp && s.find_first_of("`\r\n") == std::string_view::npos) {
        bool plain = true;
        for (std::size_t i = 0; i < s.size();) {
          auto [r, n] = utf8::Decode(s.substr(i));
          // A length of 1 marks a byte that failed to decode. A real U+FFFD in the text takes
          // three bytes and is judged by IsPrint like any other character.
          if ((r == utf8::kError && n == 1) || (r != '\t' && !utf8::IsPrint(r))) plain = false;
          i += n;
        }
        if (plain) {
          Pad(out, "`" + std::string(s) + "`", sp);
          return;
        }
      }
      Pad(out, sp.plus ? base::QuoteASCII(s) : base::Quote(s), sp);
      return;
    case 'x':
    case 'X': {
      // Under the hex verbs the precision counts bytes of the source text, not characters and not
      // hex digits: "%.1x" of "hi" is "68".
      if (sp.hasPrec && static_cast<std::size_t>(sp.prec) < s.size()) {
        s = s.substr(0, static_cast<std::size_t>(sp.prec));
      }
      Pad(out, Hex(s, sp, verb == 'X'), sp);
      return;
    }
    default: return;
  }
}

// Expects a verb that FormatArg has already accepted. The character verbs c and q and the code
// point verb U return early; the rest build sign, prefix and digits separately so that PadNumber
// can place zeros between them.
void FormatInt(std::string& out, std::int64_t v, char32_t verb, const Directive& sp) {
  if (verb == 'c') {
    std::string s;
    utf8::Append(s, v < 0 || v > 0x10FFFF ? utf8::kError : static_cast<char32_t>(v));
    Pad(out, s, sp);
    return;
  }
  if (verb == 'q') {
    Pad(out, QuoteRune(v < 0 || v > 0x10FFFF ? utf8::kError : static_cast<char32_t>(v), sp.plus), sp);
    return;
  }
  // The magnitude is negated as an unsigned number, because the lowest int64 has no positive
  // counterpart and negating it directly would overflow. Its magnitude comes out as 2^63.
  std::uint64_t mag = v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v)
                            : static_cast<std::uint64_t>(v);
  if (verb == 'U') {
    std::string s = fmt::format("U+{:04X}", mag);
    if (v < 0) s = "-" + s;
    // The character is added only when it can be shown: 0x263A under "%#U" gives "U+263A '☺'",
    // while a negative, too large or unprintable number keeps just the code.
    if (sp.sharp && v >= 0 && v <= 0x10FFFF && utf8::IsPrint(static_cast<char32_t>(v))) {
      s += " '" + utf8::Encode(static_cast<char32_t>(v)) + "'";
    }
    Pad(out, s, sp);
    return;
  }
  int base = 10;
  std::string prefix;
  switch (verb) {
    case 'b': base = 2; if (sp.sharp) prefix = "0b"; break;
    case 'o': base = 8; break;
    case 'O': base = 8; prefix = "0o"; break;
    case 'x': base = 16; if (sp.sharp) prefix = "0x"; break;
    case 'X': base = 16; if (sp.sharp) prefix = "0X"; break;
    default: break;
  }
  // Base 2 is the longest case with 64 digits, so the conversion always fits and its error code
  // need not be looked at.
  char buf[80];
  auto res = std::to_chars(buf, buf + sizeof buf, mag, base);
  std::string digits(buf, res.ptr);
  if (verb == 'X') {
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (sp.hasPrec) {
    // The precision is a minimum number of digits: 42 under "%.5d" is "00042". An explicit
    // precision of zero prints the number 0 as no digits at all.
    if (sp.prec == 0 && mag == 0) digits.clear();
    if (digits.size() < static_cast<std::size_t>(sp.prec)) {
      digits.insert(0, static_cast<std::size_t>(sp.prec) - digits.size(), '0');
    }
  }
  // This comes after the precision step, whose zeros may already supply the leading 0. So 8 gives
  // "010", 0 stays "0", and 0 with precision zero, left empty above, becomes "0" again.
  if (verb == 'o' && sp.sharp && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
  std::string sign = v < 0 ? "-" : sp.plus ? "+" : sp.space ? " " : "";
  // With a precision, zero padding gives way to blanks.
  PadNumber(out, sign + prefix, digits, sp, !sp.hasPrec);
}

void FormatFloatVerb(std::string& out, double v, char32_t verb, const Directive& sp) {
  // The special values read the same under every verb and flag.
  if (const char* special = base::SpecialFloatText(v)) {
    Pad(out, special, sp, false);
    return;
  }
  // signbit is used rather than a comparison with zero, so -0.0 keeps its minus. The digits are
  // then made from the absolute value, which leaves one place that writes the sign.
  std::string sign = std::signbit(v) ? "-" : sp.plus ? "+" : sp.space ? " " : "";
  double a = std::fabs(v);
  bool upper = verb == 'E' || verb == 'G';
  std::string digits;
  // Without a precision these verbs go through the same FormatFloat as the default form. The
  // branch below handles e and f, and g or v with an explicit precision.
  if ((verb == 'v' || verb == 'g' || verb == 'G') && !sp.hasPrec) {
    digits = base::FormatFloat(a, 64, upper ? 'E' : 'e');
  } else {
    std::chars_format f = std::chars_format::general;
    int prec = sp.hasPrec ? sp.prec : 6;
    if (verb == 'e' || verb == 'E') f = std::chars_format::scientific;
    if (verb == 'f' || verb == 'F') f = std::chars_format::fixed;
    // The general form counts significant digits and needs at least one, so "%.0g" works like
    // "%.1g".
    if (f == std::chars_format::general && prec == 0) prec = 1;
    // The longest form is the fixed one of the largest double: 309 integer
    // digits, the point and the fraction.
    digits.resize(static_cast<std::size_t>(prec) + 330);
    auto res = std::to_chars(digits.data(), digits.data() + digits.size(), a, f, prec);
    digits.resize(res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - digits.data()) : 0);
    if (upper) {
      // to_chars writes a lower case exponent. The special values have returned already, so the e
      // of the exponent is the only letter here.
      for (char& c : digits) {
        if (c == 'e') c = 'E';
      }
    }
  }
  PadNumber(out, sign, digits, sp);
}

// Chooses by kind which verbs are allowed and sends the rest to BadVerb. Lists, maps and records
// accept every verb here and leave the check to their elements, so one bad element is reported in
// its place and the others still print.
void FormatArg(std::string& out, const Value& v, char32_t verb, const Directive& sp, const Hooks& hooks) {
  switch (v.kind()) {
    case Kind::Null:
      if (verb == 'v') {
        Pad(out, "<nil>", sp, false);
      } else {
        BadVerb(out, verb, v, hooks);
      }
      return;
    case Kind::Bool:
      if (verb == 'v' || verb == 't') {
        Pad(out, v.boolean() ? "true" : "false", sp, false);
      } else {
        BadVerb(out, verb, v, hooks);
      }
      return;
    case Kind::Int:
      switch (verb) {
        case 'v': case 'd': case 'b': case 'o': case 'O': case 'x': case 'X':
        case 'c': case 'q': case 'U':
          // An int under v is printed as d, so width, precision and the sign flags of a decimal
          // apply to it.
          FormatInt(out, v.integer(), verb == 'v' ? 'd' : verb, sp);
          return;
        default: BadVerb(out, verb, v, hooks); return;
      }
    case Kind::Float:
      switch (verb) {
        case 'v': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
          FormatFloatVerb(out, v.number(), verb, sp);
          return;
        default: BadVerb(out, verb, v, hooks); return;
      }
    case Kind::Text:
    case Kind::Date:
    case Kind::Foreign: {
      if (verb != 'v' && verb != 's' && verb != 'q' && verb != 'x' && verb != 'X') {
        BadVerb(out, verb, v, hooks);
        return;
      }
      if (v.kind() == Kind::Foreign) {
        // A foreign value is first turned into its default text, and the precision, quoting or hex
        // of the verb then works on that text.
        FormatText(out, Default(v, hooks), verb, sp);
      } else {
        FormatText(out, v.text(), verb, sp);
      }
      return;
    }
    case Kind::List:
    case Kind::Map:
    case Kind::Record:
      // A map's keys are texts under the verb too.
      AppendComposite(
          out, v, sp.plusV, [&](const std::string& key) { FormatArg(out, Value::Text(key), verb, sp, hooks); },
          [&](const Value& e) { FormatArg(out, e, verb, sp, hooks); });
      return;
  }
}

// Reads a decimal number at format[i]; false when there is none or it is
// too large.
bool ParseNum(std::string_view format, std::size_t& i, int& n, bool& tooLarge) {
  std::size_t start = i;
  long long v = 0;
  tooLarge = false;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    v = v * 10 + (format[i] - '0');
    if (v > kMaxWidth) tooLarge = true;
    // The value is held just above the limit while the remaining digits are still consumed. This
    // rules out overflow for a run of any length and leaves i behind the number, so parsing can go
    // on.
    if (v > kMaxWidth) v = kMaxWidth + 1;
    ++i;
  }
  n = static_cast<int>(v);
  // The result only says whether digits were read. A number over the limit is reported through
  // tooLarge, which the callers test separately; with no digits n is 0.
  return i > start;
}

// One run of Sprintf: the format, the arguments and how far both are used.
class Printer {
 public:
  Printer(std::string_view format, std::span<const Value> args, const Hooks& hooks)
      : format_(format), args_(args), hooks_(hooks) {}

  // Copies the text up to the next "%" and steps over it; false at the end
  // of the format.
  bool CopyText() {
    std::size_t pct = format_.find('%', pos_);
    if (pct == std::string_view::npos) {
      out_.append(format_.substr(pos_));
      pos_ = format_.size();
      return false;
    }
    out_.append(format_.substr(pos_, pct - pos_));
    pos_ = pct + 1;
    return true;
  }

  // Reads one directive after its "%" and prints its argument; false when
  // the format ends before the verb.
  bool PrintDirective() {
    Directive sp;
    // The steps follow the order of a directive: flags, index, width, precision, index, verb. With
    // 7 and 4, "%[2]*[1]d" takes the width 4 from the second argument, then goes back to the first
    // and prints 7 behind three blanks.
    ReadFlags(sp);
    bool good = true;
    bool afterIndex = ArgIndex(good);
    ReadWidth(sp, afterIndex, good);
    ReadPrecision(sp, afterIndex, good);
    // An index read after the width or precision but not yet used already belongs to the verb, so
    // a second one is looked for only when none is pending.
    if (!afterIndex) afterIndex = ArgIndex(good);
    if (pos_ >= format_.size()) {
      out_ += "%!(NOVERB)";
      return false;
    }
    auto [verb, len] = utf8::Decode(format_.substr(pos_));
    pos_ += len;
    // A percent sign is tested before the error cases because it needs no argument: "%%" prints
    // "%" even when the arguments have run out.
    if (verb == '%') {
      out_ += '%';
    } else if (!good) {
      BadDirective(verb, "BADINDEX");
    } else if (argNum_ >= args_.size()) {
      BadDirective(verb, "MISSING");
    } else {
      if (verb == 'v') {
        sp.plusV = sp.plus;
        sp.plus = false;
      }
      // The argument is consumed whether or not the verb fits it, so a bad verb does not shift the
      // later directives.
      FormatArg(out_, args_[argNum_++], verb, sp, hooks_);
    }
    return true;
  }

  // Lists the arguments that no directive used, unless explicit indexes
  // chose the arguments.
  void AppendExtra() {
    // With explicit indexes, skipping or repeating arguments is deliberate, so nothing is
    // reported. Otherwise "%d" with 1 and "a" gives "1%!(EXTRA string=a)".
    if (reordered_ || argNum_ >= args_.size()) return;
    out_ += "%!(EXTRA ";
    for (std::size_t k = argNum_; k < args_.size(); ++k) {
      if (k > argNum_) out_ += ", ";
      if (args_[k].isNull()) {
        out_ += "<nil>";
      } else {
        out_ += TypeName(args_[k]) + "=";
        AppendDefault(out_, args_[k], hooks_);
      }
    }
    out_ += ')';
  }

  std::string& out() { return out_; }

 private:
  void ReadFlags(Directive& sp) {
    for (; pos_ < format_.size(); ++pos_) {
      char c = format_[pos_];
      if (c == '#') sp.sharp = true;
      else if (c == '0') sp.zero = !sp.minus;
      else if (c == '+') sp.plus = true;
      else if (c == '-') { sp.minus = true; sp.zero = false; }
      else if (c == ' ') sp.space = true;
      else break;
    }
  }

  // An explicit argument index "[n]" here: sets the next argument (counted
  // from 1 in the text) and clears good when it is malformed. False when
  // there is none.
  bool ArgIndex(bool& good) {
    if (pos_ >= format_.size() || format_[pos_] != '[') return false;
    // Set even for a malformed index, so such a format never gets a list of extra arguments as
    // well.
    reordered_ = true;
    std::size_t close = format_.find(']', pos_ + 1);
    if (close == std::string_view::npos) {
      good = false;
      pos_ = format_.size();
      return true;
    }
    int n = 0;
    bool tooLarge = false;
    std::size_t j = pos_ + 1;
    if (!ParseNum(format_, j, n, tooLarge) || j != close || tooLarge || n < 1 ||
        static_cast<std::size_t>(n) > args_.size()) {
      good = false;
    } else {
      // Later directives continue from here: with 1, 2 and 3, "%[2]d %d" prints "2 3".
      argNum_ = static_cast<std::size_t>(n - 1);
    }
    pos_ = close + 1;
    return true;
  }

  // The next argument as the int of a "*"; false when it is none.
  bool IntArg(int& n) {
    if (argNum_ >= args_.size()) return false;
    // The argument is used up even when it is not a suitable int: "%*d" with "x" and 3 gives
    // "%!(BADWIDTH)3".
    const Value& a = args_[argNum_++];
    // Both bounds are checked before the cast, so the number fits an int and ReadWidth can negate
    // it without overflow.
    if (a.kind() != Kind::Int || a.integer() > kMaxWidth || a.integer() < -kMaxWidth) return false;
    n = static_cast<int>(a.integer());
    return true;
  }

  // A width, as digits or "*" (a negative one means "-").
  void ReadWidth(Directive& sp, bool& afterIndex, bool& good) {
    if (pos_ < format_.size() && format_[pos_] == '*') {
      ++pos_;
      sp.hasWidth = IntArg(sp.width);
      if (!sp.hasWidth) {
        out_ += "%!(BADWIDTH)";
      } else if (sp.width < 0) {
        // A width of -5 acts like "-5" in the format: five places, aligned left, and no zero
        // padding.
        sp.width = -sp.width;
        sp.minus = true;
        sp.zero = false;
      }
      // The star has used the pending index, so the verb may have one of its own.
      afterIndex = false;
      return;
    }
    bool tooLarge = false;
    sp.hasWidth = ParseNum(format_, pos_, sp.width, tooLarge);
    if (tooLarge) {
      out_ += "%!(BADWIDTH)";
      sp.hasWidth = false;
    }
    // An index must stand directly before what it selects. Digits select no argument, so "%[1]5d"
    // is reported as a bad index.
    if (afterIndex && sp.hasWidth) good = false;
  }

  // A precision: "." and digits, "*" or nothing (zero), each after an
  // optional argument index.
  void ReadPrecision(Directive& sp, bool& afterIndex, bool& good) {
    if (pos_ >= format_.size() || format_[pos_] != '.') return;
    ++pos_;
    // An index before the point has nothing to select, as the precision's own index comes after
    // it.
    if (afterIndex) good = false;
    afterIndex = ArgIndex(good);
    if (pos_ < format_.size() && format_[pos_] == '*') {
      ++pos_;
      sp.hasPrec = IntArg(sp.prec);
      if (sp.hasPrec && sp.prec < 0) sp.hasPrec = false;
      if (!sp.hasPrec) out_ += "%!(BADPREC)";
      afterIndex = false;
      return;
    }
    bool tooLarge = false;
    // The result is ignored on purpose: a point without digits leaves prec at 0, which is a valid
    // precision, so "%.f" equals "%.0f".
    ParseNum(format_, pos_, sp.prec, tooLarge);
    sp.hasPrec = true;
    if (tooLarge) {
      out_ += "%!(BADPREC)";
      sp.hasPrec = false;
    }
  }

  void BadDirective(char32_t verb, const char* what) {
    out_ += "%!";
    utf8::Append(out_, verb);
    out_ += '(';
    out_ += what;
    out_ += ')';
  }

  std::string_view format_;
  std::span<const Value> args_;
  const Hooks& hooks_;
  std::string out_;
  std::size_t pos_ = 0;      // the next byte of format_ to read
  std::size_t argNum_ = 0;   // the next argument to print
  bool reordered_ = false;   // an explicit index was used
};

}  // namespace

base::Result<std::string> Sprintf(std::string_view format, std::span<const Value> args,
                                  const Hooks& hooks, const Budget& budget) {
  Printer printer(format, args, hooks);
  // The size is tested before each round, so output past the budget stops the work early. A single
  // round may still overshoot, as may the extra arguments, which is why the size is tested again
  // before returning. The budget is only read here, not charged.
  while (printer.out().size() <= budget.left && printer.CopyText() && printer.PrintDirective()) {
  }
  printer.AppendExtra();
  if (printer.out().size() > budget.left) {
    return base::Errorf("output exceeds the limit of {} bytes", budget.limit);
  }
  return std::move(printer.out());
}

}  // namespace cav::handlers::templating

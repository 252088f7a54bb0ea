// Value conversion: the text forms of booleans, numbers and
// durations have fixed text forms, and failure texts name the
// rejected input and the reason ("invalid syntax", "value out of range").
#include <fmt/format.h>
#include <glob.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "flags/tag.h"
#include "flags/utf8.h"
#include "flags/value.h"

namespace cav::flags {

bool ValueOps::isBool() const {
  switch (kind) {
    case ValueKind::Bool: return true;
    case ValueKind::Action: return elem == nullptr;
    case ValueKind::List:
    case ValueKind::Optional: return elem != nullptr && elem->isBool();
    default: return false;
  }
}

bool ValueOps::isSignedNumber() const {
  switch (kind) {
    case ValueKind::Int:
    case ValueKind::Float:
    case ValueKind::Duration: return true;
    case ValueKind::List:
    case ValueKind::Optional: return elem != nullptr && elem->isSignedNumber();
    default: return false;
  }
}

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

std::vector<Completion> Value::Complete(std::string_view match) const {
  if (!*this || !ops_->complete) return {};
  return ops_->complete(ptr_, match);
}

base::Error Value::Call(const std::string* text, const MultiTag* tag) const {
  if (!*this || !ops_->call) return {};
  return ops_->call(ptr_, text, tag);
}

bool Value::isUnmarshaler() const {
  if (!ops_) return false;
  if (ops_->unmarshaler) return true;
  return ops_->kind == ValueKind::Optional && ops_->elem && ops_->elem->unmarshaler;
}

const ValueOps* OtherOps() {
  static const ValueOps ops = [] {
    ValueOps o;
    o.kind = ValueKind::Other;
    o.type = &typeid(void);
    o.typeName = [] { return std::string("value"); };
    o.convert = [](void*, std::string_view, const MultiTag*) { return base::Error(); };
    o.toString = [](const void*, const MultiTag*) { return base::Result<std::string>(std::string()); };
    o.showDefault = [](const void*) { return false; };
    o.empty = [](void*) {};
    o.length = [](const void*) -> std::size_t { return 0; };
    return o;
  }();
  return &ops;
}

std::vector<Completion> Filename::Complete(std::string_view match) {
  std::vector<Completion> out;
  std::string pattern(match);
  pattern += "*";
  glob_t g;
  std::memset(&g, 0, sizeof g);
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) out.push_back({g.gl_pathv[i], ""});
  }
  globfree(&g);
  return out;
}

namespace detail {

namespace {

base::Error NumError(std::string_view fn, std::string_view num, std::string_view reason) {
  return base::Error::New(fmt::format("strconv.{}: parsing {}: {}", fn, Quote(num), reason));
}

char Lower(char c) { return static_cast<char>(c | 0x20); }

bool UnderscoreOK(std::string_view s) {
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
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
  bool base0 = base == 0;
  std::string_view s0 = s;
  if (base == 0) {
    base = 10;
    if (s[0] == '0') {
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
  std::uint64_t cutoff = maxUint / static_cast<std::uint64_t>(base) + 1;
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

constexpr std::int64_t kNanosecond = 1;
constexpr std::int64_t kMicrosecond = 1000;
constexpr std::int64_t kMillisecond = 1000 * kMicrosecond;
constexpr std::int64_t kSecond = 1000 * kMillisecond;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;

}  // namespace

base::Error ParseBool(std::string_view t, bool* out) {
  if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") {
    *out = true;
    return {};
  }
  if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") {
    *out = false;
    return {};
  }
  return NumError("ParseBool", t, "invalid syntax");
}

base::Error ParseUint(std::string_view text, int base, int bits, std::uint64_t* out) {
  std::string reason;
  std::uint64_t n = 0;
  if (!ParseUintCore(text, base, bits, &n, &reason)) return NumError("ParseUint", text, reason);
  *out = n;
  return {};
}

base::Error ParseInt(std::string_view text, int base, int bits, std::int64_t* out) {
  if (text.empty()) return NumError("ParseInt", text, "invalid syntax");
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
  bool ok = ParseUintCore(s, base, 64, &un, &reason);
  if (!ok && reason != "value out of range") return NumError("ParseInt", text, reason);
  if (!ok) return NumError("ParseInt", text, reason);
  std::uint64_t cutoff = std::uint64_t{1} << (bits - 1);
  if (!neg && un >= cutoff) return NumError("ParseInt", text, "value out of range");
  if (neg && un > cutoff) return NumError("ParseInt", text, "value out of range");
  *out = neg ? static_cast<std::int64_t>(0 - un) : static_cast<std::int64_t>(un);
  return {};
}

base::Error ParseFloat(std::string_view text, int bits, double* out) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  auto lowerIs = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (Lower(a[i]) != b[i]) return false;
    }
    return true;
  };
  if (lowerIs(s, "inf") || lowerIs(s, "infinity")) {
    *out = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return {};
  }
  if (lowerIs(s, "nan")) {
    *out = std::numeric_limits<double>::quiet_NaN();
    return {};
  }
  if (s.empty() || s[0] == '+' || s[0] == '-') return NumError("ParseFloat", text, "invalid syntax");
  std::chars_format format = std::chars_format::general;
  std::string_view digits = s;
  if (s.size() > 2 && s[0] == '0' && Lower(s[1]) == 'x') {
    format = std::chars_format::hex;
    digits = s.substr(2);
    if (digits.empty() || digits[0] == '+' || digits[0] == '-') {
      return NumError("ParseFloat", text, "invalid syntax");
    }
  }
  const char* begin = digits.data();
  const char* end = digits.data() + digits.size();
  double value = 0;
  std::from_chars_result r;
  if (bits == 32) {
    float f = 0;
    r = std::from_chars(begin, end, f, format);
    value = f;
  } else {
    r = std::from_chars(begin, end, value, format);
  }
  if (r.ptr != end || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
    return NumError("ParseFloat", text, "invalid syntax");
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Over- or underflow: underflow rounds to zero without failure.
    std::string copy(s);
    double v = bits == 32 ? static_cast<double>(std::strtof(copy.c_str(), nullptr))
                          : std::strtod(copy.c_str(), nullptr);
    if (std::isinf(v)) {
      *out = neg ? -v : v;
      return NumError("ParseFloat", text, "value out of range");
    }
    value = v;
  }
  *out = neg ? -value : value;
  return {};
}

base::Error ParseDuration(std::string_view text, std::int64_t* nanoseconds) {
  auto invalid = [&] { return base::Error::New(fmt::format("time: invalid duration {}", Quote(text))); };
  std::string_view s = text;
  std::uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") {
    *nanoseconds = 0;
    return {};
  }
  if (s.empty()) return invalid();
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  while (!s.empty()) {
    std::uint64_t v = 0, f = 0;
    double scale = 1;
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    std::size_t pl = s.size();
    std::size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (v > kLimit / 10) return invalid();
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (v > kLimit) return invalid();
    }
    s.remove_prefix(i);
    bool pre = pl != s.size();
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::size_t fl = s.size();
      bool overflow = false;
      i = 0;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        std::uint64_t y = f * 10 + static_cast<std::uint64_t>(s[i] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      s.remove_prefix(i);
      post = fl != s.size();
    }
    if (!pre && !post) return invalid();
    i = 0;
    for (; i < s.size(); ++i) {
      if (s[i] == '.' || (s[i] >= '0' && s[i] <= '9')) break;
    }
    if (i == 0) {
      return base::Error::New(fmt::format("time: missing unit in duration {}", Quote(text)));
    }
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    std::uint64_t unit;
    if (u == "ns") unit = kNanosecond;
    else if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") unit = kMicrosecond;
    else if (u == "ms") unit = kMillisecond;
    else if (u == "s") unit = kSecond;
    else if (u == "m") unit = kMinute;
    else if (u == "h") unit = kHour;
    else {
      return base::Error::New(
          fmt::format("time: unknown unit {} in duration {}", Quote(u), Quote(text)));
    }
    if (v > kLimit / unit) return invalid();
    v *= unit;
    if (f > 0) {
      v += static_cast<std::uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return invalid();
    }
    d += v;
    if (d > kLimit) return invalid();
  }
  if (neg) {
    *nanoseconds = static_cast<std::int64_t>(0 - d);
    return {};
  }
  if (d > kLimit - 1) return invalid();
  *nanoseconds = static_cast<std::int64_t>(d);
  return {};
}

std::string FormatBool(bool v) { return v ? "true" : "false"; }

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
  std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  auto s = FormatUint(u, base);
  if (!s.ok()) return s;
  return neg ? "-" + *s : *s;
}

std::string FormatFloat(double v, int bits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  std::to_chars_result r;
  if (bits == 32) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  }
  std::string sci(buf, r.ptr);
  int exp = 0;
  if (auto e = sci.find('e'); e != std::string::npos) exp = std::atoi(sci.c_str() + e + 1);
  if (v == 0) exp = 0;
  if (exp < -4 || exp >= 6) return sci;
  if (bits == 32) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::fixed);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  }
  return std::string(buf, r.ptr);
}

std::string FormatDuration(std::int64_t d) {
  char buf[40];
  int w = sizeof buf;
  bool neg = d < 0;
  std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
  auto fmtFrac = [&](std::uint64_t v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      auto digit = static_cast<char>(v % 10);
      print = print || digit != 0;
      if (print) buf[--w] = static_cast<char>('0' + digit);
      v /= 10;
    }
    if (print) buf[--w] = '.';
    return v;
  };
  auto fmtInt = [&](std::uint64_t v) {
    if (v == 0) {
      buf[--w] = '0';
      return;
    }
    while (v > 0) {
      buf[--w] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };
  if (u < static_cast<std::uint64_t>(kSecond)) {
    int prec;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < static_cast<std::uint64_t>(kMicrosecond)) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < static_cast<std::uint64_t>(kMillisecond)) {
      prec = 3;
      buf[--w] = '\xB5';
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    u = fmtFrac(u, prec);
    fmtInt(u);
  } else {
    buf[--w] = 's';
    u = fmtFrac(u, 9);
    fmtInt(u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      fmtInt(u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        fmtInt(u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, buf + sizeof buf);
}

base::Result<int> GetBase(const MultiTag* tag, int def) {
  if (tag == nullptr) return def;
  std::string s = tag->Get("base");
  if (s.empty()) return def;
  std::int64_t b = 0;
  CAV_RETURN_IF_ERROR(ParseInt(s, 10, 32, &b));
  return static_cast<int>(b);
}

}  // namespace detail
}  // namespace cav::flags

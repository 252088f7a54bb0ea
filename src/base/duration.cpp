#include "base/duration.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "base/utf8.h"

namespace cav::base {
namespace {

constexpr std::uint64_t kNanosecond = 1;
constexpr std::uint64_t kMicrosecond = 1000;
constexpr std::uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr std::uint64_t kSecond = 1000 * kMillisecond;
constexpr std::uint64_t kMinute = 60 * kSecond;
constexpr std::uint64_t kHour = 60 * kMinute;
// The magnitude of the most negative 64-bit count; positive totals stay below it.
constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One number of the sequence: its whole part, its fraction digits as an
// integer with their scale (10^count), and whether any digit was read.
struct Number {
  std::uint64_t whole = 0;
  std::uint64_t fraction = 0;
  double scale = 1;
  bool anyDigit = false;
};

// Reads the digits of one number from the front of s. Fails (nullopt) when
// the whole part leaves the 64-bit range; fraction digits beyond the range
// are dropped, as they cannot change the nanosecond count.
std::optional<Number> ReadNumber(std::string_view& s) {
  Number n;
  std::size_t i = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    if (n.whole > kLimit / 10) return std::nullopt;
    n.whole = n.whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (n.whole > kLimit) return std::nullopt;
  }
  n.anyDigit = i > 0;
  s.remove_prefix(i);
  if (s.empty() || s[0] != '.') return n;
  s.remove_prefix(1);
  bool full = false;
  for (i = 0; i < s.size() && IsDigit(s[i]); ++i) {
    n.anyDigit = true;
    if (full) continue;
    std::uint64_t next = n.fraction * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (n.fraction > (kLimit - 1) / 10 || next > kLimit) {
      full = true;
      continue;
    }
    n.fraction = next;
    n.scale *= 10;
  }
  s.remove_prefix(i);
  return n;
}

// The unit at the front of s (everything up to the next digit or "."), in
// nanoseconds; 0 for an unknown unit. unitText receives its text.
std::uint64_t ReadUnit(std::string_view& s, std::string_view& unitText) {
  std::size_t i = 0;
  while (i < s.size() && s[i] != '.' && !IsDigit(s[i])) ++i;
  unitText = s.substr(0, i);
  s.remove_prefix(i);
  const std::string_view u = unitText;
  if (u == "ns") return kNanosecond;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return kMicrosecond;
  if (u == "ms") return kMillisecond;
  if (u == "s") return kSecond;
  if (u == "m") return kMinute;
  if (u == "h") return kHour;
  return 0;
}

// v / 10^digits as "int.frac" with the trailing zeros of the fraction dropped.
std::string Fraction(std::uint64_t v, int digits) {
  std::uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  std::string frac = fmt::format("{:0{}}", v % scale, digits);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return std::to_string(v / scale) + (frac.empty() ? "" : "." + frac);
}

}  // namespace

base::Result<std::chrono::nanoseconds> ParseCompoundDuration(std::string_view text) {
  auto invalid = [&] { return base::Errorf("invalid duration {}", Quote(text)); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();
  std::uint64_t total = 0;
  while (!s.empty()) {
    if (s[0] != '.' && !IsDigit(s[0])) return invalid();
    std::optional<Number> n = ReadNumber(s);
    if (!n || !n->anyDigit) return invalid();
    std::string_view unitText;
    std::uint64_t unit = ReadUnit(s, unitText);
    if (unitText.empty()) return base::Errorf("missing unit in duration {}", Quote(text));
    if (unit == 0) return base::Errorf("unknown unit {} in duration {}", Quote(unitText), Quote(text));
    if (n->whole > kLimit / unit) return invalid();
    std::uint64_t v = n->whole * unit;
    if (n->fraction > 0) {
      v += static_cast<std::uint64_t>(static_cast<double>(n->fraction) *
                                      (static_cast<double>(unit) / n->scale));
      if (v > kLimit) return invalid();
    }
    total += v;
    if (total > kLimit) return invalid();
  }
  if (negative) return std::chrono::nanoseconds(static_cast<std::int64_t>(0 - total));
  if (total > kLimit - 1) return invalid();
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  const std::int64_t n = d.count();
  const std::string sign = n < 0 ? "-" : "";
  // The magnitude, computed without overflow for the most negative count.
  const std::uint64_t u = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  if (u == 0) return "0s";
  if (u < kMicrosecond) return sign + std::to_string(u) + "ns";
  if (u < kMillisecond) return sign + Fraction(u, 3) + "\xC2\xB5s";
  if (u < kSecond) return sign + Fraction(u, 6) + "ms";
  const std::uint64_t minutes = u / kMinute;
  std::string out = sign;
  if (minutes >= 60) out += std::to_string(minutes / 60) + "h";
  if (minutes > 0) out += std::to_string(minutes % 60) + "m";
  return out + Fraction(u % kMinute, 9) + "s";
}

}  // namespace cav::base

#include "base/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace cav::base {

const char* SpecialFloatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return nullptr;
}

namespace {

// v in the given notation, shortest round trip at the given width.
std::string ToChars(double v, int bits, std::chars_format format) {
  char buf[64];
  auto res = bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), format)
                        : std::to_chars(buf, buf + sizeof buf, v, format);
  return std::string(buf, res.ptr);
}

}  // namespace

std::string FormatFloat(double v, int bits, char exponentLetter) {
  if (const char* special = SpecialFloatText(v)) return special;
  // The scientific form carries the decimal exponent; to_chars writes at
  // least two exponent digits, as wanted.
  std::string sci = ToChars(v, bits, std::chars_format::scientific);
  const auto e = sci.find('e');
  const int exponent = v == 0 || e == std::string::npos ? 0 : std::atoi(sci.c_str() + e + 1);
  if (exponent < -4 || exponent >= 6) {
    if (e != std::string::npos) sci[e] = exponentLetter;
    return sci;
  }
  return ToChars(v, bits, std::chars_format::fixed);
}

}  // namespace cav::base

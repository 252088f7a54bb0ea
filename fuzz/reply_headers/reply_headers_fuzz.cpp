// libFuzzer target over the reply headers the transfers read:
// "Content-Range", "Content-Length", "ETag" and "Retry-After".
//
// The input's first 26 bytes give numbers (a range, a length, a digest, a
// wait, a moment); the rest is a header value as a store sends it. Properties
// beside "no crash":
// - a "Content-Range" value is accepted for at most one range, the one it
//   names; a value written from a range and a complete length is accepted
//   for exactly that range, in any letter case of its unit;
// - a "Content-Length" is accepted only as decimal digits, for the count
//   they give; a count written in digits is read back as itself;
// - an ETag is compared with a digest exactly when it is a plain MD5, and
//   then accepts that digest and no other; a digest written as an ETag, in
//   either letter case, quoted or not, is a plain MD5 that accepts it;
// - a "Retry-After" asks for a wait from nothing to the longest; a count
//   of seconds or an HTTP date written for a moment asks for the wait to it.
#include <date/date.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/digest.h"
#include "base/http.h"
#include "base/retry.h"
#include "base/strings.h"
#include "cartavokit/io/s3io/client.h"
#include "cartavokit/io/s3io/getter.h"

namespace {

namespace http = cav::base::http;
namespace s3io = cav::cartavokit::io::s3io;
using std::chrono::seconds;

[[noreturn]] void Fail(const char* what, std::string_view value) {
  std::fprintf(stderr, "reply_headers_fuzz: %s: %.*s\n", what, static_cast<int>(value.size()), value.data());
  std::abort();
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The decimal count at the start of s, without leading zeros (one zero
// alone), as ContentRangeIs reads a bound; nullopt when there is none.
std::optional<int64_t> Bound(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && Digit(s[n])) ++n;
  if (n == 0 || n > 18 || (n > 1 && s[0] == '0')) return std::nullopt;
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + (s[i] - '0');
  s.remove_prefix(n);
  return v;
}

// The one range a "Content-Range" value can name: "bytes first-last/".
std::optional<std::pair<int64_t, int64_t>> Named(std::string_view v) {
  if (v.size() < 6 || !cav::base::EqualFold(v.substr(0, 5), "bytes") || v[5] != ' ') return std::nullopt;
  v.remove_prefix(6);
  auto first = Bound(v);
  if (!first || v.empty() || v[0] != '-') return std::nullopt;
  v.remove_prefix(1);
  auto last = Bound(v);
  if (!last || v.empty() || v[0] != '/') return std::nullopt;
  return std::make_pair(*first, *last);
}

void ContentRange(std::string_view value, int64_t first, int64_t last, int64_t total, unsigned caseBits) {
  const auto named = Named(value);
  if (s3io::ContentRangeIs(value, first, last) && (!named || *named != std::make_pair(first, last))) {
    Fail("a range accepted for a range it does not name", value);
  }
  if (named && !s3io::ContentRangeIs(value, named->first, named->second)) Fail("a range refused for its own range", value);
  std::string unit = "bytes";
  for (size_t i = 0; i < unit.size(); ++i) {
    if ((caseBits >> i) & 1) unit[i] = static_cast<char>(unit[i] - 'a' + 'A');
  }
  const std::string written = unit + " " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                              (total < 0 ? std::string("*") : std::to_string(total));
  if (!s3io::ContentRangeIs(written, first, last)) Fail("a written range refused", written);
  for (auto [f, l] : {std::pair{first + 1, last}, std::pair{first, last + 1}, std::pair{first - 1, last},
                      std::pair{first, last - 1}, std::pair{last, first}}) {
    if ((f != first || l != last) && s3io::ContentRangeIs(written, f, l)) Fail("a written range accepted for another", written);
  }
}

void ContentLength(const std::string& value, int64_t count) {
  http::Headers h{{"Content-Length", value}};
  if (auto n = s3io::ContentLength(h)) {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) Fail("a length taken from no count", value);
    std::string digits = value.substr(std::min(value.find_first_not_of('0'), value.size() - 1));
    if (std::to_string(*n) != digits) Fail("a length read as another count", value);
  }
  if (s3io::ContentLength(http::Headers{})) Fail("a length without the header", "");
  const std::string written = std::to_string(count);
  auto n = s3io::ContentLength(http::Headers{{"Content-Length", written}});
  if (!n || *n != count) Fail("a written length read otherwise", written);
  for (const std::string& bad : {"-" + written, "+" + written, " " + written, written + " ", written + ",1"}) {
    if (s3io::ContentLength(http::Headers{{"Content-Length", bad}})) Fail("a length taken with a sign or blank", bad);
  }
}

std::string Hex(std::string_view digest, bool upper) {
  std::string hex = cav::base::Hex(digest);
  if (upper) {
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return hex;
}

// The digest an ETag of 32 hexadecimal digits names, with one bit changed
// when flip.
std::string DigestOf(std::string_view hex, bool flip) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  if (flip) out[0] = static_cast<char>(out[0] ^ 1);
  return out;
}

void ETag(const std::string& value, const std::string& digest, unsigned bits) {
  std::string_view bare = value;
  while (!bare.empty() && bare.front() == '"') bare.remove_prefix(1);
  while (!bare.empty() && bare.back() == '"') bare.remove_suffix(1);
  const bool plain = s3io::IsPlainMD5(value);
  if (plain) {
    if (bare.size() != 32 || bare.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
      Fail("a plain MD5 that is no digest", value);
    }
    if (s3io::CheckMD5(value, DigestOf(bare, false))) Fail("an ETag refused its digest", value);
    if (!s3io::CheckMD5(value, DigestOf(bare, true))) Fail("an ETag accepted another digest", value);
  } else if (s3io::CheckMD5(value, digest)) {
    Fail("an ETag that is no plain MD5 compared", value);
  }
  const std::string md5 = s3io::ReplyMD5(http::Headers{{"ETag", value}});
  if (md5 != (plain ? value : std::string())) Fail("the reply's MD5 is not its plain ETag", value);
  if (!s3io::ReplyMD5(http::Headers{{"ETag", value}, {"x-amz-server-side-encryption", " aws:kms"}}).empty()) {
    Fail("an encrypted object's ETag taken for its MD5", value);
  }
  std::string written = Hex(digest, bits & 1);
  if (bits & 2) written = "\"" + written + "\"";
  if (!s3io::IsPlainMD5(written) || s3io::CheckMD5(written, digest)) Fail("a written ETag refused its digest", written);
}

void RetryAfter(const std::string& value, int64_t wait, int64_t moment) {
  constexpr seconds kLongest{300};
  // A moment with a fraction of a second: a date names whole seconds.
  const auto now = cav::base::Env::Clock::time_point(std::chrono::milliseconds(moment));
  if (auto got = cav::base::RetryAfter(value, now, kLongest)) {
    if (*got < std::chrono::nanoseconds(0) || *got > kLongest) Fail("a wait beyond its bounds", value);
  }
  const seconds want = std::min(seconds(wait), kLongest);
  auto counted = cav::base::RetryAfter(std::to_string(wait), now, kLongest);
  if (!counted || *counted != want) Fail("a written count asks for another wait", std::to_string(wait));
  // The date of the next whole second after now plus wait.
  const auto at = std::chrono::ceil<seconds>(now) + seconds(wait);
  const std::string written = date::format("%a, %d %b %Y %H:%M:%S GMT", at);
  auto dated = cav::base::RetryAfter(written, now, kLongest);
  const auto exact = std::chrono::duration_cast<std::chrono::nanoseconds>(at - now);
  if (!dated || *dated != std::min<std::chrono::nanoseconds>(exact, kLongest)) Fail("a written date asks for another wait", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int64_t first = in.ConsumeIntegralInRange<int64_t>(0, int64_t{1} << 50);
  const int64_t last = first + in.ConsumeIntegralInRange<int64_t>(0, int64_t{1} << 40);
  const int64_t total = in.ConsumeBool() ? -1 : last + 1 + in.ConsumeIntegralInRange<int64_t>(0, 1 << 20);
  const unsigned bits = in.ConsumeIntegral<std::uint8_t>();
  const int64_t count = in.ConsumeIntegralInRange<int64_t>(0, INT64_MAX);
  std::array<std::uint8_t, 16> md5{};
  for (auto& b : md5) b = in.ConsumeIntegral<std::uint8_t>();
  const std::string digest(md5.begin(), md5.end());
  const int64_t wait = in.ConsumeIntegralInRange<int64_t>(0, 100000);
  // 1970 to 2200, in milliseconds.
  const int64_t moment = in.ConsumeIntegralInRange<int64_t>(0, int64_t{7258118400000});
  const std::string value = in.ConsumeRemainingBytesAsString();

  ContentRange(value, first, last, total, bits);
  ContentLength(value, count);
  ETag(value, digest, bits >> 5);
  RetryAfter(value, wait, moment);
  return 0;
}

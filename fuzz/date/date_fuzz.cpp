// libFuzzer target over the dates of the platform's records.
//
// The input is a date text as a reply carries it. Properties beside "no
// crash":
// - a date that parses is written (RFC 3339) in a form that parses again to
//   the same instant and offset, and is written the same way once more;
// - its default text form names the same calendar day and time of day;
// - read as an instant and an offset (the input's first bytes), any date of
//   the years 0 to 9999 with a whole-minute offset below a day is written
//   in a form that parses back to it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "schema/date.h"

namespace {

using cav::schema::Date;

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "date_fuzz: %s: %s\n", what, text.c_str());
  std::abort();
}

void RoundTrip(const Date& d, const std::string& from) {
  const std::string written = d.Format();
  auto again = Date::Parse(written);
  if (!again.ok()) Fail("a written date does not parse", from + " -> " + written);
  if (!(*again == d)) Fail("a written date parses to another date", from + " -> " + written);
  if (again->Format() != written) Fail("a date is written otherwise the second time", from + " -> " + written);
  // Both forms start with the same local calendar day and time of day.
  const std::string shown = d.String();
  if (shown.substr(0, 10) != written.substr(0, 10) || shown.substr(11, 8) != written.substr(11, 8)) {
    Fail("the text form names another day or time", written + " / " + shown);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = Date::Parse(text);
  if (parsed.ok()) {
    RoundTrip(*parsed, text);
  } else if (parsed.error().message().empty()) {
    Fail("a refusal without a message", text);
  }

  if (size >= 12) {
    // 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z, kept a day inside so
    // that any offset leaves the local date within the years written.
    constexpr std::int64_t kFirst = -62167219200 + 86400;
    constexpr std::int64_t kLast = 253402300799 - 86400;
    std::uint64_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, data, 8);
    std::memcpy(&b, data + 8, 4);
    const std::int64_t seconds = kFirst + static_cast<std::int64_t>(a % static_cast<std::uint64_t>(kLast - kFirst + 1));
    const auto nanos = static_cast<std::int32_t>(b % 1000000000);
    const int minutes = static_cast<int>(data[size - 1] | (data[size - 2] << 8)) % (2 * 1440 - 1) - 1439;
    const Date d = Date::FromUnix(seconds, nanos, minutes * 60);
    RoundTrip(d, std::to_string(seconds) + "." + std::to_string(nanos) + " at " + std::to_string(minutes));
  }
  return 0;
}

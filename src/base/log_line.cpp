/*
 * Builds one log line in a fixed order: prefix, optional local date and time, escaped message,
 * line feed.
 */
#include "base/log_line.h"

#include "base/outside.h"

namespace cav::base {

std::string StampedLine(std::string_view prefix, int stamps, std::string_view message,
                        std::time_t when) {
  std::string line(prefix);
  if (stamps & kStampDateTime) {
    std::tm local{};
    localtime_r(&when, &local);
    char buf[32];
    if (stamps & kStampDate) line.append(buf, std::strftime(buf, sizeof buf, "%Y/%m/%d ", &local));
    if (stamps & kStampTime) line.append(buf, std::strftime(buf, sizeof buf, "%H:%M:%S ", &local));
  }
  // Must come before ForLine, which would show the final line feed as an escape; only one is
  // dropped.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  line += ForLine(message);
  line += '\n';
  return line;
}

}  // namespace cav::base

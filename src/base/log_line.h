// The stamped text line of the line logs (the object-store engine's debug
// log, the messages that start with the local date and time).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace cav::base {

// Which local-time stamps lead a line.
enum LineStamps : int {
  kStampNone = 0,
  kStampDate = 1,  // "YYYY/MM/DD "
  kStampTime = 2,  // "HH:MM:SS "
  kStampDateTime = kStampDate | kStampTime,
};

// prefix, the stamps of `when` in local time, then message as ForLine shows
// it (a line break inside it escaped, so that one message is one line),
// ending in exactly one line feed:
// StampedLine(" - [s3] ", kStampDateTime, "GET", t) is
// " - [s3] 2026/03/01 14:05:09 GET\n".
std::string StampedLine(std::string_view prefix, int stamps, std::string_view message,
                        std::time_t when);

}  // namespace cav::base

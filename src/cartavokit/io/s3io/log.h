// The engine's own debug log: one process-wide line sink with a line prefix,
// date/time stamps and a debug switch, replaced as one unit by the front end.
//
// Threads: every call may come from any thread (workers log their retries).
// A mutex in log.cpp guards the current sink, prefix, flags and switch, which
// SetLogger replaces together; a line is formatted on the caller's thread and
// handed to the sink in one call, outside the lock, so the sink must accept
// calls from several threads and write each line whole.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/log_line.h"

namespace cav::cartavokit::io::s3io {

// Receives one whole line, line feed included. An empty function discards.
using LogSink = std::function<void(std::string_view line)>;

// Stamp flags of a log line.
enum LogFlags : int {
  kLogNone = base::kStampNone,
  kLogDate = base::kStampDate,  // local date as year/month/day
  kLogTime = base::kStampTime,  // local time as hours:minutes:seconds
  kLogStdFlags = kLogDate | kLogTime,
};

// Replaces sink, prefix, flags and debug switch together. At start-up the
// sink discards, the prefix is empty, the flags are kLogStdFlags and debug is
// off.
void SetLogger(LogSink sink, std::string prefix, int flags, bool debug);

// Whether the debug switch is on.
bool DebugEnabled();

// Writes one line whatever the debug switch says.
void LogLine(std::string_view message);

template <typename... Args>
void Logf(fmt::format_string<Args...> f, Args&&... args) {
  LogLine(fmt::format(f, std::forward<Args>(args)...));
}

// Writes one line only while the debug switch is on.
template <typename... Args>
void Debugf(fmt::format_string<Args...> f, Args&&... args) {
  if (DebugEnabled()) LogLine(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace cav::cartavokit::io::s3io

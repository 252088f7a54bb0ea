#include "cartavokit/io/s3io/log.h"

#include <ctime>
#include <memory>

#include "base/log_line.h"
#include "base/swapped.h"

namespace cav::cartavokit::io::s3io {

namespace {

struct LoggerState {
  LogSink sink;
  std::string prefix;
  int flags = kLogStdFlags;
  bool debug = false;
};

// The logger in use; replaced whole by SetLogger, so that a line being
// written keeps the state it started with.
base::Swapped<LoggerState>& TheInstalled() {
  static base::Swapped<LoggerState> installed;
  return installed;
}

std::shared_ptr<const LoggerState> Current() { return TheInstalled().Get(); }

}  // namespace

void SetLogger(LogSink sink, std::string prefix, int flags, bool debug) {
  LoggerState next;
  next.sink = std::move(sink);
  next.prefix = std::move(prefix);
  next.flags = flags;
  next.debug = debug;
  TheInstalled().Set(std::move(next));
}

bool DebugEnabled() { return Current()->debug; }

void LogLine(std::string_view message) {
  auto state = Current();
  if (!state->sink) return;
  state->sink(base::StampedLine(state->prefix, state->flags, message, std::time(nullptr)));
}

}  // namespace cav::cartavokit::io::s3io

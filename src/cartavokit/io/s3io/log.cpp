#include "cartavokit/io/s3io/log.h"

#include <ctime>
#include <memory>
#include <mutex>

#include "base/log_line.h"

namespace cav::cartavokit::io::s3io {

namespace {

struct LoggerState {
  LogSink sink;
  std::string prefix;
  int flags = kLogStdFlags;
  bool debug = false;
};

std::mutex& StateMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<const LoggerState>& State() {
  static std::shared_ptr<const LoggerState> state = std::make_shared<LoggerState>();
  return state;
}

std::shared_ptr<const LoggerState> Current() {
  std::lock_guard lock(StateMutex());
  return State();
}

}  // namespace

void SetLogger(LogSink sink, std::string prefix, int flags, bool debug) {
  auto next = std::make_shared<LoggerState>();
  next->sink = std::move(sink);
  next->prefix = std::move(prefix);
  next->flags = flags;
  next->debug = debug;
  std::lock_guard lock(StateMutex());
  State() = std::move(next);
}

bool DebugEnabled() { return Current()->debug; }

void LogLine(std::string_view message) {
  auto state = Current();
  if (!state->sink) return;
  state->sink(base::StampedLine(state->prefix, state->flags, message, std::time(nullptr)));
}

}  // namespace cav::cartavokit::io::s3io

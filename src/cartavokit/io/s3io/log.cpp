#include "cartavokit/io/s3io/log.h"

#include <ctime>
#include <memory>
#include <mutex>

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
  std::string line = state->prefix;
  if (state->flags & (kLogDate | kLogTime)) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    if (state->flags & kLogDate) {
      std::strftime(buf, sizeof buf, "%Y/%m/%d ", &local);
      line += buf;
    }
    if (state->flags & kLogTime) {
      std::strftime(buf, sizeof buf, "%H:%M:%S ", &local);
      line += buf;
    }
  }
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  state->sink(line);
}

}  // namespace cav::cartavokit::io::s3io

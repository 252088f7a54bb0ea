// The levelled-log adapter of the pre-signed part uploader's retrying HTTP
// client: messages with alternating keys and values, written as entries with
// fields on the process-wide structured logger.
//
// That logger belongs to the program's front end, which hands it to this
// package at start-up (SetStructuredLog), as it hands the object-store engine
// its line sink; until then entries are dropped and a level set is ignored.
//
// Threads: every call may come from any thread. A mutex in customlogger.cpp
// guards the installed log, which SetStructuredLog replaces whole; an entry is
// handed to it outside the lock, so the log must accept calls from several
// threads and write each entry whole (the structured logger does, under its
// own lock).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log_level.h"

namespace cav::customlogger {

using Level = base::LogLevel;
using Fields = base::LogFields;

// The process-wide structured logger as the uploader uses it: log writes one
// entry when its level is shown, setLevel sets the logger's level. An empty
// function does nothing.
struct StructuredLog {
  std::function<void(Level level, std::string_view message, Fields fields)> log;
  std::function<void(Level level)> setLevel;
};
void SetStructuredLog(StructuredLog log);

// One entry, and the level, on the installed log.
void Log(Level level, std::string_view message, Fields fields = {});
void SetLevel(Level level);

// Pairs keys and values: positions 0 and 1, 2 and 3, ...; a last key without
// a value is dropped.
Fields PairedFields(const std::vector<std::string>& keysAndValues);

// The levelled-log interface of the uploader's retrying HTTP client, one
// function a level; the client logs through Error and Warn only.
class LeveledLogAdapter {
 public:
  void Debug(std::string_view message, const std::vector<std::string>& keysAndValues = {}) const;
  void Error(std::string_view message, const std::vector<std::string>& keysAndValues = {}) const;
  void Info(std::string_view message, const std::vector<std::string>& keysAndValues = {}) const;
  void Warn(std::string_view message, const std::vector<std::string>& keysAndValues = {}) const;
};

// The level named by text ("panic", "fatal", "error", "warn", "warning",
// "info", "debug", "trace"; any letter case), or nullopt.
std::optional<Level> ParseLevel(std::string_view text);

}  // namespace cav::customlogger

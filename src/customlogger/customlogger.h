// The levelled-log adapter of the pre-signed part uploader's retrying HTTP
// client: messages with alternating keys and values, written as entries with
// fields on the process-wide structured logger. Safe from any thread (the
// structured logger writes each entry whole under its own lock).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/logger/logger.h"

namespace cav::customlogger {

// Pairs keys and values: positions 0 and 1, 2 and 3, ...; a last key without
// a value is dropped.
cli::logger::Fields PairedFields(const std::vector<std::string>& keysAndValues);

class LeveledLogAdapter {
 public:
  void Debug(std::string_view message, const std::vector<std::string>& keysAndValues = {}) const;
  void Error(std::string_view message, const std::vector<std::string>& keysAndValues = {}) const;
  void Info(std::string_view message, const std::vector<std::string>& keysAndValues = {}) const;
  void Warn(std::string_view message, const std::vector<std::string>& keysAndValues = {}) const;
};

// The level named by text ("panic", "fatal", "error", "warn", "warning",
// "info", "debug", "trace"; any letter case), or nullopt.
std::optional<cli::logger::Level> ParseLevel(std::string_view text);

}  // namespace cav::customlogger

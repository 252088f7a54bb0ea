/*
 * Passes log entries and level changes to one installed pair of functions. Log and SetLevel first
 * take a shared snapshot of the pair and call through it, so a replacement made meanwhile does not
 * disturb a call under way. The adapter's methods turn their flat key and value list into fields
 * and end in Log; ParseLevel touches no shared state.
 */
#include "customlogger/customlogger.h"

#include <memory>
#include <utility>

#include "base/strings.h"
#include "base/swapped.h"

namespace cav::customlogger {

namespace {

// The log in use; replaced whole by SetStructuredLog, so that an entry being
// written keeps the log it started with.
base::Swapped<StructuredLog>& TheInstalled() {
  // Built on first use, so a call made while another source file's statics are being initialised
  // still finds it constructed.
  static base::Swapped<StructuredLog> installed;
  return installed;
}

std::shared_ptr<const StructuredLog> Current() { return TheInstalled().Get(); }

}  // namespace

void SetStructuredLog(StructuredLog log) { TheInstalled().Set(std::move(log)); }

void Log(Level level, std::string_view message, Fields fields) {
  auto current = Current();
  // Calling an empty std::function would throw std::bad_function_call, hence the test.
  if (current->log) current->log(level, message, std::move(fields));
}

void SetLevel(Level level) {
  auto current = Current();
  if (current->setLevel) current->setLevel(level);
}

Fields PairedFields(const std::vector<std::string>& keysAndValues) {
  Fields fields;
  // Comparing i + 1 avoids size() - 1, which would wrap round for an empty list.
  for (size_t i = 0; i + 1 < keysAndValues.size(); i += 2) fields.emplace_back(keysAndValues[i], keysAndValues[i + 1]);
  return fields;
}

void LeveledLogAdapter::Debug(std::string_view m, const std::vector<std::string>& kv) const {
  Log(Level::Debug, m, PairedFields(kv));
}
void LeveledLogAdapter::Error(std::string_view m, const std::vector<std::string>& kv) const {
  Log(Level::Error, m, PairedFields(kv));
}
void LeveledLogAdapter::Info(std::string_view m, const std::vector<std::string>& kv) const {
  Log(Level::Info, m, PairedFields(kv));
}
void LeveledLogAdapter::Warn(std::string_view m, const std::vector<std::string>& kv) const {
  Log(Level::Warning, m, PairedFields(kv));
}

std::optional<Level> ParseLevel(std::string_view text) {
  const std::string t = base::Lower(text);
  if (t == "panic") return Level::Panic;
  if (t == "fatal") return Level::Fatal;
  if (t == "error") return Level::Error;
  if (t == "warn" || t == "warning") return Level::Warning;
  if (t == "info") return Level::Info;
  if (t == "debug") return Level::Debug;
  if (t == "trace") return Level::Trace;
  return std::nullopt;
}

}  // namespace cav::customlogger

#include "customlogger/customlogger.h"

#include "base/strings.h"

namespace cav::customlogger {

using cli::logger::Level;

cli::logger::Fields PairedFields(const std::vector<std::string>& keysAndValues) {
  cli::logger::Fields fields;
  for (size_t i = 0; i + 1 < keysAndValues.size(); i += 2) fields.emplace_back(keysAndValues[i], keysAndValues[i + 1]);
  return fields;
}

namespace {
void Emit(Level level, std::string_view message, const std::vector<std::string>& kv) {
  cli::logger::ProcessLogger().Log(level, message, PairedFields(kv));
}
}  // namespace

void LeveledLogAdapter::Debug(std::string_view m, const std::vector<std::string>& kv) const { Emit(Level::Debug, m, kv); }
void LeveledLogAdapter::Error(std::string_view m, const std::vector<std::string>& kv) const { Emit(Level::Error, m, kv); }
void LeveledLogAdapter::Info(std::string_view m, const std::vector<std::string>& kv) const { Emit(Level::Info, m, kv); }
void LeveledLogAdapter::Warn(std::string_view m, const std::vector<std::string>& kv) const { Emit(Level::Warning, m, kv); }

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

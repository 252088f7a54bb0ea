/*
 * Applies the configured log level to the process-wide logger, then moves the settings and the
 * broker into a new writer factory.
 */
#include "uploader/uploader.h"

#include "customlogger/customlogger.h"

namespace cav::uploader {

FileWriterFactory NewFileWriterFactory(std::shared_ptr<credsbroker::Broker> broker, presignedurl::Config config) {
  using customlogger::Level;
  auto level = customlogger::ParseLevel(config.logLevel);
  customlogger::SetLevel(level.value_or(Level::Info));
  // An empty level falls back without a message.
  if (!level && !config.logLevel.empty()) {
    customlogger::Log(Level::Info, "invalid log level, fall back to info level");
  }
  return FileWriterFactory(std::move(config), std::move(broker));
}

}  // namespace cav::uploader

#include "uploader/uploader.h"

#include "cli/logger/logger.h"
#include "customlogger/customlogger.h"

namespace cav::uploader {

FileWriterFactory NewFileWriterFactory(std::shared_ptr<credsbroker::Broker> broker, presignedurl::Config config) {
  auto level = customlogger::ParseLevel(config.logLevel);
  cli::logger::ProcessLogger().SetLevel(level.value_or(cli::logger::Level::Info));
  if (!level && !config.logLevel.empty()) {
    cli::logger::ProcessLogger().Log(cli::logger::Level::Info, "invalid log level, fall back to info level");
  }
  return FileWriterFactory(std::move(config), std::move(broker));
}

}  // namespace cav::uploader

// The constructor of the pre-signed part uploader: the settings and the
// broker, and the level of the process-wide structured logger that its part
// client logs on.
#pragma once

#include <any>
#include <memory>
#include <string>

#include "credsbroker/credsbroker.h"
#include "presignedurl/presignedurl.h"

namespace cav::uploader {

class FileWriterFactory {
 public:
  FileWriterFactory(presignedurl::Config config, std::shared_ptr<credsbroker::Broker> broker)
      : config_(std::move(config)), broker_(std::move(broker)) {}

  const presignedurl::Config& config() const { return config_; }
  base::Result<std::unique_ptr<presignedurl::UploadFileWriter>> CreateUploadFileWriter(const std::string& localPath,
                                                                                const std::any& request) const {
    return presignedurl::CreateUploadFileWriter(localPath, request, config_, broker_);
  }

 private:
  presignedurl::Config config_;
  std::shared_ptr<credsbroker::Broker> broker_;
};

// Sets the structured logger's level (the one customlogger writes on) from
// config.logLevel: a known level name is used; anything else gives
// information level, and a non-empty unknown name logs "invalid log level,
// fall back to info level".
FileWriterFactory NewFileWriterFactory(std::shared_ptr<credsbroker::Broker> broker, presignedurl::Config config);

}  // namespace cav::uploader

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/volume_configuration_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::volume_configurations {

// Turns the reply of validateVolumeConfiguration into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class ValidateVolumeConfigurationReader : public runtime::ResponseReader {
 public:
  explicit ValidateVolumeConfigurationReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// ValidateVolumeConfigurationAccepted: status 202.
class ValidateVolumeConfigurationAccepted : public runtime::PayloadReply<models::VolumeConfigurationResponse> {
 public:
  int Code() const override { return 202; }
  std::string Error() const override;
};

// ValidateVolumeConfigurationBadRequest: status 400.
class ValidateVolumeConfigurationBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// ValidateVolumeConfigurationUnauthorized: status 401.
class ValidateVolumeConfigurationUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// ValidateVolumeConfigurationForbidden: status 403.
class ValidateVolumeConfigurationForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// ValidateVolumeConfigurationNotFound: status 404.
class ValidateVolumeConfigurationNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// ValidateVolumeConfigurationDefault: any status that validateVolumeConfiguration does not declare.
class ValidateVolumeConfigurationDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::volume_configurations

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/volume_configuration_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::volume_configurations {

// Turns the reply of getVolumeConfiguration into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class GetVolumeConfigurationReader : public runtime::ResponseReader {
 public:
  explicit GetVolumeConfigurationReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// GetVolumeConfigurationOK: status 200.
class GetVolumeConfigurationOK : public runtime::PayloadReply<models::VolumeConfigurationResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// GetVolumeConfigurationBadRequest: status 400.
class GetVolumeConfigurationBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// GetVolumeConfigurationUnauthorized: status 401.
class GetVolumeConfigurationUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// GetVolumeConfigurationForbidden: status 403.
class GetVolumeConfigurationForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// GetVolumeConfigurationNotFound: status 404.
class GetVolumeConfigurationNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// GetVolumeConfigurationDefault: any status that getVolumeConfiguration does not declare.
class GetVolumeConfigurationDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::volume_configurations

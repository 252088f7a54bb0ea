// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/volume_configuration_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::volume_configurations {

// Turns the reply of createVolumeConfiguration into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class CreateVolumeConfigurationReader : public runtime::ResponseReader {
 public:
  explicit CreateVolumeConfigurationReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// CreateVolumeConfigurationCreated: status 201.
class CreateVolumeConfigurationCreated : public runtime::PayloadReply<models::VolumeConfigurationResponse> {
 public:
  int Code() const override { return 201; }
  std::string Error() const override;
};

// CreateVolumeConfigurationBadRequest: status 400.
class CreateVolumeConfigurationBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// CreateVolumeConfigurationUnauthorized: status 401.
class CreateVolumeConfigurationUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// CreateVolumeConfigurationForbidden: status 403.
class CreateVolumeConfigurationForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// CreateVolumeConfigurationConflict: status 409.
class CreateVolumeConfigurationConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// CreateVolumeConfigurationDefault: any status that createVolumeConfiguration does not declare.
class CreateVolumeConfigurationDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::volume_configurations

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/volume_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::volume_configurations {

// Turns the reply of deleteVolumeConfiguration into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class DeleteVolumeConfigurationReader : public runtime::ResponseReader {
 public:
  explicit DeleteVolumeConfigurationReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// DeleteVolumeConfigurationAccepted: status 202.
class DeleteVolumeConfigurationAccepted : public runtime::PayloadReply<models::VolumeResponse> {
 public:
  int Code() const override { return 202; }
  std::string Error() const override;
};

// DeleteVolumeConfigurationBadRequest: status 400.
class DeleteVolumeConfigurationBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// DeleteVolumeConfigurationUnauthorized: status 401.
class DeleteVolumeConfigurationUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// DeleteVolumeConfigurationForbidden: status 403.
class DeleteVolumeConfigurationForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// DeleteVolumeConfigurationNotFound: status 404.
class DeleteVolumeConfigurationNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// DeleteVolumeConfigurationDefault: any status that deleteVolumeConfiguration does not declare.
class DeleteVolumeConfigurationDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::volume_configurations

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/volume_configuration_list_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::volume_configurations {

// Turns the reply of listVolumeConfigurations into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class ListVolumeConfigurationsReader : public runtime::ResponseReader {
 public:
  explicit ListVolumeConfigurationsReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// ListVolumeConfigurationsOK: status 200.
class ListVolumeConfigurationsOK : public runtime::PayloadReply<models::VolumeConfigurationListResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// ListVolumeConfigurationsBadRequest: status 400.
class ListVolumeConfigurationsBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// ListVolumeConfigurationsUnauthorized: status 401.
class ListVolumeConfigurationsUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// ListVolumeConfigurationsForbidden: status 403.
class ListVolumeConfigurationsForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// ListVolumeConfigurationsNotFound: status 404.
class ListVolumeConfigurationsNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// ListVolumeConfigurationsDefault: any status that listVolumeConfigurations does not declare.
class ListVolumeConfigurationsDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::volume_configurations

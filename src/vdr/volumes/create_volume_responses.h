// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/create_volume_response.h"
#include "vdr/models/error_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::volumes {

// Turns the reply of createVolume into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class CreateVolumeReader : public runtime::ResponseReader {
 public:
  explicit CreateVolumeReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// CreateVolumeCreated: status 201.
class CreateVolumeCreated : public runtime::PayloadReply<models::CreateVolumeResponse> {
 public:
  int Code() const override { return 201; }
  std::string Error() const override;
};

// CreateVolumeBadRequest: status 400.
class CreateVolumeBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// CreateVolumeUnauthorized: status 401.
class CreateVolumeUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// CreateVolumeForbidden: status 403.
class CreateVolumeForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// CreateVolumeConflict: status 409.
class CreateVolumeConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// CreateVolumeDefault: any status that createVolume does not declare.
class CreateVolumeDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::volumes

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/volume_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::volumes {

// Turns the reply of getVolume into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class GetVolumeReader : public runtime::ResponseReader {
 public:
  explicit GetVolumeReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// GetVolumeOK: status 200.
class GetVolumeOK : public runtime::PayloadReply<models::VolumeResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// GetVolumeBadRequest: status 400.
class GetVolumeBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// GetVolumeUnauthorized: status 401.
class GetVolumeUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// GetVolumeForbidden: status 403.
class GetVolumeForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// GetVolumeNotFound: status 404.
class GetVolumeNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// GetVolumeDefault: any status that getVolume does not declare.
class GetVolumeDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::volumes

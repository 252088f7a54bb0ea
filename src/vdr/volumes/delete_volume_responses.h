// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/volume_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::volumes {

// Turns the reply of deleteVolume into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class DeleteVolumeReader : public runtime::ResponseReader {
 public:
  explicit DeleteVolumeReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// DeleteVolumeAccepted: status 202.
class DeleteVolumeAccepted : public runtime::PayloadReply<models::VolumeResponse> {
 public:
  int Code() const override { return 202; }
  std::string Error() const override;
};

// DeleteVolumeBadRequest: status 400.
class DeleteVolumeBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// DeleteVolumeUnauthorized: status 401.
class DeleteVolumeUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// DeleteVolumeForbidden: status 403.
class DeleteVolumeForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// DeleteVolumeNotFound: status 404.
class DeleteVolumeNotFound : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 404; }
  std::string Error() const override;
};

// DeleteVolumeConflict: status 409.
class DeleteVolumeConflict : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 409; }
  std::string Error() const override;
};

// DeleteVolumeDefault: any status that deleteVolume does not declare.
class DeleteVolumeDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::volumes

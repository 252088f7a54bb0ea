// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <memory>
#include <string>

#include "vdr/models/error_response.h"
#include "vdr/models/volume_list_response.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::volumes {

// Turns the reply of listVolumes into its reply record: the record of a declared
// success status is the result, the record of any other status the error
// (undeclared 2xx statuses give the default record as the result).
class ListVolumesReader : public runtime::ResponseReader {
 public:
  explicit ListVolumesReader(const runtime::Formats* formats) : formats_(formats) {}
  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,
                                   const runtime::Consumer& consumer) override;

 private:
  const runtime::Formats* formats_;
};

// ListVolumesOK: status 200.
class ListVolumesOK : public runtime::PayloadReply<models::VolumeListResponse> {
 public:
  int Code() const override { return 200; }
  std::string Error() const override;
};

// ListVolumesBadRequest: status 400.
class ListVolumesBadRequest : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 400; }
  std::string Error() const override;
};

// ListVolumesUnauthorized: status 401.
class ListVolumesUnauthorized : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 401; }
  std::string Error() const override;
};

// ListVolumesForbidden: status 403.
class ListVolumesForbidden : public runtime::PayloadReply<models::ErrorResponse> {
 public:
  int Code() const override { return 403; }
  std::string Error() const override;
};

// ListVolumesDefault: any status that listVolumes does not declare.
class ListVolumesDefault : public runtime::DefaultPayloadReply<models::ErrorResponse> {
 public:
  using DefaultPayloadReply::DefaultPayloadReply;
  std::string Error() const override;
};

}  // namespace cav::vdr::volumes

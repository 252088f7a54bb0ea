// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/error.h"
#include "cartavokit/entity/models/schema.h"
#include "vdr/models/aws_s3_presigned_url_for_upload.h"
#include "vdr/models/aws_s3_temporary_upload_credentials.h"
#include "vdr/runtime/validate.h"

namespace cav::vdr::models {

using cartavokit::entity::models::List;
using cartavokit::entity::models::RawJson;

// ObjectStoreAccess: upload access handed out with a new or changed file, folder or volume.
struct ObjectStoreAccess {
  std::optional<::cav::vdr::models::AwsS3PresignedURLForUpload> AwsS3PresignedURLForUpload{};
  std::optional<::cav::vdr::models::AwsS3TemporaryUploadCredentials> AwsS3TemporaryUploadCredentials{};
  std::string SessionID{};

  static const cartavokit::entity::models::RecordSchema& schema();

  // Nothing when every rule holds, else a failure carrying a
  // runtime::ValidationFailureList of every failing check in field order.
  base::Error Validate(const runtime::Formats* formats = nullptr) const;
  // No rule of this record depends on the context: always nothing.
  base::Error ContextValidate(const base::Cancel* context,
                              const runtime::Formats* formats = nullptr) const;
  // The compact JSON text, with '<', '>' and '&' escaped.
  base::Result<std::string> MarshalBinary() const;
  // Replaces the record with the one read from data (NUL bytes at either
  // end dropped); on failure the record keeps its contents.
  base::Error UnmarshalBinary(std::string_view data);

 private:
  runtime::Check validateAwsS3TemporaryUploadCredentials(const runtime::Formats* formats) const;
  base::Error contextValidateAwsS3PresignedURLForUpload(const base::Cancel* context, const runtime::Formats* formats) const;
  base::Error contextValidateAwsS3TemporaryUploadCredentials(const base::Cancel* context, const runtime::Formats* formats) const;
};

}  // namespace cav::vdr::models

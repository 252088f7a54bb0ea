// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/error.h"
#include "cartavokit/entity/models/schema.h"
#include "vdr/models/part_info.h"
#include "vdr/runtime/validate.h"

namespace cav::vdr::models {

using cartavokit::entity::models::List;
using cartavokit::entity::models::RawJson;

// AwsS3PresignedURLForUpload: pre-signed upload addresses: single part, multipart template and part signatures, server-side encryption.
struct AwsS3PresignedURLForUpload {
  List<::cav::vdr::models::PartInfo> MultipartSignatures{};
  std::string MultipartTemplate{};
  std::string MultipartUploadID{};
  std::string ServerSideEncryptionAlgorithm{};
  std::string ServerSideEncryptionKey{};
  std::string SinglePartURL{};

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
  base::Error contextValidateMultipartSignatures(const base::Cancel* context, const runtime::Formats* formats) const;
};

}  // namespace cav::vdr::models

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/error.h"
#include "cartavokit/entity/models/schema.h"
#include "vdr/models/object_store_settings.h"
#include "vdr/runtime/validate.h"

namespace cav::vdr::models {

using cartavokit::entity::models::List;
using cartavokit::entity::models::RawJson;

// VolumeConfigurationResponse: a volume configuration; the payload of createVolumeConfiguration, getVolumeConfiguration and validateVolumeConfiguration, and the item of VolumeConfigurationListResponse.
struct VolumeConfigurationResponse {
  std::string CreatedBy{};
  std::string ErrorCode{};
  std::string ErrorMessage{};
  std::string ModifiedBy{};
  std::string Name{};
  std::optional<::cav::vdr::models::ObjectStoreSettings> ObjectStoreSettings{};
  std::string OnlineStatus{};  // VolumeConfigurationOnlineStatus
  std::string SubTenantID{};
  std::string TenantID{};
  std::optional<runtime::DateTime> TimeCreated{};
  std::optional<runtime::DateTime> TimeModified{};
  std::optional<runtime::DateTime> TimeOfLastError{};
  std::string Urn{};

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
  runtime::Check validateObjectStoreSettings(const runtime::Formats* formats) const;
  runtime::Check validateOnlineStatus(const runtime::Formats* formats) const;
  runtime::Check validateTimeCreated(const runtime::Formats* formats) const;
  runtime::Check validateTimeModified(const runtime::Formats* formats) const;
  runtime::Check validateTimeOfLastError(const runtime::Formats* formats) const;
  base::Error contextValidateObjectStoreSettings(const base::Cancel* context, const runtime::Formats* formats) const;
};

}  // namespace cav::vdr::models

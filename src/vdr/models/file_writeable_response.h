// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/error.h"
#include "cartavokit/entity/models/schema.h"
#include "vdr/models/file_life_cycle_settings.h"
#include "vdr/models/object_store_access.h"
#include "vdr/runtime/validate.h"

namespace cav::vdr::models {

using cartavokit::entity::models::List;
using cartavokit::entity::models::RawJson;

// FileWriteableResponse: a file just created or changed, with its upload access; the payload of createFile and updateFile.
struct FileWriteableResponse {
  std::string ArchiveStatus{};  // ArchiveStatuses
  std::string CreatedBy{};
  std::string ETag{};
  std::string Format{};
  std::string FormatEdam{};
  std::string ID{};
  List<std::string> InheritedACL{};
  bool IsUploaded{};
  std::optional<::cav::vdr::models::FileLifeCycleSettings> LifeCycle{};
  RawJson Metadata{};
  std::string ModifiedBy{};
  std::string Name{};
  std::optional<::cav::vdr::models::ObjectStoreAccess> ObjectStoreAccess{};
  std::string ParentFolderID{};
  std::string Path{};
  std::int64_t SizeInBytes{};
  std::string Status{};  // FileStatus
  std::string StorageTier{};  // StorageTier
  std::string SubTenantID{};
  std::string TenantID{};
  std::optional<runtime::DateTime> TimeArchived{};
  std::optional<runtime::DateTime> TimeCreated{};
  std::optional<runtime::DateTime> TimeModified{};
  std::string Type{};
  std::string Urn{};
  std::string VolumeConfigurationName{};
  std::string VolumeID{};
  std::string VolumeName{};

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
  runtime::Check validateArchiveStatus(const runtime::Formats* formats) const;
  runtime::Check validateLifeCycle(const runtime::Formats* formats) const;
  runtime::Check validateObjectStoreAccess(const runtime::Formats* formats) const;
  runtime::Check validateStatus(const runtime::Formats* formats) const;
  runtime::Check validateStorageTier(const runtime::Formats* formats) const;
  runtime::Check validateTimeArchived(const runtime::Formats* formats) const;
  runtime::Check validateTimeCreated(const runtime::Formats* formats) const;
  runtime::Check validateTimeModified(const runtime::Formats* formats) const;
  base::Error contextValidateLifeCycle(const base::Cancel* context, const runtime::Formats* formats) const;
  base::Error contextValidateObjectStoreAccess(const base::Cancel* context, const runtime::Formats* formats) const;
};

}  // namespace cav::vdr::models

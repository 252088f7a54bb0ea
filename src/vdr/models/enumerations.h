// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
// The enumerations of the data-store records: texts with fixed lists of
// allowed values. Membership is exact and case-sensitive; reading and writing
// records never check it, Validate does. The lists are built on first use
// and only read afterwards.
#pragma once

#include <string_view>

#include "base/env.h"
#include "base/error.h"
#include "vdr/runtime/validate.h"

namespace cav::vdr::models {

// The allowed values of ArchiveStatuses fields, in list order.
struct ArchiveStatuses {
  static constexpr std::string_view kNone = "None";
  static constexpr std::string_view kArchived = "Archived";
  static constexpr std::string_view kUnarchiving = "Unarchiving";
  static const runtime::Enumeration& Values();
  // Nothing, or a failure with an empty name when value is not allowed.
  static base::Error Validate(std::string_view value, const runtime::Formats* formats = nullptr);
  static base::Error ContextValidate(const base::Cancel* context, std::string_view value,
                                     const runtime::Formats* formats = nullptr);
};
// The membership test, naming a failure after path.
base::Error validateArchiveStatusesEnum(std::string_view path, std::string_view location,
                            std::string_view value);

// The allowed values of FileArchiveStorageTier fields, in list order.
struct FileArchiveStorageTier {
  static constexpr std::string_view kArchive = "Archive";
  static constexpr std::string_view kDeepArchive = "DeepArchive";
  static const runtime::Enumeration& Values();
  // Nothing, or a failure with an empty name when value is not allowed.
  static base::Error Validate(std::string_view value, const runtime::Formats* formats = nullptr);
  static base::Error ContextValidate(const base::Cancel* context, std::string_view value,
                                     const runtime::Formats* formats = nullptr);
};
// The membership test, naming a failure after path.
base::Error validateFileArchiveStorageTierEnum(std::string_view path, std::string_view location,
                            std::string_view value);

// The allowed values of FileStatus fields, in list order.
struct FileStatus {
  static constexpr std::string_view kPartial = "Partial";
  static constexpr std::string_view kAvailable = "Available";
  static constexpr std::string_view kArchived = "Archived";
  static constexpr std::string_view kUnarchiving = "Unarchiving";
  static const runtime::Enumeration& Values();
  // Nothing, or a failure with an empty name when value is not allowed.
  static base::Error Validate(std::string_view value, const runtime::Formats* formats = nullptr);
  static base::Error ContextValidate(const base::Cancel* context, std::string_view value,
                                     const runtime::Formats* formats = nullptr);
};
// The membership test, naming a failure after path.
base::Error validateFileStatusEnum(std::string_view path, std::string_view location,
                            std::string_view value);

// The allowed values of FolderArchiveStorageTier fields, in list order.
struct FolderArchiveStorageTier {
  static constexpr std::string_view kArchive = "Archive";
  static constexpr std::string_view kDeepArchive = "DeepArchive";
  static const runtime::Enumeration& Values();
  // Nothing, or a failure with an empty name when value is not allowed.
  static base::Error Validate(std::string_view value, const runtime::Formats* formats = nullptr);
  static base::Error ContextValidate(const base::Cancel* context, std::string_view value,
                                     const runtime::Formats* formats = nullptr);
};
// The membership test, naming a failure after path.
base::Error validateFolderArchiveStorageTierEnum(std::string_view path, std::string_view location,
                            std::string_view value);

// The allowed values of GracePeriodEndAction fields, in list order.
struct GracePeriodEndAction {
  static constexpr std::string_view kNone = "None";
  static constexpr std::string_view kArchive = "Archive";
  static constexpr std::string_view kDeepArchive = "DeepArchive";
  static constexpr std::string_view kDelete = "Delete";
  static const runtime::Enumeration& Values();
  // Nothing, or a failure with an empty name when value is not allowed.
  static base::Error Validate(std::string_view value, const runtime::Formats* formats = nullptr);
  static base::Error ContextValidate(const base::Cancel* context, std::string_view value,
                                     const runtime::Formats* formats = nullptr);
};
// The membership test, naming a failure after path.
base::Error validateGracePeriodEndActionEnum(std::string_view path, std::string_view location,
                            std::string_view value);

// The allowed values of JobOperationType fields, in list order.
struct JobOperationType {
  static constexpr std::string_view kUnknown = "Unknown";
  static constexpr std::string_view kFolderArchive = "FolderArchive";
  static constexpr std::string_view kFolderUnarchive = "FolderUnarchive";
  static constexpr std::string_view kFolderDelete = "FolderDelete";
  static constexpr std::string_view kFolderCopy = "FolderCopy";
  static const runtime::Enumeration& Values();
  // Nothing, or a failure with an empty name when value is not allowed.
  static base::Error Validate(std::string_view value, const runtime::Formats* formats = nullptr);
  static base::Error ContextValidate(const base::Cancel* context, std::string_view value,
                                     const runtime::Formats* formats = nullptr);
};
// The membership test, naming a failure after path.
base::Error validateJobOperationTypeEnum(std::string_view path, std::string_view location,
                            std::string_view value);

// The allowed values of JobProgressStatus fields, in list order.
struct JobProgressStatus {
  static constexpr std::string_view kPending = "Pending";
  static constexpr std::string_view kInProgress = "InProgress";
  static constexpr std::string_view kCompleted = "Completed";
  static constexpr std::string_view kFailed = "Failed";
  static const runtime::Enumeration& Values();
  // Nothing, or a failure with an empty name when value is not allowed.
  static base::Error Validate(std::string_view value, const runtime::Formats* formats = nullptr);
  static base::Error ContextValidate(const base::Cancel* context, std::string_view value,
                                     const runtime::Formats* formats = nullptr);
};
// The membership test, naming a failure after path.
base::Error validateJobProgressStatusEnum(std::string_view path, std::string_view location,
                            std::string_view value);

// The allowed values of JobStatus fields, in list order.
struct JobStatus {
  static constexpr std::string_view kNone = "None";
  static constexpr std::string_view kArchiving = "Archiving";
  static constexpr std::string_view kUnarchiving = "Unarchiving";
  static constexpr std::string_view kDeleting = "Deleting";
  static const runtime::Enumeration& Values();
  // Nothing, or a failure with an empty name when value is not allowed.
  static base::Error Validate(std::string_view value, const runtime::Formats* formats = nullptr);
  static base::Error ContextValidate(const base::Cancel* context, std::string_view value,
                                     const runtime::Formats* formats = nullptr);
};
// The membership test, naming a failure after path.
base::Error validateJobStatusEnum(std::string_view path, std::string_view location,
                            std::string_view value);

// The allowed values of SessionStatus fields, in list order.
struct SessionStatus {
  static constexpr std::string_view kOpen = "Open";
  static constexpr std::string_view kClosed = "Closed";
  static constexpr std::string_view kCompleted = "Completed";
  static const runtime::Enumeration& Values();
  // Nothing, or a failure with an empty name when value is not allowed.
  static base::Error Validate(std::string_view value, const runtime::Formats* formats = nullptr);
  static base::Error ContextValidate(const base::Cancel* context, std::string_view value,
                                     const runtime::Formats* formats = nullptr);
};
// The membership test, naming a failure after path.
base::Error validateSessionStatusEnum(std::string_view path, std::string_view location,
                            std::string_view value);

// The allowed values of StorageTier fields, in list order.
struct StorageTier {
  static constexpr std::string_view kNone = "None";
  static constexpr std::string_view kStandard = "Standard";
  static constexpr std::string_view kArchive = "Archive";
  static constexpr std::string_view kDeepArchive = "DeepArchive";
  static const runtime::Enumeration& Values();
  // Nothing, or a failure with an empty name when value is not allowed.
  static base::Error Validate(std::string_view value, const runtime::Formats* formats = nullptr);
  static base::Error ContextValidate(const base::Cancel* context, std::string_view value,
                                     const runtime::Formats* formats = nullptr);
};
// The membership test, naming a failure after path.
base::Error validateStorageTierEnum(std::string_view path, std::string_view location,
                            std::string_view value);

// The allowed values of VolumeConfigurationOnlineStatus fields, in list order.
struct VolumeConfigurationOnlineStatus {
  static constexpr std::string_view kInitializing = "Initializing";
  static constexpr std::string_view kOk = "Ok";
  static constexpr std::string_view kError = "Error";
  static const runtime::Enumeration& Values();
  // Nothing, or a failure with an empty name when value is not allowed.
  static base::Error Validate(std::string_view value, const runtime::Formats* formats = nullptr);
  static base::Error ContextValidate(const base::Cancel* context, std::string_view value,
                                     const runtime::Formats* formats = nullptr);
};
// The membership test, naming a failure after path.
base::Error validateVolumeConfigurationOnlineStatusEnum(std::string_view path, std::string_view location,
                            std::string_view value);

}  // namespace cav::vdr::models

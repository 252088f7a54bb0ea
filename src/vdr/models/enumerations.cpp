// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/enumerations.h"

namespace cav::vdr::models {

// Holds the allowed texts of each enumeration and the test for membership. Every enumeration
// follows one path: Validate calls its free validate...Enum function, which asks the list from
// Values() to check the text. The free functions let a caller supply a path and location of its
// own, while Validate fills in fixed ones. Record validators elsewhere take the list from Values()
// directly. The texts are spelled out again here and not taken from the header constants, so the
// two must stay in step.
const runtime::Enumeration& ArchiveStatuses::Values() {
  static const runtime::Enumeration values("ArchiveStatuses", {"None", "Archived", "Unarchiving"});
  return values;
}

base::Error ArchiveStatuses::Validate(std::string_view value, const runtime::Formats*) {
  // The path is empty because a bare value does not know which field holds it; a caller that knows
  // can use the free function.
  return validateArchiveStatusesEnum("", "body", value);
}

base::Error ArchiveStatuses::ContextValidate(const base::Cancel*, std::string_view, const runtime::Formats*) {
  // Succeeds for any text, even one outside the list, so it is no substitute for Validate.
  return {};
}

base::Error validateArchiveStatusesEnum(std::string_view path, std::string_view location,
                            std::string_view value) {
  // Path and location are passed on untouched; the verdict comes from the list.
  return ArchiveStatuses::Values().Check(path, location, value);
}

const runtime::Enumeration& FileArchiveStorageTier::Values() {
  // Narrower than StorageTier: "None" and "Standard" are absent, so either one fails here.
  static const runtime::Enumeration values("FileArchiveStorageTier", {"Archive", "DeepArchive"});
  return values;
}

base::Error FileArchiveStorageTier::Validate(std::string_view value, const runtime::Formats*) {
  // The formats argument is unnamed and unused, so the null default declared in the header is
  // harmless.
  return validateFileArchiveStorageTierEnum("", "body", value);
}

base::Error FileArchiveStorageTier::ContextValidate(const base::Cancel*, std::string_view, const runtime::Formats*) {
  return {};
}

base::Error validateFileArchiveStorageTierEnum(std::string_view path, std::string_view location,
                            std::string_view value) {
  return FileArchiveStorageTier::Values().Check(path, location, value);
}

const runtime::Enumeration& FileStatus::Values() {
  // There is no "None" entry, unlike ArchiveStatuses; "Available" is accepted here and rejected
  // there.
  static const runtime::Enumeration values("FileStatus", {"Partial", "Available", "Archived", "Unarchiving"});
  return values;
}

base::Error FileStatus::Validate(std::string_view value, const runtime::Formats*) {
  return validateFileStatusEnum("", "body", value);
}

base::Error FileStatus::ContextValidate(const base::Cancel*, std::string_view, const runtime::Formats*) {
  return {};
}

base::Error validateFileStatusEnum(std::string_view path, std::string_view location,
                            std::string_view value) {
  // Values() returns a reference to a function-local static, so the list outlives this call and is
  // built once, even when threads race to the first use.
  return FileStatus::Values().Check(path, location, value);
}

const runtime::Enumeration& FolderArchiveStorageTier::Values() {
  // Holds the same two texts as FileArchiveStorageTier but is a separate list, so a change to one
  // does not reach the other.
  static const runtime::Enumeration values("FolderArchiveStorageTier", {"Archive", "DeepArchive"});
  return values;
}

base::Error FolderArchiveStorageTier::Validate(std::string_view value, const runtime::Formats*) {
  return validateFolderArchiveStorageTierEnum("", "body", value);
}

base::Error FolderArchiveStorageTier::ContextValidate(const base::Cancel*, std::string_view, const runtime::Formats*) {
  return {};
}

base::Error validateFolderArchiveStorageTierEnum(std::string_view path, std::string_view location,
                            std::string_view value) {
  return FolderArchiveStorageTier::Values().Check(path, location, value);
}

const runtime::Enumeration& GracePeriodEndAction::Values() {
  // Mixes storage tiers with other outcomes: "Archive" and "DeepArchive" also appear in
  // StorageTier, but "Delete" does not, and "Standard" is not accepted here.
  static const runtime::Enumeration values("GracePeriodEndAction", {"None", "Archive", "DeepArchive", "Delete"});
  return values;
}

base::Error GracePeriodEndAction::Validate(std::string_view value, const runtime::Formats*) {
  return validateGracePeriodEndActionEnum("", "body", value);
}

base::Error GracePeriodEndAction::ContextValidate(const base::Cancel*, std::string_view, const runtime::Formats*) {
  return {};
}

base::Error validateGracePeriodEndActionEnum(std::string_view path, std::string_view location,
                            std::string_view value) {
  return GracePeriodEndAction::Values().Check(path, location, value);
}

const runtime::Enumeration& JobOperationType::Values() {
  // Operation names carry the "Folder" prefix, so "FolderDelete" passes and plain "Delete" fails.
  // "Unknown" is an ordinary member and passes too.
  static const runtime::Enumeration values("JobOperationType", {"Unknown", "FolderArchive", "FolderUnarchive", "FolderDelete", "FolderCopy"});
  return values;
}

base::Error JobOperationType::Validate(std::string_view value, const runtime::Formats*) {
  return validateJobOperationTypeEnum("", "body", value);
}

base::Error JobOperationType::ContextValidate(const base::Cancel*, std::string_view, const runtime::Formats*) {
  return {};
}

base::Error validateJobOperationTypeEnum(std::string_view path, std::string_view location,
                            std::string_view value) {
  return JobOperationType::Values().Check(path, location, value);
}

const runtime::Enumeration& JobProgressStatus::Values() {
  // Not interchangeable with JobStatus: the two lists share no text, so "Pending" passes here and
  // fails there.
  static const runtime::Enumeration values("JobProgressStatus", {"Pending", "InProgress", "Completed", "Failed"});
  return values;
}

base::Error JobProgressStatus::Validate(std::string_view value, const runtime::Formats*) {
  return validateJobProgressStatusEnum("", "body", value);
}

base::Error JobProgressStatus::ContextValidate(const base::Cancel*, std::string_view, const runtime::Formats*) {
  return {};
}

base::Error validateJobProgressStatusEnum(std::string_view path, std::string_view location,
                            std::string_view value) {
  return JobProgressStatus::Values().Check(path, location, value);
}

const runtime::Enumeration& JobStatus::Values() {
  // CreateVolumeResponse checks its jobStatus field against this list, so a text added or removed
  // here changes which responses validate.
  static const runtime::Enumeration values("JobStatus", {"None", "Archiving", "Unarchiving", "Deleting"});
  return values;
}

base::Error JobStatus::Validate(std::string_view value, const runtime::Formats*) {
  return validateJobStatusEnum("", "body", value);
}

base::Error JobStatus::ContextValidate(const base::Cancel*, std::string_view, const runtime::Formats*) {
  return {};
}

base::Error validateJobStatusEnum(std::string_view path, std::string_view location,
                            std::string_view value) {
  return JobStatus::Values().Check(path, location, value);
}

const runtime::Enumeration& SessionStatus::Values() {
  // "Closed" and "Completed" are distinct members, and both pass.
  static const runtime::Enumeration values("SessionStatus", {"Open", "Closed", "Completed"});
  return values;
}

base::Error SessionStatus::Validate(std::string_view value, const runtime::Formats*) {
  return validateSessionStatusEnum("", "body", value);
}

base::Error SessionStatus::ContextValidate(const base::Cancel*, std::string_view, const runtime::Formats*) {
  return {};
}

base::Error validateSessionStatusEnum(std::string_view path, std::string_view location,
                            std::string_view value) {
  return SessionStatus::Values().Check(path, location, value);
}

const runtime::Enumeration& StorageTier::Values() {
  // The widest of the tier lists, containing both texts of the file and folder archive tiers plus
  // "None" and "Standard".
  static const runtime::Enumeration values("StorageTier", {"None", "Standard", "Archive", "DeepArchive"});
  return values;
}

base::Error StorageTier::Validate(std::string_view value, const runtime::Formats*) {
  return validateStorageTierEnum("", "body", value);
}

base::Error StorageTier::ContextValidate(const base::Cancel*, std::string_view, const runtime::Formats*) {
  return {};
}

base::Error validateStorageTierEnum(std::string_view path, std::string_view location,
                            std::string_view value) {
  return StorageTier::Values().Check(path, location, value);
}

const runtime::Enumeration& VolumeConfigurationOnlineStatus::Values() {
  // Case counts: "Ok" passes, while "OK" and "ok" fail.
  static const runtime::Enumeration values("VolumeConfigurationOnlineStatus", {"Initializing", "Ok", "Error"});
  return values;
}

base::Error VolumeConfigurationOnlineStatus::Validate(std::string_view value, const runtime::Formats*) {
  return validateVolumeConfigurationOnlineStatusEnum("", "body", value);
}

base::Error VolumeConfigurationOnlineStatus::ContextValidate(const base::Cancel*, std::string_view, const runtime::Formats*) {
  // The value is ignored here as well; membership is decided only through Validate or the free
  // function below.
  return {};
}

base::Error validateVolumeConfigurationOnlineStatusEnum(std::string_view path, std::string_view location,
                            std::string_view value) {
  return VolumeConfigurationOnlineStatus::Values().Check(path, location, value);
}

}  // namespace cav::vdr::models

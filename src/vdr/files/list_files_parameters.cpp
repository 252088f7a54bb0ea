// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/list_files_parameters.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace cav::vdr::files {

// Turns the set fields of ListFilesParams into query parameters, after the time-out. Flags and the
// page size are sent whenever set, plain strings only when also non-empty, and the list-valued
// fields go through a bindParam helper that joins their items into one value.
base::Error ListFilesParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  if (ArchiveStatus && !ArchiveStatus->empty()) request.SetQueryParam("archiveStatus", {*ArchiveStatus});
  if (Include && !Include->empty()) request.SetQueryParam("include", {*Include});
  if (IsUploaded) request.SetQueryParam("isUploaded", {*IsUploaded ? "true" : "false"});
  if (MetadataExclude && !MetadataExclude->empty()) request.SetQueryParam("metadata.exclude", {*MetadataExclude});
  if (MetadataInclude && !MetadataInclude->empty()) request.SetQueryParam("metadata.include", {*MetadataInclude});
  // A page size of 0 counts as set and is sent as "0".
  if (PageSize) request.SetQueryParam("pageSize", {std::to_string(*PageSize)});
  if (PageToken && !PageToken->empty()) request.SetQueryParam("pageToken", {*PageToken});
  // This guard is what lets bindParamPath dereference Path. A set but empty list still reaches
  // SetQueryParam, with no values.
  if (Path) request.SetQueryParam("path", bindParamPath(formats));
  if (PresignedURLMode && !PresignedURLMode->empty()) request.SetQueryParam("presignedUrlMode", {*PresignedURLMode});
  if (Recursive) request.SetQueryParam("recursive", {*Recursive ? "true" : "false"});
  if (TenantID && !TenantID->empty()) request.SetQueryParam("tenantId", {*TenantID});
  if (VolumeID) request.SetQueryParam("volume.id", bindParamVolumeID(formats));
  if (VolumeName) request.SetQueryParam("volume.name", bindParamVolumeName(formats));
  return {};
}

std::vector<std::string> ListFilesParams::bindParamPath(const runtime::Formats&) const {
  std::vector<std::string> items(Path->begin(), Path->end());
  // Without this return, joining no items would give a vector with one empty string instead of an
  // empty vector.
  if (items.empty()) return {};
  // Items "a" and "b" become the single element "a,b", not two elements.
  return {fmt::format("{}", fmt::join(items, ","))};
}

std::vector<std::string> ListFilesParams::bindParamVolumeID(const runtime::Formats&) const {
  std::vector<std::string> items(VolumeID->begin(), VolumeID->end());
  if (items.empty()) return {};
  return {fmt::format("{}", fmt::join(items, ","))};
}

// Follows the rules of the two helpers above: VolumeName must be set, an empty list gives no
// values, and the names "v1" and "v2" give "v1,v2".
std::vector<std::string> ListFilesParams::bindParamVolumeName(const runtime::Formats&) const {
  std::vector<std::string> items(VolumeName->begin(), VolumeName->end());
  if (items.empty()) return {};
  return {fmt::format("{}", fmt::join(items, ","))};
}

}  // namespace cav::vdr::files

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/list_folders_parameters.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace cav::vdr::folders {

// Turns the set listFolders parameters into query parameters, after the time-out. Scalars become a
// single string each, while lists go through the bindParam helpers, which dereference their
// optional without a check and so may be called only once it is known to be set. Nothing here can
// fail, as there is no path parameter to bind, and the returned error is always the empty one.
base::Error ListFoldersParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  // Only presence is tested for lists: a set but empty list still reaches SetQueryParam, with no
  // values, whereas an empty string below is skipped.
  if (Acls) request.SetQueryParam("acls", bindParamAcls(formats));
  if (Include && !Include->empty()) request.SetQueryParam("include", {*Include});
  if (JobStatuses && !JobStatuses->empty()) request.SetQueryParam("jobStatuses", {*JobStatuses});
  if (MetadataExclude && !MetadataExclude->empty()) request.SetQueryParam("metadata.exclude", {*MetadataExclude});
  if (MetadataInclude && !MetadataInclude->empty()) request.SetQueryParam("metadata.include", {*MetadataInclude});
  // A set 0 is sent as "0"; no range is checked here.
  if (PageSize) request.SetQueryParam("pageSize", {std::to_string(*PageSize)});
  if (PageToken && !PageToken->empty()) request.SetQueryParam("pageToken", {*PageToken});
  if (Path) request.SetQueryParam("path", bindParamPath(formats));
  // Leaving this unset and setting it to false differ: the second sends "false".
  if (Recursive) request.SetQueryParam("recursive", {*Recursive ? "true" : "false"});
  if (TenantID && !TenantID->empty()) request.SetQueryParam("tenantId", {*TenantID});
  if (VolumeID) request.SetQueryParam("volume.id", bindParamVolumeID(formats));
  if (VolumeName) request.SetQueryParam("volume.name", bindParamVolumeName(formats));
  return {};
}

std::vector<std::string> ListFoldersParams::bindParamAcls(const runtime::Formats&) const {
  std::vector<std::string> items(Acls->begin(), Acls->end());
  if (items.empty()) return {};
  // For {"a", "b"} this returns one element, "a,b", not two; items are joined as they stand,
  // without quoting.
  return {fmt::format("{}", fmt::join(items, ","))};
}

std::vector<std::string> ListFoldersParams::bindParamPath(const runtime::Formats&) const {
  std::vector<std::string> items(Path->begin(), Path->end());
  // Without this check, an empty list would give one empty string instead of no value.
  if (items.empty()) return {};
  return {fmt::format("{}", fmt::join(items, ","))};
}

std::vector<std::string> ListFoldersParams::bindParamVolumeID(const runtime::Formats&) const {
  std::vector<std::string> items(VolumeID->begin(), VolumeID->end());
  if (items.empty()) return {};
  return {fmt::format("{}", fmt::join(items, ","))};
}

std::vector<std::string> ListFoldersParams::bindParamVolumeName(const runtime::Formats&) const {
  std::vector<std::string> items(VolumeName->begin(), VolumeName->end());
  if (items.empty()) return {};
  return {fmt::format("{}", fmt::join(items, ","))};
}

}  // namespace cav::vdr::folders

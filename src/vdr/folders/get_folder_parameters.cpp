// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/get_folder_parameters.h"

namespace cav::vdr::folders {

// Copies the getFolder parameters into a request; a failure to set the path parameter returns at
// once, before any query parameter is set.
base::Error GetFolderParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  CAV_RETURN_IF_ERROR(request.SetPathParam("folderId", FolderID));
  // Tests presence, not truth: a set false is sent as "false".
  if (IncludeVolumeMetadata) request.SetQueryParam("includeVolumeMetadata", {*IncludeVolumeMetadata ? "true" : "false"});
  // An empty string counts as unset here and for the two strings below.
  if (MetadataExclude && !MetadataExclude->empty()) request.SetQueryParam("metadata.exclude", {*MetadataExclude});
  if (MetadataInclude && !MetadataInclude->empty()) request.SetQueryParam("metadata.include", {*MetadataInclude});
  if (TenantID && !TenantID->empty()) request.SetQueryParam("tenantId", {*TenantID});
  return {};
}

}  // namespace cav::vdr::folders

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/get_file_parameters.h"

namespace cav::vdr::files {

// Copies the fields of GetFileParams into the outgoing request: the time-out first, then the path
// parameter, whose failure ends the write before any query parameter is set, then the optional
// query parameters.
base::Error GetFileParams::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {
  (void)formats;
  request.SetTimeout(timeout);
  CAV_RETURN_IF_ERROR(request.SetPathParam("fileId", FileID));
  // An unset flag is left out, but one set to false is sent as "false".
  if (IncludeVolumeMetadata) request.SetQueryParam("includeVolumeMetadata", {*IncludeVolumeMetadata ? "true" : "false"});
  // Unset and empty strings are treated alike: neither reaches the query.
  if (MetadataExclude && !MetadataExclude->empty()) request.SetQueryParam("metadata.exclude", {*MetadataExclude});
  if (MetadataInclude && !MetadataInclude->empty()) request.SetQueryParam("metadata.include", {*MetadataInclude});
  if (PresignedURLMode && !PresignedURLMode->empty()) request.SetQueryParam("presignedUrlMode", {*PresignedURLMode});
  if (TenantID && !TenantID->empty()) request.SetQueryParam("tenantId", {*TenantID});
  return {};
}

}  // namespace cav::vdr::files

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/file_upload_complete_request.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes and converts the request that completes a multipart upload. Validate has no rule and
// succeeds for every content, while ContextValidate walks the part tags and returns the first
// error from one of them.
const cartavokit::entity::models::RecordSchema& FileUploadCompleteRequest::schema() {
  using Self = FileUploadCompleteRequest;
  using cartavokit::entity::models::OmitEmpty;
  // The part tags lack the OmitEmpty flag that the upload id carries.
  static const cartavokit::entity::models::RecordSchema s("FileUploadCompleteRequest", {
      CAV_FIELD(MultipartUploadID, "multipartUploadId", OmitEmpty),
      CAV_FIELD(PartEtags, "partEtags"),
  });
  return s;
}

base::Error FileUploadCompleteRequest::Validate(const runtime::Formats* formats) const {
  (void)formats;
  return {};
}

base::Error FileUploadCompleteRequest::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  CAV_RETURN_IF_ERROR(contextValidatePartEtags(context, formats));
  return {};
}

base::Error FileUploadCompleteRequest::contextValidatePartEtags(const base::Cancel* context, const runtime::Formats* formats) const {
  // Parts are visited in list order. If the second of three fails, its error is returned as it is
  // and the third is not visited.
  for (const auto& item : PartEtags) CAV_RETURN_IF_ERROR(item.ContextValidate(context, formats));
  return {};
}

base::Result<std::string> FileUploadCompleteRequest::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error FileUploadCompleteRequest::UnmarshalBinary(std::string_view data) {
  // The record itself is the target, so it must not be read by another thread during the call.
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

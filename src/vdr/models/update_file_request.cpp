// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/update_file_request.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

const cartavokit::entity::models::RecordSchema& UpdateFileRequest::schema() {
  using Self = UpdateFileRequest;
  using cartavokit::entity::models::OmitEmpty;
  // Every field carries OmitEmpty, so a request names just the values that were set, and one with
  // nothing set is written as {}.
  static const cartavokit::entity::models::RecordSchema s("UpdateFileRequest", {
      CAV_FIELD(Format, "format", OmitEmpty),
      CAV_FIELD(FormatEdam, "formatEdam", OmitEmpty),
      CAV_FIELD(LifeCycle, "lifeCycle", OmitEmpty),
      CAV_FIELD(Metadata, "metadata", OmitEmpty),
      CAV_FIELD(Type, "type", OmitEmpty),
  });
  return s;
}

// The life cycle settings are the one part with rules; the other fields pass whatever they hold.
base::Error UpdateFileRequest::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  checks.Add(validateLifeCycle(formats));
  return std::move(checks).Finish();
}

runtime::Check UpdateFileRequest::validateLifeCycle(const runtime::Formats* formats) const {
  // An absent lifeCycle is valid. A present one must keep its own rules, even if all its fields
  // are empty.
  if (!LifeCycle) return std::nullopt;
  return runtime::Nested(LifeCycle->Validate(formats));
}

base::Error UpdateFileRequest::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  // The nested failure goes back as it is, without being gathered in a list.
  CAV_RETURN_IF_ERROR(contextValidateLifeCycle(context, formats));
  return {};
}

base::Error UpdateFileRequest::contextValidateLifeCycle(const base::Cancel* context, const runtime::Formats* formats) const {
  if (!LifeCycle) return {};
  return LifeCycle->ContextValidate(context, formats);
}

base::Result<std::string> UpdateFileRequest::MarshalBinary() const { return runtime::MarshalBinary(this); }

// Since a fresh record is filled, a null lifeCycle and a missing one give the same result: no
// value.
base::Error UpdateFileRequest::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

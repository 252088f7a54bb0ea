// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/create_volume_request.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {
namespace {
// Describes and validates a volume-creation record. Name must be present, whereas the life cycle
// and root key prefix are checked only when given. Validate gathers one result per check, and
// ContextValidate descends into the life cycle alone.
const runtime::Pattern& Pattern0() {
  // Two forms match: a lone "/", or text that starts with something other than a slash and ends
  // with one. So "data/" and "a/b/" match, while "data" and "/data/" do not.
  static const runtime::Pattern p(R"(^(/)$|^([^/].*[/])$)");
  return p;
}
}  // namespace

const cartavokit::entity::models::RecordSchema& CreateVolumeRequest::schema() {
  using Self = CreateVolumeRequest;
  using cartavokit::entity::models::OmitEmpty;
  static const cartavokit::entity::models::RecordSchema s("CreateVolumeRequest", {
      CAV_FIELD(LifeCycle, "lifeCycle", OmitEmpty),
      CAV_FIELD(Metadata, "metadata", OmitEmpty),
      CAV_FIELD(Name, "name"),
      CAV_FIELD(RootKeyPrefix, "rootKeyPrefix", OmitEmpty),
      CAV_FIELD(VolumeConfigurationName, "volumeConfigurationName", OmitEmpty),
  });
  return s;
}

base::Error CreateVolumeRequest::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  checks.Add(validateLifeCycle(formats));
  // Unlike a folder's name, this one has no pattern, so presence is enough.
  checks.Add(runtime::Required("name", Name.has_value()));
  checks.Add(validateRootKeyPrefix(formats));
  return std::move(checks).Finish();
}

runtime::Check CreateVolumeRequest::validateLifeCycle(const runtime::Formats* formats) const {
  // An absent life cycle yields no finding, since the field is optional.
  if (!LifeCycle) return std::nullopt;
  return runtime::Nested(LifeCycle->Validate(formats));
}

runtime::Check CreateVolumeRequest::validateRootKeyPrefix(const runtime::Formats* formats) const {
  (void)formats;
  // Empty means not given. Without this exit the pattern would reject it, as neither form matches
  // an empty string.
  if (RootKeyPrefix.empty()) return std::nullopt;
  return runtime::Matches("rootKeyPrefix", RootKeyPrefix, Pattern0());
}

base::Error CreateVolumeRequest::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  CAV_RETURN_IF_ERROR(contextValidateLifeCycle(context, formats));
  return {};
}

base::Error CreateVolumeRequest::contextValidateLifeCycle(const base::Cancel* context, const runtime::Formats* formats) const {
  // Guards the dereference; no life cycle means nothing to descend into.
  if (!LifeCycle) return {};
  return LifeCycle->ContextValidate(context, formats);
}

base::Result<std::string> CreateVolumeRequest::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error CreateVolumeRequest::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

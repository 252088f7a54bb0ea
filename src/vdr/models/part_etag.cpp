// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/part_etag.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

const cartavokit::entity::models::RecordSchema& PartEtag::schema() {
  using Self = PartEtag;
  using cartavokit::entity::models::OmitEmpty;
  // Both fields are left out when empty. Neither key is in the list of IsSecretKey, so RecordText
  // shows their values as they are.
  static const cartavokit::entity::models::RecordSchema s("PartEtag", {
      CAV_FIELD(Etag, "etag", OmitEmpty),
      CAV_FIELD(Part, "part", OmitEmpty),
  });
  return s;
}

// No field has a rule, so every combination passes, a default record included, and formats has no
// effect.
base::Error PartEtag::Validate(const runtime::Formats* formats) const {
  (void)formats;
  return {};
}

base::Error PartEtag::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> PartEtag::MarshalBinary() const { return runtime::MarshalBinary(this); }

// Only the JSON form can fail here, for instance a part given as 1.5.
base::Error PartEtag::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

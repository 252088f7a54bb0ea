// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/part_info.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

const cartavokit::entity::models::RecordSchema& PartInfo::schema() {
  using Self = PartInfo;
  using cartavokit::entity::models::OmitEmpty;
  // The key signature is in the list of IsSecretKey, so RecordText prints a mask for a non-empty
  // one. MarshalBinary still writes the real value.
  static const cartavokit::entity::models::RecordSchema s("PartInfo", {
      CAV_FIELD(Date, "date", OmitEmpty),
      CAV_FIELD(DateTime, "dateTime", OmitEmpty),
      CAV_FIELD(Part, "part", OmitEmpty),
      CAV_FIELD(Signature, "signature", OmitEmpty),
  });
  return s;
}

// Nothing is checked, not even whether date and dateTime agree with each other; a caller that
// depends on that must compare them itself.
base::Error PartInfo::Validate(const runtime::Formats* formats) const {
  (void)formats;
  return {};
}

base::Error PartInfo::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> PartInfo::MarshalBinary() const { return runtime::MarshalBinary(this); }

// Members with keys outside the table are skipped without an error.
base::Error PartInfo::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/error_response.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes an error record with a code, details and a message, and converts it to and from bytes.
// It places no constraints on its contents, so both validation methods succeed for any values.
const cartavokit::entity::models::RecordSchema& ErrorResponse::schema() {
  using Self = ErrorResponse;
  using cartavokit::entity::models::OmitEmpty;
  static const cartavokit::entity::models::RecordSchema s("ErrorResponse", {
      CAV_FIELD(Code, "code", OmitEmpty),
      CAV_FIELD(Details, "details"),
      CAV_FIELD(Message, "message", OmitEmpty),
  });
  // The schema is a function-local static, so the returned reference stays valid after the call
  // and repeated calls share one object.
  return s;
}

base::Error ErrorResponse::Validate(const runtime::Formats* formats) const {
  (void)formats;
  // An empty result means no error; even a record with nothing filled in passes.
  return {};
}

base::Error ErrorResponse::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> ErrorResponse::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error ErrorResponse::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

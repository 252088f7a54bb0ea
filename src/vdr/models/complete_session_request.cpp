// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/complete_session_request.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes the request that completes a session, a JSON record with a single required count, and
// provides its check and its conversion to and from bytes.
const cartavokit::entity::models::RecordSchema& CompleteSessionRequest::schema() {
  using Self = CompleteSessionRequest;
  // The field has no OmitEmpty, as the count is required.
  static const cartavokit::entity::models::RecordSchema s("CompleteSessionRequest", {
      CAV_FIELD(ExpectedSessionFileCount, "expectedSessionFileCount"),
  });
  return s;
}

base::Error CompleteSessionRequest::Validate(const runtime::Formats* formats) const {
  (void)formats;
  runtime::Checks checks;
  // Presence is what counts, not the value: an expected count of 0 that was set passes, while an
  // unset one is reported as missing.
  checks.Add(runtime::Required("expectedSessionFileCount", ExpectedSessionFileCount.has_value()));
  return std::move(checks).Finish();
}

base::Error CompleteSessionRequest::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> CompleteSessionRequest::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error CompleteSessionRequest::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/folder_copy_request.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {
namespace {
// Describes, checks and converts the request to copy a folder. Validate gathers two independent
// outcomes: an optional new name must match the pattern held here, and the target parent must be
// present. The pattern is built once, on first use, and accepts one or more characters other than
// a slash, so "reports" matches and "a/b" does not.
const runtime::Pattern& Pattern0() {
  static const runtime::Pattern p(R"(^[^/]+$)");
  return p;
}
}  // namespace

const cartavokit::entity::models::RecordSchema& FolderCopyRequest::schema() {
  using Self = FolderCopyRequest;
  using cartavokit::entity::models::OmitEmpty;
  static const cartavokit::entity::models::RecordSchema s("FolderCopyRequest", {
      CAV_FIELD(DestinationFolderName, "destinationFolderName", OmitEmpty),
      CAV_FIELD(TargetParentFolderID, "targetParentFolderId"),
  });
  return s;
}

base::Error FolderCopyRequest::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  checks.Add(validateDestinationFolderName(formats));
  // Presence alone is tested, so an id that is set but empty counts as given.
  checks.Add(runtime::Required("targetParentFolderId", TargetParentFolderID.has_value()));
  return std::move(checks).Finish();
}

runtime::Check FolderCopyRequest::validateDestinationFolderName(const runtime::Formats* formats) const {
  (void)formats;
  // The pattern needs at least one character, so an empty name would fail it; returning early
  // keeps the name optional.
  if (DestinationFolderName.empty()) return std::nullopt;
  return runtime::Matches("destinationFolderName", DestinationFolderName, Pattern0());
}

base::Error FolderCopyRequest::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> FolderCopyRequest::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error FolderCopyRequest::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

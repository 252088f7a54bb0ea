// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/create_file_request.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {
namespace {
// Defines the JSON form of a file creation request and its one rule, a required name without
// slashes. The schema maps members to keys, Validate collects the name check into the returned
// error, and the binary methods delegate to the runtime. The pattern below is built on first use
// and then reused.
const runtime::Pattern& Pattern0() {
  // Anchored at both ends, so the whole name must match: "reads.bam" passes, "run1/reads.bam" and
  // the empty string do not.
  static const runtime::Pattern p(R"(^[^/]+$)");
  return p;
}
}  // namespace

const cartavokit::entity::models::RecordSchema& CreateFileRequest::schema() {
  using Self = CreateFileRequest;
  using cartavokit::entity::models::OmitEmpty;
  // Only name lacks OmitEmpty, as it is the required field; the others are left out of the JSON
  // when empty.
  static const cartavokit::entity::models::RecordSchema s("CreateFileRequest", {
      CAV_FIELD(FolderPath, "folderPath", OmitEmpty),
      CAV_FIELD(Format, "format", OmitEmpty),
      CAV_FIELD(FormatEdam, "formatEdam", OmitEmpty),
      CAV_FIELD(Metadata, "metadata", OmitEmpty),
      CAV_FIELD(Name, "name"),
      CAV_FIELD(Type, "type", OmitEmpty),
      CAV_FIELD(VolumeID, "volumeId", OmitEmpty),
      CAV_FIELD(VolumeName, "volumeName", OmitEmpty),
  });
  return s;
}

base::Error CreateFileRequest::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  // Only the name is checked here, so a request that gives neither volumeId nor volumeName still
  // passes.
  checks.Add(validateName(formats));
  return std::move(checks).Finish();
}

runtime::Check CreateFileRequest::validateName(const runtime::Formats* formats) const {
  (void)formats;
  // An absent name is reported as missing and never reaches the pattern, which needs a value to
  // read.
  if (!Name) return runtime::Required("name", false);
  return runtime::Matches("name", *Name, Pattern0());
}

base::Error CreateFileRequest::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> CreateFileRequest::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error CreateFileRequest::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

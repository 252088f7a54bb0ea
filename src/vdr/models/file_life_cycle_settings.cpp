// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/file_life_cycle_settings.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

// Describes and validates a file's life cycle settings: an archive tier and three times. No field
// is required by the code here, and with no nested records ContextValidate has nothing to visit.
// Validate collects the four results before finishing.
const cartavokit::entity::models::RecordSchema& FileLifeCycleSettings::schema() {
  using Self = FileLifeCycleSettings;
  using cartavokit::entity::models::OmitEmpty;
  static const cartavokit::entity::models::RecordSchema s("FileLifeCycleSettings", {
      CAV_FIELD(ArchiveStorageTier, "archiveStorageTier", OmitEmpty),
      CAV_FIELD(TimeGracePeriodEnds, "timeGracePeriodEnds", OmitEmpty),
      CAV_FIELD(TimeToBeArchived, "timeToBeArchived", OmitEmpty),
      CAV_FIELD(TimeToBeDeleted, "timeToBeDeleted", OmitEmpty),
  });
  return s;
}

base::Error FileLifeCycleSettings::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  checks.Add(validateArchiveStorageTier(formats));
  checks.Add(validateTimeGracePeriodEnds(formats));
  checks.Add(validateTimeToBeArchived(formats));
  checks.Add(validateTimeToBeDeleted(formats));
  // Finish is called on an rvalue, so checks should not be used after this point.
  return std::move(checks).Finish();
}

runtime::Check FileLifeCycleSettings::validateArchiveStorageTier(const runtime::Formats* formats) const {
  (void)formats;
  // The tier is optional here, unlike in FileArchiveRequest: an empty one yields no finding, while
  // "Standard" reaches the list below and fails.
  if (ArchiveStorageTier.empty()) return std::nullopt;
  return runtime::EnumField("archiveStorageTier", ArchiveStorageTier, ::cav::vdr::models::FileArchiveStorageTier::Values());
}

runtime::Check FileLifeCycleSettings::validateTimeGracePeriodEnds(const runtime::Formats* formats) const {
  // The text given first is the key from the schema, so a finding names the field as it appears in
  // the data. Formats are needed here, unlike for the tier.
  return runtime::DateTimeField("timeGracePeriodEnds", TimeGracePeriodEnds, formats);
}

runtime::Check FileLifeCycleSettings::validateTimeToBeArchived(const runtime::Formats* formats) const {
  return runtime::DateTimeField("timeToBeArchived", TimeToBeArchived, formats);
}

runtime::Check FileLifeCycleSettings::validateTimeToBeDeleted(const runtime::Formats* formats) const {
  // Each time is judged on its own, without reference to the other two.
  return runtime::DateTimeField("timeToBeDeleted", TimeToBeDeleted, formats);
}

base::Error FileLifeCycleSettings::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  // Always succeeds, so bad times or tiers surface only through Validate.
  return {};
}

base::Result<std::string> FileLifeCycleSettings::MarshalBinary() const { return runtime::MarshalBinary(this); }

base::Error FileLifeCycleSettings::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

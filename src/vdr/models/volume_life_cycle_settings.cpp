// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/models/volume_life_cycle_settings.h"

#include "cartavokit/entity/models/schema_builder.h"
#include "vdr/models/enumerations.h"
#include "vdr/runtime/binary.h"

namespace cav::vdr::models {

const cartavokit::entity::models::RecordSchema& VolumeLifeCycleSettings::schema() {
  using Self = VolumeLifeCycleSettings;
  using cartavokit::entity::models::OmitEmpty;
  // Neither field is required, so a record with both left empty is written as {}.
  static const cartavokit::entity::models::RecordSchema s("VolumeLifeCycleSettings", {
      CAV_FIELD(GracePeriodDays, "gracePeriodDays", OmitEmpty),
      CAV_FIELD(GracePeriodEndAction, "gracePeriodEndAction", OmitEmpty),
  });
  return s;
}

base::Error VolumeLifeCycleSettings::Validate(const runtime::Formats* formats) const {
  runtime::Checks checks;
  // gracePeriodDays has no check of its own and is not compared with the action, so an action
  // without days passes.
  checks.Add(validateGracePeriodEndAction(formats));
  return std::move(checks).Finish();
}

runtime::Check VolumeLifeCycleSettings::validateGracePeriodEndAction(const runtime::Formats* formats) const {
  (void)formats;
  // Empty means no action was chosen, which is valid.
  if (GracePeriodEndAction.empty()) return std::nullopt;
  // The full name of the enumeration is needed: inside this class the plain name
  // GracePeriodEndAction is the text field, which hides the type.
  return runtime::EnumField("gracePeriodEndAction", GracePeriodEndAction, ::cav::vdr::models::GracePeriodEndAction::Values());
}

base::Error VolumeLifeCycleSettings::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {
  (void)context;
  (void)formats;
  return {};
}

base::Result<std::string> VolumeLifeCycleSettings::MarshalBinary() const { return runtime::MarshalBinary(this); }

// An action outside the allowed values is still stored here, since decoding checks only that it is
// a string.
base::Error VolumeLifeCycleSettings::UnmarshalBinary(std::string_view data) {
  return runtime::UnmarshalBinary(*this, data);
}

}  // namespace cav::vdr::models

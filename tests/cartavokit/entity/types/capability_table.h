// The capability table the wrappers must follow, and what a wrapper type
// offers by the interfaces it derives from. The program asks a wrapper value
// (OfferedBy); the tests hold the table and check both against it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cartavokit/entity/types/capabilities.h"

namespace cav::testing {

namespace caps = cartavokit::entity::types;

// The capability's name as the table heads it ("Archive", "SetProperties").
inline std::string_view CapabilityName(caps::Capability c) {
  using C = caps::Capability;
  switch (c) {
    case C::Archive: return "Archive";
    case C::Unarchive: return "Unarchive";
    case C::Delete: return "Delete";
    case C::DeletePreserveMetadata: return "DeletePreserveMetadata";
    case C::Rename: return "Rename";
    case C::Update: return "Update";
    case C::Putter: return "Putter";
    case C::Getter: return "Getter";
    case C::Attributes: return "Attributes";
    case C::Properties: return "Properties";
    case C::SetProperties: return "SetProperties";
  }
  return "?";
}

// The names of the members in the order of Capability, joined by ", "
// ("none" when empty): failures show which capability differs.
inline std::string CapabilityText(caps::CapabilitySet s) {
  std::string out;
  for (int i = 0; i < caps::kCapabilityCount; ++i) {
    auto c = static_cast<caps::Capability>(i);
    if (!s.Has(c)) continue;
    if (!out.empty()) out += ", ";
    out += CapabilityName(c);
  }
  return out.empty() ? "none" : out;
}

// What wrapper type W offers, from the interfaces it derives from.
template <class W>
constexpr caps::CapabilitySet Offered() {
  using C = caps::Capability;
  caps::CapabilitySet s;
  if constexpr (std::is_base_of_v<caps::Archiver, W>) s = s.With(C::Archive);
  if constexpr (std::is_base_of_v<caps::Unarchiver, W>) s = s.With(C::Unarchive);
  if constexpr (std::is_base_of_v<caps::Deleter, W>) s = s.With(C::Delete);
  if constexpr (std::is_base_of_v<caps::PreserveMetadataDeleter, W>) s = s.With(C::DeletePreserveMetadata);
  if constexpr (std::is_base_of_v<caps::Renamer, W>) s = s.With(C::Rename);
  if constexpr (std::is_base_of_v<caps::Updater, W>) s = s.With(C::Update);
  if constexpr (std::is_base_of_v<caps::PutterEntity, W>) s = s.With(C::Putter);
  if constexpr (std::is_base_of_v<caps::GetterEntity, W>) s = s.With(C::Getter);
  if constexpr (std::is_base_of_v<caps::AttributeLister, W>) s = s.With(C::Attributes);
  if constexpr (std::is_base_of_v<caps::PropertyLister, W> && std::is_base_of_v<caps::PropertyGetter, W>) {
    s = s.With(C::Properties);
  }
  if constexpr (std::is_base_of_v<caps::PropertySetter, W>) s = s.With(C::SetProperties);
  return s;
}

// One row of the capability table.
struct CapabilityRow {
  std::string_view wrapper;  // the wrapper type's name ("AppSession", "V2Project")
  caps::CapabilitySet offers;
};

// Every wrapper of the client library, in the order of the table.
inline const std::vector<CapabilityRow>& CapabilityTable() {
  using C = caps::Capability;
  constexpr caps::CapabilitySet kNone{};
  static const std::vector<CapabilityRow> table = {
      {"Application", {C::Rename}},
      {"AppResult", {C::Delete, C::Putter, C::Getter, C::Properties, C::SetProperties}},
      {"AppSession", {C::Delete, C::Rename, C::Update, C::Getter, C::Properties, C::SetProperties}},
      {"V1AppSession", {C::Properties}},
      {"Project", {C::Delete, C::Rename, C::Update, C::Getter, C::Properties, C::SetProperties}},
      {"V2Project", {C::Delete, C::Rename, C::Update, C::Getter, C::Properties, C::SetProperties}},
      {"Sample", {C::Delete, C::Putter, C::Getter, C::Properties, C::SetProperties}},
      {"BioSample", {C::Rename, C::Update, C::Getter, C::Properties, C::SetProperties}},
      {"DataSet",
       {C::Archive, C::Unarchive, C::Delete, C::DeletePreserveMetadata, C::Update, C::Putter, C::Getter,
        C::Attributes, C::Properties, C::SetProperties}},
      {"File", {C::Getter}},
      {"Run",
       {C::Archive, C::Unarchive, C::Delete, C::DeletePreserveMetadata, C::Rename, C::Getter, C::Properties,
        C::SetProperties}},
      {"V2Run", {C::Delete, C::DeletePreserveMetadata, C::Putter, C::Getter, C::Properties, C::SetProperties}},
      {"SeqStatItem", kNone},
      {"Domain", kNone},
      {"Lane", kNone},
      {"LaneLibraryMapping", kNone},
      {"RunLaneSummary", kNone},
      {"Library", kNone},
      {"Pool", kNone},
      {"PrepRequest", kNone},
      {"Token", kNone},
      {"TrashItem", kNone},
      {"User", kNone},
  };
  return table;
}

// The row of a wrapper in CapabilityTable(), by its type name; nullopt for an
// unknown name.
inline std::optional<caps::CapabilitySet> TableRow(std::string_view wrapper) {
  for (const auto& row : CapabilityTable()) {
    if (row.wrapper == wrapper) return row.offers;
  }
  return std::nullopt;
}

}  // namespace cav::testing

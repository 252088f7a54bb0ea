#include "cartavokit/entity/types/capabilities.h"

#include <typeindex>
#include <unordered_map>

#include "base/thread_annotations.h"

namespace cav::cartavokit::entity::types {

namespace {
using C = Capability;
constexpr CapabilitySet kNone{};
}  // namespace

std::string_view CapabilityName(Capability c) {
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

std::string CapabilitySet::Text() const {
  std::string out;
  for (int i = 0; i < kCapabilityCount; ++i) {
    auto c = static_cast<Capability>(i);
    if (!Has(c)) continue;
    if (!out.empty()) out += ", ";
    out += CapabilityName(c);
  }
  return out.empty() ? "none" : out;
}

namespace {
CapabilitySet Probe(const connector::Entity& e) {
  CapabilitySet s;
  if (As<Archiver>(e)) s = s.With(C::Archive);
  if (As<Unarchiver>(e)) s = s.With(C::Unarchive);
  if (As<Deleter>(e)) s = s.With(C::Delete);
  if (As<PreserveMetadataDeleter>(e)) s = s.With(C::DeletePreserveMetadata);
  if (As<Renamer>(e)) s = s.With(C::Rename);
  if (As<Updater>(e)) s = s.With(C::Update);
  if (As<PutterEntity>(e)) s = s.With(C::Putter);
  if (As<GetterEntity>(e)) s = s.With(C::Getter);
  if (As<AttributeLister>(e)) s = s.With(C::Attributes);
  if (As<PropertyLister>(e) && As<PropertyGetter>(e)) s = s.With(C::Properties);
  if (As<PropertySetter>(e)) s = s.With(C::SetProperties);
  return s;
}
}  // namespace

CapabilitySet OfferedBy(const connector::Entity& e) {
  // What a wrapper offers follows from its dynamic type alone, and the casts
  // that find it out are costly (building the command trees at start-up asks
  // dozens of times per kind), so each type is probed once. Any thread may ask.
  struct Probed {
    base::Mutex mu;
    std::unordered_map<std::type_index, CapabilitySet> byType CAV_GUARDED_BY(mu);
  };
  static Probed probed;
  const std::type_index type(typeid(e));
  {
    base::MutexLock lock(probed.mu);
    if (auto it = probed.byType.find(type); it != probed.byType.end()) return it->second;
  }
  const CapabilitySet s = Probe(e);
  base::MutexLock lock(probed.mu);
  probed.byType.emplace(type, s);
  return s;
}

const std::vector<CapabilityRow>& CapabilityTable() {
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

std::optional<CapabilitySet> TableRow(std::string_view wrapper) {
  for (const auto& row : CapabilityTable()) {
    if (row.wrapper == wrapper) return row.offers;
  }
  return std::nullopt;
}

}  // namespace cav::cartavokit::entity::types

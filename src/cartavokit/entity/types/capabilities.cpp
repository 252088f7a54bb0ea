#include "cartavokit/entity/types/capabilities.h"

#include <typeindex>
#include <unordered_map>

#include "base/thread_annotations.h"

namespace cav::cartavokit::entity::types {

namespace {
using C = Capability;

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

}  // namespace cav::cartavokit::entity::types

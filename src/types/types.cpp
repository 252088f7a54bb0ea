/*
 * Holds the shared entity kinds and the helpers that search listings and name output columns. The
 * kinds are built once, and the registry adds the sample kind according to the environment; header
 * lookups then go through that registry. The finders and the project walk share one pattern: a
 * callback run by connector::Walk checks the type of an item first, then uses it, and an error it
 * returns comes back to the caller. A search that ends without a match is turned into an error
 * after the walk.
 */
#include "types/types.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <cstdlib>
#include <typeinfo>

#include "base/env.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/project.h"
#include "flags/tag.h"
#include "flags/value.h"
#include "handlers/encode.h"
#include "schema/schema.h"
#include "schema/schema_builder.h"
#include "types/kinds.h"

namespace cav::types {

namespace connector = cartavokit::connector;
using base::Error;
using base::Errorf;
using base::Result;

bool IsEntityGetter(const Entity&) { return true; }
bool IsEntityLister(const Entity&) { return true; }

namespace {

// Returns a copy of the list, so a caller may extend it, while the pointers in it still lead to
// the same kind objects.
std::vector<EntityPtr> BaseKinds() {
  // One process-wide value per kind, shared by every command that exposes it.
  static const std::vector<EntityPtr> kinds = {
      std::make_shared<AppSessionEntity>(), std::make_shared<AppResultEntity>(),
      std::make_shared<DataSetEntity>(),    std::make_shared<ProjectEntity>(),
      std::make_shared<BioSampleEntity>(),  std::make_shared<RunEntity>(),
      std::make_shared<ApplicationEntity>(), std::make_shared<FileEntity>(),
      std::make_shared<TrashEntity>(),
  };
  return kinds;
}

// Kept apart from the base kinds so that registries with and without it can be built from the same
// values.
const EntityPtr& SampleKind() {
  static const EntityPtr sample = std::make_shared<SampleEntity>();
  return sample;
}

}  // namespace

std::vector<EntityPtr> EntityTypesWith(bool sampleEnabled) {
  std::vector<EntityPtr> kinds = BaseKinds();
  if (sampleEnabled) kinds.push_back(SampleKind());
  return kinds;
}

// Any non-empty value switches the sample kind on, even "0" or "false"; an unset variable counts
// as empty. Later changes to the environment have no effect on the list.
const std::vector<EntityPtr>& EntityTypes() {
  // The environment is read once, when the registry is first asked for.
  static const std::vector<EntityPtr> kinds =
      EntityTypesWith(!base::Env::Default().GetEnv("CARTAVO_V1PRE3_ENABLED").value_or("").empty());
  return kinds;
}

// Searches the registry in use, so the sample kind is an unsupported type here unless it was
// switched on.
Result<std::vector<std::string>> GetEntityHeader(const std::string& name) {
  for (const EntityPtr& kind : EntityTypes()) {
    if (kind->Name() == name) return kind->DefaultHeaders();
  }
  return Errorf("Unsupported type: Cannot get headers for {}", flags::Quote(name));
}

const schema::RecordSchema& AttributeHeader::schema() {
  using Self = AttributeHeader;
  static const schema::RecordSchema s("AttributeHeader", {
      CAV_FIELD(Name),
      CAV_FIELD(Value),
  });
  return s;
}

// The columns come from flattening a default-constructed record, so they follow its schema and
// need no real data.
Result<std::vector<std::string>> DefaultAttributeHeaders() {
  AttributeHeader zero;
  handlers::FlatModel flat;
  CAV_RETURN_IF_ERROR(flat.FlattenModel(schema::Ref(zero), "AttributeHeader"));
  return flat.UnsafeFlattening();
}

Result<std::vector<std::string>> DefaultPropertyHeaders() {
  caps::PropertyHeader zero;
  handlers::FlatModel flat;
  CAV_RETURN_IF_ERROR(flat.FlattenModel(schema::Ref(zero), "PropertyHeader"));
  // Content is added by hand, after the columns that the flattened header record gives.
  std::vector<std::string> columns = flat.UnsafeFlattening();
  columns.push_back("Content");
  return columns;
}

Result<std::vector<std::string>> ExtendedPropertyHeaders(const caps::Property& property) {
  std::string type = property.Type();
  // The size test comes first because size() - 2 would wrap around on a shorter text and compare
  // would throw. One pair of brackets is cut: "file[]" becomes "file", but "file[][]" becomes
  // "file[]", which names no kind.
  if (type.size() >= 2 && type.compare(type.size() - 2, 2, "[]") == 0) type.resize(type.size() - 2);
  return GetEntityHeader(type);
}

// any_cast matches the exact stored type, so a shared pointer to a concrete wrapper such as
// Project is not recognised and gives null.
APIEntity EntityPointerItem(const connector::Item& item) {
  if (const auto* e = std::any_cast<APIEntity>(&item)) return *e;
  if (const auto* e = std::any_cast<std::shared_ptr<connector::Entity>>(&item)) return *e;
  return nullptr;
}

// An empty std::any reports the type void.
std::string TypeName(const std::any& value) { return flags::detail::ShortTypeName(value.type()); }

// typeid on the reference gives the concrete kind, not the interface.
std::string KindTypeName(const Entity& kind) { return flags::detail::ShortTypeName(typeid(kind)); }

Result<APIEntity> FindUniqueByName(connector::Paginator& p, const std::string& name, const EntityOf& entityOf) {
  APIEntity found;
  Error err = connector::Walk(p, [&](connector::Item& item) -> Error {
    APIEntity e = entityOf(item);
    // Checked before the name, so an item of the wrong type fails the search even after a match
    // was found.
    if (!e) return Errorf("unexpected type {} looking for {}", TypeName(item), name);
    if (e->Name() != name) return {};
    if (found) return Errorf("ambiguous name {}: more than one match found", name);
    // Returning no error keeps the walk going; with matches at items 1 and 7, the first is held
    // here and item 7 ends the walk as ambiguous.
    found = std::move(e);
    return {};
  });
  if (err) return err;
  if (!found) return Errorf("could not find name {}", name);
  return found;
}

Result<APIEntity> FindFirstByName(connector::Paginator& p, const std::string& name, const EntityOf& entityOf) {
  APIEntity found;
  Error err = connector::Walk(p, [&](connector::Item& item) -> Error {
    APIEntity e = entityOf(item);
    if (!e) return Errorf("unexpected type {} looking for {}", TypeName(item), name);
    if (e->Name() != name) return {};
    found = std::move(e);
    // Ends the walk at the match, so later items are not checked for duplicates or for their type.
    return connector::StopWalk();
  });
  if (err) return err;
  if (!found) return Errorf("could not find name {}", name);
  return found;
}

// Takes no EntityOf: an item must hold an Application by value, and one that holds a shared
// pointer is refused as an unexpected type.
Result<APIEntity> FindAppVersion(connector::Paginator& p, const std::string& version) {
  using cartavokit::entity::types::Application;
  APIEntity found;
  Error err = connector::Walk(p, [&](connector::Item& item) -> Error {
    const Application* app = std::any_cast<Application>(&item);
    if (app == nullptr) return Errorf("Unexpected type {}", TypeName(item));
    if (app->record().VersionNumber != version) return {};
    if (found) return Errorf("ambiguous version {}: more than one match found", version);
    // Copied because app points into the item of the walk, while the result must outlive it.
    found = std::make_shared<Application>(*app);
    return {};
  });
  if (err) return err;
  if (!found) return Errorf("could not find version {} of application", version);
  return found;
}

Error ValidateVersion(const std::string& version) {
  static const RE2 pattern(R"([0-9]+\.[0-9]+\.[0-9]+)");
  if (RE2::PartialMatch(version, pattern)) return {};
  return Errorf("version {} is not in expected format (e.g. 1.0.0)", version);
}

Error WalkProjects(const Instance& instance, const std::function<Error(const APIEntity& project)>& step) {
  using cartavokit::entity::types::Project;
  // If the listing cannot be created, its error is returned before step is called at all.
  CAV_ASSIGN_OR_RETURN(PaginatorPtr projects,
                       cartavokit::entity::types::filters::Projects(instance.Connector()));
  return connector::Walk(*projects, [&](connector::Item& item) -> Error {
    const Project* project = std::any_cast<Project>(&item);
    if (project == nullptr) return Errorf("{} is not a project", TypeName(item));
    // Each step gets its own copy, which it may keep after the walk has moved on.
    return step(std::make_shared<Project>(*project));
  });
}

}  // namespace cav::types

// The registry of entity kinds: the fixed, ordered set of platform entity
// kinds the command layer knows, each one process-wide value that names
// itself, gives its record and wrapper, its default columns, finds one
// entity by id or by name and lists its entities under its own list options.
// The command-tree builders walk EntityTypes(); nothing else in the command
// layer knows the kinds one by one.
//
// Threads: none. The kinds' option fields are written by the parser before
// the one command of a run executes, and read only by that command.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/types/capabilities.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/instance.h"
#include "flags/record.h"
#include "handlers/entity.h"
#include "schema/schema.h"

namespace cav::types {

using cartavokit::Instance;
using cartavokit::connector::PaginatorPtr;
using handlers::APIEntity;

// The kind interface, shared with the argument handlers.
using Entity = handlers::Entity;
using EntityPtr = handlers::EntityPtr;

// The capability interfaces a kind, its empty wrapper or a resolved entity
// is tested against.
namespace caps = cartavokit::entity::types;
using caps::AttributeEntity;
using caps::AttributeLister;
using caps::PropertyEntity;
using caps::PropertyGetter;
using caps::PropertyLister;
using caps::PropertySetter;

// Every kind satisfies the getter and lister shapes through Entity; these
// name the tests the builders make.
bool IsEntityGetter(const Entity& kind);
bool IsEntityLister(const Entity& kind);

// The ordered kinds: appsession, appresult, dataset, project, biosample,
// run, application, file, trash, and sample last when
// CARTAVO_V1PRE3_ENABLED was not empty at the first call.
const std::vector<EntityPtr>& EntityTypes();
// The kinds as they are with the sample kind switched on or off (for tests
// of both registries; the shared kind values are the same).
std::vector<EntityPtr> EntityTypesWith(bool sampleEnabled);

// The default columns of the kind named exactly name (case-sensitive);
// "Unsupported type: Cannot get headers for %q" otherwise.
base::Result<std::vector<std::string>> GetEntityHeader(const std::string& name);

// One attribute row of output.
struct AttributeHeader {
  std::string Name;
  std::string Value;
  static const schema::RecordSchema& schema();
};
// "Name", "Value".
base::Result<std::vector<std::string>> DefaultAttributeHeaders();
// "Name", "Description", "Type", "Content".
base::Result<std::vector<std::string>> DefaultPropertyHeaders();
// The columns of the items of an entity-typed property: its type without one
// trailing "[]" names a kind, whose default columns are the result.
base::Result<std::vector<std::string>> ExtendedPropertyHeaders(const caps::Property& property);

// Turns one listing item into the entity it holds, or null.
using EntityOf = std::function<APIEntity(const cartavokit::connector::Item&)>;
// Items that hold an APIEntity or a shared pointer to a mutable entity.
APIEntity EntityPointerItem(const cartavokit::connector::Item& item);
// Items that hold wrapper W by value (what the client library's listings
// hand out), or a shared pointer to an entity.
template <class W>
EntityOf EntityItem() {
  return [](const cartavokit::connector::Item& item) -> APIEntity {
    if (const W* w = std::any_cast<W>(&item)) return std::make_shared<W>(*w);
    return EntityPointerItem(item);
  };
}

// The unique entity of the listing named exactly name: the whole listing is
// read so that a second match is seen ("ambiguous name %s: more than one
// match found"); none: "could not find name %s"; an item that is no entity:
// "unexpected type %T looking for %s".
base::Result<APIEntity> FindUniqueByName(cartavokit::connector::Paginator& p, const std::string& name,
                                   const EntityOf& entityOf = EntityPointerItem);
// The first entity of the listing named exactly name; stops reading there.
base::Result<APIEntity> FindFirstByName(cartavokit::connector::Paginator& p, const std::string& name,
                                    const EntityOf& entityOf = EntityPointerItem);
// The unique application version whose VersionNumber equals version.
base::Result<APIEntity> FindAppVersion(cartavokit::connector::Paginator& p, const std::string& version);
// Accepts a text holding three dot-separated runs of digits anywhere.
base::Error ValidateVersion(const std::string& version);
// Walks every project of the user (GET "/v1pre3/users/current/projects")
// and calls step with each; the first failure ends the walk.
base::Error WalkProjects(const Instance& instance,
                           const std::function<base::Error(const APIEntity& project)>& step);

// The type name an item prints as in messages ("%T").
std::string TypeName(const std::any& value);
// The type name of a kind's record ("DataSetEntity"), for "type %T" texts.
std::string KindTypeName(const Entity& kind);

}  // namespace cav::types

// Entity properties: named, typed values the service keeps beside an entity's
// record, read one by one or listed, set and deleted under the entity's href,
// their values decoded by property type and, when the reply holds only part
// of them, paged from the service.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "schema/schema.h"

namespace cav::cartavokit::entity::types {

using schema::List;
using schema::RawJson;

struct PropertyHeader {
  std::string Name;  // a dotted path such as "Output.Datasets"
  std::string Description;
  std::string Type;  // "string", "dataset[]", ...
  static const schema::RecordSchema& schema();
};

// Where the service puts a property's value or values; every member is
// omitted when absent.
struct PropertyContainer {
  RawJson Content, ContentMap, Application, AppSession, BioSample, Dataset, File, SampleLibrary,
      LibraryPool, Project, Run, Subject, User;
  List<RawJson> Items, ContentItems, ApplicationItems, AppSessionItems, BioSampleItems,
      DatasetItems, FileItems, SampleLibraryItems, LibraryPoolItems, ProjectItems, RunItems,
      SubjectItems, UserItems;

  // The values of the first member present in the order above (a single
  // value as a list of one); empty when none is present. Value is the first
  // of them.
  std::vector<RawJson> Values() const;
  std::optional<RawJson> Value() const;
  static const schema::RecordSchema& schema();
};

// A property's JSON object: header, container members, paging members.
struct PropertyRecord : PropertyHeader, PropertyContainer {
  std::string HrefItems;
  std::optional<std::int64_t> ItemsDisplayedCount;
  std::optional<std::int64_t> ItemsTotalCount;
  static const schema::RecordSchema& schema();
};

class Property : public Wrapper<PropertyRecord> {
 public:
  using Wrapper::Wrapper;

  // The header's members and the container's values.
  const std::string& Name() const { return record().Name; }
  const std::string& Description() const { return record().Description; }
  const std::string& Type() const { return record().Type; }
  std::vector<RawJson> Values() const { return record().Values(); }
  std::optional<RawJson> Value() const { return record().Value(); }

  // The query parameters the property was read with (never written).
  std::map<std::string, std::string> params;

  // The decoded values: by constructor, or by the property's type when none
  // is given. Values the reply did not carry (its "ItemsTotalCount" is
  // larger) are paged from HrefItems; a property without that link hands out
  // the values it holds and then fails, naming the missing link.
  base::Result<connector::PaginatorPtr> Items(connector::ConstructorFn constructor = nullptr) const;
};
using PropertyPtr = std::shared_ptr<Property>;

// The constructor for a property type name ("dataset[]" as "dataset");
// null when the type is not decoded automatically.
connector::ConstructorFn PropertyType(const std::string& type);

// The wrapper constructors of the entity property types, by type name
// without "[]" (defined beside the wrappers).
const std::vector<std::pair<std::string, connector::ConstructorFn>>& PropertyWrapperTypes();

// The decoder of "string" values: a JSON string's text.
connector::ConstructorFn StringValue();

// Constructor of Property values, bound to the connector.
connector::ConstructorFn PropertyConstructor();

namespace property {

// A "string" property holding the value; no connector.
PropertyPtr NewString(const std::string& name, const std::string& description,
                      const std::string& value);
// A "string[]" property holding the texts (an empty list when none).
PropertyPtr NewStringItems(const std::string& name, const std::string& description,
                           const std::vector<std::string>& values);

// GET "{href}/properties/{name}" with the parameters as query.
base::Result<PropertyPtr> GetWithParams(const ConnectorPtr& connector,
                                        const connector::Linker& entity, const std::string& name,
                                        const std::map<std::string, std::string>& params = {});
// The offset pager over "{href}/properties", items Property values.
base::Result<connector::PaginatorPtr> All(const ConnectorPtr& connector,
                                          const connector::Linker& entity);
// Reads the pager to the end; the properties read and the walk's error.
std::vector<PropertyPtr> FromPager(connector::Paginator& pager, base::Error* error);
// Why a property name cannot be used, or success. A property is read and
// deleted under its name escaped as one path segment, so what the service is
// asked to make must be readable that way: an empty name, "." and ".." are
// refused for every use, and for making (forMaking) a name holding a control
// character (C0, DEL, C1) too. The reason reads as the end of a sentence:
// "the name \".\" cannot be placed in a request path".
base::Error NameProblem(std::string_view name, bool forMaking);
// Whether Set would send these properties: the first null entry fails with
// "nil property at index %d", the first name that NameProblem refuses for
// making with "property at index %d: <reason>", and a body that cannot be
// encoded with the encoder's error. Sends nothing.
base::Error CheckSet(const std::vector<PropertyPtr>& properties);
// POST "{href}/properties" with {"Properties": [...]}, after CheckSet, whose
// failure is returned before anything is sent.
base::Error Set(const ConnectorPtr& connector, const connector::Linker& entity,
                const std::vector<PropertyPtr>& properties);
// DELETE "{href}/properties/{name}"; "Unable to delete %q: ..." on failure.
base::Error Delete(const ConnectorPtr& connector, const connector::Linker& entity,
                   const std::string& name);

}  // namespace property

}  // namespace cav::cartavokit::entity::types

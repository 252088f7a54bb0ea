/*
 * Turns option values into platform entities and into filter lists for queries. Project, biosample
 * and run options are first checked for empty values, then looked up through an instance, and the
 * ID of the entity found becomes the filter value, so a query is narrowed by ID even when the user
 * typed a name. Name lookups walk a pager and stop at the second exact match. Status options skip
 * the lookup and become filters directly. The tables at the end bind the option names to the
 * record members that these methods read.
 */
#include "handlers/args.h"

#include <fmt/format.h>

#include <any>

#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/run.h"
#include "cartavokit/instance.h"
#include "cartavokit/views.h"
#include "cli/args.h"
#include "base/utf8.h"
#include "flags/record.h"
#include "flags/value.h"

namespace cav::handlers {

namespace connector = cartavokit::connector;
namespace types = cartavokit::entity::types;
using connector::filter::Filter;

base::Result<cartavokit::Instance> GlobalInstance() { return cli::GlobalArgs().Cartavo.Instance(); }

// ---- entity ----

base::Result<APIEntity> EntityHandler::Find(Entity& kind) const {
  // The instance is built before the name and ID are looked at, so bad connection options are
  // reported even when neither --name nor --id was given.
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, GlobalInstance());
  return FindInstance(instance, kind);
}

// Name and ID are plain strings here, so an empty value counts as not given: an empty --name
// together with a filled --id is looked up by ID. The project and input options differ, since they
// hold optionals and refuse an empty value.
base::Result<APIEntity> EntityHandler::FindInstance(const cartavokit::Instance& instance, Entity& kind) const {
  if (!Name.empty() && !ID.empty()) return base::Error::New("cannot specify both name (--name) and id (--id)");
  if (!Name.empty()) return kind.ByName(instance, Name);
  if (!ID.empty()) return kind.ByID(instance, ID);
  return base::Error::New("either name (--name) or id (--id) must be specified");
}

// Errors travel inside the result instead of a base::Result, because a caller may need the entity
// even when no container could be made.
GetterResult EntityHandler::Getter(Entity& kind, const std::vector<std::string>& extensions) const {
  GetterResult out;
  base::Result<APIEntity> found = Find(kind);
  if (!found.ok()) {
    out.error = found.error();
    return out;
  }
  // Stored before the download checks, so both later failures still hand the entity back. It also
  // keeps the object alive while the raw getter pointer below is in use.
  out.entity = *found;
  // The pointer form of dynamic_cast gives null for an entity without download support, which is
  // an ordinary case here and not an exception.
  const auto* getter = dynamic_cast<const cartavokit::io::GetterEntity*>(out.entity.get());
  if (getter == nullptr) {
    // Applied to a reference to a polymorphic object, typeid yields the dynamic type, so the
    // message names the concrete entity and not the base class.
    const connector::Entity& e = *out.entity;
    out.error = base::Errorf("type {} does not support download", flags::detail::ShortTypeName(typeid(e)));
    return out;
  }
  base::Result<cartavokit::io::GetterContainerPtr> container = getter->Getter(extensions);
  if (!container.ok()) {
    out.error = container.error();
    return out;
  }
  out.container = *container;
  return out;
}

base::Error EmptyOptionValue(std::string_view option, std::string_view expected) {
  return base::Errorf("invalid argument for flag `{}' (expected {}): the value is empty", option, expected);
}

// ---- project ----

const base::Error& NoProjectFound() {
  // A function-local static is built once, on the first call, so each call returns a reference to
  // the same object.
  static const base::Error err = base::Error::New("no project found with given name");
  return err;
}

const base::Error& ProjectAmbiguous() {
  static const base::Error err = base::Error::New("project name is ambiguous");
  return err;
}

base::Error ProjectHandler::Check() const {
  // The optional separates "left out" from "given as empty": an absent name passes, while one
  // holding "" is refused. If both options are empty, only --project-name is reported.
  if (Name && Name->empty()) return EmptyOptionValue("--project-name", "a project name");
  if (ID && ID->empty()) return EmptyOptionValue("--project-id", "a project ID");
  return {};
}

// Runs Check itself because it can be called without going through Filters. The order matters:
// empty values are refused first, then the conflict of both options, and only then is anything
// requested.
base::Result<types::Project> ProjectHandler::GetProject(const cartavokit::Instance& instance) const {
  CAV_RETURN_IF_ERROR(Check());
  if (Name && ID) return base::Error::New("cannot specify both project name and ID");
  connector::ConnectorPtr conn = instance.Connector();
  if (ID) return types::getter::Project(conn, *ID);
  if (!Name) return base::Error::New("Neither project name nor project ID specified");
  const std::string& name = *Name;

  CAV_ASSIGN_OR_RETURN(connector::PaginatorPtr pager, types::filters::Projects(conn, {name}));
  // The service's name filter may match more than the exact name; only an
  // exact match counts.
  std::optional<types::Project> match;
  bool ambiguous = false;
  // Walks until a second exact match turns up. For the name "Run1" and the items "Run1", "Run10",
  // "Run1", the first is kept, the second is skipped and the third sets ambiguous and ends the
  // walk.
  CAV_RETURN_IF_ERROR(connector::Walk(*pager, [&](connector::Item& item) -> base::Error {
    // The pointer form of any_cast gives null for an item of another type, which is then skipped
    // instead of throwing.
    const auto* p = std::any_cast<types::Project>(&item);
    if (p == nullptr || p->Name() != name) return {};
    if (match) {
      ambiguous = true;
      return connector::StopWalk();
    }
    // Copied out of the item, so the match stays usable once the callback has returned.
    match = *p;
    return {};
  }));
  // Has to be tested before match, which still holds the first project when a second one was
  // found.
  if (ambiguous) return ProjectAmbiguous();
  if (!match) return NoProjectFound();
  return *match;
}

base::Result<Filters> ProjectHandler::Filters() const {
  CAV_RETURN_IF_ERROR(Check());
  // Inside this method the plain name Filters means the method itself, so the type needs its
  // namespace.
  if (empty()) return handlers::Filters{};
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, GlobalInstance());
  CAV_ASSIGN_OR_RETURN(types::Project project, GetProject(instance));
  return handlers::Filters{Filter("ProjectId", project.ID())};
}

// ---- statuses ----

namespace {

// Makes one filter per value, all under the same key: two values give two filters in the order
// typed, and no values give an empty list.
Filters StatusFilters(std::string_view key, const std::vector<std::string>& values) {
  Filters out;
  out.reserve(values.size());
  for (const auto& v : values) out.emplace_back(std::string(key), v);
  return out;
}

}  // namespace

Filters ExecutionStatusHandler::Filters() const { return StatusFilters("ExecutionStatus", Status); }
Filters DeliveryStatusHandler::Filters() const { return StatusFilters("DeliveryStatus", Status); }
Filters QcStatusHandler::Filters() const { return StatusFilters("QcStatus", Status); }

// Undoes StatusFilters for execution statuses. It is all or nothing: a filter with another key
// discards the values gathered so far, and an empty list gives an empty result.
base::Result<std::vector<std::string>> ToExecutionStatus(const handlers::Filters& filters) {
  std::vector<std::string> out;
  for (const Filter& f : filters) {
    // This key must stay equal to the one ExecutionStatusHandler::Filters passes to StatusFilters.
    if (f.Key() != "ExecutionStatus") return base::Errorf("filter {} is not an execution status", base::Quote(f.Key()));
    out.push_back(f.String());
  }
  return out;
}

// ---- inputs ----

base::Error InputBioSampleHandler::Check() const {
  if (InputBioSample && InputBioSample->empty()) return EmptyOptionValue("--input-biosample", "a biosample name");
  if (InputBioSampleID && InputBioSampleID->empty()) return EmptyOptionValue("--input-biosample-id", "a biosample ID");
  return {};
}

// The two checks are made here as well as in FiltersOn, so that a wrong combination of options is
// reported before an instance is built.
base::Result<handlers::Filters> InputBioSampleHandler::Filters() const {
  CAV_RETURN_IF_ERROR(Check());
  if (InputBioSample && InputBioSampleID) return base::Error::New("cannot filter by both biosample name and ID");
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, GlobalInstance());
  return FiltersOn(instance);
}

base::Result<handlers::Filters> InputBioSampleHandler::FiltersOn(const cartavokit::Instance& instance) const {
  CAV_RETURN_IF_ERROR(Check());
  if (InputBioSample && InputBioSampleID) return base::Error::New("cannot filter by both biosample name and ID");
  if (InputBioSample) {
    const std::string& name = *InputBioSample;
    cartavokit::V2 v2 = cartavokit::NewV2(instance);
    CAV_ASSIGN_OR_RETURN(connector::PaginatorPtr pager, v2.BioSamplesByName(name));
    // The listing itself (its first page) failing is returned as it is; only
    // taking its items is "getting the first biosample".
    CAV_RETURN_IF_ERROR(pager->Total().error());
    std::optional<types::BioSample> match;
    bool ambiguous = false;
    // The error is kept in a variable so that it can be wrapped below. Stopping at a second match
    // must not count as an error, or the ambiguity message would never be reached.
    base::Error err = connector::Walk(*pager, [&](connector::Item& item) -> base::Error {
      const auto* b = std::any_cast<types::BioSample>(&item);
      if (b == nullptr || b->Name() != name) return {};
      if (match) {
        ambiguous = true;
        return connector::StopWalk();
      }
      match = *b;
      return {};
    });
    if (err) return err.Wrap("failed to get first biosample from pager");
    if (ambiguous) return base::Error::New("found more than one biosample with name: " + name);
    if (!match) return base::Error::New("failed to find biosample with name: " + name);
    return handlers::Filters{Filter("InputBiosamples", match->ID())};
  }
  // The biosample is fetched instead of using the typed ID directly, so an ID that cannot be
  // fetched fails here and not as a query without results.
  if (InputBioSampleID) {
    CAV_ASSIGN_OR_RETURN(types::BioSample b, types::getter::BioSample(instance.Connector(), *InputBioSampleID));
    return handlers::Filters{Filter("InputBiosamples", b.ID())};
  }
  return handlers::Filters{};
}

base::Error InputRunHandler::Check() const {
  if (InputRun && InputRun->empty()) return EmptyOptionValue("--input-run", "a run ID");
  return {};
}

base::Result<handlers::Filters> InputRunHandler::Filters() const {
  CAV_RETURN_IF_ERROR(Check());
  // Returning here spares building an instance, so a missing --input-run cannot fail on the
  // connection options.
  if (!InputRun) return handlers::Filters{};
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, GlobalInstance());
  return FiltersOn(instance);
}

base::Result<handlers::Filters> InputRunHandler::FiltersOn(const cartavokit::Instance& instance) const {
  CAV_RETURN_IF_ERROR(Check());
  if (!InputRun) return handlers::Filters{};
  // The result is held instead of using the macro, so that a failure can be wrapped with the run
  // ID the user typed.
  base::Result<types::Run> run = types::getter::V1Pre3Run(instance.Connector(), *InputRun);
  if (!run.ok()) return run.error().Wrap(fmt::format("Failed getting run with ID {}", *InputRun));
  return handlers::Filters{Filter("InputRuns", run->ID())};
}

// The option tables, with the option names and texts users see.

const flags::FieldTable& EntityHandler::FlagFields() {
  // Built on the first call and shared afterwards. Each member pointer ties an option to the field
  // it fills, and the raw string keeps the quotes of the tag text unescaped.
  static const auto table = flags::Table<EntityHandler>(
      flags::Field("Name", &EntityHandler::Name, R"d(short:"n" long:"name" description:"Name of entity")d"),
      flags::Field("ID", &EntityHandler::ID, R"d(short:"i" long:"id" description:"ID of entity")d"));
  return table;
}

const flags::FieldTable& ProjectHandler::FlagFields() {
  // These options have long forms only; -n and -i belong to the EntityHandler table.
  static const auto table = flags::Table<ProjectHandler>(
      flags::Field("Name", &ProjectHandler::Name,
                   R"d(long:"project-name" description:"Name of parent project")d"),
      flags::Field("ID", &ProjectHandler::ID, R"d(long:"project-id" description:"ID of parent project")d"));
  return table;
}

const flags::FieldTable& ExecutionStatusHandler::FlagFields() {
  static const auto table = flags::Table<ExecutionStatusHandler>(flags::Field(
      "Status", &ExecutionStatusHandler::Status,
      R"d(long:"exec-status" description:"Filter by execution status")d"));
  return table;
}

const flags::FieldTable& DeliveryStatusHandler::FlagFields() {
  static const auto table = flags::Table<DeliveryStatusHandler>(flags::Field(
      "Status", &DeliveryStatusHandler::Status,
      R"d(long:"delivery-status" description:"Filter by delivery status")d"));
  return table;
}

const flags::FieldTable& QcStatusHandler::FlagFields() {
  static const auto table = flags::Table<QcStatusHandler>(
      flags::Field("Status", &QcStatusHandler::Status,
                   R"d(long:"qc-status" description:"Filter by QC status")d"));
  return table;
}

const flags::FieldTable& InputBioSampleHandler::FlagFields() {
  // Both members are optionals, and Check, empty and FiltersOn depend on that to tell an absent
  // option from an empty one.
  static const auto table = flags::Table<InputBioSampleHandler>(
      flags::Field("InputBioSample", &InputBioSampleHandler::InputBioSample,
                   R"d(long:"input-biosample" description:"Filter by input biosample name")d"),
      flags::Field("InputBioSampleID", &InputBioSampleHandler::InputBioSampleID,
                   R"d(long:"input-biosample-id" description:"Filter by input biosample ID")d"));
  return table;
}

const flags::FieldTable& InputRunHandler::FlagFields() {
  static const auto table = flags::Table<InputRunHandler>(flags::Field(
      "InputRun", &InputRunHandler::InputRun, R"d(long:"input-run" description:"Filter by input run ID")d"));
  return table;
}

}  // namespace cav::handlers

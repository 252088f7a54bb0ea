// Argument handlers: option records that commands embed or that entity kinds
// hold, turning what the user typed into platform entities and query filters.
//
// Every handler that needs the platform builds its own instance from the
// global connection options unless it is handed one; that failure is
// returned unchanged and comes before any other check.
//
// The handlers keep no state between calls and run on the command's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/filter/filter.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/instance.h"
#include "cartavokit/io/transfer.h"
#include "handlers/entity.h"

namespace cav::flags {
class FieldTable;
}

namespace cav::handlers {

using Filters = std::vector<cartavokit::connector::filter::Filter>;

// The instance of the global connection options.
base::Result<cartavokit::Instance> GlobalInstance();

// What Getter gives: a container only when the entity offers downloads; the
// entity whenever it was found.
struct GetterResult {
  cartavokit::io::GetterContainerPtr container;
  APIEntity entity;
  base::Error error;
};

// "Entity Options": one entity of a kind by name or id.
struct EntityHandler {
  std::string Name;  // -n, --name
  std::string ID;    // -i, --id

  // FindInstance over the global instance.
  base::Result<APIEntity> Find(Entity& kind) const;
  // Both given: "cannot specify both name (--name) and id (--id)"; neither:
  // "either name (--name) or id (--id) must be specified"; else what the
  // kind's ByName or ByID gives, unchanged.
  base::Result<APIEntity> FindInstance(const cartavokit::Instance& instance, Entity& kind) const;
  // Find, then the entity's file container for the extensions; an entity
  // without downloads gives "type %T does not support download" and itself.
  GetterResult Getter(Entity& kind, const std::vector<std::string>& extensions = {}) const;

  static const flags::FieldTable& FlagFields();
};

// The refusal of an option given with an empty value where the value selects
// or names something: "invalid argument for flag `<option>' (expected
// <expected>): the value is empty". Comes before any request.
base::Error EmptyOptionValue(std::string_view option, std::string_view expected);

// The shared failures of GetProject, told apart by identity.
const base::Error& NoProjectFound();     // "no project found with given name"
const base::Error& ProjectAmbiguous();   // "project name is ambiguous"

// The parent-project options. An option left out is absent; one given with
// an empty value holds "" and is refused (Check), never taken for no filter.
struct ProjectHandler {
  std::optional<std::string> Name;  // --project-name
  std::optional<std::string> ID;    // --project-id

  // An option given with an empty value (EmptyOptionValue); sends nothing.
  base::Error Check() const;
  // Check, then: both: "cannot specify both project name and ID"; neither:
  // "Neither project name nor project ID specified"; the id: the project
  // getter; the name: the projects the service's name filter returns, of
  // which exactly one must carry that exact name (NoProjectFound,
  // ProjectAmbiguous).
  base::Result<cartavokit::entity::types::Project> GetProject(const cartavokit::Instance& instance) const;
  // No options: no filters and no instance; else "ProjectId" = the project's Id.
  base::Result<handlers::Filters> Filters() const;
  // Neither option given.
  bool empty() const { return !Name.has_value() && !ID.has_value(); }

  static const flags::FieldTable& FlagFields();
};

// --exec-status: one "ExecutionStatus" filter per value, in order.
struct ExecutionStatusHandler {
  std::vector<std::string> Status;
  handlers::Filters Filters() const;
  static const flags::FieldTable& FlagFields();
};

// --delivery-status: "DeliveryStatus" filters.
struct DeliveryStatusHandler {
  std::vector<std::string> Status;
  handlers::Filters Filters() const;
  static const flags::FieldTable& FlagFields();
};

// --qc-status: "QcStatus" filters.
struct QcStatusHandler {
  std::vector<std::string> Status;
  handlers::Filters Filters() const;
  static const flags::FieldTable& FlagFields();
};

// The values of execution-status filters in order; the first filter of
// another kind fails with "filter "<key>" is not an execution status". The
// app-result kind hands --exec-status to the project's app-result listing
// through it.
base::Result<std::vector<std::string>> ToExecutionStatus(const handlers::Filters& filters);

// --input-biosample (name) and --input-biosample-id; absent when left out.
struct InputBioSampleHandler {
  std::optional<std::string> InputBioSample;
  std::optional<std::string> InputBioSampleID;

  // An option given with an empty value (EmptyOptionValue); sends nothing.
  base::Error Check() const;
  // Neither option given.
  bool empty() const { return !InputBioSample.has_value() && !InputBioSampleID.has_value(); }
  // Check, then "InputBiosamples" = the biosample's Id; no options, no
  // filters (an instance is still built). A name must be carried exactly by
  // one of the biosamples the service's name filter returns: a failure of
  // the listing (its first page) is returned unchanged, one while its items
  // are taken is wrapped in "failed to get first biosample from pager".
  // Filters builds its own instance; the kinds call FiltersOn with the one
  // they hold, so nothing calls Filters.
  base::Result<handlers::Filters> Filters() const;
  base::Result<handlers::Filters> FiltersOn(const cartavokit::Instance& instance) const;

  static const flags::FieldTable& FlagFields();
};

// --input-run; absent when left out.
struct InputRunHandler {
  std::optional<std::string> InputRun;

  // The option given with an empty value (EmptyOptionValue); sends nothing.
  base::Error Check() const;
  // Check, then "InputRuns" = the run's Id; no option: no filters and no
  // instance.
  // As for the biosample options, the kinds call FiltersOn; nothing calls
  // Filters.
  base::Result<handlers::Filters> Filters() const;
  base::Result<handlers::Filters> FiltersOn(const cartavokit::Instance& instance) const;

  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::handlers

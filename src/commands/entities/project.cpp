/*
 * Creates a project and prints its main columns. Execute checks the name and description locally,
 * then, unless --exist-ok was given, looks for a project of that name owned by the current user,
 * and last sends the creation request. The lookup goes through the shared project handler, whose
 * distinct errors CheckNotOwned sorts into free, taken and failed.
 */
#include "commands/entities/project.h"

#include <memory>

#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/user.h"
#include "cartavokit/instance.h"
#include "cartavokit/views.h"
#include "handlers/args.h"
#include "handlers/values.h"

namespace cav::commands::entities {

using base::Error;
using base::Errorf;
using base::Result;
namespace types = cartavokit::entity::types;

namespace {

// Shared by both ways of finding the name taken, so the user sees the same message for either.
Error AlreadyExists(const std::string& name) { return Errorf("project with name '{}' already exists!", name); }

// Fails when the signed-in user already owns a project of that exact name.
// A project of that name that someone else owns and shares does not count.
Error CheckNotOwned(const cartavokit::Instance& instance, const std::string& name) {
  handlers::ProjectHandler lookup;
  lookup.Name = name;
  Result<types::Project> found = lookup.GetProject(instance);
  // Not finding a project is the good outcome here. Several matches leave no single record whose
  // owner could be compared, so they count as existing. Other errors are wrapped, because a failed
  // lookup does not show that the name is free.
  if (!found.ok()) {
    if (found.error() == handlers::NoProjectFound()) return {};
    if (found.error() == handlers::ProjectAmbiguous()) return AlreadyExists(name);
    return found.error().Wrap("failed checking for existing projects");
  }
  // The current user is fetched only once a single match is found, so a free name does not cost
  // this request.
  CAV_ASSIGN_OR_RETURN(types::User user, cartavokit::NewV1(instance).CurrentUser());
  if (found->record().UserOwnedBy.Id == user.ID()) return AlreadyExists(name);
  return {};
}

}  // namespace

CreateProjectCommand::CreateProjectCommand() {
  // Set at construction, so the encoder knows the record's schema before Execute runs.
  Encoder.PrintedRecord = &cartavokit::entity::models::Project::schema();
}

Error CreateProjectCommand::Execute(const std::vector<std::string>&) {
  if (Name.empty()) return handlers::EmptyOptionValue("--name", "a project name");
  // A name or description the request could not carry is refused before
  // the check for an existing project.
  CAV_RETURN_IF_ERROR(types::creator::CheckProject(Name, Description));
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  // With --exist-ok the lookup is skipped and NewProject is called directly, leaving the answer
  // for a taken name to that call.
  if (!ExistsOK) CAV_RETURN_IF_ERROR(CheckNotOwned(instance, Name));
  CAV_ASSIGN_OR_RETURN(types::Project project, cartavokit::NewV1(instance).NewProject(Name, Description));
  return Encoder.EncodeHorizontal(handlers::EntityValue(std::make_shared<types::Project>(std::move(project))),
                                  {"Name", "Id", "TotalSize", "DateCreated"});
}

const flags::FieldTable& CreateProjectCommand::FlagFields() {
  using Self = CreateProjectCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Encoder", &Self::Encoder, R"d(group:"Encoder Options")d"),
      flags::Field("Name", &Self::Name, R"d(short:"n" long:"name" required:"true" description:"Name of project to create")d"),
      flags::Field("Description", &Self::Description,
                   R"d(short:"d" long:"description" description:"Description of project (optional)")d"),
      flags::Field("ExistsOK", &Self::ExistsOK, R"d(short:"p" long:"exist-ok" description:"No error if project already exists")d"));
  return table;
}

}  // namespace cav::commands::entities

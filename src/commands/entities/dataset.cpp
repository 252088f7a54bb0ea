/*
 * Copies one dataset into another project and prints the copy's fields vertically. Execute looks
 * the source up by ID through the V2 view, has it copied, and then hands the new dataset, not the
 * source, to the encoder.
 */
#include "commands/entities/dataset.h"

#include <memory>

#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/instance.h"
#include "cartavokit/views.h"
#include "handlers/args.h"
#include "handlers/values.h"

namespace cav::commands::entities {

using base::Error;
namespace types = cartavokit::entity::types;

Error CopyDatasetCommand::Execute(const std::vector<std::string>&) {
  // An option can be present yet hold an empty value, so this is tested before any connection is
  // set up.
  if (DestinationProject.empty()) return handlers::EmptyOptionValue("--project", "a project ID");
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  cartavokit::V2 v2 = cartavokit::NewV2(instance);
  CAV_ASSIGN_OR_RETURN(types::DataSet dataset, v2.DataSet(Id));
  // No parent app session: the copy stands on its own in the project.
  CAV_ASSIGN_OR_RETURN(types::DataSet copy, dataset.Copy(DestinationProject, false));
  // The copy is held by a shared pointer because the column list and the printed value are both
  // taken from the same entity.
  handlers::APIEntity held = std::make_shared<types::DataSet>(std::move(copy));
  // If the columns cannot be worked out the command fails, although the copy already exists in the
  // project.
  CAV_ASSIGN_OR_RETURN(std::vector<std::string> columns, handlers::FlattenedColumns(std::any(held)));
  return Encoder.EncodeVertical(handlers::EntityValue(held), columns);
}

const flags::FieldTable& CopyDatasetCommand::FlagFields() {
  using Self = CopyDatasetCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Encoder", &Self::Encoder, R"d(group:"Encoder Options")d"),
      flags::Field("Id", &Self::Id, R"d(short:"i" long:"id" required:"true" description:"dataset ID")d"),
      flags::Field("DestinationProject", &Self::DestinationProject,
                   R"d(short:"p" long:"project" required:"true" description:"destination project ID to copy to")d"));
  return table;
}

}  // namespace cav::commands::entities

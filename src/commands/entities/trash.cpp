/*
 * Restores items from the trash by ID through the V1 view, and empties the whole trash through the
 * V2 view. Both commands report by their returned error alone.
 */
#include "commands/entities/trash.h"

#include "cartavokit/entity/types/trash.h"
#include "cartavokit/instance.h"
#include "cartavokit/views.h"
#include "handlers/args.h"

namespace cav::commands::entities {

using base::Error;
namespace types = cartavokit::entity::types;

Error RestoreTrashItemCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  cartavokit::V1 v1 = cartavokit::NewV1(instance);
  for (const std::string& id : Positional.Ids) {
    // An item has to be fetched before it can be restored, so each ID costs a lookup first. A
    // failed lookup ends the loop, and the IDs after it are not tried.
    CAV_ASSIGN_OR_RETURN(types::TrashItem item, v1.TrashItem(id));
    CAV_RETURN_IF_ERROR(item.Restore());
  }
  return {};
}

const flags::FieldTable& RestoreTrashItemCommand::Arguments::FlagFields() {
  using Self = RestoreTrashItemCommand::Arguments;
  static const auto table = flags::Table<Self>(flags::Field(
      "Ids", &Self::Ids,
      R"d(positional-arg-name:"ID" required:"1" description:"IDs of the trash items to restore (multiple positional arguments)")d"));
  return table;
}

const flags::FieldTable& RestoreTrashItemCommand::FlagFields() {
  using Self = RestoreTrashItemCommand;
  static const auto table =
      flags::Table<Self>(flags::Field("Positional", &Self::Positional, R"d(positional-args:"yes" required:"yes")d"));
  return table;
}

Error EmptyTrashCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  // The request is sent at once, with no prompt or listing beforehand; its error is the command's
  // result.
  return cartavokit::NewV2(instance).EmptyTrash();
}

const flags::FieldTable& EmptyTrashCommand::FlagFields() {
  // The command has no options of its own, but an empty table is still needed to satisfy the
  // record interface.
  static const auto table = flags::Table<EmptyTrashCommand>();
  return table;
}

}  // namespace cav::commands::entities

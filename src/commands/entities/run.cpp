/*
 * Fetches the sequencing statistics of one run by its ID and prints them vertically, with the
 * columns derived from the fetched entity.
 */
#include "commands/entities/run.h"

#include <memory>

#include "cartavokit/entity/types/seqstats.h"
#include "cartavokit/instance.h"
#include "cartavokit/views.h"
#include "handlers/args.h"
#include "handlers/values.h"

namespace cav::commands::entities {

using base::Error;
namespace types = cartavokit::entity::types;

Error GetSeqStatsCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  CAV_ASSIGN_OR_RETURN(types::SeqStatItem stats, cartavokit::NewV2(instance).SeqStat(ID));
  // Held by a shared pointer so that the column list and the printed value come from the same
  // object; the local stats is moved from and must not be used afterwards.
  handlers::APIEntity held = std::make_shared<types::SeqStatItem>(std::move(stats));
  // Columns are computed before encoding starts, so a failure here prints no partial output.
  CAV_ASSIGN_OR_RETURN(std::vector<std::string> columns, handlers::FlattenedColumns(std::any(held)));
  return Encoder.EncodeVertical(handlers::EntityValue(held), columns);
}

const flags::FieldTable& GetSeqStatsCommand::FlagFields() {
  using Self = GetSeqStatsCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Encoder", &Self::Encoder, R"d(group:"Encoder Options")d"),
      flags::Field("ID", &Self::ID, R"d(short:"i" long:"id" required:"true" description:"ID of run")d"));
  return table;
}

}  // namespace cav::commands::entities

#include "types/kind_commands.h"

#include "cli/command.h"
#include "commands/entities/appsession.h"
#include "handlers/run_upload.h"
#include "handlers/upload.h"
#include "types/kinds.h"

namespace cav::types {

const std::vector<KindCommand>& KindCommands() {
  // Rows still to come, each with the command that implements it:
  //   appresult:  translate
  //   dataset:    translate, copy (duplicate)
  //   project:    create
  //   biosample:  create, unlock
  //   run:        seqstats
  //   file:       link
  //   trash:      restore, empty
  static const std::vector<KindCommand> rows = {
      {"appsession", "kill", {}, "Abort an appsession",
       [] { return flags::Record(std::make_shared<commands::entities::KillAppsessionCommand>()); }},
      {"appsession", "await", {}, "Await appsession completion",
       [] { return flags::Record(std::make_shared<commands::entities::AwaitAppsessionCommand>()); }},
      {"appsession", "children", {"child"}, "Retrieve child appsessions",
       [] { return flags::Record(std::make_shared<commands::entities::AppSessionChildrenCommand>()); }},
      {"appsession", "logs", {"log"}, "Retrieve appsession log file listings",
       [] { return flags::Record(std::make_shared<commands::entities::AppSessionLogsCommand>()); }},
      {"dataset", "upload", {}, "Upload a Dataset",
       [] { return flags::Record(std::make_shared<handlers::DatasetImportHandler>()); }},
      {"run", "upload", {}, "Upload a new run",
       [] { return flags::Record(std::make_shared<handlers::ImportRunCommand>()); }},
  };
  return rows;
}

void KindBase::Commands(cli::Command& command) {
  const std::string kind = Name();
  for (const KindCommand& row : KindCommands()) {
    if (row.kind != kind) continue;
    auto child = std::make_shared<cli::Command>();
    child->Name = row.name;
    child->Alias = row.aliases;
    child->Short = row.shortText;
    child->As = row.make();
    command.Add(std::move(child));
  }
}

}  // namespace cav::types

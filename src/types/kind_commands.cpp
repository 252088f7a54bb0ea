/*
 * Holds the table of subcommands that kinds add below their own command, and mounts them.
 * KindBase::Commands compares each row with its own Name() and turns the matching ones into child
 * commands, in table order. A row carries a factory, not a finished record, so the shared table is
 * never changed by parsing.
 */
#include "types/kind_commands.h"

#include "cli/command.h"
#include "commands/entities/appsession.h"
#include "commands/entities/biosample.h"
#include "commands/entities/dataset.h"
#include "commands/entities/file.h"
#include "commands/entities/project.h"
#include "commands/entities/run.h"
#include "commands/entities/translate.h"
#include "commands/entities/trash.h"
#include "handlers/run_upload.h"
#include "handlers/upload.h"
#include "types/kinds.h"

namespace cav::types {

namespace {

namespace ent = commands::entities;

// A fresh record of the kinds' own commands.
template <class R>
flags::Record Make() {
  // Make<R> takes no arguments, so its name alone can stand as a row's make.
  return flags::Record(std::make_shared<R>());
}

}  // namespace

const std::vector<KindCommand>& KindCommands() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<KindCommand> rows = {
      {"appsession", "kill", {}, "Abort an appsession",
       [] { return flags::Record(std::make_shared<commands::entities::KillAppsessionCommand>()); }},
      {"appsession", "await", {}, "Await appsession completion",
       [] { return flags::Record(std::make_shared<commands::entities::AwaitAppsessionCommand>()); }},
      {"appsession", "children", {"child"}, "Retrieve child appsessions",
       [] { return flags::Record(std::make_shared<commands::entities::AppSessionChildrenCommand>()); }},
      {"appsession", "logs", {"log"}, "Retrieve appsession log file listings",
       [] { return flags::Record(std::make_shared<commands::entities::AppSessionLogsCommand>()); }},
      {"appresult", "translate", {}, "Translate an appresult ID into a Dataset ID", Make<ent::TranslateAppresultCommand>},
      {"dataset", "upload", {}, "Upload a Dataset",
       [] { return flags::Record(std::make_shared<handlers::DatasetImportHandler>()); }},
      {"dataset", "translate", {}, "Translate a Dataset ID into an appresult ID", Make<ent::TranslateDatasetCommand>},
      {"dataset", "copy", {"duplicate"}, "Duplicate a FASTQ dataset to a new project", Make<ent::CopyDatasetCommand>},
      {"project", "create", {}, "Create a project", Make<ent::CreateProjectCommand>},
      {"biosample", "create", {}, "Create a BioSample", Make<ent::BioSampleImportCommand>},
      {"biosample", "unlock", {}, "Unlock a locked biosample", Make<ent::BioSampleUnlockCommand>},
      {"run", "upload", {}, "Upload a new run",
       [] { return flags::Record(std::make_shared<handlers::ImportRunCommand>()); }},
      {"run", "seqstats", {}, "Get detailed information about a run's sequencing statistics",
       Make<ent::GetSeqStatsCommand>},
      {"file", "link", {}, "Get a signed S3 URI for a given file", Make<ent::LinkFileCommand>},
      {"trash", "restore", {}, "Restore a trashed item", Make<ent::RestoreTrashItemCommand>},
      {"trash", "empty", {}, "Clear all trash items", Make<ent::EmptyTrashCommand>},
  };
  return rows;
}

void KindBase::Commands(cli::Command& command) {
  const std::string kind = Name();
  for (const KindCommand& row : KindCommands()) {
    // The match is exact, letter case included: "run" gets upload and seqstats, while "sample" has
    // no row and gets nothing.
    if (row.kind != kind) continue;
    auto child = std::make_shared<cli::Command>();
    // Name, aliases and short text are copied, since the table is shared by all kinds.
    child->Name = row.name;
    child->Alias = row.aliases;
    child->Short = row.shortText;
    // The factory runs while the command tree is built, once for each mounted command, not when
    // the command is executed.
    child->As = row.make();
    command.Add(std::move(child));
  }
}

}  // namespace cav::types

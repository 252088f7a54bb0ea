#include "types/kind_commands.h"

#include "cli/command.h"
#include "handlers/run_upload.h"
#include "handlers/upload.h"
#include "types/kinds.h"

namespace cav::types {

const std::vector<KindCommand>& KindCommands() {
  // Rows still to come, each with the command that implements it:
  //   appsession: kill, await, children (child), logs (log)
  //   appresult:  translate
  //   dataset:    translate, copy (duplicate)
  //   project:    create
  //   biosample:  create, unlock
  //   run:        seqstats
  //   file:       link
  //   trash:      restore, empty
  static const std::vector<KindCommand> rows = {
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

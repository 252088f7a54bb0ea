#include "types/kind_commands.h"

#include "cli/command.h"
#include "types/kinds.h"

namespace cav::types {

const std::vector<KindCommand>& KindCommands() {
  // Rows still to come, each with the command that implements it:
  //   appsession: kill, await, children (child), logs (log)
  //   appresult:  translate
  //   dataset:    upload, translate, copy (duplicate)
  //   project:    create
  //   biosample:  create, unlock
  //   run:        upload, seqstats
  //   file:       link
  //   trash:      restore, empty
  static const std::vector<KindCommand> rows = {};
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

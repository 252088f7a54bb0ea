// The noun-first entities of workflow automation: "lane", "manifest" and
// "workflow", registered in this order.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cav::commands::workflows {

std::shared_ptr<cli::Command> LaneEntity();
std::shared_ptr<cli::Command> ManifestEntity();
std::shared_ptr<cli::Command> WorkflowEntity();
// The `dependency` command of the workflow entity with its children.
std::shared_ptr<cli::Command> WorkflowDependenciesCommand();

// Registers lane, manifest and workflow, in that order.
void RegisterCommands();

}  // namespace cav::commands::workflows

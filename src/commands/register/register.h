// The one explicit sequence that fills the command registry, called by the
// entry routine before the parser is built. No command registers itself.
#pragma once

namespace cav::commands::registration {

// Registers every command of the program in the documented order; a later
// registration under a name replaces an earlier one, so the order decides
// which of two commands of one name stays.
void RegisterCommands();

}  // namespace cav::commands::registration

#include "commands/register/register.h"

#include "commands/builders/builders.h"
#include "commands/configs/authenticate.h"
#include "commands/configs/configs.h"
#include "commands/external/external.h"
#include "commands/info/info.h"
#include "types/types.h"

namespace cav::commands::registration {

void RegisterCommands() {
  // Each package that brings commands adds its one call at its place here.
  // 1. The configuration commands ("config", "load", "revoke"), then "whoami".
  configs::RegisterCommands();
  info::RegisterWhoAmI();
  // 2. "lane", "manifest" and "workflow", the noun-first commands of no kind.
  builders::RegisterNounCommands();
  // 3. The external commands found on the search path, in search-path order.
  external::RegisterCommands();
  // 4. One noun-first command per entity kind, in kind order.
  builders::RegisterEntityCommands(types::EntityTypes());
  // 5. The verb-first commands, in their order.
  builders::RegisterVerbCommands(types::EntityTypes());
  // 6. "authenticate" (alias "auth"), then "history".
  configs::RegisterAuthenticate();
  info::RegisterHistory();
}

}  // namespace cav::commands::registration

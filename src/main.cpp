// cav: the command-line client of the Cartavo platform.
#include <string>
#include <vector>

#include "cli/main.h"
#include "commands/register/register.h"
#include "vdr/valdrin_client.h"

int main(int argc, char** argv) {
  // Every command is registered here, by one explicit sequence, before parsing.
  cav::commands::registration::RegisterCommands();
  cav::vdr::Init();  // the default data-store client, last of the start-up sequence
  std::vector<std::string> args(argv + 1, argv + argc);
  return cav::cli::Main(args);
}

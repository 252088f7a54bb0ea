// cav: the command-line client of the Cartavo platform.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/thread.h"
#include "cli/main.h"
#include "commands/register/register.h"
#include "vdr/valdrin_client.h"

int main(int argc, char** argv) {
  // Each allocator arena reserves 64 MiB of address space, and by default
  // the allocator makes one for nearly every transfer thread: a few are
  // enough for threads that mostly wait on the network, and keep the
  // program within the address-space limits batch machines set.
  mallopt(M_ARENA_MAX, 2);
  cav::cli::OpenClosedStandardDescriptors();
  // Commands end their own exceptions; this is the last stop for the rest
  // (start-up, parsing), so that no run ends in an abort.
  try {
    // Every command is registered here, by one explicit sequence, before parsing.
    cav::commands::registration::RegisterCommands();
    cav::vdr::Init();  // the default data-store client, last of the start-up sequence
    std::vector<std::string> args(argv + 1, argv + argc);
    return cav::cli::Main(args);
  } catch (...) {
    const cav::base::Error err = cav::base::CaughtError("the command failed unexpectedly");
    std::fputs(err.message().c_str(), stderr);
    std::fputs("\n", stderr);
  }
  return 3;
}

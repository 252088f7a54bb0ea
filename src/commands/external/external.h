// External commands: every executable on the search path named "cav-" and a
// name becomes the command of that name. It runs with the user's words, the
// program's own standard streams and the current connection in
// CARTAVO_API_SERVER and CARTAVO_ACCESS_TOKEN; its exit status becomes the
// program's. Discovery only lists the search-path directories: a tool is run
// for its help text only when that help is printed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "cli/command.h"
#include "commands/external/process.h"
#include "flags/record.h"

namespace cav::commands::external {

// "cav-": the program's name and a hyphen.
inline constexpr std::string_view kPrefix = "cav-";

// The option record of every external command.
struct ExternalBinaryCommand : flags::Commander {
  struct Positional {
    std::vector<std::string> Arguments;  // every word after the name that is not an option of cav
    static const flags::FieldTable& FlagFields();
  } Args;
  std::string Path;  // the cleaned path of the executable, fixed at discovery

  // Runs the executable with Args (the parser's left-over words are not used)
  // and waits for it: status 0 succeeds, any other status (128 plus the
  // signal number for a child ended by a signal) comes back as that exit
  // status (cli::ExitWith).
  base::Error Execute(const std::vector<std::string>& unused) override;

  static const flags::FieldTable& FlagFields();
};

// The help text of the executable: the combined output of running it with
// "--help", else with "-h", from the first run that ends with status 0. Both
// runs together are bounded by limits. Fails with "executable path must be
// absolute: %q" for a relative path (nothing is run), and with "cannot find
// help for underlying external tool %q" when no run succeeds. The limit is
// kept on env's clock (see CaptureOutput).
base::Result<std::string> CommandsHelp(const std::string& path, const CaptureLimits& limits = {},
                                       base::Env& env = base::Env::Default());

// The registry entry for the entry of directory; its extra help is captured
// with CommandsHelp when it is first asked for (empty when that fails).
std::shared_ptr<cli::Command> BinaryCommand(const std::string& directory, const std::string& entry);

// The commands of the search path (the pieces of searchPath split at ":"),
// in search-path order and, within a directory, in byte order of their
// names. An entry counts when its name is "cav-" and at least one more
// character, it is not a directory and it carries an execute bit; of several
// of one name the first on the search path is kept. Directories that cannot
// be listed are skipped without a word.
std::vector<std::shared_ptr<cli::Command>> Discover(std::string_view searchPath);

// Registers the commands Discover finds on the PATH of env.
void RegisterCommands(base::Env& env = base::Env::Default());

}  // namespace cav::commands::external

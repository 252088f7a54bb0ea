// Child processes of the external commands, started directly from an
// argument vector (never through a shell): a help run whose combined output
// is captured within limits, and a run in the foreground on the program's
// own standard streams. Neither is safe to call from several threads at once
// (the foreground run changes the process's signal dispositions while it
// waits).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/error.h"

namespace cav::commands::external {

// Bounds of a help run.
struct CaptureLimits {
  std::chrono::milliseconds timeout{5000};  // for the whole run, from its start
  std::size_t maxBytes = 64 * 1024;         // output kept; the rest is read and dropped
};

// How a captured run ended.
struct Captured {
  std::string output;   // standard output and error together, at most maxBytes
  bool exitedOk = false;  // ended by itself with status 0
};

// Runs path with the one argument arg, the program's environment, standard
// input from /dev/null and standard output and error into one pipe. The child
// leads a process group of its own; when the time runs out the whole group is
// killed and the run fails. A child that ends by a signal or with a non-zero
// status is not a failure here: exitedOk says how it ended. The time limit is
// read on env's clock and the pauses between looks at the child are env's
// sleeps, so a test's FakeEnv lets the limit pass without waiting for it.
base::Result<Captured> CaptureOutput(const std::string& path, const std::string& arg,
                                     const CaptureLimits& limits, base::Env& env = base::Env::Default());

// Runs path with args on the program's own standard streams and the given
// environment ("NAME=value" entries) and waits for it. The result is the
// child's exit status, or 128 plus the signal number when a signal ended it.
// While it waits the program ignores the interrupt and quit signals, which
// the terminal sends to the child as well; the child starts with their
// default actions (and that of a broken pipe).
base::Result<int> RunInForeground(const std::string& path, const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment);

}  // namespace cav::commands::external

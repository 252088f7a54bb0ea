// The run of one cav invocation: builds the parser over the global option
// record and the registered commands, parses, runs the selected command
// through the command hook and maps the outcome to the exit status.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "flags/record.h"

namespace cav::flags {
class Parser;
}

namespace cav::cli {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that nothing the program opens later takes the number of a standard stream
// (console lines written into a socket, the log file filled with console
// lines). The first thing main does, before anything is opened.
void OpenClosedStandardDescriptors();

// Runs the whole program over the arguments (without the program name) and
// returns the exit status: 0 success, help, or -V / --legal-notices without a
// command; 1 the parser cannot be set up; 2 no arguments at all; 3 any other
// failure, shown once on standard error: a failed command's logged line when
// it went there, else the error's text.
int Main(const std::vector<std::string>& arguments);

// Whether the run leaves the connection options out: the command words of
// the line (matched against the registry tree) or an option "--legal-notices"
// include one of authenticate, auth, config, configs, configuration. Option
// values and positional arguments do not count.
bool DropsConnectionOptions(const std::vector<std::string>& arguments, const Registry& registry);

// Names the root "cav", sets its descriptions and hooks and adds every
// registered command; the first refused command is returned.
base::Error InitializeParser(flags::Parser& parser);

// The parser's command hook: opens the three destinations, starts the
// logger, runs the command, logs its failure or "Completed in %s", and closes
// the destinations it opened (never the process's own streams).
base::Error CommandHandler(flags::Commander* command, const std::vector<std::string>& arguments);

// Each prints and returns true when it applies: the help text of a parser
// error of kind "help" (with the selected command's extra help), the version
// line when -V is set, the legal notices when --legal-notices is set. A
// write that fails (a full disk, a closed pipe: the signal ends nothing
// here) sets *failed, when given, to the write's error.
bool PrintHelp(const flags::Parser& parser, const base::Error& err, base::Error* failed = nullptr);
bool PrintVersion(const flags::Record& record, base::Error* failed = nullptr);
bool PrintLegalNotices(const flags::Record& record, base::Error* failed = nullptr);

// Points the logger's trace settings at the connector's hooks.
void ConnectTraceHooks();

// Makes the process-wide structured logger the one the pre-signed part
// uploader writes its entries on and sets the level of.
void ConnectUploaderLog();

}  // namespace cav::cli

// The application launch command, mounted as `application launch` and
// `launch application` with its member kind set to the application kind (whose own
// options, --app-version among them, are options of the command).
//
// Execute finds the application, reads its input form, and either prints
// the form's options (--list, --option-help; the process then ends with 0
// through the command hook) or builds the inputs, launches and prints the
// new app session. Threads: none.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "flags/record.h"
#include "handlers/args.h"
#include "handlers/encode.h"
#include "handlers/entity.h"

namespace cav::commands::auto_ {

// What it prints depends on --list and --option-help, so the command checks
// --field itself (CheckOptions), against the rows of the form's options or
// against the new app session's record.
struct LaunchApplicationCommand : flags::Commander, flags::Checker {
  handlers::EntityHandler Entity;
  handlers::EntityPtr kind;
  handlers::EncodeHandler Encoder;
  std::string Label;                            // -l, --appsession-label
  std::string StatusSummary = "CLI Launch";     // -s, --status
  bool NoStart = false;                         // --nostart
  bool List = false;                            // --list
  bool NoDefaults = false;                      // --no-defaults
  std::string OptionHelp;                       // --option-help
  std::map<std::string, std::string> AppOpts;   // -o, --option name:value
  // Not an option: the clock of the default label (the process's when null).
  base::Env* Clock = nullptr;

  base::Error Execute(const std::vector<std::string>& args) override;
  base::Error CheckOptions() const override;
  static const flags::FieldTable& FlagFields();
};

// The label when no option names one: the application's name and the local
// time as "MM/DD/YYYY HH:MM:SS".
std::string DefaultLabel(const std::string& applicationName, base::Env& env);

}  // namespace cav::commands::auto_

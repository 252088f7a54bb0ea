// The app-session kind's own commands: abort sessions (kill), wait for them
// to finish with concurrent pollers (await), list their child sessions
// (children) and their log files (logs).
//
// Each record is made fresh per mounted command and runs on the command
// hook's thread. Positional IDs are handled in the order given and the first
// failure ends the command; only await works on all of them at once.
//
// await starts one poller thread per ID and, for sessions that completed,
// one dataset poller each. The pollers share the instance's connector and
// the two queues and nothing else. Every poller is joined before Execute
// returns: an early failure cancels their waits and their requests in flight.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "flags/record.h"
#include "handlers/transfer/download.h"
#include "handlers/encode.h"
#include "handlers/patterns.h"

namespace cav::commands::entities {

// The execution-status sets the commands compare with (exactly, case
// included).
bool MayBeAborted(const std::string& status);  // Pending, Running, PendingExecution
bool StillRunning(const std::string& status);  // Pending, Running, Initializing, PendingExecution
bool FinishedWell(const std::string& status);  // Complete

struct KillAppsessionCommand : flags::Commander {
  struct Arguments {
    std::vector<std::string> Ids;  // one or more
    static const flags::FieldTable& FlagFields();
  } Positional;

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct AwaitAppsessionCommand : flags::Commander {
  handlers::EncodeHandler Encoder;
  std::int64_t Interval = 60;   // -s, --interval (seconds, at least 1)
  bool IgnoreDatasets = false;  // --ignore-datasets
  bool AppResults = false;      // --appresults
  struct Arguments {
    std::vector<std::string> Ids;  // one or more
    static const flags::FieldTable& FlagFields();
  } Positional;
  // Not an option: the clock and sleep of the pollers (the process's when
  // null).
  base::Env* Env = nullptr;

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct AppSessionChildrenCommand : flags::Commander {
  handlers::EncodeHandler Encoder;
  struct Arguments {
    std::vector<std::string> Ids;  // one or more
    static const flags::FieldTable& FlagFields();
  } Positional;
  bool DirectOnly = false;  // --direct-only

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct AppSessionLogsCommand : flags::Commander {
  handlers::FilterEncodeHandler Encoder;
  handlers::transfer::ExtensionsHandler Ext;                 // "Filesystem Options"
  handlers::IncludeExcludeHandler IncludeExclude;  // "File Filtering"
  struct Arguments {
    std::vector<std::string> Ids;  // one or more
    static const flags::FieldTable& FlagFields();
  } Positional;

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::commands::entities

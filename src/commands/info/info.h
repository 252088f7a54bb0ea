// `whoami` and `history`: what the current connection says about the
// signed-in account. Both connect through the global connection options.
//
// Everything here runs on the command's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "cli/command.h"
#include "flags/record.h"
#include "handlers/encode.h"
#include "handlers/timeoption.h"
#include "schema/date.h"

namespace cav::commands::info {

// Writes the user, token scopes and host of the connection vertically; the
// access token is never part of it.
struct WhoAmI : flags::Commander {
  handlers::EncodeHandler Encoder;
  std::vector<std::string> Headers;  // not an option: the default rows

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct HistoryArgs : flags::Commander {
  handlers::FilterEncodeHandler Encoder;
  bool Domain = false;          // --domain
  std::int64_t Limit = 10;      // --limit; 0: no limit
  bool Oldest = false;          // --oldest-first
  handlers::TimeOption From;    // --from; zero: the earliest instant
  handlers::TimeOption To;      // --to; zero: now
  int PageSize = 10;            // --page-size; the feed's type, so the parser refuses what it cannot hold
  base::Env* Clock = nullptr;   // not an option: the process's when null

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// The text form of the period bounds in the history messages.
std::string FormatBound(const schema::Date& date);

std::shared_ptr<cli::Command> WhoAmICommand();
std::shared_ptr<cli::Command> HistoryCommand();
void RegisterWhoAmI();
void RegisterHistory();

}  // namespace cav::commands::info

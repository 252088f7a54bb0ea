/*
 * Defines the flag tables, execution and registration of two commands that report on the signed-in
 * account. Each Execute checks its encoder, takes an instance from the global connection options
 * and hands a value to the encoder to be written. The history run first settles the period, then
 * follows a link in the user's or the domain's record to a feed, and wraps that feed in a pager
 * that filters by date as records are pulled. The pager stops early, which is only right while the
 * feed runs in the order the pager was told.
 */
#include "commands/info/info.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/types/domain.h"
#include "cartavokit/entity/types/user.h"
#include "cartavokit/history/history.h"
#include "cli/logger/logger.h"
#include "handlers/args.h"
#include "handlers/config.h"

namespace cav::commands::info {

using base::Error;
using base::Errorf;
using schema::Date;
namespace fields = cli::fields;
namespace types = cartavokit::entity::types;
namespace history = cartavokit::history;

std::string FormatBound(const Date& date) { return date.String(); }

namespace {

// The records of a feed that fall in a period, at most limit of them (0: no
// limit), as fields::Value records; a feed failure is returned as it is.
// The end of the records with none taken warns that the period is empty.
class PeriodPager final : public cartavokit::connector::Paginator {
 public:
  PeriodPager(std::shared_ptr<history::Feed> feed, Date from, Date to, bool oldest, std::int64_t limit)
      : feed_(std::move(feed)), from_(from), to_(to), oldest_(oldest), limit_(limit) {}

  // Relies on the feed being sorted by date in the direction oldest_ names: records not yet in the
  // period are skipped, and the first one past its far edge ends the run without reading the rest.
  // For a period of day 10 to day 20, newest first, day 25 is skipped, day 15 is returned and day
  // 8 ends it.
  base::Result<cartavokit::connector::Item> Next() override {
    if (ended_) return cartavokit::connector::EndOfData();
    for (;;) {
      auto record = feed_->NextRecord();
      if (!record.ok()) {
        // Any error other than the end of the data leaves ended_ unset, so it brings no
        // empty-period warning and a further call would ask the feed again.
        if (!cartavokit::connector::IsEndOfData(record.error())) return record.error();
        return End();
      }
      // A reference into record, so it must not be used once record has been moved into the item
      // below.
      const Date& created = record->DateCreated;
      if (oldest_) {
        if (created.Before(from_)) continue;
        if (created.After(to_)) return End();
      } else {
        if (created.After(to_)) continue;
        if (created.Before(from_)) return End();
      }
      // Tested after the date checks, so skipped records do not use up the limit. With a limit of
      // 2, the third record inside the period is read from the feed and dropped before the end is
      // reported.
      if (limit_ != 0 && taken_ >= limit_) return End();
      ++taken_;
      return cartavokit::connector::Item(fields::Value::Own(std::move(record).value()));
    }
  }

  // The feed's own figure: neither the period nor the limit is applied to it, so it need not match
  // the number of items Next returns.
  base::Result<std::int64_t> Total() override { return feed_->Total(); }

 private:
  // Setting ended_ makes later calls of Next answer without touching the feed, and keeps the
  // warning from being given twice.
  base::Result<cartavokit::connector::Item> End() {
    if (!ended_ && taken_ == 0) {
      cli::logger::Log().Warnf("no history available for the selected period (from: {}, to {})", FormatBound(from_),
                               FormatBound(to_));
    }
    ended_ = true;
    return cartavokit::connector::EndOfData();
  }

  std::shared_ptr<history::Feed> feed_;
  Date from_, to_;
  bool oldest_;
  std::int64_t limit_;
  std::int64_t taken_ = 0;
  bool ended_ = false;
};

}  // namespace

// A failed encoder check ends the command before the connection is set up.
Error WhoAmI::Execute(const std::vector<std::string>&) {
  CAV_RETURN_IF_ERROR(Encoder.Check());
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<handlers::Config> config, handlers::NewConfig(instance));
  return Encoder.EncodeVertical(fields::Value::Holder(config), Headers);
}

Error HistoryArgs::Execute(const std::vector<std::string>&) {
  // Refused by name before anything is asked: the feed would otherwise keep
  // the link's own page size, and a negative limit would take nothing.
  if (PageSize < 1) {
    return Errorf("invalid argument for flag `--page-size' (expected a whole number of 1 or more): got {}", PageSize);
  }
  if (Limit < 0) {
    return Errorf("invalid argument for flag `--limit' (expected a whole number of 0 or more, 0 for all): got {}",
                  Limit);
  }
  base::Env& clock = Clock != nullptr ? *Clock : base::Env::Default();
  // The time is read once, here, so the upper bound stays put while the feed is paged, and records
  // created later fall outside the period.
  const Date to = To.IsZero() ? Date::FromTimePoint(clock.Now()) : To.Time;
  const Date from = From.Time;
  // Compared after To has been filled in, so a From in the future is refused even when --to was
  // not given.
  if (from.After(to)) {
    return Errorf("'from' date ({}) must be before 'to' date ({})", FormatBound(from), FormatBound(to));
  }
  CAV_RETURN_IF_ERROR(Encoder.Check());
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  auto connector = instance.Connector();
  // Fetched for --domain too: the domain's id comes from the user's record, and an empty history
  // link in that record ends the command before the domain is asked for.
  CAV_ASSIGN_OR_RETURN(types::User user, types::getter::User(connector));
  std::string link = user.record().HrefHistory;
  if (link.empty()) {
    return Error::New("the history feature is not enabled for this account, are you logged in to an enterprise domain?");
  }
  if (Domain) {
    CAV_ASSIGN_OR_RETURN(types::Domain domain, types::getter::Domain(connector, user.record().ExternalDomainId));
    link = domain.record().HrefHistory;
    // An empty link would read the API's root as if it were the feed.
    if (link.empty()) {
      return Errorf("the history feature is not enabled for domain {}: its record has no history link",
                    base::Quote(user.record().ExternalDomainId));
    }
  }
  // The order asked of the feed must agree with the Oldest given to PeriodPager. If they differed,
  // the first record read could end the period at once.
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<history::Feed> feed,
                       history::Feed::New(connector, link, Oldest ? history::kOldestFirst : history::kNewestFirst,
                                          PageSize));
  // Records are handed to the encoder as they are read, like a listing, so
  // that memory stays flat however long the feed is.
  auto period = std::make_shared<PeriodPager>(feed, from, to, Oldest, Limit);
  return Encoder.EncodeHorizontal(fields::Value::Paginator(period), {"Id", "ResourceType", "EventType", "DateCreated"});
}

const flags::FieldTable& WhoAmI::FlagFields() {
  // Built on the first call and shared by later ones. Headers has no entry, so no flag of this
  // table sets it.
  static const auto table =
      flags::Table<WhoAmI>(flags::Field("Encoder", &WhoAmI::Encoder, R"d(group:"Encoder Options")d"));
  return table;
}

const flags::FieldTable& HistoryArgs::FlagFields() {
  using Self = HistoryArgs;
  // The defaults in the tags repeat the member initialisers, 10 for both Limit and PageSize, so a
  // change to one needs the same change to the other. Clock has no entry, which leaves it to be
  // set by code.
  static const auto table = flags::Table<Self>(
      flags::Field("Encoder", &Self::Encoder, R"d(group:"Encoder Options")d"),
      flags::Field("Domain", &Self::Domain,
                   R"d(long:"domain" description:"Retrieve history records for entire domain rather than user (requires AUDIT DOMAIN scope)")d"),
      flags::Field("Limit", &Self::Limit, R"d(long:"limit" default:"10" description:"Max items to retrieve (use 0 for all)")d"),
      flags::Field("Oldest", &Self::Oldest,
                   R"d(long:"oldest-first" description:"Return earliest history records first (default: most recent first)")d"),
      flags::Field("From", &Self::From, R"d(long:"from" description:"Retrieve history records on and after this date")d"),
      flags::Field("To", &Self::To, R"d(long:"to" description:"Retrieve history records up until this date")d"),
      flags::Field("PageSize", &Self::PageSize,
                   R"d(long:"page-size" default:"10" description:"Number of history items to retreive per page")d"));
  return table;
}

std::shared_ptr<cli::Command> WhoAmICommand() {
  auto record = std::make_shared<WhoAmI>();
  record->Headers = {"Name", "Id", "Email", "DateCreated", "DateLastActive", "Host", "Scopes"};
  auto c = cli::NewCommand("whoami", {}, "Get information about selected user/configuration", "", "action");
  c->As = flags::Record(record);
  return c;
}

std::shared_ptr<cli::Command> HistoryCommand() {
  auto c = cli::NewCommand(
      "history", {}, "Retrieve account activity records for a user or workgroup",
      "The history command returns a detailed log of account activity. \n"
      "\n"
      "Note that this is only available to Enterprise accounts and requires authentication with 'AUDIT USER' or "
      "'AUDIT DOMAIN' scopes.",
      "action");
  c->As = flags::Record(std::make_shared<HistoryArgs>());
  return c;
}

// Each call builds a new command with a fresh record, so option values are not shared between two
// registrations.
void RegisterWhoAmI() { cli::Register(WhoAmICommand()); }
void RegisterHistory() { cli::Register(HistoryCommand()); }

}  // namespace cav::commands::info

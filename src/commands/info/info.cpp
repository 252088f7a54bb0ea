#include "commands/info/info.h"

#include <fmt/format.h>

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
using cartavokit::entity::models::Date;
namespace fields = cli::fields;
namespace types = cartavokit::entity::types;
namespace history = cartavokit::history;

std::string FormatBound(const Date& date) { return date.String(); }

Error WhoAmI::Execute(const std::vector<std::string>&) {
  CAV_RETURN_IF_ERROR(Encoder.Check());
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<handlers::Config> config, handlers::NewConfig(instance));
  return Encoder.EncodeVertical(fields::Value::Holder(config), Headers);
}

Error HistoryArgs::Execute(const std::vector<std::string>&) {
  base::Env& clock = Clock != nullptr ? *Clock : base::Env::Default();
  const Date to = To.IsZero() ? Date::FromTimePoint(clock.Now()) : To.Time;
  const Date from = From.Time;
  if (from.After(to)) {
    return Errorf("'from' date ({}) must be before 'to' date ({})", FormatBound(from), FormatBound(to));
  }
  CAV_RETURN_IF_ERROR(Encoder.Check());
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  auto connector = instance.Connector();
  CAV_ASSIGN_OR_RETURN(types::User user, types::getter::User(connector));
  std::string link = user.record().HrefHistory;
  if (link.empty()) {
    return Error::New("the history feature is not enabled for this account, are you logged in to an enterprise domain?");
  }
  if (Domain) {
    CAV_ASSIGN_OR_RETURN(types::Domain domain, types::getter::Domain(connector, user.record().ExternalDomainId));
    link = domain.record().HrefHistory;
  }
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<history::Feed> feed,
                       history::Feed::New(connector, link, Oldest ? history::kOldestFirst : history::kNewestFirst,
                                          static_cast<int>(PageSize)));
  std::vector<fields::Value> kept;
  std::int64_t taken = 0;
  for (;;) {
    auto record = feed->NextRecord();
    if (!record.ok()) {
      if (cartavokit::connector::IsEndOfData(record.error())) break;
      return record.error();
    }
    const Date& created = record->DateCreated;
    if (Oldest) {
      if (created.Before(from)) continue;
      if (created.After(to)) break;
    } else {
      if (created.After(to)) continue;
      if (created.Before(from)) break;
    }
    kept.push_back(fields::Value::Own(std::move(record).value()));
    ++taken;
    if (Limit != 0 && taken > Limit) {
      kept.pop_back();
      break;
    }
  }
  if (kept.empty()) {
    cli::logger::Log().Warnf("no history available for the selected period (from: {}, to {})", FormatBound(from),
                             FormatBound(to));
  }
  return Encoder.EncodeHorizontal(fields::Value::List(std::move(kept)), {"Id", "ResourceType", "EventType", "DateCreated"});
}

const flags::FieldTable& WhoAmI::FlagFields() {
  static const auto table =
      flags::Table<WhoAmI>(flags::Field("Encoder", &WhoAmI::Encoder, R"d(group:"Encoder Options")d"));
  return table;
}

const flags::FieldTable& HistoryArgs::FlagFields() {
  using Self = HistoryArgs;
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

void RegisterWhoAmI() { cli::Register(WhoAmICommand()); }
void RegisterHistory() { cli::Register(HistoryCommand()); }

}  // namespace cav::commands::info

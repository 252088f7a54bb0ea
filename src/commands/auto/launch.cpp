/*
 * Carries out the launch of an application on the platform, or shows what its input form accepts.
 * Execute resolves the entity and fetches the form, then branches: PrintOptions turns the form
 * into rows and ends the run, while the other path turns the form and the user's options into
 * inputs, picks a label and sends the payload. CheckOptions validates the requested output fields
 * against whichever record that branch will print, so the two must agree on the condition.
 */
#include "commands/auto/launch.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include <ctime>

#include "base/http.h"
#include "base/url.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/instance.h"
#include "cli/exitstatus.h"
#include "cli/logger/logger.h"
#include "commands/launch/request.h"
#include "handlers/values.h"

namespace cav::commands::auto_ {

using base::Error;
using base::Errorf;
namespace launch = commands::launch;
namespace fields = cli::fields;

std::string DefaultLabel(const std::string& applicationName, base::Env& env) {
  const std::time_t t = std::chrono::system_clock::to_time_t(env.Now());
  std::tm local{};
  localtime_r(&t, &local);
  // The format yields 19 characters for a four-digit year, such as "03/07/2024 09:05:00", plus the
  // terminating null, so 32 bytes leave room.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%m/%d/%Y %H:%M:%S", &local);
  return applicationName + " " + stamp;
}

namespace {

// The first of the label sources that gives a text.
std::string ChooseLabel(const LaunchApplicationCommand& c, const launch::RunOpts& inputs,
                        const std::string& applicationName, base::Env& env) {
  if (!c.Label.empty()) return c.Label;
  // The prefixed name wins over the bare one. An input that is absent, not a string or empty falls
  // through: with the prefixed one "" and the bare one "run7", the label is "run7".
  for (const char* input : {"OrvixPipelineParameter__app-session-name", "app-session-name"}) {
    auto it = inputs.find(input);
    if (it == inputs.end()) continue;
    if (const auto* s = std::get_if<std::string>(&it->second); s != nullptr && !s->empty()) return *s;
  }
  return DefaultLabel(applicationName, env);
}

fields::Value Rows(const std::vector<launch::LaunchOptionRow>& rows) {
  std::vector<fields::Value> items;
  items.reserve(rows.size());
  for (const auto& r : rows) items.push_back(fields::Value::Own(r));
  return fields::Value::List(std::move(items));
}

// Prints the listing or one option's help; success ends the process with 0.
Error PrintOptions(LaunchApplicationCommand& c, const launch::Form& form) {
  cli::logger::Log().Info("Printing available options");
  std::vector<launch::LaunchOptionRow> rows = form.ListOptions();
  c.Encoder.TerseTemplate = "{{.Option}}";  // an option is known by its name
  if (c.List) {
    // A failed encode returns here, so the exit status 0 below is reached only after the rows were
    // written.
    CAV_RETURN_IF_ERROR(
        c.Encoder.EncodeHorizontal(Rows(rows), {"Option", "Type", "Choices", "Default", "Multiselect", "Required"}));
    return cli::ExitWith(0);
  }
  for (const auto& row : rows) {
    if (row.Option != c.OptionHelp) continue;
    // A known option without help text gets its own error, distinct from the unknown name reported
    // after the loop.
    if (row.Help.empty()) return Errorf("No help text available for option {}", c.OptionHelp);
    CAV_RETURN_IF_ERROR(c.Encoder.EncodeHorizontal(Rows({row}), {"Option", "Help"}));
    return cli::ExitWith(0);
  }
  return Errorf("Unrecognized option {}", c.OptionHelp);
}

// The first user option that names no field of the form.
Error CheckKnownOptions(const launch::Form& form, const std::map<std::string, std::string>& options) {
  std::vector<std::string> ids;
  for (const auto& f : form.Fields) ids.push_back(f.Id);
  // The map iterates in key order, so with unknown options "zeta" and "alpha" the error names
  // "alpha", whichever was typed first.
  for (const auto& [name, value] : options) {
    if (std::find(ids.begin(), ids.end(), name) != ids.end()) continue;
    return Errorf("Unrecognised option {} (known options are: {})", name, fmt::join(ids, ", "));
  }
  return {};
}

}  // namespace

Error LaunchApplicationCommand::Execute(const std::vector<std::string>&) {
  if (List && !OptionHelp.empty()) return Error::New("--list and --option-help are mutually exclusive");
  auto& log = cli::logger::Log();
  // kind is dereferenced unchecked, so whoever mounts the command must set it before Execute runs.
  CAV_ASSIGN_OR_RETURN(handlers::APIEntity app, Entity.Find(*kind));
  log.Infof("Found app: {} (ID: {})", base::http::CapReplyText(app->Name()), base::http::CapReplyText(app->ID()));
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  auto form = launch::GetForm(app->ID(), instance);
  if (!form.ok()) return form.error().Wrap("Failed retrieving app input form");
  for (const auto& f : form->Fields) {
    if (f.HasDisplayFields) {
      log.Warnf("Input field '{}' uses DisplayFields which are not yet supported, you may not be able to launch this app",
                f.Id);
    }
  }
  // Branches off before any payload is built, so listing needs no -o values and cannot launch
  // anything: every path of PrintOptions returns.
  if (List || !OptionHelp.empty()) return PrintOptions(*this, *form);

  CAV_ASSIGN_OR_RETURN(launch::RunOpts inputs,
                       launch::BuildPayload(*form, AppOpts, !NoDefaults, launch::PlatformLibraryPreps(instance)));
  // Runs after BuildPayload, so an error from there is reported ahead of an unknown option name.
  // Both must pass before anything is sent.
  CAV_RETURN_IF_ERROR(CheckKnownOptions(*form, AppOpts));

  launch::Payload payload;
  // The label must be chosen before inputs is moved into the payload below, since ChooseLabel
  // looks in it.
  payload.Label = ChooseLabel(*this, inputs, app->Name(), Clock != nullptr ? *Clock : base::Env::Default());
  payload.StatusSummary = StatusSummary;
  payload.AutoStart = !NoStart;
  payload.Inputs = std::move(inputs);
  log.Infof("Launching app on {}", base::MaskUrlSecrets(instance.Host.String()));
  CAV_ASSIGN_OR_RETURN(cartavokit::entity::types::AppSession session, payload.Launch(app->ID(), instance));
  // The session moves into shared ownership for EntityValue; the local session must not be read
  // after this.
  auto held = std::make_shared<cartavokit::entity::types::AppSession>(std::move(session));
  return Encoder.EncodeVertical(handlers::EntityValue(held), {"Name", "Id", "ExecutionStatus", "DateCreated"});
}

Error LaunchApplicationCommand::CheckOptions() const {
  // Must stay the same test as the branch in Execute. With --list, a field is checked against the
  // option rows; without it and --option-help, against the app session's schema.
  const bool form = List || !OptionHelp.empty();
  return Encoder.CheckFields(form ? launch::LaunchOptionRow::schema()
                                  : cartavokit::entity::models::AppSession::schema());
}

const flags::FieldTable& LaunchApplicationCommand::FlagFields() {
  using Self = LaunchApplicationCommand;
  // Built once, on the first call, and kept for the life of the process, so the returned reference
  // stays valid. The default in the StatusSummary tag repeats the member's initializer; change
  // both together.
  static const auto table = flags::Table<Self>(
      flags::Field("Entity", &Self::Entity, R"d(group:"Entity Options")d"),
      flags::Field("kind", &Self::kind),
      flags::Field("Encoder", &Self::Encoder, R"d(group:"Encoder Options")d"),
      flags::Field("Label", &Self::Label, R"d(short:"l" long:"appsession-label" description:"A label for the appsession")d"),
      flags::Field("StatusSummary", &Self::StatusSummary,
                   R"d(short:"s" long:"status" default:"CLI Launch" description:"Starting StatusSummary")d"),
      flags::Field("NoStart", &Self::NoStart, R"d(long:"nostart" description:"Turn off autostart")d"),
      flags::Field("List", &Self::List, R"d(long:"list" description:"List available options for this app")d"),
      flags::Field("NoDefaults", &Self::NoDefaults,
                   R"d(long:"no-defaults" description:"Do not automatically set default values (warning: may lead to unexpected results)")d"),
      flags::Field("OptionHelp", &Self::OptionHelp,
                   R"d(long:"option-help" description:"Show the help text for a given launch option (where available)")d"),
      flags::Field("AppOpts", &Self::AppOpts,
                   R"d(short:"o" long:"option" description:"Set optional variables for app launch in the form name:value")d"),
      flags::Opaque("Clock", &Self::Clock).Private());
  return table;
}

}  // namespace cav::commands::auto_

#include "commands/configs/authenticate.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/bounded_client.h"
#include "base/os.h"
#include "base/outside.h"
#include "base/url.h"
#include "cartavokit/authentication/authentication.h"
#include "cartavokit/configuration.h"
#include "cartavokit/connector/url.h"
#include "cartavokit/entity/types/user.h"
#include "cartavokit/instance.h"
#include "cli/interrupt/interrupt.h"
#include "cli/logger/logger.h"
#include "cli/options/options.h"
#include "cli/streams/streams.h"

namespace cav::commands::configs {

using base::Error;
using base::Errorf;
using base::Result;

namespace {

base::Env& EnvOf(base::Env* env) { return env != nullptr ? *env : base::Env::Default(); }

const char kTimeout[] = "timeout waiting for authentication";
const char kCancelled[] = "authentication request cancelled";

// The most whole seconds that --timeout may give: the login's end, that many
// seconds from now, must be a time the steady clock can hold.
std::int64_t LongestTimeout(base::Env& env) {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::time_point::max() - env.Steady())
      .count();
}

// The checks of --api-server: an absolute http or https address; the
// warnings for plain http and for a host without "api" in it.
Error CheckAPIServer(const std::string& server) {
  // Named without any user name and password it holds, its credential
  // parameters masked.
  const std::string named = cartavokit::connector::ShownServerAddress(server);
  auto invalid = [&](const Error& cause) {
    return cause.Wrap(fmt::format("supplied --api-server '{}' is not a full valid URI (example: {})",
                                  base::Outside(named), kDefaultAPIServer));
  };
  auto url = cartavokit::connector::Url::Parse(server);
  if (!url.ok()) return invalid(url.error());
  if (url->scheme.empty() || url->host.empty()) {
    return invalid(Errorf("parse {}: an absolute address with scheme and host is required", cartavokit::Quote(named)));
  }
  if (url->scheme != "http" && url->scheme != "https") {
    return invalid(Errorf("parse {}: the scheme must be http or https, not {}", cartavokit::Quote(named),
                          cartavokit::Quote(url->scheme)));
  }
  if (Error fragment = cartavokit::connector::CheckNoFragment(server)) return invalid(fragment);
  auto& log = cli::logger::Log();
  if (url->scheme != "https") log.Warnf("expected HTTPS scheme but got {}", url->scheme);
  if (url->Authority().find("api") == std::string::npos) {
    log.Warnf(
        "supplied --api-server '{}' may not be a valid API address as it doesn't contain the expected 'api' "
        "subdomain (example: {})",
        url->Authority(), kDefaultAPIServer);
  }
  return {};
}

// The prompt goes to standard error, so that it shows also when the output
// is redirected, and to the log file.
void Prompt(const std::string& line) {
  (void)cli::streams::ConsoleStderr()->Write(line + "\n");
  auto& log = cli::logger::Log();
  if (log.Logfile) log.Logfile->Log(cli::logger::Level::Info, line);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether the file at path can be written once a token arrives: it is no
// folder, and its folder takes new files (the file is written through a
// temporary one beside it). Checked before the login asks for a device code,
// so that a token is never issued only to be lost.
Error CheckWritable(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // The words of the configuration writer, which refuses the same folder,
    // then the path.
    return Errorf("cannot write to file: is a directory: {}", cartavokit::Quote(path));
  }
  const std::string dir = path.substr(0, path.find_last_of('/'));
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return Errorf("cannot write to folder {}: {}", cartavokit::Quote(dir), base::ErrnoText(errno));
  }
  return {};
}

std::string JoinScopes(const std::vector<std::string>& scopes) {
  std::string out;
  for (const auto& s : scopes) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

}  // namespace

Result<std::pair<std::string, std::string>> ResolveClientCredentials(const std::string& clientId,
                                                                     const std::string& clientSecret) {
  if (clientId.empty() && clientSecret.empty()) return std::make_pair(std::string(kBuiltInClientID), std::string());
  if (clientId.empty() || clientSecret.empty()) return Error::New("ClientID and ClientSecret must be provided together");
  return std::make_pair(clientId, clientSecret);
}

Error Authenticate::Execute(const std::vector<std::string>&) {
  base::Env& env = EnvOf(Env);
  // Refused as the parser refuses a number too large for its option, before
  // anything is made or sent.
  if (const std::int64_t longest = LongestTimeout(env); Timeout > longest) {
    return Errorf("invalid argument for flag `--timeout': {} seconds is out of range (at most {})", Timeout,
                  longest);
  }
  CAV_RETURN_IF_ERROR(cartavokit::CreateConfigurationDirectory(env));
  // Refused before the login, so that no token is issued for nothing.
  CAV_RETURN_IF_ERROR(cartavokit::CheckConfigurationDirectoryLink(env));
  auto path = cartavokit::GetNamedConfigurationPath(Config, env);
  if (!path.ok()) return path.error().Wrap("failed resolving config path");
  if (Exists(*path) && !Force) {
    return Errorf("config {} already exists. Please use --force to overwrite", cartavokit::Quote(*path));
  }
  CAV_RETURN_IF_ERROR(CheckWritable(*path));
  CAV_RETURN_IF_ERROR(CheckAPIServer(Host));
  CAV_ASSIGN_OR_RETURN(auto credentials, ResolveClientCredentials(ClientID, ClientSecret));

  CAV_ASSIGN_OR_RETURN(cartavokit::authentication::Authenticator login,
                       cartavokit::authentication::NewAuthenticator(Host, credentials.first, credentials.second));
  // Every login request ends with the time allowed, so that a server that
  // never answers cannot hold the login past --timeout; the requests carry
  // the interrupt as their own cancel.
  const std::chrono::nanoseconds limit = std::chrono::seconds(std::max<std::int64_t>(Timeout, 0));
  std::chrono::steady_clock::time_point end = env.Steady() + limit;
  login.Client = std::make_shared<base::http::BoundedClient>(
      LoginClient ? LoginClient : base::http::NewCurlClient(), [&end] { return base::http::Bound{nullptr, end}; },
      env);
  // Whether a request failed because the end of the time allowed cut it.
  auto cut = [&](const Error& err) {
    const auto* transport = err.As<base::http::TransportError>();
    return transport != nullptr && transport->timedOut && env.Steady() >= end - std::chrono::milliseconds(50);
  };

  base::Cancel interrupt;
  std::unique_ptr<cli::interrupt::SignalWatch> watch;
  if (Cancel == nullptr) {
    CAV_ASSIGN_OR_RETURN(watch, cli::interrupt::SignalWatch::Start(interrupt));
  }
  login.Cancel = Cancel != nullptr ? Cancel : &interrupt;

  auto device = login.ObtainDeviceCode(JoinScopes(Scopes));
  if (!device.ok()) {
    if (login.Cancel->triggered()) return Error::New(kCancelled);
    if (cut(device.error())) return Error::New(kTimeout).Wrap("failed authenticating");
    return device.error().Wrap("failed authenticating");
  }
  // The address keeps its query, which carries the code, and loses any user
  // name and password; credential parameters in it are masked.
  Prompt(fmt::format("Please go to this URL to authenticate:  {}",
                     base::Outside(base::MaskUrlSecrets(device->VerificationWithCodeURI))));

  end = env.Steady() + limit;
  auto token = login.WaitForToken(*device, limit, PollInterval, env);
  watch.reset();
  if (!token.ok()) {
    if (login.Cancel->triggered()) return Error::New(kCancelled);
    if (cut(token.error())) return Error::New(kTimeout);
    return token.error();
  }

  std::string notice;
  CAV_ASSIGN_OR_RETURN(cartavokit::ConfigurationFile file,
                       cartavokit::NewNamedConfigurationFile(Config, Host, *token, Force, env, &notice));
  auto& log = cli::logger::Log();
  if (!notice.empty()) log.Warn(notice);
  log.Info("Created config file " + file.Path);

  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, file.Instance(cli::options::ApplicationAgent()));
  CAV_ASSIGN_OR_RETURN(auto user, cartavokit::entity::types::getter::User(instance.Connector()));
  std::string line = fmt::format("Welcome, {}", base::Outside(user.LoggedInUserName()));
  if (user.LoggedInUserID() != user.ID()) line += fmt::format(". You are logged in as {}", base::Outside(user.Name()));
  log.Printf("{}\n", line);
  return {};
}

const flags::FieldTable& Authenticate::FlagFields() {
  using Self = Authenticate;
  static const std::string host = fmt::format(
      R"d(long:"api-server" env:"CARTAVO_API_SERVER" default:"{}" description:"Cartavo API hostname")d",
      kDefaultAPIServer);
  static const auto table = flags::Table<Self>(
      flags::Field("Config", &Self::Config,
                   R"d(short:"c" long:"config" description:"Output to this CartavoCLI configuration")d"),
      flags::Field("Force", &Self::Force,
                   R"d(long:"force" description:"Overwrite existing configuration file, if it already exists")d"),
      flags::Field("Host", &Self::Host, host),
      flags::Field("Scopes", &Self::Scopes,
                   R"d(long:"scopes" default:"Read Global" default:"Create Global" default:"Browse Global" default:"Create Projects" default:"Create Runs" default:"Start Applications" default:"MoveToTrash Global" default:"Write Global" description:"List of scopes to authenticate with")d"),
      flags::Field("Timeout", &Self::Timeout,
                   R"d(long:"timeout" default:"120" description:"Time in seconds before giving up")d"),
      flags::Field("ClientID", &Self::ClientID, R"d(long:"client-id" description:"ClientID for access token app")d"),
      flags::Field("ClientSecret", &Self::ClientSecret,
                   R"d(long:"client-secret" description:"ClientSecret for access token app")d"));
  return table;
}

std::shared_ptr<cli::Command> AuthenticateCommand() {
  auto c = cli::NewCommand("authenticate", {"auth"}, "Make an authentication request to Cartavo", "", "action");
  c->As = flags::Record(std::make_shared<Authenticate>());
  return c;
}

void RegisterAuthenticate() { cli::Register(AuthenticateCommand()); }

}  // namespace cav::commands::configs

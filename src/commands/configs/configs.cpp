/*
 * Lists, loads and revokes the login configurations stored as .cfg files in the configuration
 * directory. Listing walks the directory through IterConfigs and prints a row per file; loading
 * turns one file's credentials into shell exports; revoking ends the token at its server and then
 * removes the file. Load and revoke are mounted twice, below the noun `config` and below their own
 * verbs, with the same command classes behind both. The commands keep no state between runs: each
 * reads the files afresh, from the environment its Env names.
 */
#include "commands/configs/configs.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "base/url.h"
#include "cartavokit/connector/url.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/instance.h"
#include "cli/logger/logger.h"
#include "cli/streams/streams.h"
#include "schema/schema_builder.h"

namespace cav::commands::configs {

using base::Error;
using base::Errorf;
using base::Result;
namespace fields = cli::fields;

namespace {

// A null Env stands for the process's own environment. A given one is only borrowed, so it must
// outlive the call.
base::Env& EnvOf(base::Env* env) { return env != nullptr ? *env : base::Env::Default(); }

// Inside double quotes the shell still reads $, `, " and \ specially; a
// backslash before each makes it literal. Line breaks stay literal there.
std::string DoubleQuoteForShell(std::string_view value) {
  // For example a$b"c becomes "a\$b\"c", which the shell reads back as a$b"c.
  std::string out = "\"";
  for (char c : value) {
    if (c == '$' || c == '`' || c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The standard reason phrase of a status, as the revoke failure names it;
// the bare code when it has none.
std::string ReasonPhrase(int status) {
  std::string_view reason = base::http::ReasonPhrase(status);
  return reason.empty() ? std::to_string(status) : std::string(reason);
}

}  // namespace

// ---- completion ----

Error ServerCompletionHandler::UnmarshalFlag(std::string_view text) {
  // Takes any text without checking it as an address, so a filter that matches no server gives an
  // empty listing, not an error.
  value = std::string(text);
  return {};
}

// Offers the servers of the installed configurations that begin with what was typed; an empty
// match offers them all.
std::vector<flags::Completion> ServerCompletionHandler::Complete(std::string_view match) {
  std::vector<flags::Completion> out;
  std::set<std::string> seen;
  for (const auto& instance : cartavokit::GetAvailableInstances("", EnvOf(Env))) {
    std::string host = instance.Host.Authority();
    // Several configurations may point to one server; the set lets its host through the first time
    // only.
    if (!seen.insert(host).second) continue;
    if (host.starts_with(match)) out.push_back({host, ""});
  }
  return out;
}

// ---- listing ----

const schema::RecordSchema& Configuration::schema() {
  using Self = Configuration;
  // The listing names these fields again in its terse template and its column list, so a renamed
  // field must be changed there too.
  static const schema::RecordSchema s("Configuration", {
                                                           CAV_FIELD(Name),
                                                           CAV_FIELD(Server),
                                                       });
  return s;
}

// Calls fn for each .cfg file in name order. The first file that cannot be opened, or the first
// error from fn, ends the walk and is returned, so the later files are not visited.
Error IterConfigs(const std::function<Error(const cartavokit::ConfigurationFile&)>& fn, base::Env& env) {
  auto dir = cartavokit::GetConfigurationDirectory(env);
  if (dir.error) return dir.error;
  // The names are gathered and the directory closed before a file is opened, so fn may add or
  // remove files without disturbing the scan.
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.path.c_str());
  if (d == nullptr) {
    return Error::New(fmt::format("open {}: {}", dir.path, std::strerror(errno)))
        .Wrap("Failed to read configuration directory");
  }
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 3 && n.ends_with(".cfg")) names.push_back(std::move(n));
  }
  ::closedir(d);
  // readdir gives no fixed order. The sort compares bytes, so B.cfg comes before a.cfg.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    CAV_ASSIGN_OR_RETURN(cartavokit::ConfigurationFile f, cartavokit::OpenConfigurationFile(dir.path + "/" + n));
    CAV_RETURN_IF_ERROR(fn(f));
  }
  return {};
}

// Rows are collected first and encoded at the end, so a failing file gives an error and no partial
// list.
Error ListConfigurationsCommand::Execute(const std::vector<std::string>&) {
  CAV_RETURN_IF_ERROR(Encoder.Check());
  std::vector<fields::Value> rows;
  Error err = IterConfigs(
      [&](const cartavokit::ConfigurationFile& f) -> Error {
        // Parsed before the filter is applied: a broken file fails the listing even when
        // --api-server asks for another server.
        auto instance = f.Instance("");
        if (!instance.ok()) {
          return instance.error().Wrap(fmt::format("Failed to parse configuration file {}", cartavokit::Quote(f.Name)));
        }
        std::string server = instance->Host.Authority();
        // Compares the whole authority, the form that completion offers, not a prefix. Returning
        // no error skips the row and lets the walk go on.
        if (!APIServer.value.empty() && server != APIServer.value) return {};
        rows.push_back(fields::Value::Own(Configuration{f.Name, server}));
        return {};
      },
      EnvOf(Env));
  CAV_RETURN_IF_ERROR(err);
  // A configuration is known by its name.
  Encoder.TerseTemplate = "{{.Name}}";
  return Encoder.EncodeHorizontal(fields::Value::List(std::move(rows)), {"Name", "Server"});
}

// ---- load ----

const char* const kLoadLong =
    "The load command provides a useful shortcut for loading typical Cartavo environment variables from an "
    "existing configuration file.\n"
    "By evaluating the output of this command, the requested configuration file is loaded into the environment "
    "variables:\n"
    "\t- CARTAVO_API_SERVER\n"
    "\t- CARTAVO_ACCESS_TOKEN\n"
    "\n"
    "To use this command you must eval the output using a shell like bash.\n"
    "\n"
    "eval $(cav config load default)\n";

// Both arguments are strings, so the compiler does not notice a swap: server first, then token, as
// in the pair Credentials returns.
std::string ExportLines(const std::string& server, const std::string& token) {
  return "export CARTAVO_API_SERVER=" + DoubleQuoteForShell(server) + "\n" +
         "export CARTAVO_ACCESS_TOKEN=" + DoubleQuoteForShell(token) + "\n";
}

// The kernel ends each argument with a NUL, so cav\0config\0load\0default\0 becomes "cav config
// load default". When the file cannot be read the text stays empty and "cav" is used.
std::string InvokedCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::stringstream raw;
  raw << in.rdbuf();
  std::string text = raw.str();
  // Without this the last terminator would turn into a trailing space.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  if (text.empty()) text = "cav";
  // A line break kept here would end the # comment the text is printed in, so control characters
  // become '?'. The cast keeps the bytes of UTF-8 text, which are negative where char is signed,
  // from counting as control characters.
  for (char& c : text) {
    if (c == '\0') {
      c = ' ';
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = '?';
    }
  }
  return text;
}

Error LoadEnvironmentCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(cartavokit::ConfigurationFile f, cartavokit::OpenNamedConfigurationFile(Args.Config, EnvOf(Env)));
  CAV_ASSIGN_OR_RETURN(auto credentials, f.Credentials());
  // The token goes to the process's own output only, never to the log file.
  auto written = cli::streams::ProcessStdout()->Write(ExportLines(credentials.first, credentials.second));
  if (!written.ok()) return written.error();
  auto& log = cli::logger::Log();
  // The leading # makes these lines comments to a shell that evaluates them along with the
  // exports.
  log.Println("# Run this command to load Cartavo credentials into your environment:");
  log.Printf("# eval $({})\n", InvokedCommandLine());
  return {};
}

// ---- revoke ----

Error RevokeToken(const std::string& server, const std::string& token) {
  // The address comes from a stored file, so it is checked again before the token is sent to it.
  auto url = cartavokit::connector::Url::Parse(server);
  if (!url.ok()) return url.error();
  if ((url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
    return Errorf("parse {}: the API server must be an absolute http or https URL",
                  cartavokit::Quote(cartavokit::connector::ShownServerAddress(server)));
  }
  // The path is appended to the address as text; after a '#' it would belong to the fragment and
  // never reach the server.
  CAV_RETURN_IF_ERROR(cartavokit::connector::CheckNoFragment(server));
  base::http::Request req;
  req.method = "DELETE";
  req.url = server + "/v2/oauthv2tokens/current";
  req.headers.Set("X-Access-Token", token);
  cli::logger::TraceRequest(req);
  auto reply = cartavokit::DefaultClient()->Do(req);
  if (!reply.ok()) return reply.error().Wrap("unable to revoke credentials");
  cli::logger::TraceResponse(req, *reply);
  // Only a 2xx reply counts as revoked: 204 passes, while a redirect such as 302 fails, and 401 is
  // reported as "failed revoking credentials (Unauthorized)".
  if (reply->status < 200 || reply->status > 299) {
    return Errorf("failed revoking credentials ({})", ReasonPhrase(reply->status));
  }
  return {};
}

// Handles the names one at a time and stops at the first failure. With a, b and c given and b
// failing, a is already revoked and deleted, and c is untouched.
Error ExpireConfigCommand::Execute(const std::vector<std::string>&) {
  auto& env = EnvOf(Env);
  for (const auto& name : Arg.Config) {
    CAV_ASSIGN_OR_RETURN(cartavokit::ConfigurationFile f, cartavokit::OpenNamedConfigurationFile(name, env));
    CAV_ASSIGN_OR_RETURN(auto credentials, f.Credentials());
    // Must come before the removal: the file holds the token, and if the server refuses, the file
    // stays so that the command can be run again.
    CAV_RETURN_IF_ERROR(RevokeToken(credentials.first, credentials.second));
    CAV_RETURN_IF_ERROR(cartavokit::RemoveNamedConfigurationFile(name, env));
    cli::logger::Log().Infof("configuration {} expired and deleted", name);
  }
  return {};
}

// ---- declarations ----

const flags::FieldTable& ListConfigurationsCommand::FlagFields() {
  using Self = ListConfigurationsCommand;
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid; the tables below work the same way.
  static const auto table = flags::Table<Self>(
      flags::Field("Encoder", &Self::Encoder, R"d(group:"Encoder Options")d"),
      flags::Field("APIServer", &Self::APIServer, R"d(long:"api-server" description:"Optionally filter by API server")d"));
  return table;
}

const flags::FieldTable& LoadEnvironmentArgs::FlagFields() {
  static const auto table = flags::Table<LoadEnvironmentArgs>(flags::Field(
      "Config", &LoadEnvironmentArgs::Config, R"d(positional-arg-name:"Config" description:"Configuration file to load")d"));
  return table;
}

const flags::FieldTable& LoadEnvironmentCommand::FlagFields() {
  using Self = LoadEnvironmentCommand;
  static const auto table = flags::Table<Self>(flags::Field("Args", &Self::Args, R"d(positional-args:"yes")d"));
  return table;
}

const flags::FieldTable& ExpireConfigArgs::FlagFields() {
  // Config takes several names, which Execute works through in the order given.
  static const auto table = flags::Table<ExpireConfigArgs>(
      flags::Field("Config", &ExpireConfigArgs::Config,
                   R"d(positional-arg-name:"Config" required:"1" description:"Names of one or more configuration files to expire")d"));
  return table;
}

const flags::FieldTable& ExpireConfigCommand::FlagFields() {
  using Self = ExpireConfigCommand;
  static const auto table =
      flags::Table<Self>(flags::Field("Arg", &Self::Arg, R"d(positional-args:"yes" required:"yes")d"));
  return table;
}

// ---- commands ----

namespace {

using CommandPtr = std::shared_ptr<cli::Command>;

// Shared by the noun-first and verb-first mounts, so that both show the same help.
constexpr const char* kLoadShort = "Load a configuration file into your environment";
constexpr const char* kRevokeShort = "Disable credentials and remove a configuration file";

}  // namespace

// The alias `expire` sits on the leaf here and on the verb in RevokeCommand, so `cav config expire
// x` and `cav expire config x` run the same code.
std::shared_ptr<cli::Command> ConfigEntity() {
  CommandPtr c = cli::NewCommand("config", {"configs", "configuration"}, "View and manage installed configurations", "", "entity");
  c->Add(cli::NewLeaf<ListConfigurationsCommand>("list", {}, "List currently installed configurations"));
  c->Add(cli::NewLeaf<LoadEnvironmentCommand>("load", {}, kLoadShort, kLoadLong));
  c->Add(cli::NewLeaf<ExpireConfigCommand>("revoke", {"expire"}, kRevokeShort));
  return c;
}

std::shared_ptr<cli::Command> LoadCommand() {
  CommandPtr c = cli::NewCommand("load", {}, "Load into your environment", "", "action");
  c->Add(cli::NewLeaf<LoadEnvironmentCommand>("config", {}, kLoadShort, kLoadLong));
  return c;
}

std::shared_ptr<cli::Command> RevokeCommand() {
  CommandPtr c = cli::NewCommand("revoke", {"expire"}, "Invalidate a resource", "", "action");
  c->Add(cli::NewLeaf<ExpireConfigCommand>("config", {}, kRevokeShort));
  return c;
}

void RegisterCommands() {
  cli::Register(ConfigEntity());
  cli::Register(LoadCommand());
  cli::Register(RevokeCommand());
}

}  // namespace cav::commands::configs

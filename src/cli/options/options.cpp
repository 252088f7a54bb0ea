/*
 * Turns the parsed connection options into a platform instance ready to send requests. The parser
 * fills the fields through the table from FlagFields, and Instance then picks one source for
 * server and token, checking the named configuration first. Both configuration look-ups pass
 * through ConfigInstance with the same agent string. A failure at any step returns before the
 * retrying client is installed.
 */
#include "cli/options/options.h"

#include <fmt/format.h>

#include "build/build.h"
#include "cartavokit/configuration.h"
#include "cli/logger/logger.h"
#include "cli/options/retry.h"
#include "flags/record.h"

namespace cav::cli::options {

std::string ApplicationAgent() { return fmt::format("{}/{}", build::ProductName, build::Version); }

base::Result<cartavokit::Instance> ConfigInstance(const std::string& name, const std::string& agent,
                                                  base::Env& env) {
  return cartavokit::ConfigInstance(name, agent, env);
}

const flags::FieldTable& CartavoInstanceHandler::FlagFields() {
  static const auto table = flags::Table<CartavoInstanceHandler>(
      flags::Field("Config", &CartavoInstanceHandler::Config,
                   R"d(short:"c" long:"config" description:"Use this CartavoCLI configuration")d"),
      flags::Field("Host", &CartavoInstanceHandler::Host,
                   R"d(long:"api-server" env:"CARTAVO_API_SERVER" description:"Cartavo API hostname")d"),
      flags::Field("AccessToken", &CartavoInstanceHandler::AccessToken,
                   R"d(long:"access-token" env:"CARTAVO_ACCESS_TOKEN" description:"Manual Cartavo API access token")d"),
      flags::Field("Retry", &CartavoInstanceHandler::Retry,
                   R"d(long:"retry" description:"Retry failed calls 5 times (with backoff). This option is deprecated as retry is now always enabled.")d"));
  return table;
}

base::Result<cartavokit::Instance> CartavoInstanceHandler::Instance(base::Env& env) const {
  const std::string agent = ApplicationAgent();
  // Only a placeholder: each branch below either assigns inst or returns.
  base::Result<cartavokit::Instance> inst = base::Error::New("no instance");
  if (!Config.empty()) {
    inst = ConfigInstance(Config, agent, env);
    if (!inst.ok()) {
      // A file that is there but refused says why; any other cause is not
      // shown.
      if (inst.error().As<cartavokit::RefusedConfiguration>() != nullptr) {
        return base::Errorf("could not open config: {}: {}", Config, inst.error().message());
      }
      return base::Errorf("could not open config: {}", Config);
    }
    // The fields look the same whether a switch or the environment filled them, so --config lab
    // with CARTAVO_API_SERVER set uses lab and still warns.
    if (!Host.empty() || !AccessToken.empty()) {
      logger::ProcessLogger().Log(logger::Level::Warning,
                                  "Specifying a config overrides access token and/or API server "
                                  "specified as switch or environment variable");
    }
  } else if (!Host.empty() && AccessToken.empty()) {
    return base::Error::New("hostname supplied but no token given");
  } else if (Host.empty() && !AccessToken.empty()) {
    // A token left in the environment is enough to end here when neither --config nor a server is
    // given; the default configuration is not tried.
    return base::Error::New("token supplied but no host given");
  } else if (!Host.empty()) {
    // A server that does not parse is reported, never replaced by another
    // configuration's server and token.
    inst = cartavokit::NewInstance(Host, AccessToken, agent);
    if (!inst.ok()) return inst.error();
  } else {
    inst = ConfigInstance("", agent, env);
    // Unlike a named configuration's failure, this error keeps its cause whatever its type.
    if (!inst.ok()) return inst.error();
  }
  // inst holds a value here, as every failed look-up has returned. The client is new per call, but
  // its libcurl transport is shared.
  inst->Client = NewRetryClient();
  return inst;
}

}  // namespace cav::cli::options

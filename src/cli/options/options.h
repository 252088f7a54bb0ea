// The connection options of the global option record and the platform
// instance they yield.
#pragma once

#include <string>

#include "base/env.h"
#include "base/error.h"
#include "cartavokit/instance.h"

namespace cav::flags {
class FieldTable;
}

namespace cav::cli::options {

// "CartavoCLI/1.7.1": the application agent every instance carries.
std::string ApplicationAgent();

// The configuration of that name as an instance ("" names "default").
// Every by-name look-up of the front end goes through here.
base::Result<cartavokit::Instance> ConfigInstance(const std::string& name, const std::string& agent,
                                                  base::Env& env = base::Env::Default());

// The option group "Cartavo Connection Options".
struct CartavoInstanceHandler {
  std::string Config;       // -c, --config
  std::string Host;         // --api-server, default from CARTAVO_API_SERVER
  std::string AccessToken;  // --access-token, default from CARTAVO_ACCESS_TOKEN
  bool Retry = false;       // --retry: accepted, no effect (retrying is always on)

  // The platform client of this run: the named configuration, else the
  // server and token given together, else the "default" configuration; with
  // a new retrying client installed. Each call builds a new instance.
  // env supplies the home directory of the configuration files.
  base::Result<cartavokit::Instance> Instance(base::Env& env = base::Env::Default()) const;

  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::cli::options

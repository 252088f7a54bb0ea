// One named connection to the platform.
#pragma once

#include <string>
#include <vector>

#include "base/env.h"
#include "base/error.h"

#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/url.h"

namespace cav::cartavokit {

struct Instance {
  // The configuration's name; "environment" for the environment's instance;
  // empty for one made from a server and token.
  std::string Name;
  connector::Url Host;
  std::string AccessToken;
  // The application agent, e.g. "CartavoCLI/1.7.1".
  std::string UserAgent;
  // The sender to use; when null, DefaultClient().
  connector::RequesterPtr Client;

  // A new connector over this instance's server, token, agent and sender.
  connector::ConnectorPtr Connector() const;
};

// The process-wide fallback sender: the platform's default transport, each
// request without a limit of its own limited to base::http::kRequestLimit,
// never retried.
connector::RequesterPtr DefaultClient();

// An instance without name and without Client for the server and token; the
// server must be an absolute URL with scheme and host, else the parse error.
base::Result<Instance> NewInstance(const std::string& server, const std::string& token,
                                   const std::string& agent);

// The instance named "environment" from CARTAVO_API_SERVER and
// CARTAVO_ACCESS_TOKEN: "Missing CARTAVO_API_SERVER from environment" (checked
// first) or "Missing CARTAVO_ACCESS_TOKEN from environment" when one is empty.
base::Result<Instance> EnvInstance(const std::string& agent, base::Env& env = base::Env::Default());

// The instance of the named configuration file ("" and "default" name
// default.cfg), named after the file.
base::Result<Instance> ConfigInstance(const std::string& name, const std::string& agent,
                                      base::Env& env = base::Env::Default());

// The environment's instance when it can be made, then one per readable
// configuration file of the directory, in ascending order of the file names;
// files that cannot be read, lack a key or hold no URL are left out.
std::vector<Instance> GetAvailableInstances(const std::string& agent,
                                            base::Env& env = base::Env::Default());

}  // namespace cav::cartavokit

// One named connection to the platform.
#pragma once

#include <string>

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
// request limited to 360 s, never retried.
connector::RequesterPtr DefaultClient();

}  // namespace cav::cartavokit

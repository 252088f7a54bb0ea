// `authenticate` (alias `auth`): the device-code login. It asks the API
// server for a device code, shows the verification address on standard
// error, polls for the token until the user approves, --timeout runs out or
// an interrupt arrives, then writes the named configuration file (only once
// a token arrived; replacing an existing one only with --force) and greets
// the signed-in user.
//
// Runs on the command's thread; while it waits, a signal watcher thread of
// its own turns SIGINT, SIGTERM and SIGHUP into a cancel and is joined
// before the command returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/http.h"
#include "cli/command.h"
#include "flags/record.h"

namespace cav::commands::configs {

// The platform's public API endpoint: the default of --api-server and the
// example of its messages.
inline constexpr const char* kDefaultAPIServer = "https://api.cartavo.example";
// The program's own client identifier, used with an empty secret.
inline constexpr const char* kBuiltInClientID = "7f1c0d9e6b2a5f8c4e7d1b0a9c6f3e2d";

// Both empty: the built-in client and an empty secret; both given: unchanged;
// one alone fails with "ClientID and ClientSecret must be provided together".
base::Result<std::pair<std::string, std::string>> ResolveClientCredentials(const std::string& clientId,
                                                                           const std::string& clientSecret);

struct Authenticate : flags::Commander {
  std::string Config;               // -c, --config
  bool Force = false;               // --force
  std::string Host;                 // --api-server, CARTAVO_API_SERVER
  std::vector<std::string> Scopes;  // --scopes
  std::int64_t Timeout = 120;       // --timeout, whole seconds
  std::string ClientID;             // --client-id
  std::string ClientSecret;         // --client-secret

  // Not options. The environment of the configuration files and of the
  // waits (the process's when null); the sender of the login requests (a
  // fresh transport when null); a cancel that stands in for the signal
  // watcher (tests; when null, SIGINT, SIGTERM and SIGHUP cancel the wait).
  base::Env* Env = nullptr;
  std::shared_ptr<base::http::Client> LoginClient;
  base::Cancel* Cancel = nullptr;
  // The pause between polls.
  std::chrono::nanoseconds PollInterval = std::chrono::seconds(4);

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

std::shared_ptr<cli::Command> AuthenticateCommand();
// Registers authenticate.
void RegisterAuthenticate();

}  // namespace cav::commands::configs

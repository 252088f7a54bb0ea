// The configuration entity `config` and its two verb-first forms: listing the
// installed configuration files, loading one into the shell's environment as
// export lines, and revoking one (the token is invalidated on the platform,
// then the file is deleted). They read configuration files by name and never
// use the global connection options.
//
// Everything here runs on the command's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "cartavokit/configuration.h"
#include "cli/command.h"
#include "flags/record.h"
#include "flags/value.h"
#include "handlers/encode.h"
#include "schema/schema.h"

namespace cav::commands::configs {

// A text option whose completion offers the API servers (host and port) of
// every available connection.
struct ServerCompletionHandler : flags::Unmarshaler, flags::Marshaler, flags::Completer {
  std::string value;
  // Not an option: the environment the connections are read from.
  base::Env* Env = nullptr;

  base::Error UnmarshalFlag(std::string_view text) override;
  base::Result<std::string> MarshalFlag() const override { return value; }
  // Each distinct host part once, those starting with match, empty descriptions.
  std::vector<flags::Completion> Complete(std::string_view match) override;
  friend bool operator==(const ServerCompletionHandler& a, const ServerCompletionHandler& b) {
    return a.value == b.value;
  }
};

// One row of the listing.
struct Configuration {
  std::string Name;    // the file name without ".cfg"
  std::string Server;  // host part of the API server, with its port

  static const schema::RecordSchema& schema();
};

// Calls fn with each configuration file of the directory, in file-name
// order: entries longer than three characters ending in ".cfg". The
// directory look-up's failure comes back unchanged, a directory that cannot
// be read as "Failed to read configuration directory: ...", a file that
// cannot be opened unchanged; the first failure of fn ends the walk.
base::Error IterConfigs(const std::function<base::Error(const cartavokit::ConfigurationFile&)>& fn,
                        base::Env& env = base::Env::Default());

// The two export lines of `config load`. Each value stands between double
// quotes with the characters the shell reads specially there ($ ` " \)
// escaped by a backslash, so evaluating the lines can only set the two
// variables, whatever the values hold.
std::string ExportLines(const std::string& server, const std::string& token);

// The command line of this process as invoked, for the comment line that
// shows how to evaluate the output; control characters become "?", so that
// the comment stays one line.
std::string InvokedCommandLine();

struct ListConfigurationsCommand : flags::Commander {
  handlers::EncodeHandler Encoder;
  ServerCompletionHandler APIServer;  // --api-server
  base::Env* Env = nullptr;           // not an option: the process's when null

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct LoadEnvironmentArgs {
  std::string Config;  // optional; empty means "default"
  static const flags::FieldTable& FlagFields();
};

struct LoadEnvironmentCommand : flags::Commander {
  LoadEnvironmentArgs Args;
  base::Env* Env = nullptr;

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct ExpireConfigArgs {
  std::vector<std::string> Config;  // one or more
  static const flags::FieldTable& FlagFields();
};

struct ExpireConfigCommand : flags::Commander {
  ExpireConfigArgs Arg;
  base::Env* Env = nullptr;

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// Invalidates the token on its server: DELETE "<server>/v2/oauthv2tokens/current"
// with "X-Access-Token" through the process-wide client. Any 2xx reply is
// success; another status fails with "failed revoking credentials (<reason>)".
base::Error RevokeToken(const std::string& server, const std::string& token);

// The Long text shared by `config load` and `load config`.
extern const char* const kLoadLong;

// The noun-first `config` entity and the verb-first `load` and `revoke`.
std::shared_ptr<cli::Command> ConfigEntity();
std::shared_ptr<cli::Command> LoadCommand();
std::shared_ptr<cli::Command> RevokeCommand();

// Registers config, load and revoke, in that order.
void RegisterCommands();

}  // namespace cav::commands::configs

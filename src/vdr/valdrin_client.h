// The data-store client: the root record over the five service clients of
// the data-store service (files, folders, jobs, volume configurations and
// volumes), all sharing one transport and one string-format registry.
//
// Init builds the process's default client once at start-up; building a
// client sends nothing and opens nothing. This is the data-store service's
// complete client; nothing in the program calls the default client's
// operations. Calls may come from several threads; SetTransport must not
// overlap with calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vdr/files/files_client.h"
#include "vdr/folders/folders_client.h"
#include "vdr/jobs/jobs_client.h"
#include "vdr/runtime/runtime.h"
#include "vdr/volume_configurations/volume_configurations_client.h"
#include "vdr/volumes/volumes_client.h"

namespace cav::vdr {

// The data-store host this build talks to (set when the program is built).
extern const std::string_view kDefaultHost;

// Where the client sends its calls.
struct TransportSettings {
  std::string Host = std::string(kDefaultHost);  // name and optional port, no scheme
  std::string BasePath = "/";                    // in front of every path pattern
  std::vector<std::string> Schemes = {"https"};
};

class Valdrin {
 public:
  std::shared_ptr<files::ClientService> Files;
  std::shared_ptr<folders::ClientService> Folders;
  std::shared_ptr<jobs::ClientService> Jobs;
  std::shared_ptr<volume_configurations::ClientService> VolumeConfigurations;
  std::shared_ptr<volumes::ClientService> Volumes;
  std::shared_ptr<runtime::Transport> Transport;

  // Replaces the transport of the root and of all five service clients.
  void SetTransport(std::shared_ptr<runtime::Transport> transport);
};

// A client over a new transport for the settings (absent: the defaults) and
// the given format registry (absent: the default one).
std::shared_ptr<Valdrin> NewHTTPClientWithConfig(const runtime::Formats* formats,
                                                 const TransportSettings* settings);

// A client over the given transport; an absent format registry means the
// default one.
std::shared_ptr<Valdrin> New(std::shared_ptr<runtime::Transport> transport,
                             const runtime::Formats* formats);

// Builds the default client; called once by the start-up sequence.
void Init();

// The default client built by Init (nullptr before).
std::shared_ptr<Valdrin> DefaultClient();

}  // namespace cav::vdr

/*
 * Assembles the root client and holds the process-wide default one. NewHTTPClientWithConfig makes
 * a transport from the settings and passes it to New, which hands that transport and one format
 * registry to the five service clients. Init stores such a client under a mutex, and DefaultClient
 * gives out shared ownership of it.
 */
#include "vdr/valdrin_client.h"

#include "base/thread_annotations.h"

namespace cav::vdr {
namespace {

base::Mutex defaultMu;
std::shared_ptr<Valdrin> defaultClient CAV_GUARDED_BY(defaultMu);

}  // namespace

const std::string_view kDefaultHost = CAV_DATASTORE_HOST;

// Takes no lock and dereferences each service pointer, so all five must be set, as New leaves
// them.
void Valdrin::SetTransport(std::shared_ptr<runtime::Transport> transport) {
  Transport = transport;
  Files->SetTransport(transport);
  Folders->SetTransport(transport);
  Jobs->SetTransport(transport);
  VolumeConfigurations->SetTransport(transport);
  Volumes->SetTransport(transport);
}

std::shared_ptr<Valdrin> NewHTTPClientWithConfig(const runtime::Formats* formats,
                                                 const TransportSettings* settings) {
  // Declared outside the if because settings may point to it until the transport is built.
  TransportSettings defaults;
  if (settings == nullptr) settings = &defaults;
  auto transport =
      std::make_shared<runtime::Transport>(settings->Host, settings->BasePath, settings->Schemes);
  return New(std::move(transport), formats);
}

std::shared_ptr<Valdrin> New(std::shared_ptr<runtime::Transport> transport,
                             const runtime::Formats* formats) {
  if (formats == nullptr) formats = &runtime::Formats::Default();
  auto v = std::make_shared<Valdrin>();
  v->Transport = transport;
  v->Files = std::make_shared<files::Client>(transport, formats);
  v->Folders = std::make_shared<folders::Client>(transport, formats);
  v->Jobs = std::make_shared<jobs::Client>(transport, formats);
  v->VolumeConfigurations = std::make_shared<volume_configurations::Client>(transport, formats);
  v->Volumes = std::make_shared<volumes::Client>(transport, formats);
  return v;
}

void Init() {
  // Built before locking, so the mutex covers only the pointer's replacement.
  auto client = NewHTTPClientWithConfig(nullptr, nullptr);
  base::MutexLock lock(defaultMu);
  defaultClient = std::move(client);
}

std::shared_ptr<Valdrin> DefaultClient() {
  base::MutexLock lock(defaultMu);
  return defaultClient;
}

}  // namespace cav::vdr

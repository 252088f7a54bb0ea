// The root record: the default client built at start-up and the transport
// shared by the five service clients.
#include <gtest/gtest.h>

#include "vdr/peers.h"

namespace cav::vdr {
namespace {

TEST(Root, DefaultClientUsesTheDefaultSettings) {
  Init();
  auto client = DefaultClient();
  ASSERT_NE(client, nullptr);
  ASSERT_NE(client->Transport, nullptr);
  EXPECT_EQ(client->Transport->host(), kDefaultHost);
  EXPECT_EQ(client->Transport->basePath(), "/");
  EXPECT_EQ(client->Transport->schemes(), std::vector<std::string>{"https"});
  // The five service pointers have different types; cast to const void* they fit in one list, so a
  // single loop can check that none was left unset.
  for (const void* service : {static_cast<const void*>(client->Files.get()), static_cast<const void*>(client->Folders.get()),
                              static_cast<const void*>(client->Jobs.get()),
                              static_cast<const void*>(client->VolumeConfigurations.get()),
                              static_cast<const void*>(client->Volumes.get())}) {
    EXPECT_NE(service, nullptr);
  }
}

TEST(Root, SetTransportMovesEveryServiceAndCallsReuseOneConnection) {
  vdrtest::Stub stub;
  // This one reply answers all five calls below, so its body also has to pass as the result of
  // GetJob, which asks for one job and not for a list.
  stub.Reply(200, R"({"items":[]})");
  auto client = NewHTTPClientWithConfig(nullptr, nullptr);
  // The services already exist when the transport is replaced, so the calls below reach the stub
  // only if each service follows the change.
  client->SetTransport(std::make_shared<runtime::Transport>(stub.host(), "/", std::vector<std::string>{"http"}));
  EXPECT_EQ(client->Transport->host(), stub.host());
  ASSERT_TRUE(client->Files->ListFiles(nullptr).ok());
  ASSERT_TRUE(client->Folders->ListFolders(nullptr).ok());
  ASSERT_TRUE(client->Jobs->GetJob(&jobs::GetJobParams().WithJobID("job.1")).ok());
  ASSERT_TRUE(client->VolumeConfigurations->ListVolumeConfigurations(nullptr).ok());
  ASSERT_TRUE(client->Volumes->ListVolumes(nullptr).ok());
  EXPECT_EQ(stub.requests(), 5);
  EXPECT_EQ(stub.connections(), 1);
}

TEST(Root, BasePathPrefixesEveryPattern) {
  vdrtest::Stub stub;
  stub.Reply(200, "{}");
  TransportSettings settings;
  settings.Host = stub.host();
  settings.BasePath = "/datastore/";
  settings.Schemes = {"http"};
  auto client = NewHTTPClientWithConfig(nullptr, &settings);
  ASSERT_TRUE(client->Volumes->GetVolume(&volumes::GetVolumeParams().WithVolumeID("vol.1")).ok());
  // The base path ends in a slash, yet a single slash stands between "/datastore" and "v1":
  // joining must not double it.
  EXPECT_EQ(stub.last().path, "/datastore/v1/volumes/vol.1");
}

}  // namespace
}  // namespace cav::vdr

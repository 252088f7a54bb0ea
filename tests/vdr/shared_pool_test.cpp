// The data-store client, the platform API client and the object-store engine
// send through one connection pool: talking to one server, they all use the
// connection the first of them opened.
#include <gtest/gtest.h>

#include "base/http.h"
#include "cartavokit/instance.h"
#include "cartavokit/io/s3io/client.h"
#include "vdr/peers.h"

namespace cav::vdr {
namespace {

TEST(SharedPool, EveryClientOfTheProcessReusesOneConnection) {
  vdrtest::Stub stub;
  stub.Reply(200, R"({"items":[]})");
  const std::string base = "http://" + stub.host();

  auto dataStore = vdrtest::ClientFor(stub.host());
  ASSERT_TRUE(dataStore->Files->ListFiles(nullptr).ok());

  base::http::Request api;
  api.url = base + "/v1pre3/users/current";
  auto apiReply = cartavokit::DefaultClient()->Do(api);
  ASSERT_TRUE(apiReply.ok()) << apiReply.error().message();

  base::http::Request object;
  object.url = base + "/bucket/key";
  auto objectReply = cartavokit::io::s3io::ClientWithTimeout(std::chrono::seconds(30))->Do(object, nullptr);
  ASSERT_FALSE(objectReply.error) << objectReply.error.message();

  // A client made on its own, as the pre-signed part uploader makes its.
  base::http::Request part;
  part.method = "PUT";
  part.url = base + "/part?partNumber=1";
  part.body = "bytes";
  auto partReply = base::http::NewCurlClient()->Do(part);
  ASSERT_TRUE(partReply.ok()) << partReply.error().message();

  ASSERT_TRUE(dataStore->Folders->ListFolders(nullptr).ok());
  EXPECT_EQ(stub.requests(), 5);
  EXPECT_EQ(stub.connections(), 1);
}

}  // namespace
}  // namespace cav::vdr

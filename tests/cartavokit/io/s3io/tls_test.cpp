// The store's client over TLS: a store whose certificate is not trusted
// ends a read at its first attempt, and a redirect that changes the scheme,
// the host or the port leaves every credential behind, even to the same host
// and port over plain HTTP; one within the origin keeps them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>

#include "base/env.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/client.h"
#include "support/serving.h"
#include "support/test_dir.h"
#include "support/tls.h"

namespace cav::cartavokit::io::s3io {
namespace {

namespace fs = std::filesystem;
namespace http = base::http;

TEST(StoreTlsTest, AStoreWhoseCertificateIsNotTrustedEndsAReadAtItsFirstAttempt) {
  cav::testing::TlsServer store(cav::testing::SelfSigned());
  ASSERT_TRUE(store.ok());
  // This handler would answer any path, so a failed open cannot come from a missing object.
  store.server().Get("/.*", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  base::FakeEnv env;
  Config config = Default();
  config.client = std::make_shared<HttpClient>(http::NewCurlClient(), std::chrono::seconds(60));
  config.env = &env;
  // Ten tries are allowed, so the single handshake and the empty list of sleeps below show that
  // the failure was not retried, rather than that the tries ran out.
  config.nTry = 10;
  // PreSigned contacts the store itself, so the certificate error comes from opening the reader,
  // before any Read.
  auto opened = PreSigned(&config, store.url("/bucket1/reads.fastq.gz?X-Amz-Signature=abc"));
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().message().find("self-signed certificate"), std::string::npos) << opened.error().message();
  EXPECT_EQ(store.handshakes(), 1);
  EXPECT_TRUE(env.sleeps().empty());
}

TEST(StoreTlsTest, CredentialsStayWithTheOriginTheyWereMadeFor) {
  cav::testing::TestCa ca;
  const fs::path dir = cav::testing::FreshTestDir("cav-origin-");
  const std::string caFile = (dir / "ca.pem").string();
  cav::testing::WriteFile(caFile, ca.cert());

  std::mutex mu;
  std::vector<std::string> seen;  // "origin|credential headers|range" per request to /store/obj
  // Makes a handler that notes what reached one origin. The origin is captured by value because
  // the parameter is gone once record returns, while the handler runs later; mu and seen outlive
  // that call and are captured by reference.
  auto record = [&](const std::string& origin) {
    return [&, origin](const httplib::Request& r, httplib::Response& res) {
      std::string credentials;
      for (const char* name : {"Authorization", "X-Amz-Date", "X-Amz-Security-Token", "X-Access-Token", "Cookie"}) {
        if (r.has_header(name)) credentials += std::string(credentials.empty() ? "" : ",") + name;
      }
      // Handlers run on server threads while the test thread clears and reads the list.
      std::lock_guard lock(mu);
      seen.push_back(origin + "|" + credentials + "|" + r.get_header_value("Range"));
      res.set_content("data", "application/octet-stream");
    };
  };
  cav::testing::TlsServer secure(ca.Issue());
  ASSERT_TRUE(secure.ok());
  httplib::Server plain;
  plain.set_keep_alive_timeout(1);
  const int plainPort = plain.bind_to_any_port("127.0.0.1");
  // https://127.0.0.1:P and http://127.0.0.1:P are two servers.
  cav::testing::DualPort both(secure.port(), plainPort);
  // Both schemes are reached through the shared port, not through the servers' own ports, so the
  // first case below differs from the request in its scheme and path alone.
  const std::string port = std::to_string(both.port());
  std::string location;
  // The handler reads location when a request arrives, so each case sets it before calling Do.
  secure.server().Get("/obj", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", location);
  });
  secure.server().Get("/store/obj", record("tls"));
  plain.Get("/store/obj", record("plain"));
  cav::testing::ServingThread serving(plain);

  base::FakeEnv env;
  // The test authority is made known through the fake environment, leaving the process's own
  // untouched.
  env.SetEnv("SSL_CERT_FILE", caFile);
  http::ClientOptions options;
  options.env = &env;
  HttpClient client(http::NewCurlClient(options), std::chrono::seconds(60));
  // The platform token is passed here and also set on the request, so neither copy may survive a
  // redirect to another origin.
  const http::Headers extra{{"X-Access-Token", "platform-token"}};
  // An empty middle field in want means that no credential header arrived. The range is expected
  // in each case: it is no credential, and losing it would fetch the whole object.
  struct Case {
    std::string location;
    std::string want;
  } cases[] = {
      // Only the scheme changes: the token would go out in clear.
      {"http://127.0.0.1:" + port + "/store/obj", "plain||bytes=0-3"},
      {"https://localhost:" + port + "/store/obj", "tls||bytes=0-3"},
      {"/store/obj", "tls|Authorization,X-Amz-Date,X-Amz-Security-Token,X-Access-Token,Cookie|bytes=0-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    location = c.location;
    {
      // Starting from an empty list lets the comparison below also prove that exactly one request
      // reached the redirect's target.
      std::lock_guard lock(mu);
      seen.clear();
    }
    http::Request request;
    request.url = "https://127.0.0.1:" + port + "/obj";
    request.headers.Set("Authorization", "AWS4-HMAC-SHA256 Credential=AKIDNORVANE/20261218/us-east-1/s3/aws4_request");
    request.headers.Set("X-Amz-Date", "20261218T020000Z");
    request.headers.Set("X-Amz-Security-Token", "session-token");
    request.headers.Set("X-Access-Token", "platform-token");
    request.headers.Set("Cookie", "session=norvane");
    request.headers.Set("Range", "bytes=0-3");
    Exchange ex = client.Do(request, &extra);
    ASSERT_FALSE(ex.error) << ex.error.message();
    ASSERT_TRUE(ex.reply.has_value());
    EXPECT_EQ(ex.reply->status, 206);  // the range, as the server took it
    std::lock_guard lock(mu);
    EXPECT_EQ(seen, std::vector<std::string>{c.want});
  }
  // The overload taking an error code reports a failed removal there instead of throwing out of
  // the test.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace cav::cartavokit::io::s3io

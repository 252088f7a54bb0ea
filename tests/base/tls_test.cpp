// The transport over TLS, against servers with certificates made for the
// test: what is refused ends at once with its cause, and what SSL_CERT_FILE
// and SSL_CERT_DIR name is trusted, or refused before anything is sent.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "base/env.h"
#include "base/http.h"
#include "base/retry.h"
#include "support/loopback.h"
#include "support/serving.h"
#include "support/test_dir.h"
#include "support/tls.h"

namespace cav::base::http {
namespace {

namespace fs = std::filesystem;
using cav::testing::CertSpec;
using cav::testing::TestCa;
using cav::testing::TlsServer;

// Gives each test its own authority, ca_, and a fresh folder with that authority's certificate in
// ca.pem. A client trusts ca_ only when a test passes a variable that leads to the certificate.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = cav::testing::FreshTestDir("cav-tls-");
    caFile_ = (dir_ / "ca.pem").string();
    cav::testing::WriteFile(caFile_, ca_.cert());
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed removal there instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A GET of url through a client whose environment holds vars.
  Result<Response> Get(const std::string& url, const std::map<std::string, std::string>& vars) {
    // The options keep a pointer to this local, which outlives the temporary client below. A new
    // client for each call means that every Get starts from the variables it was given.
    FakeEnv env;
    for (const auto& [k, v] : vars) env.SetEnv(k, v);
    ClientOptions options;
    options.env = &env;
    Request r;
    r.url = url;
    r.connectTimeout = std::chrono::seconds(60);
    return NewCurlClient(options)->Do(r);
  }

  static void Serve(TlsServer& server) {
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
  }

  TestCa ca_;
  fs::path dir_;
  std::string caFile_;
};

TEST_F(TlsTest, AnyRefusedPeerEndsItsRequestAtOnceWithItsCause) {
  TestCa stranger;
  CertSpec wrongHost;
  wrongHost.names = {"other.test"};
  CertSpec expired;
  // Both offsets are negative, so the validity lies wholly in the past: it began 48 hours ago and
  // ended 24 hours ago.
  expired.notBefore = std::chrono::hours(-48);
  expired.notAfter = std::chrono::hours(-24);
  CertSpec weak;
  weak.keyBits = 1024;
  struct Case {
    const char* name;
    cav::testing::Issued certificate;
    int maxVersion;
    // Looked for as a part of the error message, not as the whole of it.
    const char* cause;
  } cases[] = {
      {"self-signed", cav::testing::SelfSigned(), 0, "self-signed certificate"},
      {"unknown authority", stranger.Issue(), 0, "unable to get local issuer certificate"},
      {"another host", ca_.Issue(wrongHost), 0, "no alternative certificate subject name matches"},
      {"expired", ca_.Issue(expired), 0, "certificate has expired"},
      {"weak key", ca_.Issue(weak), 0, "key too weak"},
      {"TLS 1.1 at most", ca_.Issue(), TLS1_1_VERSION, "protocol version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A server for each case, so its handshake count starts from zero.
    TlsServer server(c.certificate, {c.maxVersion});
    ASSERT_TRUE(server.ok());
    Serve(server);
    // ca_ is trusted in every case, so the certificates it issued for another host, with past
    // dates or with a short key are refused for that flaw and not for an unknown issuer.
    auto got = Get(server.url("/hello"), {{"SSL_CERT_FILE", caFile_}});
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().message().find(c.cause), std::string::npos) << got.error().message();
    const auto* t = got.error().As<TransportError>();
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(RetryableFailure(got.error())) << "curl code " << t->curlCode;
    // Exactly one handshake: the client reached the server and did not connect again by itself
    // after the refusal.
    EXPECT_EQ(server.handshakes(), 1);
  }
}

TEST_F(TlsTest, APortThatDoesNotSpeakTlsIsRefusedForGoodAndACutHandshakeIsNot) {
  httplib::Server plain;
  plain.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
  const int plainPort = plain.bind_to_any_port("127.0.0.1");
  cav::testing::ServingThread serving(plain);
  // No trust setting is needed here: the plain HTTP server answers the handshake with something
  // that is not TLS, so the request fails before any certificate is shown.
  auto refused = Get("https://127.0.0.1:" + std::to_string(plainPort) + "/hello", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("wrong version number"), std::string::npos) << refused.error().message();
  ASSERT_NE(refused.error().As<TransportError>(), nullptr);
  EXPECT_TRUE(refused.error().As<TransportError>()->tlsRefused);
  EXPECT_FALSE(RetryableFailure(refused.error()));

  // A server that takes the connection and closes it before answering the
  // handshake may do better on the next attempt.
  int port = 0;
  const int listening = cav::testing::ListenOnLoopback(port);
  std::thread closer([listening] {
    int fd = accept(listening, nullptr, nullptr);
    if (fd < 0) return;
    // Reading from the client first puts the cut inside the handshake, after the connection was
    // accepted.
    std::string hello;
    (void)cav::testing::ReadTo(fd, hello, 1);
    // Has to be set before close, since it changes how close ends the connection.
    cav::testing::ResetOnClose(fd);
    close(fd);
  });
  auto cut = Get("https://127.0.0.1:" + std::to_string(port) + "/hello", {});
  // The thread still uses the listening socket until it ends, so the join comes before the close.
  closer.join();
  close(listening);
  ASSERT_FALSE(cut.ok());
  ASSERT_NE(cut.error().As<TransportError>(), nullptr) << cut.error().message();
  // Both failures are TransportErrors; tlsRefused is what sets the lasting refusal above apart
  // from this cut, which may be tried again.
  EXPECT_FALSE(cut.error().As<TransportError>()->tlsRefused) << cut.error().message();
  EXPECT_TRUE(RetryableFailure(cut.error())) << cut.error().message();
}

TEST_F(TlsTest, SslCertFileTrustsItsBundleInPlaceOfTheSystemsOwn) {
  TlsServer server(ca_.Issue());
  ASSERT_TRUE(server.ok());
  Serve(server);
  // Without the variable the same server is refused, which shows that the success below comes from
  // SSL_CERT_FILE alone.
  auto untrusted = Get(server.url("/hello"), {});
  ASSERT_FALSE(untrusted.ok());
  EXPECT_NE(untrusted.error().message().find("unable to get local issuer certificate"), std::string::npos)
      << untrusted.error().message();

  auto trusted = Get(server.url("/hello"), {{"SSL_CERT_FILE", caFile_}});
  ASSERT_TRUE(trusted.ok()) << trusted.error().message();
  EXPECT_EQ(trusted->body, "hello");

  // The name the certificate holds is checked as well: "localhost" is one.
  auto byName = Get("https://localhost:" + std::to_string(server.port()) + "/hello", {{"SSL_CERT_FILE", caFile_}});
  ASSERT_TRUE(byName.ok()) << byName.error().message();
}

TEST_F(TlsTest, SslCertDirTrustsHashedFoldersOfAColonSeparatedList) {
  TlsServer server(ca_.Issue());
  ASSERT_TRUE(server.ok());
  Serve(server);
  fs::create_directories(dir_ / "empty");
  fs::create_directories(dir_ / "hashed");
  // OpenSSL finds an authority in a folder by a file name made from a hash of its subject, so the
  // certificate would not be found here under a name like ca.pem.
  cav::testing::WriteFile((dir_ / "hashed" / cav::testing::HashedName(ca_.cert())).string(), ca_.cert());
  // The list holds a folder without certificates, an empty entry between the two colons, and the
  // folder that counts. Neither of the first two may end the search or fail the request.
  const std::string folders = (dir_ / "empty").string() + "::" + (dir_ / "hashed").string();
  auto got = Get(server.url("/hello"), {{"SSL_CERT_DIR", folders}});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->body, "hello");

  // The empty folder alone is readable but trusts nobody, so the hashed folder is what made the
  // request above succeed.
  auto without = Get(server.url("/hello"), {{"SSL_CERT_DIR", (dir_ / "empty").string()}});
  EXPECT_FALSE(without.ok());
}

TEST_F(TlsTest, ATrustSettingThatCannotBeReadFailsEveryRequestBeforeAnythingIsSent) {
  TlsServer server(ca_.Issue());
  ASSERT_TRUE(server.ok());
  Serve(server);
  // Never written, so opening it fails; folder below does exist, but is of the wrong kind for
  // SSL_CERT_FILE.
  const std::string missing = (dir_ / "missing.pem").string();
  const std::string folder = dir_.string();
  struct Case {
    const char* variable;
    std::string value;
    std::string want;
  } cases[] = {
      {"SSL_CERT_FILE", missing,
       "SSL_CERT_FILE names \"" + missing + "\", which cannot be read: No such file or directory"},
      {"SSL_CERT_FILE", folder,
       "SSL_CERT_FILE names \"" + folder + "\", which cannot be read: it is a directory, not a regular file"},
      {"SSL_CERT_DIR", folder + ":" + missing,
       "SSL_CERT_DIR names \"" + missing + "\", which cannot be read: No such file or directory"},
      {"SSL_CERT_DIR", caFile_, "SSL_CERT_DIR names \"" + caFile_ + "\", which cannot be read: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto got = Get(server.url("/hello"), {{c.variable, c.value}});
    ASSERT_FALSE(got.ok());
    // The whole message is compared: it must name the variable and the one path at fault. For the
    // list of folder and missing, that is the second entry only.
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_FALSE(RetryableFailure(got.error()));
  }
  // Counted over all four cases: the server was up and would have answered, yet no client got as
  // far as a handshake.
  EXPECT_EQ(server.handshakes(), 0);
  FakeEnv env;
  env.SetEnv("SSL_CERT_FILE", missing);
  // Asked directly, without a client or a request, the trust lookup gives the same message as the
  // first case.
  auto trust = TrustedCertificates(env);
  ASSERT_FALSE(trust.ok());
  EXPECT_EQ(trust.error().message(), cases[0].want);
}

}  // namespace
}  // namespace cav::base::http

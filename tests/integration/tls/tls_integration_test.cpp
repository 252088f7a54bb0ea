// The cav binary against the platform emulator behind a TLS front whose
// certificate comes from an authority made for the test: a certificate that
// is not trusted ends the command at its first handshake, with the cause and
// no retry warning; SSL_CERT_FILE trusts the authority, and one that names
// nothing readable is refused before any connection; a content link that
// leads from https to plain http on the same host and port gets no token.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "support/cav_process.h"
#include "support/emulator_fixture.h"
#include "support/serving.h"
#include "support/test_dir.h"
#include "support/tls.h"

namespace cav::integration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every request to the front goes on to the emulator as it came, and its
// reply comes back as the emulator gave it (a redirect is not followed).
void Forward(testing::TlsServer& front, int upstreamPort) {
  auto pass = [upstreamPort](const httplib::Request& req, httplib::Response& res) {
    httplib::Client upstream("127.0.0.1", upstreamPort);
    httplib::Request out;
    out.method = req.method;
    out.path = req.target;
    out.body = req.body;
    for (const auto& [k, v] : req.headers) {
      if (k != "Host" && k != "Content-Length" && k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" &&
          k != "LOCAL_PORT") {
        out.headers.emplace(k, v);
      }
    }
    auto got = upstream.send(out);
    if (!got) {
      res.status = 502;
      return;
    }
    res.status = got->status;
    for (const auto& [k, v] : got->headers) {
      if (k != "Content-Length" && k != "Transfer-Encoding" && k != "Connection" && k != "Keep-Alive") {
        res.headers.emplace(k, v);
      }
    }
    res.body = got->body;
  };
  auto& s = front.server();
  s.Get("/.*", pass);
  s.Post("/.*", pass);
  s.Put("/.*", pass);
  s.Delete("/.*", pass);
}

class TlsIntegrationTest : public testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    home_ = testing::FreshTestDir("cav-tls-it-");
    caFile_ = (home_ / "ca.pem").string();
    testing::WriteFile(caFile_, ca_.cert());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
    EmulatorTest::TearDown();
  }

  testing::CavOutcome Cav(const std::string& server, const std::vector<std::string>& args,
                          std::map<std::string, std::string> env) {
    env["CARTAVO_API_SERVER"] = server;
    env["CARTAVO_ACCESS_TOKEN"] = testing::kDemoToken;
    return testing::RunCav(CAV_BINARY, home_, args, env);
  }

  testing::TestCa ca_;
  fs::path home_;
  std::string caFile_;
};

TEST_F(TlsIntegrationTest, OnlyATrustedCertificateForTheHostIsSpokenToAndARefusalEndsAtOnce) {
  testing::CertSpec otherHost;
  otherHost.names = {"other.test"};
  const std::string missing = (home_ / "missing.pem").string();
  // A system policy that would allow TLS 1.0 and any key: cav's own floor
  // must hold.
  const std::string permissive = (home_ / "permissive.cnf").string();
  testing::WriteFile(permissive,
                     "openssl_conf = init\n[init]\nssl_conf = ssl_sect\n[ssl_sect]\nsystem_default = sys\n"
                     "[sys]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n");
  struct Case {
    const char* name;
    testing::Issued certificate;
    std::string certFile;
    int status;
    std::string shows;  // on standard error, or standard output for a success
    int handshakes;
    int maxVersion;
    std::string policy;  // OPENSSL_CONF
  } cases[] = {
      {"trusted", ca_.Issue(), caFile_, 0, "Dana Whitfield", 1, 0, ""},
      {"self-signed", testing::SelfSigned(), caFile_, 3, "SSL certificate problem: self-signed certificate", 1, 0, ""},
      {"not trusted here", ca_.Issue(), "", 3, "unable to get local issuer certificate", 1, 0, ""},
      {"another host", ca_.Issue(otherHost), caFile_, 3, "no alternative certificate subject name matches", 1, 0, ""},
      {"unreadable bundle", ca_.Issue(), missing, 3,
       "SSL_CERT_FILE names \"" + missing + "\", which cannot be read: No such file or directory", 0, 0, ""},
      {"TLS 1.1 under a lax policy", ca_.Issue(), caFile_, 3, "protocol version", 1, TLS1_1_VERSION, permissive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TlsServer front(c.certificate, {c.maxVersion});
    ASSERT_TRUE(front.ok());
    Forward(front, emu().port());
    std::map<std::string, std::string> env;
    // An empty value keeps the system's store.
    env["SSL_CERT_FILE"] = c.certFile;
    if (!c.policy.empty()) env["OPENSSL_CONF"] = c.policy;
    auto got = Cav(front.url(), {"whoami"}, env);
    EXPECT_EQ(got.status, c.status) << got.err;
    EXPECT_NE((c.status == 0 ? got.out : got.err).find(c.shows), std::string::npos) << got.out << got.err;
    EXPECT_EQ(got.err.find("Cartavo request failure"), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find(testing::kDemoToken), std::string::npos);
    EXPECT_EQ(front.handshakes(), c.handshakes);
  }
}

// The store is at the API server's host and port, over plain http: a
// different origin, which the token must not reach.
TEST_F(TlsIntegrationTest, AContentLinkFromHttpsToPlainHttpOnTheSameHostAndPortGetsNoToken) {
  testing::TlsServer front(ca_.Issue());
  ASSERT_TRUE(front.ok());
  Forward(front, emu().port());
  const std::string content = "ACGTNACGTN\nplate 7, well C4\n";
  std::mutex mu;
  std::vector<std::string> credentials;  // one line per request the plain store got
  httplib::Server store;
  store.set_keep_alive_timeout(1);
  store.Get("/store/f42.txt", [&](const httplib::Request& r, httplib::Response& res) {
    std::string seen;
    for (const char* name : {"X-Access-Token", "Authorization", "Cookie"}) {
      if (r.has_header(name)) seen += std::string(name) + " ";
    }
    std::lock_guard lock(mu);
    credentials.push_back(seen);
    res.set_content(content, "text/plain");
  });
  const int storePort = store.bind_to_any_port("127.0.0.1");
  testing::ServingThread serving(store, "the plain store");
  testing::DualPort both(front.port(), storePort);
  const std::string server = "https://127.0.0.1:" + std::to_string(both.port());

  emu().store().PutDocument("/v2/files/42", {{"Id", "42"},
                                              {"Href", "v1pre3/files/42"},
                                              {"Name", "f42.txt"},
                                              {"Path", "f42.txt"},
                                              {"Size", content.size()},
                                              {"ContentType", "text/plain"},
                                              {"DateCreated", "2026-12-01T13:40:00.0000000Z"}});
  const std::string location = "http://127.0.0.1:" + std::to_string(both.port()) + "/store/f42.txt?X-Amz-Signature=5e1f";
  emu().AddRoute("GET", "/v1pre3/files/42/content", [location](emulator::Call&) -> std::optional<emulator::Reply> {
    emulator::Reply r;
    r.status = 302;
    r.headers["Location"] = location;
    return r;
  });
  const fs::path out = home_ / "out";
  auto got = Cav(server, {"download", "file", "--id", "42", "-o", out.string(), "--no-progress-bars"},
                 {{"SSL_CERT_FILE", caFile_}});
  EXPECT_EQ(got.status, 0) << got.err;
  std::string written;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (e.path().filename() == "f42.txt") written = testing::ReadWholeFile(e.path());
  }
  EXPECT_EQ(written, content);
  std::lock_guard lock(mu);
  ASSERT_FALSE(credentials.empty());
  for (const auto& c : credentials) EXPECT_EQ(c, "");
}

}  // namespace
}  // namespace cav::integration

// The real peers of transfer tests: the platform emulator (in process) and
// s3rver behind the signature gate, joined by the emulator's object-store
// document so that its content links and pre-signed URLs lead to the gate.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "base/http.h"
#include "cartavokit/io/s3io/peers.h"
#include "cartavokit/io/s3io/signer.h"
#include "support/emulator_fixture.h"

namespace cav::transfertest {

// Temporary credentials that the gate expects.
inline constexpr const char* kToken = "session/token+norvane";
// A bucket name with a dot is addressed path-style, which loopback needs.
inline constexpr const char* kTransferBucket = "norvane.transfers";

// Creates a bucket through the gate with a signed request; the status.
inline int CreateBucket(const std::string& gateDomain, const std::string& name) {
  base::http::Request req;
  req.method = "PUT";
  req.url = "http://" + gateDomain + "/" + name;
  cartavokit::io::s3io::SigningInput in;
  in.accessKey = s3test::kAccessKey;
  in.secretKey = s3test::kSecretKey;
  in.securityToken = kToken;
  in.time = std::chrono::system_clock::now();
  cartavokit::io::s3io::SignV4(req, in);
  auto r = base::http::NewCurlClient()->Do(req);
  return r.ok() ? r->status : -1;
}

class TransferTest : public cav::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    peers_ = std::make_unique<s3test::StorePeers>("", kToken);
    ASSERT_TRUE(peers_->ok()) << peers_->failure();
    ASSERT_EQ(CreateBucket(peers_->gateDomain(), kTransferBucket), 200);
    PointAt("http://" + peers_->gateDomain());
    conn_ = Connect();
  }

  // The temporary credentials the emulator hands out for direct uploads,
  // for the store at domain (host and port).
  void OfferDirectCredentials(const std::string& domain) {
    emu().store().PutDocument("/_upload/direct", {{"AuthKey", s3test::kAccessKey},
                                                  {"AuthSecret", s3test::kSecretKey},
                                                  {"AuthToken", kToken},
                                                  {"ExpiresOn", "2026-12-16T10:00:00Z"},
                                                  {"BucketName", kTransferBucket},
                                                  {"EncryptionKeyId", ""},
                                                  {"EncryptionMethod", "AES256"},
                                                  {"ObjectStoreUrl", "http://" + domain}});
  }

  // Makes the emulator's links and pre-signed URLs lead to endpoint.
  void PointAt(const std::string& endpoint) {
    emu().store().PutDocument("/_transfer/objectstore", {{"Endpoint", endpoint},
                                                         {"Bucket", kTransferBucket},
                                                         {"AccessKey", s3test::kAccessKey},
                                                         {"SecretKey", s3test::kSecretKey},
                                                         {"Token", kToken},
                                                         {"KeyPrefix", "platform"}});
  }

  // The direct-upload record of the target at path: temporary credentials
  // for the gate, reached at domain (host and port; empty: the gate's own).
  void OfferDirectUploads(const std::string& path, const std::string& method = "AES256",
                          const std::string& domain = "") {
    emu().store().PutDocument(path + "/direct-upload-info",
                              {{"AuthKey", s3test::kAccessKey},
                               {"AuthSecret", s3test::kSecretKey},
                               {"AuthToken", kToken},
                               {"ExpiresOn", "2026-12-16T10:00:00Z"},
                               {"BucketName", kTransferBucket},
                               {"Prefix", "direct/7"},
                               {"EncryptionKeyId", ""},
                               {"EncryptionMethod", method},
                               {"ObjectStoreUrl", "http://" + (domain.empty() ? peers_->gateDomain() : domain)}});
  }

  std::unique_ptr<s3test::StorePeers> peers_;
  cartavokit::connector::ConnectorPtr conn_;
};

}  // namespace cav::transfertest

// Uploads and ranged reads against s3rver behind the signature gate.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "cartavokit/io/s3io/harness.h"

namespace cav::s3test {
namespace {

namespace http = base::http;

using TransferTest = StoreTest;

constexpr size_t kPart = 5 * 1024 * 1024;

TEST_F(TransferTest, UploadsReadBackByteForByte) {
  struct Case {
    const char* name;
    size_t size;
    int parts;
  } cases[] = {
      {"empty", 0, 1},          {"one-byte", 1, 1},       {"exactly-one-part", kPart, 1},
      {"one-part-plus-one", kPart + 1, 2}, {"many-parts", 2 * kPart + 54321, 3},
  };
  auto cfg = TestConfig(env_, 3, 64 * 1024);
  auto bucket = TestBucket(peers_->gateDomain(), cfg);
  uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = Bytes(c.size, seed++);
    std::string key = std::string("up/") + c.name + " +x.bin";
    auto w = bucket.PutWriter(key, nullptr);
    ASSERT_TRUE(w.ok()) << w.error().message();
    base::Error err = Upload(**w, data);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ((*w)->Written(), c.size);
    EXPECT_EQ(base::Hex((*w)->Sum()), HexMd5(data));
    // The store's ETag is the MD5 of the part MD5s and the part count.
    EXPECT_EQ((*w)->RemoteETag(), (*w)->SumOfParts() + "-" + std::to_string(c.parts));

    for (int workers : {1, 4}) {
      auto rcfg = *cfg;
      rcfg.concurrency = workers;
      rcfg.partSize = 300 * 1024;
      auto r = bucket.GetReader(key, &rcfg);
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->reader->contentLength(), static_cast<int64_t>(c.size));
      auto got = ReadAll(*r->reader);
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_TRUE(*got == data) << "content differs, size " << got->size();
      EXPECT_EQ(base::Hex(r->reader->Sum()), HexMd5(data));
      EXPECT_FALSE(r->reader->Close());
    }
  }
  EXPECT_TRUE(env_.sleeps().empty());
}

// A bucket without a dot would name a host under the store's, which an
// address cannot have ("cav-up.127.0.0.1"): it goes in the path instead.
TEST_F(TransferTest, ABucketWithoutADotAtAStoreAddressedByIPIsAddressedByPath) {
  http::Request create;
  create.method = "PUT";
  create.url = "http://" + peers_->gateDomain() + "/cav-up";
  s3io::SigningInput in;
  in.accessKey = kAccessKey;
  in.secretKey = kSecretKey;
  in.time = std::chrono::system_clock::now();
  s3io::SignV4(create, in);
  auto made = http::NewCurlClient()->Do(create);
  ASSERT_TRUE(made.ok()) << made.error().message();
  ASSERT_EQ(made->status, 200) << made->body;

  auto cfg = TestConfig(env_, 2, 64 * 1024);
  cfg->pathStyle = false;
  s3io::Bucket bucket(s3io::New(peers_->gateDomain(), s3io::Keys{kAccessKey, kSecretKey, ""}), "cav-up", cfg);
  const std::string data = Bytes(kPart + 777, 7);
  auto w = bucket.PutWriter("runs/r1.bin", nullptr);
  ASSERT_TRUE(w.ok()) << w.error().message();
  base::Error err = Upload(**w, data);
  ASSERT_FALSE(err) << err.message();
  auto r = bucket.GetReader("runs/r1.bin");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->reader->url(), "http://" + peers_->gateDomain() + "/cav-up/runs/r1.bin");
  auto got = ReadAll(*r->reader);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(*got == data);
  EXPECT_FALSE(r->reader->Close());
  EXPECT_TRUE(env_.sleeps().empty());
}

TEST_F(TransferTest, PartSizeBelowMinimumIsRaised) {
  auto cfg = TestConfig(env_, 2, 1024 * 1024);
  auto w = TestBucket(peers_->gateDomain(), cfg).PutWriter("min-part", nullptr);
  ASSERT_TRUE(w.ok()) << w.error().message();
  EXPECT_EQ((*w)->partSize(), static_cast<int64_t>(kPart));
  EXPECT_FALSE((*w)->Close());
}

TEST_F(TransferTest, WrongSecretIsRefusedByTheGateWithoutRetries) {
  auto cfg = TestConfig(env_);
  auto w = TestBucket(peers_->gateDomain(), cfg, "not-the-secret").PutWriter("denied", nullptr);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message().rfind("S3 [SignatureDoesNotMatch]:  ", 0), 0u) << w.error().message();
  EXPECT_TRUE(env_.sleeps().empty());
}

// The gate checks a signed payload digest whether it hashes the body in
// place (small bodies) or on its hashing threads (large ones).
TEST_F(TransferTest, GateRefusesASignedPayloadDigestThatIsNotTheBodys) {
  auto cfg = TestConfig(env_);
  auto bucket = TestBucket(peers_->gateDomain(), cfg);
  for (size_t size : {size_t{1000}, size_t{1024 * 1024 + 3}}) {
    std::string body = Bytes(size, 3);
    for (bool matching : {true, false}) {
      SCOPED_TRACE(fmt::format("{} bytes, matching digest: {}", size, matching));
      http::Request req;
      req.method = "PUT";
      auto url = bucket.url(fmt::format("digest-{}", size), *cfg);
      ASSERT_TRUE(url.ok()) << url.error().message();
      req.url = *url;
      req.body = body;
      req.headers.Set("X-Amz-Content-Sha256", base::Sha256Hex(matching ? body : body + "x"));
      bucket.Sign(req);
      s3io::Exchange ex = cfg->client->Do(std::move(req), nullptr);
      ASSERT_TRUE(ex.reply) << ex.error.message();
      if (matching) {
        EXPECT_EQ(ex.reply->status, 200) << ex.reply->body;
      } else {
        EXPECT_EQ(ex.reply->status, 400);
        EXPECT_NE(ex.reply->body.find("<Code>XAmzContentSHA256Mismatch</Code>"), std::string::npos) << ex.reply->body;
      }
    }
  }
}

TEST_F(TransferTest, DeleteRemovesTheObject) {
  LogCapture log;
  auto cfg = TestConfig(env_);
  auto bucket = TestBucket(peers_->gateDomain(), cfg);
  auto w = bucket.PutWriter("dir/to-delete", nullptr);
  ASSERT_TRUE(w.ok());
  ASSERT_FALSE(Upload(**w, "bytes"));
  EXPECT_FALSE(bucket.Delete("dir/to-delete"));
  EXPECT_NE(log.text().find("dir/to-delete deleted from bucket1"), std::string::npos) << log.text();
  auto r = bucket.GetReader("dir/to-delete");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("NoSuchKey"), std::string::npos) << r.error().message();
  EXPECT_TRUE(env_.sleeps().empty());  // a 404 is not retried
}

TEST_F(TransferTest, PresignedReaderDoesNotSignAndKeepsPlusSigns) {
  auto cfg = TestConfig(env_);
  auto bucket = TestBucket(peers_->gateDomain(), cfg);
  std::string data = Bytes(200000, 99);
  auto w = bucket.PutWriter("pre/a+b c", nullptr);
  ASSERT_TRUE(w.ok());
  ASSERT_FALSE(Upload(**w, data));

  // Straight at the store, as a platform's pre-signed link would be, with a
  // signer in the configuration that must stay unused.
  s3io::Config rc = *cfg;
  rc.partSize = 50000;
  std::string url = "http://" + peers_->storeDomain() + "/" + kBucket + "/pre/a+b%20c?AWSAccessKeyId=S3RVER&Expires=9999999999&Signature=abc";
  auto r = s3io::PreSigned(&rc, url);
  ASSERT_TRUE(r.ok()) << r.error().message();
  auto got = ReadAll(*r->reader);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(*got == data);
  EXPECT_FALSE(r->reader->Close());
}

TEST_F(TransferTest, ReaderCloseBeforeTheEnd) {
  auto cfg = TestConfig(env_, 3, 10000);
  auto bucket = TestBucket(peers_->gateDomain(), cfg);
  std::string data = Bytes(100000, 5);
  auto w = bucket.PutWriter("half", nullptr);
  ASSERT_TRUE(w.ok());
  ASSERT_FALSE(Upload(**w, data));
  auto r = bucket.GetReader("half");
  ASSERT_TRUE(r.ok());
  std::string buf(50000, '\0');
  auto n = r->reader->Read(buf.data(), buf.size());
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 50000u);
  EXPECT_EQ(r->reader->Close().message(), "read error: 50000 bytes read. expected: 100000");
  EXPECT_EQ(r->reader->Read(buf.data(), 1).error().message(), "invalid argument");
  EXPECT_EQ(r->reader->Close().message(), "invalid argument");
}

TEST_F(TransferTest, WriterAfterCloseFailsWithoutAborting) {
  auto cfg = TestConfig(env_);
  auto bucket = TestBucket(peers_->gateDomain(), cfg);
  auto w = bucket.PutWriter("closed-twice", nullptr);
  ASSERT_TRUE(w.ok());
  ASSERT_FALSE(Upload(**w, "content"));
  EXPECT_EQ((*w)->Write("more").error().message(), "invalid argument");
  EXPECT_EQ((*w)->Close().message(), "invalid argument");
  // The object is still there.
  auto r = bucket.GetReader("closed-twice");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*ReadAll(*r->reader), "content");
}

TEST_F(TransferTest, AbortedWriterLeavesNoObject) {
  auto cfg = TestConfig(env_);
  auto bucket = TestBucket(peers_->gateDomain(), cfg);
  {
    auto w = bucket.PutWriter("aborted", nullptr);
    ASSERT_TRUE(w.ok());
    ASSERT_TRUE((*w)->Write(Bytes(kPart + 10, 3)).ok());
    (*w)->Abort();
    EXPECT_EQ((*w)->Close().message(), "invalid argument");
  }
  {
    // Dropping an open writer aborts it too.
    auto w = bucket.PutWriter("dropped", nullptr);
    ASSERT_TRUE(w.ok());
    ASSERT_TRUE((*w)->Write("partial").ok());
  }
  for (const char* key : {"aborted", "dropped"}) {
    auto r = bucket.GetReader(key);
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_NE(r.error().message().find("NoSuchKey"), std::string::npos) << r.error().message();
  }
}

// A second pair of peers that expects a region and a security token: the
// global host name setting maps the loopback endpoint to "us-east-1".
TEST(TransferWithToken, RegionAndSecurityTokenAreSigned) {
  StorePeers peers("us-east-1", "session-token/xyz");
  ASSERT_TRUE(peers.ok()) << peers.failure();
  auto saved = s3io::GetDomains();
  auto domains = saved;
  domains.global = peers.gateDomain();
  s3io::SetDomains(domains);
  base::FakeEnv env;
  auto cfg = TestConfig(env);
  auto good = TestBucket(peers.gateDomain(), cfg, kSecretKey, "session-token/xyz");
  auto w = good.PutWriter("tok", nullptr);
  ASSERT_TRUE(w.ok()) << w.error().message();
  EXPECT_FALSE(Upload(**w, Bytes(1000, 1)));
  auto bad = TestBucket(peers.gateDomain(), cfg, kSecretKey, "other-token");
  auto r = bad.GetReader("tok");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("SignatureDoesNotMatch"), std::string::npos) << r.error().message();
  s3io::SetDomains(saved);
}

// A store that answers a completion with the plain MD5 of the object (as
// s3rver does) instead of the "-N" form: the writer checks that MD5 against
// the whole stream and completes.
TEST(TransferWithPlainETags, CompletionWithTheObjectsMD5IsAccepted) {
  PeerOptions options;
  options.storeETags = true;
  StorePeers peers(options);
  ASSERT_TRUE(peers.ok()) << peers.failure();
  base::FakeEnv env;
  auto bucket = TestBucket(peers.gateDomain(), TestConfig(env, 3, 64 * 1024));
  struct Case {
    const char* name;
    size_t size;
  } cases[] = {{"empty", 0}, {"one-part", 1000}, {"three-parts", 2 * kPart + 99}};
  uint32_t seed = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = Bytes(c.size, seed++);
    auto w = bucket.PutWriter(std::string("plain/") + c.name, nullptr);
    ASSERT_TRUE(w.ok()) << w.error().message();
    base::Error err = Upload(**w, data);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ((*w)->RemoteETag(), HexMd5(data));
    auto r = bucket.GetReader(std::string("plain/") + c.name);
    ASSERT_TRUE(r.ok()) << r.error().message();
    auto got = ReadAll(*r->reader);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_TRUE(*got == data);
  }
}

// A pre-signed URL made by the provider's own command-line client for the
// gate's credentials and region.
base::Result<std::string> Presign(const StorePeers& peers, const std::string& key) {
  char dir[] = "/tmp/cav-presign-XXXXXX";
  if (mkdtemp(dir) == nullptr) return base::Error::New("mkdtemp failed");
  std::string config = std::string(dir) + "/config";
  {
    std::ofstream out(config);
    out << "[default]\nregion = us-east-1\ns3 =\n    signature_version = s3v4\n    addressing_style = path\n";
  }
  std::string cmd = "AWS_CONFIG_FILE=" + config + " AWS_SHARED_CREDENTIALS_FILE=/dev/null AWS_ACCESS_KEY_ID=" +
                    kAccessKey + " AWS_SECRET_ACCESS_KEY='" + kSecretKey + "' aws --endpoint-url http://" +
                    peers.gateDomain() + " s3 presign 's3://" + kBucket + "/" + key + "' --expires-in 600 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = pclose(p);
    std::filesystem::remove_all(dir);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (status != 0 || out.find("X-Amz-Signature=") == std::string::npos) {
      return base::Errorf("aws s3 presign failed: {}", out);
    }
    return out;
  }
  std::filesystem::remove_all(dir);
  return base::Error::New("could not run aws");
}

// The default configuration holds a signer once a direct upload installed
// one; a reader of a pre-signed URL must still send the URL alone, since the
// store refuses a request that is authorised twice.
TEST(PresignedReader, NeverSignsEvenWhenTheDefaultHoldsASigner) {
  StorePeers peers("us-east-1");
  ASSERT_TRUE(peers.ok()) << peers.failure();
  auto savedDomains = s3io::GetDomains();
  auto domains = savedDomains;
  domains.global = peers.gateDomain();  // the loopback endpoint signs as "us-east-1"
  s3io::SetDomains(domains);
  base::FakeEnv env;
  auto cfg = TestConfig(env, 2, 64 * 1024);
  std::string data = Bytes(300000, 17);
  {
    auto w = TestBucket(peers.gateDomain(), cfg).PutWriter("pre/a+b c", nullptr);
    ASSERT_TRUE(w.ok()) << w.error().message();
    ASSERT_FALSE(Upload(**w, data));
  }
  s3io::SetDomains(savedDomains);
  auto url = Presign(peers, "pre/a+b c");
  ASSERT_TRUE(url.ok()) << url.error().message();

  std::shared_ptr<const s3io::Signer> savedSigner = s3io::Default().signer;
  s3io::UpdateDefault([](s3io::Config& c) { c.signer = std::make_shared<s3io::V4>(); });
  struct Restore {
    std::shared_ptr<const s3io::Signer> signer;
    ~Restore() {
      s3io::UpdateDefault([this](s3io::Config& c) { c.signer = signer; });
    }
  } restore{savedSigner};

  s3io::Config rc = s3io::Default();
  rc.partSize = 64 * 1024;
  rc.concurrency = 3;
  rc.env = &env;
  auto r = s3io::PreSigned(&rc, *url);
  ASSERT_TRUE(r.ok()) << r.error().message();
  auto got = ReadAll(*r->reader);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(*got == data);
  EXPECT_FALSE(r->reader->Close());

  // A platform link that redirects to the pre-signed URL carries no signature
  // of its own; it is not signed either.
  FaultProxy platform(peers.gatePort());
  struct Seen {
    std::mutex mu;
    std::vector<std::string> authorization;
  };
  auto seen = std::make_shared<Seen>();  // the proxy goes after the test's locals
  platform.SetFault([seen, location = *url](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(seen->mu);
    seen->authorization.push_back(req.get_header_value("Authorization"));
    res.status = 302;
    res.set_header("Location", location);
    return true;
  });
  auto viaLink = s3io::PreSigned(&rc, "http://" + platform.domain() + "/content/17");
  ASSERT_TRUE(viaLink.ok()) << viaLink.error().message();
  auto linked = ReadAll(*viaLink->reader);
  ASSERT_TRUE(linked.ok()) << linked.error().message();
  EXPECT_TRUE(*linked == data);
  {
    std::lock_guard lock(seen->mu);
    EXPECT_EQ(seen->authorization, std::vector<std::string>{""});
  }

  // The gate does check the URL's own signature.
  std::string tampered = *url;
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  auto bad = s3io::PreSigned(&rc, tampered);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("SignatureDoesNotMatch"), std::string::npos) << bad.error().message();
  EXPECT_TRUE(env.sleeps().empty());
}

// An endpoint that names its scheme's default port: the HTTP client leaves
// ":80" out of the Host header, and the gate checks the signature against the
// Host it received. The gate listens on port 80 of a loopback address of its
// own, so runs side by side do not meet.
TEST(TransferOnDefaultPort, EndpointNamingPort80IsSignedAsSent) {
  std::random_device rd;
  PeerOptions options;
  options.gateHost = fmt::format("127.{}.{}.{}", 1 + rd() % 254, rd() % 256, 1 + rd() % 254);
  options.gatePort = 80;
  StorePeers peers(options);
  if (!peers.ok() && peers.failure().find("EACCES") != std::string::npos) {
    GTEST_SKIP() << "port 80 cannot be bound here: " << peers.failure();
  }
  ASSERT_TRUE(peers.ok()) << peers.failure();
  ASSERT_EQ(peers.gateDomain(), options.gateHost + ":80");
  base::FakeEnv env;
  auto cfg = TestConfig(env, 2, 64 * 1024);
  auto bucket = TestBucket(peers.gateDomain(), cfg);
  std::string data = Bytes(kPart + 1000, 7);
  auto w = bucket.PutWriter("default-port", nullptr);
  ASSERT_TRUE(w.ok()) << w.error().message();
  ASSERT_FALSE(Upload(**w, data));
  auto r = bucket.GetReader("default-port");
  ASSERT_TRUE(r.ok()) << r.error().message();
  auto got = ReadAll(*r->reader);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(*got == data);
  EXPECT_FALSE(r->reader->Close());
  EXPECT_TRUE(env.sleeps().empty());
}

}  // namespace
}  // namespace cav::s3test

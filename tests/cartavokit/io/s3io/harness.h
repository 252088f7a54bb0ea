// Shared helpers of the engine's server tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/digest.h"
#include "base/env.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/getter.h"
#include "cartavokit/io/s3io/log.h"
#include "cartavokit/io/s3io/putter.h"
#include "cartavokit/io/s3io/signer.h"
#include "cartavokit/io/s3io/peers.h"

namespace cav::s3test {

namespace s3io = cartavokit::io::s3io;

// A signed, path-style configuration over plain HTTP whose waits go to env.
inline std::shared_ptr<s3io::Config> TestConfig(base::Env& env, int concurrency = 3, int64_t partSize = 64 * 1024) {
  auto c = std::make_shared<s3io::Config>(s3io::Default());
  c->scheme = "http";
  c->pathStyle = true;
  c->signer = std::make_shared<s3io::V4>();
  c->env = &env;
  c->concurrency = concurrency;
  c->partSize = partSize;
  return c;
}

inline s3io::Bucket TestBucket(const std::string& domain, std::shared_ptr<s3io::Config> config,
                               std::string secret = kSecretKey, std::string token = "") {
  auto s3 = s3io::New(domain, s3io::Keys{kAccessKey, std::move(secret), std::move(token)});
  return s3io::Bucket(s3, kBucket, std::move(config));
}

// Writes data in uneven pieces and closes the writer.
inline base::Error Upload(s3io::Putter& w, const std::string& data) {
  size_t step = 777777;
  for (size_t off = 0; off < data.size();) {
    auto n = w.Write(std::string_view(data).substr(off, step));
    if (!n.ok()) return n.error();
    off += *n;
    step = step == 777777 ? 1234567 : 777777;
  }
  return w.Close();
}

// Reads a reader to its end in uneven reads.
inline base::Result<std::string> ReadAll(s3io::Getter& r) {
  std::string out;
  std::string buf(100000, '\0');
  size_t want = 33333;
  while (true) {
    auto n = r.Read(buf.data(), want);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    out.append(buf.data(), *n);
    want = want == 33333 ? 100000 : 33333;
  }
  return out;
}

inline std::string HexMd5(const std::string& data) { return base::Hex(base::Md5Raw(data)); }

// Collects the engine log's lines for one test.
class LogCapture {
 public:
  LogCapture() {
    s3io::SetLogger(
        [this](std::string_view l) {
          std::lock_guard lock(mu_);
          text_ += l;
        },
        "", s3io::kLogNone, false);
  }
  ~LogCapture() { s3io::SetLogger(nullptr, "", s3io::kLogStdFlags, false); }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }
  int Count(const std::string& needle) {
    std::string t = text();
    int n = 0;
    for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
    return n;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

// A suite over the store peers, started once for the suite.
class StoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peers_ = new StorePeers(); }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(peers_->ok()) << peers_->failure(); }

  // Suites of one test binary run one after another and share the peers in turn.
  static inline StorePeers* peers_ = nullptr;
  base::FakeEnv env_;
};

// The store peers with a fault proxy in front of the signature gate for
// each test.
class ProxiedStoreTest : public StoreTest {
 protected:
  explicit ProxiedStoreTest(int concurrency) : concurrency_(concurrency) {}
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    proxy_ = std::make_unique<FaultProxy>(peers_->gatePort());
    cfg_ = TestConfig(env_, concurrency_, 64 * 1024);
  }
  s3io::Bucket ViaProxy() { return TestBucket(proxy_->domain(), cfg_); }
  s3io::Bucket Direct() { return TestBucket(peers_->gateDomain(), cfg_); }

  // Puts an object through the gate, bypassing the proxy.
  void Put(const std::string& key, const std::string& data) {
    auto w = Direct().PutWriter(key, nullptr);
    ASSERT_TRUE(w.ok()) << w.error().message();
    ASSERT_FALSE(Upload(**w, data));
  }

  int concurrency_;
  std::unique_ptr<FaultProxy> proxy_;
  std::shared_ptr<s3io::Config> cfg_;
};

}  // namespace cav::s3test

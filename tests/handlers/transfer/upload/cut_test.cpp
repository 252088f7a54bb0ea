// Many files uploaded at once, in process, through a proxy that ends
// connections under the transfers: the upload pool's file workers and the
// writers' part workers share the transport's pooled connections while they
// are closed, reset and cut halfway. Every object then holds its file's
// bytes and every file is registered, in direct mode (the multipart writer
// with temporary credentials) and in pre-signed mode (the part uploader).
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/config.h"
#include "cartavokit/io/s3io/getter.h"
#include "cartavokit/io/s3io/harness.h"
#include "cartavokit/io/transfer_peers.h"
#include "handlers/transfer/upload.h"
#include "presignedurl/presignedurl.h"
#include "support/cutting_proxy.h"
#include "support/test_dir.h"

namespace cav::handlers::transfer {
namespace {

namespace fs = std::filesystem;
namespace s3io = cartavokit::io::s3io;
using nlohmann::json;
using Fault = testing::CuttingProxy::Fault;

constexpr const char* kProject = "351862511";

// Connections the proxy may close after a whole reply; each may fail one
// request that the proxy never sees.
constexpr int kIdleCloses = 3;
// Attempts per request: the proxy fails a request's first attempt at most,
// and an idle close may fail any attempt.
constexpr int kAttempts = kIdleCloses + 2;

class CutUploadTest : public transfertest::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    dir_ = cav::testing::FreshTestDir("cav-cut-");
    savedStore_ = s3io::Default();
    savedPresigned_ = presignedurl::DefaultConfig();
    // Retries wait instantly.
    s3io::UpdateDefault([this](s3io::Config& c) {
      c.env = &env_;
      c.nTry = kAttempts;
    });
    presignedurl::Config p = savedPresigned_;
    p.env = &env_;
    p.numOfRetries = kAttempts - 1;
    presignedurl::SetDefaultConfig(p);
  }
  void TearDown() override {
    s3io::UpdateDefault([this](s3io::Config& c) { c = savedStore_; });
    presignedurl::SetDefaultConfig(savedPresigned_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    TransferTest::TearDown();
  }

  // The object's bytes, read through the gate, or "<missing>".
  std::string Object(const std::string& key) {
    auto s3 = s3io::New(peers_->gateDomain(), {s3test::kAccessKey, s3test::kSecretKey, transfertest::kToken});
    s3io::Config c = s3io::Default();
    c.scheme = "http";
    c.signer = std::make_shared<s3io::V4>();
    s3io::Bucket b(s3, transfertest::kTransferBucket, std::make_shared<s3io::Config>(c));
    auto r = b.GetReader(key);
    if (!r.ok()) return "<missing>";
    auto bytes = s3test::ReadAll(*r->reader);
    return bytes.ok() ? *bytes : "<unreadable: " + bytes.error().message() + ">";
  }

  json Items(const std::string& path) {
    auto page = emu().store().Page(path, {{"Limit", {"1000"}}}, false);
    return page.payload.contains("Items") ? page.payload["Items"] : json::array();
  }

  fs::path dir_;
  base::FakeEnv env_;
  s3io::Config savedStore_;
  presignedurl::Config savedPresigned_;
};

TEST_F(CutUploadTest, ManyFilesThroughCutConnectionsEndByteIdentical) {
  // Of one tiny part, of one part of a few MiB, of two direct parts sent
  // whole when pre-signed, and of four parts in both modes.
  std::map<std::string, std::string> files;
  for (int i = 0; i < 12; ++i) {
    size_t mib = std::vector<size_t>{0, 3, 6, 16}[i % 4];
    std::string name = (i % 2 == 0 ? "lane1/f" : "lane2/f") + std::to_string(i) + ".bin";
    files[name] = s3test::Bytes(mib * 1024 * 1024 + 1000 * i + 1, 60 + i);
  }
  for (const auto& [name, bytes] : files) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  const std::vector<Fault> rotation = {Fault::kNone,      Fault::kRequestCut, Fault::kClosedIdle, Fault::kReplyCut,
                                       Fault::kUnanswered, Fault::kResetIdle, Fault::kReplyReset, Fault::kHeadCut,
                                       Fault::kNone};
  for (bool direct : {true, false}) {
    std::string mode = direct ? "direct" : "pre-signed";
    SCOPED_TRACE(mode);
    emu().Reset();
    // Pre-signed, the platform starts and completes multipart uploads
    // itself (POST): only cav's own requests meet the faults.
    testing::CuttingProxy proxy(peers_->gatePort(), rotation, kIdleCloses,
                                [direct](const std::string& method, const std::string&) {
                                  return !direct && method == "POST";
                                });
    PointAt("http://" + proxy.domain());
    if (direct) OfferDirectCredentials(proxy.domain());

    std::vector<UploadSourcePtr> units;
    for (const auto& [name, bytes] : files) units.push_back(std::make_shared<FileUnit>((dir_ / name).string(), name));
    auto project = cartavokit::entity::types::getter::Project(conn_, kProject);
    ASSERT_TRUE(project.ok()) << project.error().message();
    GenericUploader up("cut " + mode, units);
    ASSERT_FALSE(up.Init("", *project));
    UploadSettings settings;
    settings.silent = true;
    settings.concurrency.Workers = 4;
    settings.concurrency.Parts = 3;
    settings.advanced.PartSizeMB = 5;
    s3test::LogCapture engineLog;
    base::Error err = up.Upload(settings);
    ASSERT_FALSE(err) << err.message() << "\nthe engine's log:\n"
                      << engineLog.text() << "the proxy's:\n"
                      << proxy.log();
    ASSERT_FALSE(up.Finalise(err));

    json created;
    for (const auto& r : Items(std::string("/v1pre3/projects/") + kProject + "/appresults")) {
      if (r.value("Name", "") == "cut " + mode) created = r;
    }
    ASSERT_FALSE(created.is_null());
    std::string id = created["Id"];
    std::map<std::string, size_t> registered, sizes;
    for (const auto& f : Items("/v1pre3/appresults/" + id + "/files")) {
      registered[f.value("Path", "")] = f.value("Size", size_t{0});
    }
    for (const auto& [name, bytes] : files) sizes[name] = bytes.size();
    EXPECT_EQ(registered, sizes);
    std::string prefix = (direct ? "uploads/appresults/" : "platform/appresults/") + id + "/";
    for (const auto& [name, bytes] : files) EXPECT_TRUE(Object(prefix + name) == bytes) << name;

    // Every fault came to pass under the transfers, on connections that
    // were reused, and nothing failed on the proxy's own way upstream.
    auto done = proxy.done();
    for (Fault f : rotation) EXPECT_GE(done[f], 1) << "fault " << static_cast<int>(f);
    EXPECT_GT(proxy.reused(), 0);
    EXPECT_EQ(proxy.upstreamFailures(), 0);
    std::cout << "[ cut ] " << mode << ": " << proxy.accepted() << " connections, " << proxy.reused()
              << " requests on reused ones\n";
  }
}

}  // namespace
}  // namespace cav::handlers::transfer

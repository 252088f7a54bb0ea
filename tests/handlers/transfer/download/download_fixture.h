// Listings whose files live in s3rver behind the gate, and a logger whose
// messages the test reads.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/signer.h"
#include "cartavokit/io/transfer_peers.h"
#include "cli/logger/logger.h"
#include "presignedurl/presignedurl.h"
#include "support/test_dir.h"

namespace cav::handlers::transfer::test {

using nlohmann::json;
namespace fs = std::filesystem;

// Collects what is written to it.
class Capture : public cli::streams::WriteCloser {
 public:
  base::Result<size_t> Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    text_.append(data);
    return data.size();
  }
  base::Error Close() override { return base::Error(); }
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

class DownloadTest : public transfertest::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    out_ = cav::testing::FreshTestDir("cav-download-");
    log_ = std::make_shared<Capture>();
    ASSERT_FALSE(cli::logger::Log().Start(std::make_shared<Capture>(), log_, nullptr, 4));
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(out_, fs::perms::owner_all, ec);
    fs::remove_all(out_, ec);
    TransferTest::TearDown();
  }

  cartavokit::io::s3io::Bucket StoreBucket() {
    auto s3 = cartavokit::io::s3io::New(peers_->gateDomain(),
                                        {s3test::kAccessKey, s3test::kSecretKey, transfertest::kToken});
    cartavokit::io::s3io::Config c = cartavokit::io::s3io::Default();
    c.scheme = "http";
    c.signer = std::make_shared<cartavokit::io::s3io::V4>();
    return cartavokit::io::s3io::Bucket(s3, transfertest::kTransferBucket,
                                        std::make_shared<cartavokit::io::s3io::Config>(c));
  }

  // One PUT of the whole object, whose ETag the store makes its MD5; in
  // parts, through the multipart writer, the store's ETag is none.
  void PutObject(const std::string& key, const std::string& content, bool inParts = false) {
    if (inParts) {
      auto w = StoreBucket().PutWriter(key, nullptr);
      ASSERT_TRUE(w.ok()) << w.error().message();
      ASSERT_TRUE((*w)->Write(content).ok());
      ASSERT_FALSE((*w)->Close());
      return;
    }
    base::http::Request req;
    req.method = "PUT";
    req.url = "http://" + peers_->gateDomain() + "/" + transfertest::kTransferBucket + "/" + key;
    req.body = content;
    cartavokit::io::s3io::SigningInput in;
    in.accessKey = s3test::kAccessKey;
    in.secretKey = s3test::kSecretKey;
    in.securityToken = transfertest::kToken;
    in.time = std::chrono::system_clock::now();
    cartavokit::io::s3io::SignV4(req, in);
    auto r = base::http::NewCurlClient()->Do(req);
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_EQ(r->status, 200) << r->body;
  }

  // Adds a file to the listing of target whose object holds content; etag
  // empty means the content's MD5, a negative listed size the content's size.
  // The object's key is lastKey_ after.
  std::string AddFile(const std::string& target, const std::string& path, const std::string& content,
                      std::string etag = "", std::int64_t listedSize = -1, bool inParts = false) {
    static int n = 0;
    std::string key = "objects/" + std::to_string(++n);
    lastKey_ = key;
    PutObject(key, content, inParts);
    size_t slash = path.rfind('/');
    json f = {{"Path", path},
              {"Name", slash == std::string::npos ? path : path.substr(slash + 1)},
              {"Size", listedSize >= 0 ? listedSize : static_cast<std::int64_t>(content.size())},
              {"ETag", etag.empty() ? presignedurl::MD5Hex(content) : etag},
              {"StoreKey", key}};
    return AddFileRecord(target, f);
  }

  // Adds a file record as it is to the listing of target; its Id.
  std::string AddFileRecord(const std::string& target, const json& record) {
    std::string collection = target + "/files";
    if (!emu().store().HasCollection(collection)) {
      emulator::CollectionSpec spec;
      spec.path = collection;
      spec.itemPattern = "/v1pre3/files/{Id}";
      emu().store().AddCollection(spec);
    }
    return emu().store().AddRecord(collection, record);
  }

  std::shared_ptr<cartavokit::entity::types::DataSet> DataSet(const std::string& id, const std::string& name) {
    auto m = cartavokit::entity::Make<cartavokit::entity::types::DataSet>(conn_, json{{"Id", id}, {"Name", name}});
    EXPECT_FALSE(m.error);
    return std::make_shared<cartavokit::entity::types::DataSet>(m.value);
  }

  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Every regular file under out_, relative, with its size.
  std::map<std::string, std::uintmax_t> Tree() const {
    std::map<std::string, std::uintmax_t> t;
    for (const auto& e : fs::recursive_directory_iterator(out_)) {
      if (e.is_regular_file()) t[fs::relative(e.path(), out_).generic_string()] = e.file_size();
    }
    return t;
  }

  fs::path out_;
  std::shared_ptr<Capture> log_;
  std::string lastKey_;
};

}  // namespace cav::handlers::transfer::test

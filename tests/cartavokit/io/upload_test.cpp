#include "cartavokit/io/upload.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cartavokit/entity/entity.h"
#include "support/emulator_fixture.h"

namespace cav::cartavokit::io {
namespace {

using nlohmann::json;

class UploadTest : public cav::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    conn_ = Connect();
  }
  connector::ConnectorPtr conn_;
};

json Direct(const std::string& bucket, const std::string& url) {
  return {{"AuthKey", "ASIAEMULATOR000TEST"}, {"AuthSecret", "emulator-test-secret"},
          {"AuthToken", "emulator-session"},  {"ExpiresOn", "2026-12-16T10:00:00Z"},
          {"BucketName", bucket},             {"Prefix", "uploads/7"},
          {"EncryptionKeyId", ""},            {"EncryptionMethod", "AES256"},
          {"ObjectStoreUrl", url}};
}

TEST_F(UploadTest, DirectRecordSelectsDirectMode) {
  emu().store().PutDocument("/v2/datasets/ds.7/direct-upload-info", Direct("bucket-a", "https://objects.example:8443"));
  auto c = NewPutterContainer(conn_, "/v2/datasets/ds.7");
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_FALSE((*c)->UsePresignedUrl());
  auto sent = emu().Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].path, "/v2/datasets/ds.7/direct-upload-info");
  EXPECT_EQ(CurrentObjectStore().BucketName, "bucket-a");
  EXPECT_EQ(CurrentObjectStoreURL().port, "8443");

  // A later reply that names fewer members keeps the others.
  emu().store().PutDocument("/v2/datasets/ds.8/direct-upload-info", {{"BucketName", "bucket-b"}});
  ASSERT_TRUE(NewPutterContainer(conn_, "/v2/datasets/ds.8").ok());
  EXPECT_EQ(CurrentObjectStore().BucketName, "bucket-b");
  EXPECT_EQ(CurrentObjectStore().ObjectStoreUrl, "https://objects.example:8443");
  EXPECT_EQ(CurrentObjectStore().AuthKey, "ASIAEMULATOR000TEST");

  // A record without temporary credentials cannot serve a direct upload.
  emu().store().PutDocument("/v2/datasets/ds.9/direct-upload-info",
                            {{"AuthKey", ""}, {"AuthSecret", ""}, {"AuthToken", ""}});
  auto bare = NewPutterContainer(conn_, "/v2/datasets/ds.9");
  ASSERT_TRUE(bare.ok());
  auto put = (*bare)->File("/tmp/a.fastq.gz", "a.fastq.gz");
  ASSERT_FALSE(put.ok());
  EXPECT_EQ(put.error().message(),
            "cannot upload \"a.fastq.gz\": the direct-upload record holds no temporary credentials");
}

TEST_F(UploadTest, AnyFailureOfTheRequestSelectsPresignedMode) {
  struct Case {
    const char* what;
    int status;
    std::string body;
  } cases[] = {
      {"not found", 0, ""},
      {"forbidden", 403, R"({"ErrorCode":"Forbidden","ErrorMessage":"no direct uploads"})"},
      {"server error", 500, "<html>oops</html>"},
  };
  for (const auto& c : cases) {
    if (c.status != 0) {
      emulator::Fault f;
      f.path = "/v1pre3/samples/5/direct-upload-info";
      f.status = c.status;
      f.body = c.body;
      f.times = 1;
      emu().AddFault(f);
    }
    auto container = NewPutterContainer(conn_, "/v1pre3/samples/5");
    ASSERT_TRUE(container.ok()) << c.what << ": " << container.error().message();
    EXPECT_TRUE((*container)->UsePresignedUrl()) << c.what;
    // Pre-signed mode measures the local file first.
    auto put = (*container)->FileWithKnownSize("/nonexistent/r1.fastq.gz", "s/r1.fastq.gz", 10);
    ASSERT_FALSE(put.ok());
    EXPECT_NE(put.error().message().find("cannot read the size of /nonexistent/r1.fastq.gz"), std::string::npos)
        << put.error().message();
  }
}

TEST_F(UploadTest, UnreadableRecordsFailWithoutContainer) {
  struct Case {
    const char* what;
    json record;
  } cases[] = {
      {"wrong kind", {{"AuthKey", 12}}},
      {"bad url", Direct("b", "https://bad host:9")},
      {"bad port", Direct("b", "https://objects.example:port")},
      {"not an object", json("direct")},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = "/v1pre3/runs/r" + std::to_string(++n);
    ObjectStore before = CurrentObjectStore();
    emu().store().PutDocument(path + "/direct-upload-info", c.record);
    auto container = NewPutterContainer(conn_, path);
    EXPECT_FALSE(container.ok()) << c.what;
    EXPECT_EQ(CurrentObjectStore().BucketName, before.BucketName) << c.what;
  }
}

TEST_F(UploadTest, BadUploadPathsAreRefusedBeforeAnyRequest) {
  for (const char* bad : {"", "/v1pre3/samples/", "/v1pre3/samples/..", "/v1pre3/samples/./x", "samples/1"}) {
    EXPECT_FALSE(NewPutterContainer(conn_, bad).ok()) << bad;
  }
  EXPECT_TRUE(emu().Requests().empty());
  EXPECT_TRUE(NewPutterContainer(conn_, entity::Path("/v1pre3/samples/%s", "a b")).ok());
  EXPECT_EQ(emu().Requests().back().path, "/v1pre3/samples/a%20b/direct-upload-info");
}

}  // namespace
}  // namespace cav::cartavokit::io

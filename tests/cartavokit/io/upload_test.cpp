/*
 * Checks how NewPutterContainer picks direct or pre-signed mode from the emulator's answer for an
 * entity's direct-upload-info, and when it fails instead of picking. A readable record gives
 * direct mode and an error status gives pre-signed mode, while an unreadable record, a bad path or
 * a cancelled request gives no container. Answers are set up as stored documents or as faults
 * before the request that should meet them. No content is written here: the tests end at opening a
 * file.
 */
#include "cartavokit/io/upload.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <thread>

#include "cartavokit/entity/entity.h"
#include "support/emulator_fixture.h"
#include "support/test_dir.h"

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

// A complete record in which only the bucket and the store URL vary, so a record built here with a
// bad URL is refused for that URL and not for a member it lacks.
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
  // Picking the mode costs one request to the platform, the GET of the record.
  auto sent = emu().Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].path, "/v2/datasets/ds.7/direct-upload-info");

  // A record without temporary credentials cannot serve a direct upload.
  emu().store().PutDocument("/v2/datasets/ds.9/direct-upload-info",
                            {{"AuthKey", ""}, {"AuthSecret", ""}, {"AuthToken", ""}});
  // The container is still made from the empty record; the lack of credentials shows when a file
  // is asked for.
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
    // Status 0 adds no fault: no record is stored for the sample, so the emulator's own "not
    // found" is the answer under test.
    if (c.status != 0) {
      emulator::Fault f;
      f.path = "/v1pre3/samples/5/direct-upload-info";
      f.status = c.status;
      f.body = c.body;
      // The fault is spent after one answer and cannot reach the next case.
      f.times = 1;
      emu().AddFault(f);
    }
    auto container = NewPutterContainer(conn_, "/v1pre3/samples/5");
    ASSERT_TRUE(container.ok()) << c.what << ": " << container.error().message();
    EXPECT_TRUE((*container)->UsePresignedUrl()) << c.what;
    // Pre-signed mode measures the local file first.
    auto put = (*container)->FileWithKnownSize("/nonexistent/r1.fastq.gz", "s/r1.fastq.gz", 10);
    // The size of 10 passed in does not stand in for the measurement, so a missing local file
    // fails the call.
    ASSERT_FALSE(put.ok());
    EXPECT_NE(put.error().message().find("cannot read the size of /nonexistent/r1.fastq.gz"), std::string::npos)
        << put.error().message();
  }
}

// A record that arrives but cannot be read is an error, unlike a refused request, which selects
// pre-signed mode.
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
    // Each case has a path of its own, r1 to r4, so none reads the record of the case before.
    std::string path = "/v1pre3/runs/r" + std::to_string(++n);
    emu().store().PutDocument(path + "/direct-upload-info", c.record);
    auto container = NewPutterContainer(conn_, path);
    EXPECT_FALSE(container.ok()) << c.what;
  }
}

TEST_F(UploadTest, BadUploadPathsAreRefusedBeforeAnyRequest) {
  // In turn: empty, a trailing slash, a ".." segment, a "." segment, and no leading slash.
  for (const char* bad : {"", "/v1pre3/samples/", "/v1pre3/samples/..", "/v1pre3/samples/./x", "samples/1"}) {
    EXPECT_FALSE(NewPutterContainer(conn_, bad).ok()) << bad;
  }
  // This has to come before the good path below, whose request would fill the list.
  EXPECT_TRUE(emu().Requests().empty());
  // The blank is escaped once by entity::Path and reaches the emulator as a%20b, neither refused
  // nor escaped a second time.
  EXPECT_TRUE(NewPutterContainer(conn_, entity::Path("/v1pre3/samples/%s", "a b")).ok());
  EXPECT_EQ(emu().Requests().back().path, "/v1pre3/samples/a%20b/direct-upload-info");
}

// Sends every request with a cancel that has already fired.
class CancelledClient : public base::http::Client {
 public:
  CancelledClient() { cancel_.Trigger(); }
  base::Result<base::http::Response> Do(const base::http::Request& request) override {
    // The request comes in as const, so the cancel is set on a copy; it replaces whatever cancel
    // the caller had put there.
    base::http::Request r = request;
    r.cancel = &cancel_;
    return inner_->Do(r);
  }

 private:
  base::Cancel cancel_;
  std::shared_ptr<base::http::Client> inner_ = base::http::NewCurlClient();
};

TEST_F(UploadTest, ACancelledRequestForTheUploadRecordIsAFailureNotPresignedMode) {
  auto host = connector::Url::Parse(emu().url());
  ASSERT_TRUE(host.ok());
  // Same host and token as the emulator expects, so the cancel is the only thing that can stop
  // this request.
  auto cancelled = connector::NewConnectorWithClient(*host, cav::testing::kDemoToken, cav::testing::kAgent,
                                                     std::make_shared<CancelledClient>());
  auto container = NewPutterContainer(cancelled, "/v1pre3/samples/5");
  ASSERT_FALSE(container.ok()) << "a cancelled request was taken for an entity without direct uploads";
  EXPECT_NE(container.error().message().find("request cancelled"), std::string::npos)
      << container.error().message();
}

TEST_F(UploadTest, TheFilesCancelEndsTheRequestForItsPresignedUrls) {
  // Pre-signed mode; the request for the file's URLs never answers.
  emulator::Fault never;
  never.method = "GET";
  never.path = "/v2/samples/5/file-upload-info";
  never.hold = true;
  emu().AddFault(never);
  auto dir = cav::testing::FreshTestDir("cav-presigned-cancel-");
  std::filesystem::path local = dir / "r1.fastq.gz";
  std::ofstream(local, std::ios::binary) << std::string(100, 'r');
  // The held path is the one for file URLs, so the container's own request is answered and
  // pre-signed mode follows.
  auto container = NewPutterContainer(conn_, "/v1pre3/samples/5");
  ASSERT_TRUE(container.ok()) << container.error().message();
  ASSERT_TRUE((*container)->UsePresignedUrl());

  base::Cancel cancel;
  PutOptions options;
  options.cancel = &cancel;
  // The cancel fires once the request is at the platform. Should the cancel
  // not reach the request, the held request is let go (a 503) after 30 s, so
  // that the test fails instead of hanging. The thread is joined before the
  // body ends.
  emulator::Emulator* emulator = &emu();
  // A second Cancel serves as a plain signal with a timed wait: it tells the canceller thread that
  // FileWithKnownSize is back.
  base::Cancel returned;
  std::thread canceller([emulator, &cancel, &returned] {
    emulator->AwaitRequest([](const emulator::RecordedRequest& r) { return r.path == "/v2/samples/5/file-upload-info"; },
                           std::chrono::minutes(1));
    cancel.Trigger();
    if (!returned.WaitFor(std::chrono::seconds(30))) emulator->ClearFaults();
  });
  auto put = (*container)->FileWithKnownSize(local.string(), "r1.fastq.gz", 100, options);
  // Triggered before the join, or the canceller would sit out its 30 s first.
  returned.Trigger();
  canceller.join();
  ASSERT_FALSE(put.ok()) << "the upload started although its cancel fired";
  EXPECT_NE(put.error().message().find("request cancelled"), std::string::npos) << put.error().message();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace cav::cartavokit::io

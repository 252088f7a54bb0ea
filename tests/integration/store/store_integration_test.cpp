// The cav binary against a lying object store: a fault proxy in front of
// s3rver behind the signature gate, the emulator as the platform. An
// interrupt that comes while the store refuses to abort an upload ends the
// command at once, and megabytes of store error text never reach the
// console or the log. A part turned away once is sent again, and the
// console says so.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "cartavokit/io/transfer_peers.h"
#include "support/cav_process.h"
#include "support/event.h"
#include "support/test_dir.h"

namespace cav::integration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kProject = "351862511";

std::string XmlError(const std::string& code, const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>" + message +
         "</Message><RequestId>proxy</RequestId></Error>";
}

bool IsPart(const httplib::Request& r) {
  return r.method == "PUT" && (r.has_param("partNumber") || r.has_param("X-Amz-Signature"));
}

using testing::Event;

class StoreIntegrationTest : public transfertest::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    home_ = cav::testing::FreshTestDir("cav-store-");
    fs::create_directories(home_ / "in");
    proxy_ = std::make_unique<s3test::FaultProxy>(peers_->gatePort());
  }
  void TearDown() override {
    proxy_.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
    TransferTest::TearDown();
  }

  // Direct uploads with temporary credentials for the store at domain.
  void OfferDirect(const std::string& domain) {
    OfferDirectCredentials(domain);
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(home_ / "in" / name, std::ios::binary) << bytes;
  }

  std::map<std::string, std::string> Env() {
    return {{"CARTAVO_API_SERVER", emu().url()}, {"CARTAVO_ACCESS_TOKEN", testing::kDemoToken}};
  }

  std::vector<std::string> UploadArgs(const std::string& name) const {
    return {"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", name, "--concurrent-files", "1",
            "--concurrent-parts", "1", "--no-progress-bars", "--log", (home_ / "cav.log").string(),
            (home_ / "in").string()};
  }

  // The Id of the project's dataset named name, or "".
  std::string DatasetNamed(const std::string& name) {
    auto page = emu().store().Page(std::string("/v1pre3/projects/") + kProject + "/appresults", {}, false);
    for (const auto& r : page.payload.value("Items", json::array())) {
      if (r.value("Name", "") == name) return r.value("Id", "");
    }
    return "";
  }

  fs::path home_;
  std::unique_ptr<s3test::FaultProxy> proxy_;
};

// A part refused for good makes the writer abort the upload; the store
// answers the abort with 500, and holds the first attempt. An interrupt
// then ends the command at once (one more, bounded, attempt at the abort),
// where the abort's retries alone would take five minutes.
TEST_F(StoreIntegrationTest, AnInterruptEndsTheAbortOfAFailedUpload) {
  OfferDirect(proxy_->domain());
  Write("reads.bin", s3test::Bytes(64 * 1024, 5));
  // Shared with the handler: the fixture's proxy outlives the test body.
  auto deleteSeen = std::make_shared<Event>(), released = std::make_shared<Event>();
  auto deletes = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([deleteSeen, released, deletes](const httplib::Request& r, httplib::Response& res) {
    if (IsPart(r)) {
      res.status = 403;
      res.set_content(XmlError("AccessDenied", "parts are refused here"), "application/xml");
      return true;
    }
    if (r.method != "DELETE") return false;
    if (++*deletes == 1) {
      deleteSeen->Set();
      released->WaitFor(120s);
    }
    res.status = 500;
    res.set_content(XmlError("InternalError", "abort refused"), "application/xml");
    return true;
  });

  pid_t pid = testing::StartCav(CAV_BINARY, home_, UploadArgs("aborting"), Env());
  // The outcome is collected on a thread, so that the wait for it has a deadline.
  testing::CavOutcome got;
  Event exited;
  std::thread waiter([&] {
    got = testing::WaitCav(pid, home_);
    exited.Set();
  });
  bool seen = deleteSeen->WaitFor(120s);
  if (seen) ::kill(pid, SIGINT);
  auto signalled = std::chrono::steady_clock::now();
  // Two seconds is what it takes at most; only a hang misses this bound.
  bool ended = seen && exited.WaitFor(10s);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  if (!ended) ::kill(pid, SIGKILL);
  waiter.join();
  released->Set();
  ASSERT_TRUE(seen) << "the abort never reached the store\n" << got.err;
  std::cout << "[ interrupt ] exit " << seconds << " s after the signal\n";
  ASSERT_TRUE(ended) << "cav went on with the abort after the interrupt\n" << proxy_->log();
  EXPECT_EQ(got.status, 3) << got.err;
  // The held attempt and the one after the interrupt; no retry waits.
  EXPECT_EQ(deletes->load(), 2) << proxy_->log();
  EXPECT_EQ(DatasetNamed("aborting").empty(), false);
}

// A pre-signed part that the store turns away once is sent again, and the
// part uploader's warning of the retry reaches the console: the program
// hands that uploader its structured logger at start-up.
TEST_F(StoreIntegrationTest, APresignedPartSentAgainIsWarnedOfOnTheConsole) {
  PointAt("http://" + proxy_->domain());
  Write("reads.bin", s3test::Bytes(1000, 7));
  // Shared with the handler: the fixture's proxy outlives the test body.
  auto parts = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([parts](const httplib::Request& r, httplib::Response& res) {
    if (!IsPart(r) || ++*parts > 1) return false;
    res.status = 503;
    res.set_content(XmlError("SlowDown", "not now"), "application/xml");
    return true;
  });
  auto got = testing::RunCav(CAV_BINARY, home_, UploadArgs("sent-again"), Env());
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(parts->load(), 2) << proxy_->log();
  EXPECT_NE(got.err.find("Pre-signed part request failure [attempt 1]: "), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("status 503"), std::string::npos) << got.err;
}

// A store that refuses with an error document of 5 MiB: what the upload
// and the download print and log holds a few KiB of it.
TEST_F(StoreIntegrationTest, HugeStoreErrorRepliesAreCutOnTheConsoleAndInTheLog) {
  auto huge = std::make_shared<const std::string>(XmlError("AccessDenied", std::string(5 << 20, 'M')));
  auto refuse = [&](bool parts, bool reads) {
    proxy_->SetFault([huge, parts, reads](const httplib::Request& r, httplib::Response& res) {
      if (!(parts && IsPart(r)) && !(reads && r.method == "GET")) return false;
      res.status = 403;
      res.set_content(*huge, "application/xml");
      return true;
    });
  };
  Write("sample.bin", s3test::Bytes(1000, 6));
  struct Run {
    const char* what;
    testing::CavOutcome got;
  };
  std::vector<Run> runs;

  // A file stored without faults (pre-signed, straight to the gate), for the
  // download below.
  auto stored = testing::RunCav(CAV_BINARY, home_, UploadArgs("stored"), Env());
  ASSERT_EQ(stored.status, 0) << stored.err;
  std::string id = DatasetNamed("stored");
  ASSERT_FALSE(id.empty());

  // A direct upload whose parts are refused.
  OfferDirect(proxy_->domain());
  refuse(true, false);
  runs.push_back({"direct upload", testing::RunCav(CAV_BINARY, home_, UploadArgs("refused"), Env())});
  EXPECT_NE(runs.back().got.status, 0) << runs.back().got.err.substr(0, 2000);

  // The stored file's download, its store now refusing.
  PointAt("http://" + proxy_->domain());
  refuse(false, true);
  runs.push_back({"download", testing::RunCav(CAV_BINARY, home_,
                                              {"download", "appresult", "--id", id, "-o", (home_ / "out").string(),
                                               "--no-progress-bars", "--log", (home_ / "cav.log").string()},
                                              Env())});
  EXPECT_NE(runs.back().got.status, 0) << runs.back().got.err.substr(0, 2000);
  EXPECT_NE(runs.back().got.out.find("exiting due to downloader error: "), std::string::npos)
      << runs.back().got.out.substr(0, 2000);

  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    EXPECT_LT(run.got.out.size(), 64u << 10) << run.got.out.substr(0, 2000);
    EXPECT_LT(run.got.err.size(), 64u << 10) << run.got.err.substr(0, 2000);
    const std::string shown = run.got.out + run.got.err;
    EXPECT_NE(shown.find("more bytes left out)"), std::string::npos) << "the store's message was not shown, cut\n"
                                                                     << shown.substr(0, 2000);
  }
  std::error_code ec;
  EXPECT_LT(fs::file_size(home_ / "cav.log", ec), 256u << 10);
}

// A store that refuses a chunk after the file has begun: the download ends
// naming that file, by its path in the dataset, in front of the store's
// own error, on standard output and on standard error.
TEST_F(StoreIntegrationTest, AChunkRefusedAfterTheFileBeganNamesTheFile) {
  Write("qc_1.txt", "first");
  Write("qc_2.bin", s3test::Bytes(11 << 20, 8));  // three chunks
  Write("qc_3.txt", "third");
  auto stored = testing::RunCav(CAV_BINARY, home_, UploadArgs("chunked"), Env());
  ASSERT_EQ(stored.status, 0) << stored.err;
  std::string id = DatasetNamed("chunked");
  ASSERT_FALSE(id.empty());

  PointAt("http://" + proxy_->domain());
  auto refused = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([refused](const httplib::Request& r, httplib::Response& res) {
    std::string range = r.get_header_value("Range");
    if (r.method != "GET" || range.empty() || range.rfind("bytes=0-", 0) == 0) return false;
    ++*refused;
    res.status = 403;
    res.set_content(XmlError("AccessDenied", "Access Denied"), "application/xml");
    return true;
  });
  auto got = testing::RunCav(CAV_BINARY, home_,
                             {"download", "appresult", "--id", id, "-o", (home_ / "out").string(),
                              "--no-progress-bars", "--log", (home_ / "cav.log").string()},
                             Env());
  EXPECT_NE(got.status, 0) << got.err;
  EXPECT_GT(refused->load(), 0) << proxy_->log();
  const std::string failure = "failed getting file 'qc_2.bin': S3 [AccessDenied]: ";
  EXPECT_NE(got.out.find("exiting due to downloader error: " + failure), std::string::npos) << got.out;
  EXPECT_NE(got.err.find(failure), std::string::npos) << got.err;
}

}  // namespace
}  // namespace cav::integration

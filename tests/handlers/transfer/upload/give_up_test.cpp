// The upload pool gives up at a file's failure, in process, in direct mode
// through a proxy in front of the object store: the store refuses one
// file's part, and answers another's initiation 503 every time. The pool's
// giving up ends that initiation's retry waits at once (only an interrupt
// waits for an initiation already sent), and the upload fails with the
// refusal.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "base/event.h"
#include "cartavokit/io/s3io/config.h"
#include "cartavokit/io/s3io/peers.h"
#include "cartavokit/io/transfer_peers.h"
#include "handlers/transfer/upload.h"
#include "support/held_waits.h"
#include "support/test_dir.h"

namespace cav::handlers::transfer {
namespace {

namespace fs = std::filesystem;
namespace s3io = cartavokit::io::s3io;
using namespace std::chrono_literals;

constexpr const char* kGiveUpProject = "351862511";

std::string InjectedError(const std::string& code) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>injected " + code +
         "</Message><RequestId>proxy</RequestId></Error>";
}

class GiveUpTest : public transfertest::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    dir_ = cav::testing::FreshTestDir("cav-give-up-");
    saved_ = s3io::Default();
    s3io::UpdateDefault([this](s3io::Config& c) { c.env = &waits_; });
  }
  void TearDown() override {
    s3io::UpdateDefault([this](s3io::Config& c) { c = saved_; });
    std::error_code ec;
    fs::remove_all(dir_, ec);
    TransferTest::TearDown();
  }

  fs::path dir_;
  cav::testing::HeldWaits waits_;
  s3io::Config saved_;
};

TEST_F(GiveUpTest, AFailedFileEndsItsNeighboursInitiationRetriesAndTheUploadFailsWithIt) {
  for (const char* name : {"a00.bin", "a01.bin"}) std::ofstream(dir_ / name, std::ios::binary) << std::string(1000, 'x');
  s3test::FaultProxy proxy(peers_->gatePort());
  auto neighbourRefused = std::make_shared<base::Event>();
  auto initiations = std::make_shared<std::atomic<int>>(0);
  proxy.SetFault([neighbourRefused, initiations](const httplib::Request& r, httplib::Response& res) {
    const bool a01 = r.path.find("a01.bin") != std::string::npos;
    if (a01 && r.method == "POST" && r.has_param("uploads")) {
      ++*initiations;
      res.status = 503;
      res.set_content(InjectedError("SlowDown"), "application/xml");
      neighbourRefused->Set();
      return true;
    }
    if (!a01 && r.method == "PUT" && r.has_param("partNumber")) {
      // The neighbour is in its retries by the time this file fails.
      neighbourRefused->WaitFor(60s);
      res.status = 403;
      res.set_content(InjectedError("AccessDenied"), "application/xml");
      return true;
    }
    return false;
  });
  OfferDirectCredentials(proxy.domain());

  std::vector<UploadSourcePtr> units;
  for (const char* name : {"a00.bin", "a01.bin"}) {
    units.push_back(std::make_shared<FileUnit>((dir_ / name).string(), name));
  }
  auto project = cartavokit::entity::types::getter::Project(conn_, kGiveUpProject);
  ASSERT_TRUE(project.ok()) << project.error().message();
  GenericUploader up("give up", units);
  ASSERT_FALSE(up.Init("", *project));
  // As the upload command sets them: its interrupt, which does not come,
  // and the closing bound, which only the interrupt starts.
  base::Cancel interrupt;
  base::Deadline closing;
  UploadSettings settings;
  settings.silent = true;
  settings.concurrency.Workers = 2;
  settings.concurrency.Parts = 1;
  settings.interrupt = &interrupt;
  settings.closing = &closing;
  base::Error err = up.Upload(settings);
  EXPECT_NE(err.message().find("AccessDenied"), std::string::npos) << err.message();
  EXPECT_NE(err.message().find("a00.bin"), std::string::npos) << err.message();
  EXPECT_EQ(waits_.outlived.load(), 0) << "a retry wait went on after the pool gave up";
  EXPECT_EQ(initiations->load(), 1) << proxy.log();
  EXPECT_TRUE(neighbourRefused->IsSet());
  (void)up.Finalise(err);
}

}  // namespace
}  // namespace cav::handlers::transfer

// The upload pool gives up at a file's failure itself, in process, in
// direct mode through a proxy in front of the object store. The store
// refuses one file's part:
// - another file's initiation, answered 503 every time, is not tried again
//   and its retry wait ends at once;
// - the other files' parts in flight end at once, and every upload left
//   open, the failed file's included, is aborted together under one
//   closing bound, however long the store asks the aborts to wait;
// - an initiation already sent is waited for within the bound and its
//   upload aborted, whether the store made the upload before it held the
//   reply or only once it let the request go;
// - a completion or a registration already sent is waited for within the
//   bound, with or without an interrupt after the refusal: a file the store
//   completed is registered and counted, never aborted, and one not
//   answered within the bound is named as possibly stored.
// The upload fails with the refusal.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "base/event.h"
#include "cartavokit/io/s3io/config.h"
#include "cartavokit/io/s3io/peers.h"
#include "cartavokit/io/transfer_peers.h"
#include "cartavokit/instance.h"
#include "handlers/transfer/upload.h"
#include "handlers/transfer/upload_lifecycle.h"
#include "support/held_waits.h"
#include "support/log_capture.h"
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

  // Files of 1000 bytes under dir_, and their units.
  std::vector<UploadSourcePtr> Files(const std::vector<std::string>& names) {
    std::vector<UploadSourcePtr> units;
    for (const auto& name : names) {
      std::ofstream(dir_ / name, std::ios::binary) << std::string(1000, 'x');
      units.push_back(std::make_shared<FileUnit>((dir_ / name).string(), name));
    }
    return units;
  }

  // Uploads units into a new dataset as the upload command does: with its
  // interrupt, which does not come, and its closing bound, which only the
  // interrupt starts.
  base::Error UploadAll(const std::string& label, const std::vector<UploadSourcePtr>& units) {
    auto project = cartavokit::entity::types::getter::Project(conn_, kGiveUpProject);
    if (!project.ok()) return project.error();
    GenericUploader up(label, units);
    if (base::Error err = up.Init("", *project)) return err;
    base::Cancel interrupt;
    base::Deadline closing;
    UploadSettings settings;
    settings.silent = true;
    settings.concurrency.Workers = static_cast<std::int64_t>(units.size());
    settings.concurrency.Parts = 1;
    settings.interrupt = &interrupt;
    settings.closing = &closing;
    base::Error err = up.Upload(settings);
    (void)up.Finalise(err);
    return err;
  }

  fs::path dir_;
  cav::testing::HeldWaits waits_;
  s3io::Config saved_;
};

// The store's multipart uploads as its replies tell them: the ids it gave,
// and per id the aborts asked and those it answered 204.
struct Uploads {
  std::mutex mu;
  std::map<std::string, std::string> initiated;  // id: the key's file name
  std::map<std::string, int> asked, aborted;
  std::set<std::string> completed;  // ids the store completed
  int completions = 0;

  void Answered(const httplib::Request& r, const httplib::Response& res) {
    std::lock_guard lock(mu);
    if (r.method == "POST" && r.has_param("uploads") && res.status == 200) {
      const auto from = res.body.find("<UploadId>"), to = res.body.find("</UploadId>");
      if (from != std::string::npos && to != std::string::npos) {
        initiated[res.body.substr(from + 10, to - from - 10)] = fs::path(r.path).filename().string();
      }
    } else if (r.method == "DELETE" && res.status == 204) {
      ++aborted[r.get_param_value("uploadId")];
    } else if (r.method == "POST" && r.has_param("uploadId") && res.status == 200 &&
               res.body.find("CompleteMultipartUploadResult") != std::string::npos) {
      completed.insert(r.get_param_value("uploadId"));
    }
  }
  void Arrived(const httplib::Request& r) {
    std::lock_guard lock(mu);
    if (r.method == "DELETE") ++asked[r.get_param_value("uploadId")];
    if (r.method == "POST" && r.has_param("uploadId")) ++completions;
  }
  // The file names of the uploads asked to abort.
  std::set<std::string> AskedToAbort() {
    std::lock_guard lock(mu);
    std::set<std::string> out;
    for (const auto& [id, n] : asked) {
      if (n > 0 && initiated.count(id) != 0) out.insert(initiated[id]);
    }
    return out;
  }
  // The file names of the uploads the store completed.
  std::set<std::string> Completed() {
    std::lock_guard lock(mu);
    std::set<std::string> out;
    for (const auto& id : completed) out.insert(initiated[id]);
    return out;
  }
  // Initiated and never aborted.
  std::vector<std::string> Open() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& [id, name] : initiated) {
      if (aborted.count(id) == 0) out.push_back(name);
    }
    return out;
  }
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

namespace cav::handlers::transfer {
namespace {

// One file's part is refused while the other files' parts are on their way
// (the store holds them until the upload has ended), and every abort is
// answered 503 SlowDown asking for 2 s, longer than the closing bound: the
// upload fails with the refusal without waiting for the held parts, nothing
// is completed, and each upload, the failed file's included, gets its abort
// under the bound: one attempt, no retry wait.
TEST_F(GiveUpTest, AFailureGivesEveryFileUpAtOnceAndAbortsThemTogetherUnderOneBound) {
  constexpr int kOthers = 3;
  s3test::FaultProxy proxy(peers_->gatePort(), 4 * (kOthers + 1));
  auto uploads = std::make_shared<Uploads>();
  auto othersSending = std::make_shared<std::atomic<int>>(0);
  auto othersArrived = std::make_shared<base::Event>(), release = std::make_shared<base::Event>();
  auto heldToTheLimit = std::make_shared<std::atomic<int>>(0);
  proxy.SetFault([=](const httplib::Request& r, httplib::Response& res) {
    uploads->Arrived(r);
    if (r.method == "DELETE") {
      res.status = 503;
      res.set_header("Retry-After", "2");
      res.set_content(InjectedError("SlowDown"), "application/xml");
      return true;
    }
    if (r.method != "PUT" || !r.has_param("partNumber")) return false;
    if (r.path.find("a00.bin") != std::string::npos) {
      othersArrived->WaitFor(60s);
      res.status = 403;
      res.set_content(InjectedError("AccessDenied"), "application/xml");
      return true;
    }
    if (++*othersSending == kOthers) othersArrived->Set();
    if (!release->WaitFor(60s)) ++*heldToTheLimit;
    res.status = 503;
    return true;
  });
  proxy.SetReplyHook([uploads](const httplib::Request& r, httplib::Response& res) { uploads->Answered(r, res); });
  OfferDirectCredentials(proxy.domain());

  base::Error err = UploadAll("refused beside others", Files({"a00.bin", "a01.bin", "a02.bin", "a03.bin"}));
  release->Set();
  proxy.SetFault(nullptr);
  proxy.SetReplyHook(nullptr);
  EXPECT_NE(err.message().find("AccessDenied"), std::string::npos) << err.message();
  EXPECT_NE(err.message().find("a00.bin"), std::string::npos) << err.message();
  EXPECT_TRUE(othersArrived->IsSet());
  EXPECT_EQ(heldToTheLimit->load(), 0) << "the upload waited for the other files' parts";
  EXPECT_EQ(waits_.outlived.load(), 0) << "a retry wait went on after the pool gave up";
  std::lock_guard lock(uploads->mu);
  EXPECT_EQ(uploads->completions, 0) << proxy.log();
  EXPECT_EQ(uploads->initiated.size(), static_cast<size_t>(kOthers + 1)) << proxy.log();
  for (const auto& [id, name] : uploads->initiated) {
    EXPECT_EQ(uploads->asked[id], 1) << name << "\n" << proxy.log();
  }
}

// Another file's initiation is on its way when a file's part is refused:
// the store holds it, either having made the upload already (its reply
// held) or not yet (the request held, the upload made once it goes on),
// and lets it go once the failed file's abort arrives, within the closing
// bound. The pool waits for that initiation and aborts the upload it made:
// none is left open.
TEST_F(GiveUpTest, AnInitiationInFlightAtAFailureIsWaitedForAndItsUploadAborted) {
  struct Case {
    const char* name;
    bool replyHeld;  // else: the request is held before the store makes the upload
  };
  const Case cases[] = {{"the store made the upload and holds its reply", true},
                        {"the store makes the upload once it lets the request go", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    s3test::FaultProxy proxy(peers_->gatePort(), 16);
    auto uploads = std::make_shared<Uploads>();
    auto initiationHeld = std::make_shared<base::Event>(), release = std::make_shared<base::Event>();
    const bool replyHeld = c.replyHeld;
    const std::string held = "b" + std::to_string(n) + ".bin", refused = "a" + std::to_string(n) + ".bin";
    proxy.SetFault([=](const httplib::Request& r, httplib::Response& res) {
      uploads->Arrived(r);
      const bool ofHeld = r.path.find(held) != std::string::npos;
      if (ofHeld && r.method == "POST" && r.has_param("uploads") && !replyHeld) {
        initiationHeld->Set();
        release->WaitFor(60s);
        return false;
      }
      if (!ofHeld && r.method == "DELETE") release->Set();
      if (!ofHeld && r.method == "PUT" && r.has_param("partNumber")) {
        initiationHeld->WaitFor(60s);
        res.status = 403;
        res.set_content(InjectedError("AccessDenied"), "application/xml");
        return true;
      }
      return false;
    });
    proxy.SetReplyHook([=](const httplib::Request& r, httplib::Response& res) {
      uploads->Answered(r, res);
      if (replyHeld && r.path.find(held) != std::string::npos && r.method == "POST" && r.has_param("uploads")) {
        initiationHeld->Set();
        release->WaitFor(60s);
      }
    });
    OfferDirectCredentials(proxy.domain());

    base::Error err = UploadAll(std::string("in flight ") + std::to_string(n), Files({refused, held}));
    release->Set();
    proxy.SetFault(nullptr);
    proxy.SetReplyHook(nullptr);
    EXPECT_NE(err.message().find("AccessDenied"), std::string::npos) << err.message();
    EXPECT_NE(err.message().find(refused), std::string::npos) << err.message();
    EXPECT_TRUE(initiationHeld->IsSet());
    EXPECT_EQ(uploads->Open(), std::vector<std::string>{}) << proxy.log();
    std::lock_guard lock(uploads->mu);
    EXPECT_EQ(uploads->initiated.size(), 2u) << proxy.log();
  }
}

}  // namespace
}  // namespace cav::handlers::transfer

namespace cav::handlers::transfer {
namespace {

// One file's third part is refused while the store holds what the other
// three files sent to finish: their completions (the store has completed
// them and holds its answers) or their registrations (the platform has
// registered them and holds its answers). The store answers every abort
// 503. The held answers go once the refused file's abort arrives (after an
// interrupt, in some cases, that follows the refusal), or only after the
// upload has ended. Answered within the bound, each of the three is
// registered and counted, and none is aborted; answered after it, each is
// named as possibly stored and not registered, and none is aborted either.
TEST_F(GiveUpTest, WhatWasSentToFinishAFileWhenTheUploadGivesUpEndsAsTheStoreAndThePlatformHoldIt) {
  enum class Held { kCompletions, kRegistrations };
  struct Case {
    const char* name;
    Held held;
    bool interrupt;       // an interrupt follows the refusal, before the answers go
    bool withinTheBound;  // else the answers go only once the upload has ended
  };
  const Case cases[] = {
      {"completions answered within the bound", Held::kCompletions, false, true},
      {"completions answered after an interrupt", Held::kCompletions, true, true},
      {"registrations answered within the bound", Held::kRegistrations, false, true},
      {"registrations answered after an interrupt", Held::kRegistrations, true, true},
      {"completions answered after the bound", Held::kCompletions, false, false},
      {"registrations answered after the bound", Held::kRegistrations, true, false},
  };
  const std::set<std::string> others = {"b01.bin", "b02.bin", "b03.bin"};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    testing::CapturedLog log;
    UploadInterrupt interrupt;
    s3test::FaultProxy store(peers_->gatePort(), 16);
    s3test::FaultProxy platform(emu().port(), 16);
    auto uploads = std::make_shared<Uploads>();
    auto allHeld = std::make_shared<base::Event>(), release = std::make_shared<base::Event>();
    auto held = std::make_shared<std::atomic<int>>(0), heldToTheLimit = std::make_shared<std::atomic<int>>(0);
    auto interrupted = std::make_shared<std::atomic<bool>>(false);
    auto registeredMu = std::make_shared<std::mutex>();
    auto registered = std::make_shared<std::set<std::string>>();
    const Case cs = c;
    base::Cancel& interruptCancel = interrupt.cancel();
    auto hold = [=] {
      if (++*held == 3) allHeld->Set();
      if (!release->WaitFor(60s)) ++*heldToTheLimit;
    };
    store.SetFault([=, &interruptCancel](const httplib::Request& r, httplib::Response& res) {
      uploads->Arrived(r);
      const bool refusedFile = r.path.find("a00.bin") != std::string::npos;
      if (r.method == "DELETE") {
        if (refusedFile) {
          if (cs.interrupt && !interrupted->exchange(true)) interruptCancel.Trigger();
          if (cs.withinTheBound) release->Set();
        }
        res.status = 503;
        res.set_content(InjectedError("SlowDown"), "application/xml");
        return true;
      }
      if (refusedFile && r.method == "PUT" && r.get_param_value("partNumber") == "3") {
        allHeld->WaitFor(60s);
        res.status = 403;
        res.set_content(InjectedError("AccessDenied"), "application/xml");
        return true;
      }
      return false;
    });
    store.SetReplyHook([=](const httplib::Request& r, httplib::Response& res) {
      uploads->Answered(r, res);
      if (cs.held == Held::kCompletions && r.method == "POST" && r.has_param("uploadId") && res.status == 200) hold();
    });
    platform.SetReplyHook([=](const httplib::Request& r, httplib::Response& res) {
      if (r.method != "POST" || !r.path.ends_with("/direct-upload-info") || res.status / 100 != 2) return;
      auto body = nlohmann::json::parse(r.body, nullptr, false);
      if (body.is_object() && body.contains("Files") && body["Files"].is_array()) {
        std::lock_guard lock(*registeredMu);
        for (const auto& f : body["Files"]) registered->insert(f.value("RelativePath", ""));
      }
      if (cs.held == Held::kRegistrations) hold();
    });
    OfferDirectCredentials(store.domain());

    std::ofstream(dir_ / "a00.bin", std::ios::binary) << s3test::Bytes(11 << 20, 7);
    std::vector<UploadSourcePtr> units = {std::make_shared<FileUnit>((dir_ / "a00.bin").string(), "a00.bin")};
    for (auto& u : Files({"b01.bin", "b02.bin", "b03.bin"})) units.push_back(std::move(u));
    cartavokit::Instance instance;
    auto host = cartavokit::connector::Url::Parse("http://" + platform.domain());
    ASSERT_TRUE(host.ok());
    instance.Host = *host;
    instance.AccessToken = testing::kDemoToken;
    instance.UserAgent = testing::kAgent;
    auto project = cartavokit::entity::types::getter::Project(interrupt.Connect(instance), kGiveUpProject);
    ASSERT_TRUE(project.ok()) << project.error().message();
    GenericUploader up("finishing " + std::to_string(n), units);
    ASSERT_FALSE(up.Init("", *project));
    UploadSettings settings;
    settings.concurrency.Workers = 4;
    settings.concurrency.Parts = 1;
    settings.interrupt = &interruptCancel;
    settings.closing = &interrupt.closingLimit();
    base::Error err = up.Upload(settings);
    release->Set();
    (void)up.Finalise(err);
    store.SetFault(nullptr);
    store.SetReplyHook(nullptr);
    platform.SetReplyHook(nullptr);

    ASSERT_TRUE(err);
    // After an interrupt the upload may end as the interrupt.
    if (!c.interrupt) {
      EXPECT_NE(err.message().find("AccessDenied"), std::string::npos) << err.message();
    }
    EXPECT_TRUE(allHeld->IsSet());
    EXPECT_EQ(heldToTheLimit->load(), 0) << "the upload waited past its bound";
    const std::string text = log.file->text();
    EXPECT_EQ(uploads->AskedToAbort(), std::set<std::string>{"a00.bin"}) << store.log();
    if (c.held == Held::kCompletions) {
      EXPECT_EQ(uploads->Completed(), others) << store.log();
    }
    std::set<std::string> onThePlatform;
    {
      std::lock_guard lock(*registeredMu);
      onThePlatform = *registered;
    }
    if (c.withinTheBound) {
      EXPECT_EQ(onThePlatform, others) << platform.log();
      EXPECT_NE(text.find("Uploaded 3 / 4 files (75.00 %)"), std::string::npos) << text;
      EXPECT_EQ(text.find("may be stored"), std::string::npos) << text;
    } else {
      EXPECT_EQ(onThePlatform, c.held == Held::kRegistrations ? others : std::set<std::string>{}) << platform.log();
      EXPECT_EQ(text.find("Uploaded 1 /"), std::string::npos) << text;
      for (const auto& name : others) {
        EXPECT_NE(text.find(name + " ("), std::string::npos) << text;
      }
      size_t warned = 0;
      for (size_t at = text.find("it may be stored without the platform knowing it"); at != std::string::npos;
           at = text.find("it may be stored without the platform knowing it", at + 1)) {
        ++warned;
      }
      EXPECT_EQ(warned, others.size()) << text;
    }
  }
}

}  // namespace
}  // namespace cav::handlers::transfer

// The app-session commands against the platform emulator (in-process,
// seeded with fixtures/appsessions.json): kill, await with its pollers on a
// scripted clock, children and logs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/env.h"
#include "cli/args.h"
#include "cli/logger/logger.h"
#include "cli/test_writer.h"
#include "commands/entities/appsession.h"
#include "emulator/emulator.h"
#include "handlers/patterns.h"
#include "support/refused_thread.h"
#include "support/wait.h"

namespace cav::commands::entities {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kToken = "as-token-61c0d2e94b7a";

// The macro comes from the build; wrapping it in std::string first makes the + join text.
std::string FixturePath() { return std::string(CAV_EMULATOR_FIXTURES) + "/appsessions.json"; }

// A fake clock whose sleeps can run a step of the test first (the number of
// the sleep, from 1, is passed in).
class ScriptedEnv : public base::FakeEnv {
 public:
  // Runs on the thread that called Sleep, before the fake clock is told to sleep, so a change made
  // here is in place when that poller checks again. Set it before Execute, because pollers read it
  // without a lock.
  std::function<void(int)> onSleep;
  // The number is taken once per call across all threads, so with several pollers it counts their
  // sleeps together and not per poller. No two calls get the same number, so a step guarded by n
  // == 3 runs once.
  bool Sleep(std::chrono::nanoseconds d, const base::Cancel* cancel = nullptr) override {
    int n = ++count_;
    if (onSleep) onSleep(n);
    return FakeEnv::Sleep(d, cancel);
  }
  int count() const { return count_.load(); }

 private:
  std::atomic<int> count_{0};
};

class AppSessionCommandTest : public ::testing::Test {
 protected:
  // The ASSERTs stop SetUp at the first failure, and googletest then skips the test body but still
  // runs TearDown.
  void SetUp() override {
    emulator::Options options;
    options.fixturePath = FixturePath();
    std::string error;
    emu_ = emulator::Emulator::Start(options, &error);
    ASSERT_NE(emu_, nullptr) << error;
    // The arguments are global to the process, so they are copied before the first change for
    // TearDown to put back.
    saved_ = cli::GlobalArgs().Cartavo;
    cli::GlobalArgs().Cartavo.Config.clear();
    cli::GlobalArgs().Cartavo.Host = emu_->url();
    cli::GlobalArgs().Cartavo.AccessToken = kToken;
    out_ = std::make_shared<cli::testing::MemoryWriter>();
    err_ = std::make_shared<cli::testing::MemoryWriter>();
    // Tests read the two writers separately: out_ holds the listing that a command prints, err_
    // the log lines such as the status reports of await.
    ASSERT_FALSE(cli::logger::Log().Start(out_, err_, nullptr, 2));
  }
  void TearDown() override {
    // The pattern queue is global too. Filters that a logs test puts there would otherwise reach
    // the next test.
    handlers::PatternQueue().clear();
    cli::GlobalArgs().Cartavo = saved_;
    // emu_ is still null here when Start failed.
    if (emu_) emu_->Stop();
  }

  // The "METHOD path" of every request to an app session, in order.
  std::vector<std::string> SessionRequests() const {
    std::vector<std::string> out;
    for (const auto& r : emu_->Requests()) {
      if (r.path.find("/appsessions/") != std::string::npos) out.push_back(r.method + " " + r.path);
    }
    return out;
  }
  int RequestsTo(const std::string& path) const { return static_cast<int>(emu_->RequestsTo(path).size()); }
  // Looks into the emulator's store instead of sending a request, so it doesn't disturb the
  // request counts. An unknown id, or a record without the field, reads as an empty string.
  std::string Status(const std::string& id) const {
    return emu_->store().Get("/v2/appsessions/" + id).value_or(json::object()).value("ExecutionStatus", "");
  }
  // Merges the one field into the record; the session's Name has to survive, since the CSV rows
  // expected after a status change still show it.
  void SetStatus(const std::string& id, const std::string& status) {
    emu_->store().Merge("/v2/appsessions/" + id, {{"ExecutionStatus", status}});
  }
  // Waits until the log holds text; false, with a failure of the test, once
  // only a hang could still bring it.
  bool LogShows(const std::string& text) const {
    return cav::testing::WaitUntil("the log to show \"" + text + "\"",
                                   [&] { return err_->text().find(text) != std::string::npos; });
  }

  std::unique_ptr<emulator::Emulator> emu_;
  std::shared_ptr<cli::testing::MemoryWriter> out_, err_;

 private:
  cli::options::CartavoInstanceHandler saved_;
};

// The three sets are not complements of each other. Initializing is still running but may not be
// aborted, while Aborted and NeedsAttention are in none of them. Matching is by exact case, so
// "running" and "complete" belong nowhere, and neither does an empty status.
TEST(ExecutionStatusSets, ExactValuesOnly) {
  struct Case {
    std::string status;
    bool abortable, running, finished;
  };
  const std::vector<Case> cases = {
      {"Pending", true, true, false},       {"Running", true, true, false},
      {"PendingExecution", true, true, false}, {"Initializing", false, true, false},
      {"Complete", false, false, true},     {"Aborted", false, false, false},
      {"NeedsAttention", false, false, false}, {"running", false, false, false},
      {"complete", false, false, false},    {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MayBeAborted(c.status), c.abortable) << c.status;
    EXPECT_EQ(StillRunning(c.status), c.running) << c.status;
    EXPECT_EQ(FinishedWell(c.status), c.finished) << c.status;
  }
}

// ---- kill ----

TEST_F(AppSessionCommandTest, KillStopsEverySessionInOrder) {
  KillAppsessionCommand kill;
  kill.Positional.Ids = {"9400101", "9400102"};
  ASSERT_FALSE(kill.Execute({}));
  // The status is read before the stop is posted, and one session is dealt with fully before the
  // next is looked at.
  EXPECT_EQ(SessionRequests(), (std::vector<std::string>{
                                   "GET /v2/appsessions/9400101", "POST /v2/appsessions/9400101/stop",
                                   "GET /v2/appsessions/9400102", "POST /v2/appsessions/9400102/stop"}));
  EXPECT_EQ(Status("9400101"), "Aborted");
  EXPECT_EQ(Status("9400102"), "Aborted");
}

TEST_F(AppSessionCommandTest, KillOfAFinishedSessionFailsAndKeepsEarlierAborts) {
  KillAppsessionCommand kill;
  kill.Positional.Ids = {"9400101", "9400103", "9400102"};
  base::Error err = kill.Execute({});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "Invalid Execution Status: AppSession \"9400103\" cannot be aborted because it is in \"Complete\" state");
  // There is no check of all ids up front and no undoing. 9400101 is aborted by the time 9400103
  // is found Complete, and 9400102 after it is not even read.
  EXPECT_EQ(Status("9400101"), "Aborted");
  EXPECT_EQ(Status("9400102"), "PendingExecution");
  // The refusal comes from the status that was read, so no stop is sent for the finished session.
  EXPECT_EQ(RequestsTo("/v2/appsessions/9400103/stop"), 0);
  EXPECT_EQ(RequestsTo("/v2/appsessions/9400102"), 0);
}

TEST_F(AppSessionCommandTest, KillOfAnUnknownSessionIsThePlatformsFailure) {
  KillAppsessionCommand kill;
  kill.Positional.Ids = {"9499999"};
  base::Error err = kill.Execute({});
  ASSERT_TRUE(err);
  // The wording belongs to the platform's reply, so the test looks for its error code and not for
  // a whole message.
  EXPECT_NE(err.message().find("NotFound"), std::string::npos) << err.message();
}

// ---- await ----

class AwaitTest : public AppSessionCommandTest {
 protected:
  // Builds a command that runs on the fake clock. The interval of 7 is what the expected sleeps of
  // 7s come from. Env is a plain pointer to the fixture's env_, which outlives the command; a test
  // that wants the real clock sets it back to null.
  AwaitAppsessionCommand Await(std::vector<std::string> ids) {
    AwaitAppsessionCommand await;
    await.Positional.Ids = std::move(ids);
    await.Interval = 7;
    await.Encoder.Format = "csv";
    await.Env = &env_;
    return await;
  }
  ScriptedEnv env_;
};

TEST_F(AwaitTest, AFinishedSessionReturnsAfterTheFirstCheck) {
  AwaitAppsessionCommand await = Await({"9400103"});
  // Without this the command would go on to the datasets of the session and list those in place of
  // the session.
  await.IgnoreDatasets = true;
  ASSERT_FALSE(await.Execute({}));
  EXPECT_EQ(out_->text(), "Name,Id,ExecutionStatus\nTrimvale Align finished,9400103,Complete\n");
  // The first check comes before any wait, so a session that is already Complete costs no sleep.
  EXPECT_TRUE(env_.sleeps().empty());
  EXPECT_NE(err_->text().find("Status of appsession 9400103: Complete"), std::string::npos) << err_->text();
  EXPECT_NE(err_->text().find("appsession 9400103 complete!"), std::string::npos) << err_->text();
}

TEST_F(AwaitTest, ARunningSessionIsCheckedOncePerInterval) {
  env_.onSleep = [this](int n) {
    // Sleeps 1 and 2 leave the session Running and the third completes it. That gives one check at
    // the start and one after each sleep: 1 + 3 = 4 requests, with three waits of 7s between them.
    if (n == 3) SetStatus("9400101", "Complete");
  };
  AwaitAppsessionCommand await = Await({"9400101"});
  await.IgnoreDatasets = true;
  ASSERT_FALSE(await.Execute({}));
  EXPECT_EQ(out_->text(), "Name,Id,ExecutionStatus\nTrimvale Align north,9400101,Complete\n");
  EXPECT_EQ(env_.sleeps(), (std::vector<std::chrono::nanoseconds>(3, 7s)));
  EXPECT_EQ(RequestsTo("/v2/appsessions/9400101"), 4);
}

TEST_F(AwaitTest, UnsuccessfulEndsAndFailedReadsEndTheCommand) {
  struct Case {
    std::string id;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"9400104", "appsession 9400104 status is Aborted"},
      {"9499999", "failed polling appsession 9499999: "},
  };
  for (const auto& c : cases) {
    AwaitAppsessionCommand await = Await({c.id});
    base::Error err = await.Execute({});
    ASSERT_TRUE(err) << c.id;
    // Compared as a prefix, because the text after "failed polling appsession 9499999: " comes
    // from the failed read and isn't fixed here.
    EXPECT_EQ(err.message().substr(0, c.message.size()), c.message) << err.message();
  }
  // Checked once after both cases, since neither may print even a header.
  EXPECT_EQ(out_->text(), "");
}

TEST_F(AwaitTest, AnIntervalBelowOneIsRefusedBeforeAnyRequest) {
  for (std::int64_t interval : {0, -5}) {
    AwaitAppsessionCommand await = Await({"9400103"});
    await.Interval = interval;
    base::Error err = await.Execute({});
    ASSERT_TRUE(err) << interval;
    EXPECT_NE(err.message().find("at least 1 second"), std::string::npos) << err.message();
  }
  // The interval is checked before anything is sent; the emulator has seen no request after both
  // runs.
  EXPECT_TRUE(emu_->Requests().empty());
}

TEST_F(AwaitTest, ResultsComeInTheOrderTheSessionsFinished) {
  // The first ID finishes only after the second one has been reported.
  env_.onSleep = [this](int) {
    // Only the poller of 9400101 sleeps here, as 9400103 is Complete at its first check and
    // datasets are ignored. Blocking that sleep until the log reports 9400103 fixes the finishing
    // order whatever way the threads are scheduled, so the rows come out in the reverse of the
    // order of the ids.
    if (LogShows("appsession 9400103 complete!")) SetStatus("9400101", "Complete");
  };
  AwaitAppsessionCommand await = Await({"9400101", "9400103"});
  await.IgnoreDatasets = true;
  ASSERT_FALSE(await.Execute({}));
  EXPECT_EQ(out_->text(),
            "Name,Id,ExecutionStatus\nTrimvale Align finished,9400103,Complete\nTrimvale Align north,9400101,Complete\n");
}

TEST_F(AwaitTest, AppResultsOfTheSessionsAndNoneWhereThePropertyIsMissing) {
  AwaitAppsessionCommand await = Await({"9400105", "9400103"});
  await.AppResults = true;
  ASSERT_FALSE(await.Execute({}));
  EXPECT_EQ(out_->text(), "Id,Name,AppSession.Name\n88120031,pilot-01 alignments,Trimvale Align finished\n");
  // A missing property counts as no app results and is asked for just once. A missing dataset
  // property, in contrast, is polled until it appears.
  EXPECT_EQ(RequestsTo("/v1pre3/appsessions/9400105/properties/Output.AppResults"), 1);
}

TEST_F(AwaitTest, IgnoreDatasetsWinsOverAppResults) {
  AwaitAppsessionCommand await = Await({"9400103"});
  await.AppResults = true;
  await.IgnoreDatasets = true;
  ASSERT_FALSE(await.Execute({}));
  // The columns are those of a session listing, which shows that the app results were not used
  // although both flags are set.
  EXPECT_EQ(out_->text(), "Name,Id,ExecutionStatus\nTrimvale Align finished,9400103,Complete\n");
  EXPECT_EQ(RequestsTo("/v1pre3/appsessions/9400103"), 0);
}

TEST_F(AwaitTest, DatasetsOnceAsManyAsTheOutputsExpect) {
  AwaitAppsessionCommand await = Await({"9400103"});
  ASSERT_FALSE(await.Execute({}));
  EXPECT_EQ(out_->text(), "Name,Id,Project.Name,DataSetType.Id\npilot-01_bam,ds.7f30aa01,Marlowe Pilot,common.files\n");
  // One app result is expected; samples answer 404 and count as none.
  EXPECT_EQ(RequestsTo("/v1pre3/appsessions/9400103/properties/Output.AppResults"), 1);
  EXPECT_EQ(RequestsTo("/v1pre3/appsessions/9400103/properties/Output.Samples"), 1);
  // Expected outputs are 1 app result + 0 samples = 1, and the listing already holds 1 dataset, so
  // the dataset poller is content at its first look.
  EXPECT_TRUE(env_.sleeps().empty());
}

TEST_F(AwaitTest, DatasetsThatAnswer404AreWaitedFor) {
  // 9400105 has no outputs at all; its dataset property appears after the
  // second wait.
  env_.onSleep = [this](int n) {
    // The first wait changes nothing, so the second request still meets a 404.
    if (n != 2) return;
    // The session has no properties in the store yet. The collection is declared first so that the
    // record added below can be served at its own path, with its Id filling the pattern:
    // .../properties/Output.Datasets.
    emulator::CollectionSpec properties;
    properties.path = "/v2/appsessions/9400105/properties";
    properties.itemPattern = properties.path + "/{Id}";
    emu_->store().AddCollection(properties);
    json property = {{"Id", "Output.Datasets"}, {"Name", "Output.Datasets"}, {"Type", "dataset[]"},
                     {"Items", json::array({{{"Id", "ds.7f30aa05"},
                                             {"Name", "writing-01_bam"},
                                             {"Project", {{"Id", "4480011"}, {"Name", "Marlowe Pilot"}}},
                                             {"DataSetType", {{"Id", "common.files"}}}}})}};
    emu_->store().AddRecord("/v2/appsessions/9400105/properties", property);
  };
  AwaitAppsessionCommand await = Await({"9400105"});
  ASSERT_FALSE(await.Execute({}));
  EXPECT_EQ(out_->text(), "Name,Id,Project.Name,DataSetType.Id\nwriting-01_bam,ds.7f30aa05,Marlowe Pilot,common.files\n");
  // The session is already Complete, so both waits belong to the dataset poller: request, wait,
  // request, wait, request. No outputs means that zero datasets are expected, yet a 404 is not
  // taken as an empty listing that would satisfy that.
  EXPECT_EQ(env_.sleeps(), (std::vector<std::chrono::nanoseconds>(2, 7s)));
  EXPECT_EQ(RequestsTo("/v2/appsessions/9400105/properties/Output.Datasets"), 3);
}

TEST_F(AwaitTest, TooFewDatasetsKeepTheDatasetPollerWaiting) {
  // Two app results are expected but one dataset exists until the fourth wait.
  auto props = emu_->store().Get("/v1pre3/appsessions/9400103/properties/Output.AppResults");
  ASSERT_TRUE(props);
  json twice = *props;
  // The same app result listed twice is enough, since the number of items is what sets how many
  // datasets are expected.
  twice["Items"].push_back(twice["Items"][0]);
  emu_->store().Merge("/v1pre3/appsessions/9400103/properties/Output.AppResults", twice);
  env_.onSleep = [this](int n) {
    // Until then the listing answers with 1 dataset where 2 are expected, which is a good reply
    // but too short a one. Waits 1 to 3 therefore change nothing and the look after wait 4 finds
    // both.
    if (n != 4) return;
    auto d = emu_->store().Get("/v2/appsessions/9400103/properties/Output.Datasets");
    json more = *d;
    // A copy, so giving it a new Id and Name leaves the first dataset as it was.
    json second = more["Items"][0];
    second["Id"] = "ds.7f30aa02";
    second["Name"] = "pilot-02_bam";
    more["Items"].push_back(second);
    emu_->store().Merge("/v2/appsessions/9400103/properties/Output.Datasets", more);
  };
  AwaitAppsessionCommand await = Await({"9400103"});
  ASSERT_FALSE(await.Execute({}));
  EXPECT_EQ(out_->text(),
            "Name,Id,Project.Name,DataSetType.Id\npilot-01_bam,ds.7f30aa01,Marlowe Pilot,common.files\n"
            "pilot-02_bam,ds.7f30aa02,Marlowe Pilot,common.files\n");
  EXPECT_EQ(env_.count(), 4);
}

TEST_F(AwaitTest, ADatasetFailureEndsTheCommand) {
  emulator::Fault fault;
  fault.path = "/v2/appsessions/9400103/properties/Output.Datasets";
  // A 400 ends the command at once, where a 404 on the same path would only make the poller wait.
  // The message puts the session in front and then the ErrorCode and ErrorMessage of the body.
  fault.status = 400;
  fault.body = R"({"ErrorCode": "BadRequest", "ErrorMessage": "no such listing"})";
  emu_->AddFault(fault);
  AwaitAppsessionCommand await = Await({"9400103"});
  base::Error err = await.Execute({});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "failed polling dataset creation for appsession 9400103: BadRequest: no such listing");
  EXPECT_EQ(out_->text(), "");
}

TEST_F(AwaitTest, AnEarlyFailureLeavesNoPollerBehind) {
  // The two pollers of 9400101 spin on the fake clock; 9400104 turns Aborted
  // once all three pollers have slept, and that ends the command. Each poller
  // thread counts itself while it lives: none may outlive Execute.
  SetStatus("9400104", "Running");
  // Held as a thread_local, so its destructor runs as the poller's thread exits and takes that
  // thread off the count. The null check covers an object that was never given a counter.
  struct Living {
    std::shared_ptr<std::atomic<int>> count;
    ~Living() {
      if (count) --*count;
    }
  };
  auto living = std::make_shared<std::atomic<int>>(0);
  env_.onSleep = [this, living](int) {
    thread_local Living self;
    // A poller sleeps many times but is counted at its first sleep only.
    if (self.count) return;
    self.count = living;
    // The increment is atomic, so exactly one thread sees 3 and the status is changed once, when
    // all three pollers are known to be running.
    if (++*living == 3) SetStatus("9400104", "Aborted");
  };
  // The repeated id is deliberate: it gets a poller of its own, which makes three.
  AwaitAppsessionCommand await = Await({"9400101", "9400104", "9400101"});
  base::Error err = await.Execute({});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "appsession 9400104 status is Aborted");
  EXPECT_EQ(living->load(), 0) << "a poller still runs after the command returned";
  // The poller of 9400104 checked once while the session was Running, slept, and had to check
  // again to see Aborted.
  EXPECT_GE(RequestsTo("/v2/appsessions/9400104"), 2);
}

TEST_F(AwaitTest, APollerThatCannotStartEndsTheCommandAndLeavesNoPollerBehind) {
  // 9400101 runs on: the poller that started spins on the fake clock, and
  // counts itself while it lives.
  struct Case {
    const char* refused;
    // Which start of that kind is refused, counted from 1. In the first case the poller of 9400101
    // is started and the one for 9400103 is refused; in the second the session's own poller runs
    // and its dataset poller is refused.
    int nth;
    std::vector<std::string> ids;
  } cases[] = {
      {"an appsession's poller", 2, {"9400101", "9400103"}},
      {"an appsession's dataset poller", 1, {"9400103"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    // The writer is shared by the cases, so it is emptied before the check that this one printed
    // nothing.
    out_->clear();
    struct Living {
      std::shared_ptr<std::atomic<int>> count;
      ~Living() {
        if (count) --*count;
      }
    };
    // A new counter for each case, shared with the threads so that it stays valid for as long as
    // one of them still holds it.
    auto living = std::make_shared<std::atomic<int>>(0);
    env_.onSleep = [living](int) {
      thread_local Living self;
      if (self.count) return;
      self.count = living;
      ++*living;
    };
    AwaitAppsessionCommand await = Await(c.ids);
    base::Error err;
    {
      // The refusal lasts for this block. Checking that it struck exactly once shows that the
      // error came from the thread that was meant to fail.
      testing::RefusedThread refused(c.refused, c.nth);
      err = await.Execute({});
      EXPECT_EQ(refused.refused(), 1);
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), std::string("cannot start ") + c.refused + ": no thread left");
    EXPECT_EQ(living->load(), 0) << "a poller still runs after the command returned";
    EXPECT_EQ(out_->text(), "");
  }
}

TEST_F(AwaitTest, AnEarlyFailureInterruptsLongWaitsAndRequestsInFlight) {
  // One poller sleeps an hour on the real clock, another waits for a reply
  // that takes a minute; the aborted session ends the command before either.
  emulator::Fault slow;
  slow.path = "/v2/appsessions/9400102";
  slow.delay = cav::testing::kStateLimit;
  emu_->AddFault(slow);
  AwaitAppsessionCommand await = Await({"9400101", "9400102", "9400104"});
  // With no Env the command waits on the real clock, so the hour set below would really be slept
  // unless the failure interrupts it.
  await.Env = nullptr;
  await.Interval = 3600;
  auto start = std::chrono::steady_clock::now();
  base::Error err = await.Execute({});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "appsession 9400104 status is Aborted");
  // The bound is the delay of the slow reply itself. A slow machine has all that time to spare,
  // while a command that waited for the reply could not finish below it.
  EXPECT_LT(took, slow.delay) << "the command waited for the slow reply";
}

// ---- children ----

TEST_F(AppSessionCommandTest, ChildrenOneLevelFurtherOrDirectOnly) {
  struct Case {
    bool directOnly;
    std::vector<std::string> ids;
    std::string out;
  };
  const std::vector<Case> cases = {
      {false, {"9400110"},
       "Name,Id,ExecutionStatus\nTrimvale Align shard 1,9400121,Complete\nTrimvale Align shard 2,9400122,Complete\n"
       "Trimvale Align stage two,9400112,Complete\n"},
      {true, {"9400110"},
       "Name,Id,ExecutionStatus\nTrimvale Align stage one,9400111,Complete\nTrimvale Align stage two,9400112,Complete\n"},
      {true, {"9400111", "9400110"},
       "Name,Id,ExecutionStatus\nTrimvale Align shard 1,9400121,Complete\nTrimvale Align shard 2,9400122,Complete\n"
       "Trimvale Align stage one,9400111,Complete\nTrimvale Align stage two,9400112,Complete\n"},
  };
  for (const auto& c : cases) {
    out_->clear();
    AppSessionChildrenCommand children;
    children.Positional.Ids = c.ids;
    children.DirectOnly = c.directOnly;
    children.Encoder.Format = "csv";
    ASSERT_FALSE(children.Execute({})) << c.directOnly;
    EXPECT_EQ(out_->text(), c.out) << c.directOnly;
  }
}

TEST_F(AppSessionCommandTest, ChildrenFailures) {
  for (bool directOnly : {true, false}) {
    AppSessionChildrenCommand children;
    // A shard at the bottom of the tree: having no children is an error in both modes, not an
    // empty listing.
    children.Positional.Ids = {"9400121"};
    children.DirectOnly = directOnly;
    base::Error err = children.Execute({});
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "no child appsessions found");
  }
  emulator::Fault fault;
  fault.path = "/v2/appsessions/9400112";
  fault.status = 400;
  fault.body = R"({"ErrorCode": "BadRequest", "ErrorMessage": "unreadable"})";
  emu_->AddFault(fault);
  AppSessionChildrenCommand children;
  children.Positional.Ids = {"9400110"};
  base::Error err = children.Execute({});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "failed inspecting child appsession: BadRequest: unreadable");
  // One unreadable child fails the whole command, and nothing is printed for its sibling.
  EXPECT_EQ(out_->text(), "");
}

// ---- logs ----

class LogsTest : public AppSessionCommandTest {
 protected:
  base::Error Logs(std::vector<std::string> ids) {
    AppSessionLogsCommand logs;
    logs.Positional.Ids = std::move(ids);
    logs.Encoder.Format = "csv";
    // No command line is parsed here, so the flag that says filters were given is derived from the
    // queue. A test fills the queue before it calls Logs.
    logs.IncludeExclude.ExcludeFilters.Set = !handlers::PatternQueue().empty();
    return logs.Execute({});
  }
};

TEST_F(LogsTest, AMultiNodeSessionListsTheLogsOfItsNodesOnly) {
  ASSERT_FALSE(Logs({"9400130"}));
  EXPECT_EQ(out_->text(),
            "Id,Path,Size\n30111,logs/node1.stderr.log,45\n30112,logs/node1.stdout.log,120\n"
            "30121,logs/node2.stdout.log,130\n");
  // The session's own log listing is not even asked for; the rows are gathered from its nodes.
  EXPECT_EQ(RequestsTo("/v2/appsessions/9400130/logfiles"), 0);
}

TEST_F(LogsTest, SingleNodeSessionsListTheirOwnLogs) {
  // 9400140 says "False"; 9400141 has no such property and no logs.
  ASSERT_FALSE(Logs({"9400141", "9400140"}));
  EXPECT_EQ(out_->text(), "Id,Path,Size\n30141,logs/align.log,900\n30142,logs/align.metrics.txt,300\n");
}

TEST_F(LogsTest, NothingCollectedFailsButEverythingExcludedIsAnEmptyListing) {
  base::Error err = Logs({"9400141"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "no appsession logs found");

  // Failure depends on what was collected before filtering. 9400140 has two logs, so excluding
  // both still succeeds and prints the bare header.
  handlers::PatternQueue() = {"exclude:*"};
  ASSERT_FALSE(Logs({"9400140"}));
  EXPECT_EQ(out_->text(), "Id,Path,Size\n");

  out_->clear();
  // The later pattern brings back what the earlier one dropped: both files are excluded first,
  // then align.metrics.txt matches *.txt and returns, while align.log stays out.
  handlers::PatternQueue() = {"exclude:*", "include:*.txt"};
  ASSERT_FALSE(Logs({"9400140"}));
  EXPECT_EQ(out_->text(), "Id,Path,Size\n30142,logs/align.metrics.txt,300\n");
}

}  // namespace
}  // namespace cav::commands::entities

// The upload pool's outcome and its writers' ownership, in process: a target
// whose files fail at the step their names say. Whatever order the workers
// finish in, a failed file fails the upload; a file given up (another file's
// failure, an interrupt) is aborted by the worker that drives it, never while
// it is inside Write, and is never closed. The wait counts a file once its
// bytes are all with its writer, before that writer completes it.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "cartavokit/io/transfer.h"
#include "handlers/transfer/pool.h"
#include "handlers/transfer/pool_bars.h"
#include "handlers/transfer/upload_pool.h"
#include "support/event.h"

namespace cav::handlers::transfer {
namespace {

namespace io = cartavokit::io;
using namespace std::chrono_literals;

// What the writers of one run saw.
struct Probe {
  std::atomic<int> writes{0}, closes{0}, aborts{0};
  std::atomic<int> stalled{0};     // writers now waiting inside Write
  std::atomic<int> violations{0};  // calls from another thread, or overlapping ones
  std::atomic<bool> targetGone{false};  // the pool has let its target go
  std::atomic<int> lateCallbacks{0};    // cancel callbacks still running after that
  std::mutex mu;
  std::vector<std::string> closed;  // names of the files closed with success
};

// One file of the target. Its name says how it behaves:
//   fail-open   the upload cannot be started
//   fail-write  its first Write fails, once every "stall" file is waiting
//   fail-close  its completion is refused
//   stall*      Write waits until the file's cancel fires
//   stall-slow  also, its cancel's callbacks take a while
// anything else succeeds. Small random pauses vary the workers' order.
class ProbeWriter : public io::Putter {
 public:
  ProbeWriter(std::string name, io::PutOptions options, Probe& probe, int stalls)
      : name_(std::move(name)), options_(std::move(options)), probe_(probe), stalls_(stalls),
        owner_(std::this_thread::get_id()) {
    if (name_ == "stall-slow" && options_.cancel != nullptr) {
      Probe* probe = &probe_;
      options_.cancel->OnTrigger([probe] {
        std::this_thread::sleep_for(300ms);
        if (probe->targetGone.load()) ++probe->lateCallbacks;
      });
    }
  }

  base::Result<size_t> Write(const char*, size_t len) override {
    Call call(*this);
    ++probe_.writes;
    Jitter();
    if (name_ == "fail-write") {
      for (int i = 0; i < 10000 && probe_.stalled.load() < stalls_; ++i) std::this_thread::sleep_for(1ms);
      return base::Error::New("part refused for fail-write");
    }
    if (name_.rfind("stall", 0) == 0) {
      ++probe_.stalled;
      for (int i = 0; i < 10000 && !(options_.cancel && options_.cancel->triggered()); ++i) {
        std::this_thread::sleep_for(1ms);
      }
      --probe_.stalled;
      return base::Error::New("upload cancelled");
    }
    return len;
  }
  base::Error Close() override {
    Call call(*this);
    ++probe_.closes;
    Jitter();
    if (name_ == "fail-close") return base::Error::New("completion refused for fail-close");
    std::lock_guard lock(probe_.mu);
    probe_.closed.push_back(name_);
    return base::Error();
  }
  void Abort() override {
    Call call(*this);
    ++probe_.aborts;
  }
  std::string FileName() const override { return name_; }
  std::string FilePath() const override { return name_; }
  std::int64_t FileSize() const override { return 0; }

 private:
  // Counts a call from a thread other than the file's own, or one that
  // overlaps another call.
  struct Call {
    explicit Call(ProbeWriter& w) : w(w) {
      if (std::this_thread::get_id() != w.owner_ || w.inCall_.exchange(true)) ++w.probe_.violations;
    }
    ~Call() { w.inCall_ = false; }
    ProbeWriter& w;
  };
  void Jitter() {
    thread_local std::minstd_rand rng(std::hash<std::thread::id>()(std::this_thread::get_id()));
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
  }

  std::string name_;
  io::PutOptions options_;
  Probe& probe_;
  int stalls_;
  std::thread::id owner_;
  std::atomic<bool> inCall_{false};
};

class ProbeTarget : public io::PutterContainer, public PutterSource, public std::enable_shared_from_this<ProbeTarget> {
 public:
  ProbeTarget(Probe& probe, int stalls) : probe_(probe), stalls_(stalls) {}
  ~ProbeTarget() override { probe_.targetGone = true; }
  base::Result<io::PutterContainerPtr> Putter() const override {
    return io::PutterContainerPtr(std::const_pointer_cast<ProbeTarget>(shared_from_this()));
  }
  base::Result<io::PutterPtr> File(const std::string& local, const std::string& rel) override {
    return FileWithKnownSize(local, rel, 0);
  }
  using io::PutterContainer::FileWithKnownSize;
  base::Result<io::PutterPtr> FileWithKnownSize(const std::string&, const std::string& rel, std::int64_t,
                                                const io::PutOptions& options) override {
    if (rel == "fail-open") return base::Error::New("cannot start the upload of fail-open");
    return io::PutterPtr(std::make_shared<ProbeWriter>(rel, options, probe_, stalls_));
  }
  bool UsePresignedUrl() const override { return true; }

 private:
  Probe& probe_;
  int stalls_;
};

// A file of a few bytes held in memory.
class MemoryUnit : public UploadSource {
 public:
  explicit MemoryUnit(std::string name) : name_(std::move(name)) {}
  base::Result<std::int64_t> GetSize() override { return 3; }
  base::Result<ReadCloserPtr> ReadCloser() override {
    struct R : handlers::transfer::ReadCloser {
      int left = 1;
      base::Result<size_t> Read(char* buf, size_t len) override {
        if (left-- <= 0 || len < 3) return size_t{0};
        std::memcpy(buf, "abc", 3);
        return size_t{3};
      }
      base::Error Close() override { return base::Error(); }
    };
    return ReadCloserPtr(std::make_unique<R>());
  }
  std::string Name() const override { return name_; }
  std::string Origin() const override { return "/nowhere/" + name_; }

 private:
  std::string name_;
};

base::Error RunProbe(const std::vector<std::string>& names, Probe& probe, int workers, int stalls = 0,
                const std::function<void()>& meanwhile = {}) {
  UploadSettings settings;
  settings.silent = true;
  settings.concurrency.Workers = workers;
  settings.concurrency.Parts = 1;
  auto target = std::make_shared<ProbeTarget>(probe, stalls);
  std::thread side;
  // Only the pool holds the target.
  PoolRun run;
  run.count = static_cast<std::int64_t>(names.size());
  run.queueJobs = [&](UploadPool& pool, base::Cancel&) {
    for (const auto& n : names) pool.jobs().Push(UploadSpec{std::make_shared<MemoryUnit>(n), nullptr, "", 0, ""});
    pool.jobs().Close();
    if (meanwhile) side = std::thread(meanwhile);
  };
  base::Error err = RunPool(std::move(target), settings, run);
  if (side.joinable()) side.join();
  return err;
}

TEST(UploadOutcome, AFailureOfAnyStepFailsTheUploadWhateverTheOrder) {
  struct Case {
    std::vector<std::string> files;
    const char* error;  // empty: success; a failure names its local file in front
  } cases[] = {
      {{"a", "b", "fail-close"}, "/nowhere/fail-close: completion refused for fail-close"},
      {{"fail-close", "a", "b", "c"}, "/nowhere/fail-close: completion refused for fail-close"},
      {{"a", "fail-open", "b"}, "/nowhere/fail-open: cannot start the upload of fail-open"},
      {{"a", "fail-write"}, "/nowhere/fail-write: part refused for fail-write"},
      {{"a", "b", "c", "d"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.back());
    for (int run = 0; run < 60; ++run) {
      Probe probe;
      base::Error err = RunProbe(c.files, probe, static_cast<int>(c.files.size()));
      if (*c.error == '\0') {
        ASSERT_FALSE(err) << "run " << run << ": " << err.message();
        EXPECT_EQ(probe.closed.size(), c.files.size());
      } else {
        ASSERT_TRUE(err) << "run " << run << ": a failed file was reported as success";
        EXPECT_EQ(err.message(), c.error) << "run " << run;
      }
      EXPECT_EQ(probe.violations.load(), 0) << "run " << run;
      std::lock_guard lock(probe.mu);
      for (const auto& n : probe.closed) EXPECT_EQ(n.rfind("fail", 0), std::string::npos) << n;
    }
  }
}

TEST(UploadOutcome, AFailureGivesTheOtherFilesUpThroughTheirOwnWorkers) {
  // fail-write fails only while the stalled file's worker is inside Write:
  // the pool then gives that file up while its Write runs.
  for (int run = 0; run < 20; ++run) {
    Probe probe;
    base::Error err = RunProbe({"stall", "fail-write"}, probe, 2, 1);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "/nowhere/fail-write: part refused for fail-write");
    EXPECT_EQ(probe.violations.load(), 0) << "run " << run << ": a writer was used from another thread";
    EXPECT_EQ(probe.aborts.load(), 2) << "run " << run;
    EXPECT_EQ(probe.closes.load(), 0) << "run " << run << ": a given-up file was closed";
  }
}

TEST(UploadOutcome, AnInterruptGivesEveryOpenFileUpAndClosesNone) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Probe probe;
    base::Error err = RunProbe({"stall-1", "stall-2", "later"}, probe, 2, 2, [&] {
      while (probe.stalled.load() < 2) std::this_thread::sleep_for(1ms);
      ::kill(::getpid(), sig);
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), UserCancel().message());
    EXPECT_EQ(probe.violations.load(), 0);
    EXPECT_EQ(probe.aborts.load(), 2);
    EXPECT_EQ(probe.closes.load(), 0);
    // The file still queued was never started.
    EXPECT_EQ(probe.writes.load(), 2);
  }
}

TEST(UploadOutcome, AnInterruptRunsItsCallbacksToTheEndBeforeTheUploadReturns) {
  // The signal's trigger is slow to run the cancel's callbacks while the
  // worker has already seen the cancel and reported: the pool, which those
  // callbacks reach, must not go away before the trigger is done.
  Probe probe;
  base::Error err = RunProbe({"stall-slow"}, probe, 1, 1, [&] {
    while (probe.stalled.load() < 1) std::this_thread::sleep_for(1ms);
    ::kill(::getpid(), SIGINT);
  });
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), UserCancel().message());
  EXPECT_EQ(probe.lateCallbacks.load(), 0);
}

// Writers whose Close waits (a bounded while) until the pool's wait has
// counted every file, noting whether it had; "fail-close" then fails.
class AfterWaitTarget : public io::PutterContainer, public PutterSource,
                        public std::enable_shared_from_this<AfterWaitTarget> {
 public:
  struct Seen {
    testing::Event waitEnded;
    std::atomic<int> closedAfterWait{0}, closedBeforeWait{0};
  };
  explicit AfterWaitTarget(Seen& seen) : seen_(seen) {}
  base::Result<io::PutterContainerPtr> Putter() const override {
    return io::PutterContainerPtr(std::const_pointer_cast<AfterWaitTarget>(shared_from_this()));
  }
  base::Result<io::PutterPtr> File(const std::string& local, const std::string& rel) override {
    return FileWithKnownSize(local, rel, 0);
  }
  using io::PutterContainer::FileWithKnownSize;
  base::Result<io::PutterPtr> FileWithKnownSize(const std::string&, const std::string& rel, std::int64_t,
                                                const io::PutOptions&) override {
    struct W : io::Putter {
      W(std::string n, Seen& s) : name(std::move(n)), seen(s) {}
      base::Error Close() override {
        ++(seen.waitEnded.WaitFor(20s) ? seen.closedAfterWait : seen.closedBeforeWait);
        return name == "fail-close" ? base::Error::New("completion refused") : base::Error();
      }
      std::string FileName() const override { return name; }
      std::string FilePath() const override { return name; }
      std::int64_t FileSize() const override { return 3; }
      base::Result<size_t> Write(const char*, size_t len) override { return len; }
      void Abort() override {}
      std::string name;
      Seen& seen;
    };
    return io::PutterPtr(std::make_shared<W>(rel, seen_));
  }
  bool UsePresignedUrl() const override { return true; }

 private:
  Seen& seen_;
};

TEST(UploadOutcome, TheWaitCountsEveryFileBeforeItsWriterClosesAndAFailedCloseStillCompletes) {
  const std::vector<std::vector<std::string>> cases = {{"a", "fail-close", "b"}, {"fail-close"}, {"a", "b"}};
  for (const auto& names : cases) {
    SCOPED_TRACE(names.size());
    const auto n = static_cast<std::int64_t>(names.size());
    const bool failing = std::find(names.begin(), names.end(), "fail-close") != names.end();
    AfterWaitTarget::Seen seen;
    base::Cancel ctx;
    base::Queue<UploadEvent> events(2 * names.size());
    UploadSettings settings;
    settings.silent = true;
    settings.concurrency.Workers = n;
    settings.concurrency.Parts = 1;
    auto made = UploadPool::NewUploadPool(ctx, n, events, std::make_shared<AfterWaitTarget>(seen), settings);
    ASSERT_TRUE(made.ok()) << made.error().message();
    auto pool = std::move(made).value();
    std::thread waiter([&] {
      pool->WaitForUploads(n);
      seen.waitEnded.Set();
    });
    for (const auto& name : names) {
      pool->jobs().Push(UploadSpec{std::make_shared<MemoryUnit>(name), nullptr, "", 0, ""});
    }
    pool->jobs().Close();
    // Every file gives its completion; the one whose close failed gives its
    // failure too, before its completion.
    std::vector<std::string> heard;
    int completions = 0;
    while (completions < n) {
      auto ev = events.Pop();
      ASSERT_TRUE(ev.has_value());
      heard.push_back(ev->error ? ev->error.message() : "done");
      if (!ev->error) ++completions;
    }
    pool->Join();
    waiter.join();
    EXPECT_EQ(seen.closedAfterWait.load(), n) << "a writer was closed before the wait had counted every file";
    EXPECT_EQ(seen.closedBeforeWait.load(), 0);
    EXPECT_FALSE(events.TryPop().has_value());
    std::vector<std::string> failures;
    for (const auto& h : heard) {
      if (h != "done") failures.push_back(h);
    }
    if (!failing) {
      EXPECT_TRUE(failures.empty());
    } else {
      EXPECT_EQ(failures, std::vector<std::string>{"/nowhere/fail-close: completion refused"});
    }
    if (names.size() == 1) {
      EXPECT_EQ(heard, (std::vector<std::string>{"/nowhere/fail-close: completion refused", "done"}));
    }
  }
}

}  // namespace
}  // namespace cav::handlers::transfer

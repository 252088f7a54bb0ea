// The upload pool's outcome and its writers' ownership, in process: a target
// whose files fail at the step their names say. Whatever order the workers
// finish in, a failed file fails the upload; a file given up (another file's
// failure, an interrupt) is aborted by the worker that drives it, never while
// it is inside Write, and is never closed. The wait counts a file once its
// writer has closed and the store has it, and ends once every file ended.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <condition_variable>

#include "cartavokit/io/transfer.h"
#include "cli/interrupt/interrupt.h"
#include "cli/logger/logger.h"
#include "handlers/transfer/upload_pool.h"
#include "handlers/transfer/pool_bars.h"
#include "handlers/transfer/upload_lifecycle.h"
#include "base/event.h"
#include "support/log_capture.h"
#include "support/refused_thread.h"
#include "support/stall.h"
#include "support/wait.h"

namespace cav::handlers::transfer {
namespace {

namespace io = cartavokit::io;
using namespace std::chrono_literals;

// What the writers of one run saw.
struct Probe {
  std::atomic<int> writes{0}, closes{0}, aborts{0};
  std::atomic<int> stalled{0};     // writers now waiting inside Write
  base::Event stallBegun;       // a writer began waiting inside Write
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
//   throw-*     as fail-*, by throwing what a thread that cannot start throws,
//               each once every "stall" file is waiting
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
    if (name_ == "fail-write" || name_ == "throw-write") {
      testing::WaitUntil("every stalled file's writer inside Write", [&] { return probe_.stalled.load() >= stalls_; });
      if (name_ == "throw-write") throw CannotStart();
      return base::Error::New("part refused for fail-write");
    }
    if (name_.rfind("stall", 0) == 0) {
      ++probe_.stalled;
      probe_.stallBegun.Set();
      EXPECT_NE(options_.cancel, nullptr);
      if (options_.cancel != nullptr) {
        EXPECT_TRUE(options_.cancel->WaitFor(60s)) << name_ << " was never given up";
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
    if (name_ == "throw-close") {
      testing::WaitUntil("every stalled file's writer inside Write", [&] { return probe_.stalled.load() >= stalls_; });
      throw CannotStart();
    }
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

  // What starting a thread throws when the system has none to give.
  static std::system_error CannotStart() {
    return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
  }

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
    if (rel == "throw-open") {
      // Once every stalled file's writer is open, so that the pool gives
      // one up.
      testing::WaitUntil("every stalled file's writer inside Write", [&] { return probe_.stalled.load() >= stalls_; });
      throw ProbeWriter::CannotStart();
    }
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
  base::Result<ReadCloserPtr> Open() override {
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

// An exception of a step (opening the writer, a part, the completion) fails
// its file as any failure does, whichever step: the pool gives the other
// file up while its Write runs, and every writer opened is aborted once, by
// its own worker. A file still queued when the pool gives up is never
// opened: it has no writer to abort.
TEST(UploadOutcome, AnExceptionOfAStepFailsItsFileAndGivesTheOthersUp) {
  struct Case {
    std::vector<std::string> files;  // the failing file last
    int workers;
    int aborts;  // the stalled file's, and the failed file's writer when it has one
    int closes;
    int writes;
    const char* step;  // what the failure says the file was at
  } cases[] = {
      {{"stall", "throw-open"}, 2, 1, 0, 1, "uploading it"},
      {{"stall", "throw-write"}, 2, 2, 0, 2, "uploading it"},
      {{"stall", "throw-close"}, 2, 2, 1, 2, "completing its upload"},
      // One worker: the failure comes before the other file was taken.
      {{"throw-open", "stall"}, 1, 0, 0, 0, "uploading it"},
      {{"throw-write", "stall"}, 1, 1, 0, 1, "uploading it"},
      {{"throw-close", "stall"}, 1, 1, 1, 1, "completing its upload"},
  };
  for (const auto& c : cases) {
    const std::string& failing = c.files[0] == "stall" ? c.files[1] : c.files[0];
    SCOPED_TRACE(fmt::format("{} with {} worker(s)", fmt::join(c.files, ", "), c.workers));
    for (int run = 0; run < 10; ++run) {
      Probe probe;
      base::Error err = RunProbe(c.files, probe, c.workers, c.workers - 1);
      ASSERT_TRUE(err) << "run " << run << ": a failed file was reported as success";
      EXPECT_EQ(err.message(), "/nowhere/" + failing + ": " + c.step + ": " + ProbeWriter::CannotStart().what())
          << "run " << run;
      EXPECT_EQ(probe.violations.load(), 0) << "run " << run;
      EXPECT_EQ(probe.aborts.load(), c.aborts) << "run " << run;
      EXPECT_EQ(probe.closes.load(), c.closes) << "run " << run;
      EXPECT_EQ(probe.writes.load(), c.writes) << "run " << run;
    }
  }
}

// The user's interrupt, taken by the thread that sends it: its handler runs
// before raise returns. Sent to the process, it may go to a thread blocked in
// a wait on a condition, where ThreadSanitizer holds the handler back until
// that wait ends, long after the test's state has passed.
void Interrupt(int sig) { ::raise(sig); }

TEST(UploadOutcome, AnInterruptGivesEveryOpenFileUpAndClosesNone) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Probe probe;
    base::Error err = RunProbe({"stall-1", "stall-2", "later"}, probe, 2, 2, [&] {
      // On a failure the signal still goes, so that the run ends.
      testing::WaitUntil("both files' writers inside Write", [&] { return probe.stalled.load() >= 2; });
      Interrupt(sig);
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), cli::interrupt::UserCancel().message());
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
    testing::WaitUntil("the file's writer inside Write", [&] { return probe.stalled.load() >= 1; });
    Interrupt(SIGINT);
  });
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), cli::interrupt::UserCancel().message());
  EXPECT_EQ(probe.lateCallbacks.load(), 0);
}

// The progress lines printed, in order, without the log file's framing.
std::vector<std::string> ProgressLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = text.find("Uploaded "); at != std::string::npos; at = text.find("Uploaded ", at + 1)) {
    size_t end = text.find(" %)", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end + 3 - at));
  }
  return lines;
}

// Writers whose Close waits until the test lets it go (closes), after
// counting itself there; "fail-close" then fails; "fail-open" cannot start.
class HeldCloseTarget : public io::PutterContainer, public PutterSource,
                        public std::enable_shared_from_this<HeldCloseTarget> {
 public:
  explicit HeldCloseTarget(const testing::Stall& closes) : closes_(closes) {}
  base::Result<io::PutterContainerPtr> Putter() const override {
    return io::PutterContainerPtr(std::const_pointer_cast<HeldCloseTarget>(shared_from_this()));
  }
  base::Result<io::PutterPtr> File(const std::string& local, const std::string& rel) override {
    return FileWithKnownSize(local, rel, 0);
  }
  using io::PutterContainer::FileWithKnownSize;
  base::Result<io::PutterPtr> FileWithKnownSize(const std::string&, const std::string& rel, std::int64_t,
                                                const io::PutOptions&) override {
    if (rel == "fail-open") return base::Error::New("cannot start the upload of fail-open");
    struct W : io::Putter {
      W(std::string n, testing::Stall::Hold h) : name(std::move(n)), hold(std::move(h)) {}
      base::Error Close() override {
        hold.Wait();
        return name == "fail-close" ? base::Error::New("completion refused") : base::Error();
      }
      std::string FileName() const override { return name; }
      std::string FilePath() const override { return name; }
      std::int64_t FileSize() const override { return 3; }
      base::Result<size_t> Write(const char*, size_t len) override { return len; }
      void Abort() override {}
      std::string name;
      testing::Stall::Hold hold;
    };
    return io::PutterPtr(std::make_shared<W>(rel, closes_.hold()));
  }
  bool UsePresignedUrl() const override { return true; }

 private:
  const testing::Stall& closes_;
};

// A file counts once its writer has closed and the store has it: the wait
// hears nothing while every close is held, prints one line per completed
// file, and ends by itself once every file has ended, a failed one
// included, without waiting for the pool to end. A file that cannot be
// opened is handed over once the others are closing: the pool gives up
// what is still open at a failure, and these are past that.
TEST(UploadOutcome, TheWaitCountsAFileOnceItsWriterClosedAndEndsWhenEveryFileHasEnded) {
  struct Case {
    std::vector<std::string> files;
    int completed;  // files the store has in the end
  } cases[] = {
      {{"a", "b"}, 2},
      {{"a", "fail-close", "b"}, 2},
      {{"fail-close"}, 0},
      {{"a", "fail-open", "b"}, 2},
      {{"fail-open"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.files, ",")));
    testing::CapturedLog log;
    const auto n = static_cast<std::int64_t>(c.files.size());
    const int opened = static_cast<int>(std::count_if(c.files.begin(), c.files.end(),
                                                      [](const std::string& f) { return f != "fail-open"; }));
    testing::Stall closes;
    base::Event waitEnded;
    base::Cancel ctx;
    base::Queue<UploadEvent> events(2 * c.files.size());
    UploadSettings settings;
    settings.concurrency.Workers = n;
    settings.concurrency.Parts = 1;
    auto made = UploadPool::NewUploadPool(ctx, n, events, std::make_shared<HeldCloseTarget>(closes), settings);
    ASSERT_TRUE(made.ok()) << made.error().message();
    auto pool = std::move(made).value();
    std::thread waiter([&] {
      pool->WaitForUploads(n);
      waitEnded.Set();
    });
    for (const auto& name : c.files) {
      if (name == "fail-open") continue;
      pool->jobs().Push(UploadSpec{std::make_shared<MemoryUnit>(name), nullptr, "", 0, ""});
    }
    if (opened > 0) {
      ASSERT_TRUE(closes.AwaitHeld(opened)) << "the writers were never closed";
    }
    for (const auto& name : c.files) {
      if (name == "fail-open") pool->jobs().Push(UploadSpec{std::make_shared<MemoryUnit>(name), nullptr, "", 0, ""});
    }
    pool->jobs().Close();
    // Every byte is with the writers; nothing is stored yet.
    const bool allHanded = opened == n;
    if (allHanded) {
      EXPECT_TRUE(log.err->AwaitText("Uploads finished, still finalising target files"));
    }
    EXPECT_EQ(ProgressLines(log.file->text()), std::vector<std::string>{}) << "a file was counted before the store had it";
    if (opened > 0) {
      EXPECT_FALSE(waitEnded.WaitFor(0ms)) << "the wait ended before the files did";
    }
    closes.Release();
    ASSERT_TRUE(waitEnded.WaitFor(20s)) << "the wait did not end once every file had ended:\n" << log.file->text();
    std::vector<std::string> expected;
    for (int i = 1; i <= c.completed; ++i) {
      expected.push_back(fmt::format("Uploaded {} / {} files ({:.2f} %)", i, n,
                                     static_cast<float>(i) / static_cast<float>(n) * 100.0f));
    }
    EXPECT_EQ(ProgressLines(log.file->text()), expected);
    if (!allHanded) {
      EXPECT_EQ(log.err->text().find("still finalising"), std::string::npos) << log.err->text();
    }
    pool->Join();
    waiter.join();
  }
}

// The wait of a checked run (the FASTQ validation beside the uploads) says
// when every upload is done, and when a failed check gives up the files
// still open.
TEST(UploadOutcome, ACheckedRunSaysWhenEveryUploadIsDoneAndWhenItClosesTheOpenFiles) {
  enum When { kNoFailure, kFailsWhileAFileIsOpen, kFailsAfterEveryUpload };
  struct Case {
    const char* name;
    std::vector<std::string> files;
    When when;
    bool allDone;        // "all uploads done"
    bool closesHandles;  // "closing file handles"
  } cases[] = {
      {"validated", {"a", "b"}, kNoFailure, true, false},
      {"fails while a file is open", {"a", "stall"}, kFailsWhileAFileIsOpen, false, true},
      {"fails after every upload", {"a", "b"}, kFailsAfterEveryUpload, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CapturedLog log;
    Probe probe;
    UploadSettings settings;
    settings.silent = true;
    settings.concurrency.Workers = static_cast<std::int64_t>(c.files.size());
    settings.concurrency.Parts = 1;
    PoolRun run;
    run.count = static_cast<std::int64_t>(c.files.size());
    run.queueJobs = [&](UploadPool& pool, base::Cancel&) {
      for (const auto& n : c.files) pool.jobs().Push(UploadSpec{std::make_shared<MemoryUnit>(n), nullptr, "", 0, ""});
      pool.jobs().Close();
    };
    run.check = [&](const base::Cancel&, base::Queue<UploadEvent>& events) {
      base::Error failure = base::Error::New("Read(R1): Incorrect ReadNum");
      switch (c.when) {
        case kNoFailure:
          events.Push(UploadEvent{UploadEvent::Validation, base::Error()});
          return;
        case kFailsWhileAFileIsOpen:
          // One file is stored, the other is inside Write.
          EXPECT_TRUE(probe.stallBegun.WaitFor(20s));
          EXPECT_TRUE(log.err->AwaitText("1 / 2 uploads done"));
          break;
        case kFailsAfterEveryUpload:
          EXPECT_TRUE(log.err->AwaitText("all uploads done"));
          break;
      }
      events.Push(UploadEvent{UploadEvent::Validation, failure});
    };
    base::Error err = RunPool(std::make_shared<ProbeTarget>(probe, 1), settings, run);
    std::string text = log.err->text();
    SCOPED_TRACE(text);
    if (c.when == kNoFailure) {
      EXPECT_FALSE(err) << err.message();
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message(), "Read(R1): Incorrect ReadNum");
      EXPECT_NE(text.find("error in validation: Read(R1): Incorrect ReadNum"), std::string::npos);
    }
    size_t allDone = text.find("all uploads done"), closing = text.find("closing file handles");
    EXPECT_EQ(allDone != std::string::npos, c.allDone);
    EXPECT_EQ(closing != std::string::npos, c.closesHandles);
    if (c.allDone) {
      EXPECT_LT(text.find(fmt::format("{} / {} uploads done", run.count, run.count)), allDone);
    }
    if (c.closesHandles) {
      EXPECT_LT(text.find("error in validation"), closing);
      EXPECT_EQ(probe.closes.load(), 1) << "the open file was closed";
      EXPECT_GE(probe.aborts.load(), 1);
    }
  }
}

// Runs without a check have no such lines: only the count of each file.
TEST(UploadOutcome, AnUncheckedRunCountsItsUploadsOnly) {
  testing::CapturedLog log;
  Probe probe;
  ASSERT_FALSE(RunProbe({"a", "b"}, probe, 2));
  std::string text = log.err->text();
  EXPECT_NE(text.find("2 / 2 uploads done"), std::string::npos) << text;
  EXPECT_EQ(text.find("all uploads done"), std::string::npos) << text;
}

// Where the bars of a run draw: what was written, kept.
class RecordingTerminal : public BarTerminal {
 public:
  Size WindowSize() override { return {100, 20}; }
  Wrote Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    text_.append(bytes);
    ++writes_;
    return Wrote::kAll;
  }
  int writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
  int writes_ = 0;
};

// A file whose size is asked for once its worker took its job: it says so
// and answers only once the test lets it go.
class HeldUnit : public MemoryUnit {
 public:
  HeldUnit(std::string name, base::Event& taken, base::Event& go)
      : MemoryUnit(std::move(name)), taken_(taken), go_(go) {}
  base::Result<std::int64_t> GetSize() override {
    taken_.Set();
    EXPECT_TRUE(go_.WaitFor(60s)) << "the held file was never let go";
    return MemoryUnit::GetSize();
  }

 private:
  base::Event& taken_;
  base::Event& go_;
};

// The interrupt comes while a worker that took its file just before is
// still opening it: the pool has given that file up before its bar would
// start, so it never has one; the bars stay until every file has ended,
// close once, and the final drawing shows the open file given up.
TEST(UploadOutcome, AFileGivenUpBeforeItsBarStartedIsNeverDrawn) {
  auto term = std::make_shared<RecordingTerminal>();
  SetBarsTerminal(term);
  Probe probe;
  base::Event taken, go;
  base::Cancel command;
  UploadSettings settings;
  settings.usebars = true;
  settings.concurrency.Workers = 2;
  settings.concurrency.Parts = 1;
  settings.interrupt = &command;
  std::thread side;
  PoolRun run;
  run.count = 2;
  run.queueJobs = [&](UploadPool& pool, base::Cancel&) {
    pool.jobs().Push(UploadSpec{std::make_shared<MemoryUnit>("stall-open"), nullptr, "", 0, ""});
    pool.jobs().Push(UploadSpec{std::make_shared<HeldUnit>("held-late", taken, go), nullptr, "", 0, ""});
    pool.jobs().Close();
    side = std::thread([&] {
      // One file open and drawn, the other taken by its worker: then the
      // interrupt, and the held file goes on only once the open one has
      // been given up.
      testing::WaitUntil("the open file's writer inside Write", [&] { return probe.stalled.load() >= 1; });
      EXPECT_TRUE(taken.WaitFor(60s)) << "the second file was never taken";
      command.Trigger();
      testing::WaitUntil("the open file given up", [&] { return probe.aborts.load() >= 1; });
      go.Set();
    });
  };
  base::Error err = RunPool(std::make_shared<ProbeTarget>(probe, 1), settings, run);
  side.join();
  SetBarsTerminal(nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), cli::interrupt::UserCancel().message());
  EXPECT_FALSE(BarsRunning());
  std::string text = term->text();
  EXPECT_NE(text.find("stall-open"), std::string::npos) << text;
  EXPECT_NE(text.find(" cancelled"), std::string::npos) << text;
  EXPECT_EQ(text.find("held-late"), std::string::npos) << text;
}

// A thread of the pool that cannot start fails the upload with an error
// that says which, as any failure does: a file already open is given up and
// aborted by its own worker, never closed. A worker short only makes the
// pool smaller.
TEST(UploadOutcome, AThreadThatCannotStartFailsTheUploadLikeAnyFailure) {
  struct Case {
    const char* refused;
    int nth;
    const char* error;  // empty: success
  } cases[] = {
      {"an upload worker", 1, "cannot start an upload worker: no thread left"},
      {"an upload worker", 2, ""},
      {"the upload's progress wait", 1, "cannot start the upload's progress wait: no thread left"},
      {"the upload's check", 1, "cannot start the upload's check: no thread left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.refused) + " #" + std::to_string(c.nth));
    Probe probe;
    UploadSettings settings;
    settings.silent = true;
    settings.concurrency.Workers = 2;
    settings.concurrency.Parts = 1;
    const std::vector<std::string> files = *c.error == '\0' ? std::vector<std::string>{"a", "b", "c"}
                                                              : std::vector<std::string>{"a", "stall"};
    PoolRun run;
    run.count = static_cast<std::int64_t>(files.size());
    run.queueJobs = [&](UploadPool& pool, base::Cancel&) {
      for (const auto& n : files) pool.jobs().Push(UploadSpec{std::make_shared<MemoryUnit>(n), nullptr, "", 0, ""});
      pool.jobs().Close();
    };
    run.check = [&](const base::Cancel&, base::Queue<UploadEvent>& events) {
      events.Push(UploadEvent{UploadEvent::Validation, base::Error()});
    };
    base::Error err;
    {
      testing::RefusedThread refused(c.refused, c.nth);
      err = RunPool(std::make_shared<ProbeTarget>(probe, 1), settings, run);
      EXPECT_EQ(refused.refused(), 1);
    }
    EXPECT_EQ(probe.violations.load(), 0);
    if (*c.error == '\0') {
      EXPECT_FALSE(err) << err.message();
      EXPECT_EQ(probe.closed.size(), files.size());
      continue;
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.error);
    // The stalled file, when its worker had it, was aborted.
    std::lock_guard lock(probe.mu);
    EXPECT_EQ(std::count(probe.closed.begin(), probe.closed.end(), "stall"), 0);
    EXPECT_EQ(probe.stalled.load(), 0) << "a writer is still waiting inside Write";
  }
}

}  // namespace
}  // namespace cav::handlers::transfer

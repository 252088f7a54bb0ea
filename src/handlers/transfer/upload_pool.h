// The upload worker pool (UploadPool), which streams local files into an
// upload target's putters; one run of it is driven by RunPool
// (upload_lifecycle.h).
//
// Threads: a UploadPool runs its workers and, for direct targets, a
// refresher; the caller runs WaitForUploads and owns the outcome queue.
// The refresher replaces the container while workers open writers from it
// (the lock of each member is marked beside it). Each writer belongs to the
// worker that opened it: only that worker writes to it, closes it and
// calls its Abort. The pool gives up (GiveUp: a file's failure, KillUpload,
// the caller's cancel) on whichever thread meets the reason, a writer's
// part task included: it starts the closing bound and then fires abandon_,
// which cancels every writer's requests and, in direct mode, starts each
// open writer's abort on a thread of that writer's own (not that of a
// writer whose completion is on its way); the worker's Abort then waits for
// that abort. Every task is joined by Join or the
// destructor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/event.h"
#include "base/error.h"
#include "base/queue.h"
#include "base/thread.h"
#include "base/thread_annotations.h"
#include "cartavokit/io/transfer.h"
#include "cli/streams/streams.h"
#include "handlers/transfer/transfer_options.h"
#include "handlers/transfer/sources.h"

namespace cav::handlers::transfer {

class ProgressBar;

// The time the closing steps share once a run of the pool gives up, from
// the failure or the interrupt on: the aborts of the files left open (and,
// after an interrupt, the target's closing requests) end by then, shortly
// before the two seconds in which the command ends.
inline constexpr std::chrono::milliseconds kClosingLimit{1700};

struct UploadSettings {
  bool usebars = false;
  ConcurrencyOptions concurrency;
  AdvancedUploadOptions advanced;
  bool dryrun = false;
  bool silent = false;
  // The command's interrupt (UploadInterrupt::cancel), which a run of the
  // pool follows; null: the run watches the signals itself.
  base::Cancel* interrupt = nullptr;
  // The end of the time for the command's closing steps after the interrupt
  // (UploadInterrupt::closingLimit): after an interrupt, the aborts of the
  // files that were open are tried until then. Null, or not started when
  // the pool gives up (a failure): the pool's bound ends kClosingLimit
  // after it gave up.
  const base::Deadline* closing = nullptr;
  // Called once, on the caller's thread, when the interrupt ends a run of
  // the pool, while the workers still abort the files they had open: the
  // target's own closing requests run beside the aborts, within the same
  // bound. May be empty.
  std::function<void()> onInterrupt;
};

// One upload job: a unit, or a reader with its name, size and local folder.
struct UploadSpec {
  std::shared_ptr<UploadSource> Unit;
  std::shared_ptr<ReadCloser> R;
  std::string Name;
  std::int64_t Size = 0;
  std::string Origin;
};

// A target entity: gives its upload container.
class PutterSource {
 public:
  virtual ~PutterSource() = default;
  virtual base::Result<cartavokit::io::PutterContainerPtr> Putter() const = 0;
};

// What an uploader's wait hears: one file's upload or the sample
// validation's end. Each file a worker started gives one event: done, or
// failed with its first failure (opening, reading, a part, the completion
// or the registration). A file whose writer failed to close gives only its
// failure, even when a completion also came: the pool gave up at it. A file
// the store completed and the platform registered is done, also when the
// pool gave up meanwhile.
struct UploadEvent {
  enum Kind { Upload, Validation } kind = Upload;
  base::Error error;  // none: done
};

// A putter that accepts every byte (dry runs).
class DiscardCloser : public cartavokit::io::Putter {
 public:
  explicit DiscardCloser(std::string name) : name_(std::move(name)) {}
  base::Error Close() override { return base::Error(); }
  std::string FileName() const override { return name_; }
  std::string FilePath() const override { return name_; }
  std::int64_t FileSize() const override { return size_; }
  base::Result<size_t> Write(const char*, size_t len) override {
    size_ += static_cast<std::int64_t>(len);
    return len;
  }
  void Abort() override {}

 private:
  std::string name_;
  std::int64_t size_ = 0;
};

// The upload worker pool of one target.
class UploadPool {
 public:
  // Each file's UploadEvents go to outcomes (room for two per file: never
  // waited on). The caller owns the queue and cancels ctx when it is
  // finished with the pool; ctx firing gives every open file up, as
  // KillUpload does. ctx must outlive the pool.
  static base::Result<std::unique_ptr<UploadPool>> NewUploadPool(
      const base::Cancel& ctx, std::int64_t numFiles, base::Queue<UploadEvent>& outcomes,
      std::shared_ptr<PutterSource> putter, const UploadSettings& settings, base::Env& env = base::Env::Default());
  ~UploadPool();

  // Takes one job per file; closed by the caller when no job will follow.
  base::Queue<UploadSpec>& jobs() { return *jobs_; }
  // Waits until count files have ended (completed: the store has the file
  // and the platform registered it; failed; or given up), printing a
  // progress line at each completion, then stops the bars, each of which
  // has ended by then. Run by the caller; returns after count files or once
  // Join ended the pool, every completion heard before having been printed.
  void WaitForUploads(std::int64_t count);
  // Gives up every file now open and starts no other, as GiveUp does. Does
  // not wait.
  void KillUpload();
  // Gives up every file now open and starts no other: the closing bound
  // starts (the command's, when an interrupt started it, else
  // kClosingLimit from now), then requests are cancelled, nothing is
  // retried or completed, and every open writer is aborted within the
  // bound. What was already sent is waited for until the bound instead: an
  // initiation (its upload then aborted), a completion (not aborted), and
  // a file the store completed is registered and counted as done. One
  // left unanswered by the bound is named in a warning with its key.
  // failure is the reason, if any: the first is kept (Failure).
  // True for the call that gave the pool up. Any thread; does not wait.
  bool GiveUp(const base::Error& failure) CAV_EXCLUDES(giveUpMu_);
  // The failure the pool gave up at (a file's, named by its local path),
  // or none.
  base::Error Failure() const CAV_EXCLUDES(giveUpMu_);
  // Stops the bars; once the pool gave up, the bars of files not done end
  // as cancelled first.
  void CloseBars() CAV_EXCLUDES(barsMu_);
  // Waits for the workers and the refresher to end (the jobs queue closed
  // or the pool given up), then ends WaitForUploads.
  void Join();

  bool bars() const { return useBars_; }
  std::int64_t workers() const { return workers_; }

 private:
  // Closes a file's reader on every way out of its upload.
  struct ReaderCloser;
  // A file's own first failure, from its worker or its writer's part tasks.
  struct FileFailure;
  // A job's file as a worker copies it.
  struct OpenFile {
    std::int64_t size = 0;
    std::shared_ptr<ReadCloser> reader;
    std::string name;   // inside the target
    std::string local;  // on disk
  };

  UploadPool(const base::Cancel& callerCancel, base::Queue<UploadEvent>& outcomes, base::Env& env)
      : caller_(callerCancel), outcomes_(outcomes), env_(env) {}
  // Takes jobs until none is left or the pool gives up. An exception that
  // escapes a file's upload gives the pool up with that file's failure.
  void Worker();
  // One file from its job to its registration, its events sent; the file's
  // failures are named by its local path in front once the file was opened
  // ("<path>: <cause>"). An exception of a step (a thread that cannot
  // start, memory that runs out) is that step's failure.
  void Upload(UploadSpec job);
  // The file's first failure before its writer is closed, or none.
  base::Error Prepare(UploadSpec job, std::optional<OpenFile>& file, std::shared_ptr<ProgressBar>& bar);
  // The job's size, reader and names, from its unit when it has one.
  static base::Result<OpenFile> Open(UploadSpec job);
  // A bar for the file when bars are shown, or null.
  std::shared_ptr<ProgressBar> StartBar(const OpenFile& file) CAV_EXCLUDES(barsMu_);
  // Every byte of one more file is with its writer; at the last file, says
  // that the files are being finalised.
  void HandedOver();
  // Records err (named by the file's local path) as the file's failure
  // unless it had one, and gives the pool up with it; the file's first
  // failure, and whether it gave the pool up.
  std::pair<base::Error, bool> Failed(FileFailure& own, const base::Error& err);
  // Ends a failed file's bar: failed when its failure gave the pool up,
  // else given up with the pool.
  void EndBar(ProgressBar& bar, bool gaveUp) const;
  // Copies the file into a writer of its own (w) and closes the file's
  // reader; the caller aborts w on a failure. The writer tells own of its
  // failures as it meets them.
  base::Error Send(const OpenFile& file, const std::shared_ptr<ProgressBar>& bar, ReaderCloser& closer,
                   std::shared_ptr<cartavokit::io::Putter>& w, const std::shared_ptr<FileFailure>& own);
  // The writer of the file: one that discards in a dry run (where source
  // becomes the bar's reader), else one of the current container.
  base::Result<std::shared_ptr<cartavokit::io::Putter>> OpenWriter(const OpenFile& file, const std::shared_ptr<ProgressBar>& bar,
                                                                   std::shared_ptr<ReadCloser>& source,
                                                                   const std::shared_ptr<FileFailure>& own)
      CAV_EXCLUDES(containerMu_);
  // Reads source to its end into w; stops when the pool gives up.
  base::Error Copy(ReadCloser& source, cartavokit::io::Putter& w);
  void Refresher() CAV_EXCLUDES(containerMu_);

  base::Cancel abandon_;  // gives every open file up; fired by GiveUp alone
  const base::Cancel& caller_;
  int callerHook_ = -1;  // GiveUp on caller_; removed by the destructor
  base::Queue<UploadEvent>& outcomes_;
  base::Env& env_;
  const base::Deadline* interruptClosing_ = nullptr;  // the command's closing bound, started by its interrupt
  // The bound of the writers' closing requests: started by GiveUp before
  // abandon_ fires. Made by NewUploadPool.
  std::unique_ptr<base::Deadline> closing_;
  mutable base::Mutex giveUpMu_;
  bool givenUp_ CAV_GUARDED_BY(giveUpMu_) = false;
  base::Error failure_ CAV_GUARDED_BY(giveUpMu_);  // the reason GiveUp was first given
  std::unique_ptr<base::Queue<UploadSpec>> jobs_;
  // One per file that ended, true when it completed; closed by Join.
  std::unique_ptr<base::Queue<bool>> ended_;
  std::int64_t numFiles_ = 0;
  std::atomic<std::int64_t> handedOver_{0};  // files whose every byte is with their writers
  std::shared_ptr<PutterSource> target_;  // gives the container, again on each refresh
  base::Mutex containerMu_;
  cartavokit::io::PutterContainerPtr container_ CAV_GUARDED_BY(containerMu_);
  std::int64_t workers_ = 0;
  bool silent_ = false, useBars_ = false, dryRun_ = false;
  base::Cancel refresherStop_;  // ends the refresher
  std::vector<base::Thread> workerThreads_;
  base::Thread refresherThread_;
  base::Mutex barsMu_;
  std::vector<std::shared_ptr<ProgressBar>> bars_ CAV_GUARDED_BY(barsMu_);  // every bar started, for CloseBars
};

}  // namespace cav::handlers::transfer

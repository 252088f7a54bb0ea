// The lifecycle of an upload, shared by the dataset and run uploads: the
// files are gathered (Gatherer, sources.h), split into targets (Batcher),
// and each target's uploader (TargetUploader) runs one pool of files to its
// end (RunPool): the files' outcomes, an optional check that runs beside
// them (the FASTQ validation), the interrupt and the clean-up.
//
// The command's interrupt (UploadInterrupt) spans the whole upload: the
// platform requests before, during and after the pool carry its cancel.
//
// Threads: RunPool runs the pool's workers, its wait and the check; all are
// joined before it returns. UploadInterrupt runs the signal watch, joined by
// its destructor, and the timer of the closing steps' deadline, which lives
// in the state it shares with the connectors from Connect: the timer is
// joined when the last of them lets that state go (the interrupt object, or
// a connector that outlives it, all within the command). Everything else
// runs on the command's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/event.h"
#include "base/queue.h"
#include "cartavokit/instance.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/project.h"
#include "cli/interrupt/interrupt.h"
#include "handlers/transfer/upload_pool.h"

namespace cav::handlers::transfer {

namespace types = cartavokit::entity::types;

class TargetUploader {
 public:
  virtual ~TargetUploader() = default;
  // Closes the target's app session: aborted with uploadError, else complete.
  virtual base::Error Finalise(const base::Error& uploadError) = 0;
  // Creates the target entity in the project.
  virtual base::Error Init(const std::string& description, const types::Project& project) = 0;
  virtual base::Error Rename(const std::string& label) = 0;
  virtual base::Result<types::AppSession> Session() = 0;
  // Uploads every file; the first failure, or "User cancel".
  virtual base::Error Upload(const UploadSettings& settings) = 0;
  // A failure of Finalise's own steps after every file went up (a refused
  // metadata update) that leaves the target aborted and does not stop the
  // later targets: the command fails with it once they are done. Success
  // when there is none.
  virtual base::Error LateFailure() const { return base::Error(); }
};
using TargetUploaderPtr = std::unique_ptr<TargetUploader>;

class Batcher {
 public:
  virtual ~Batcher() = default;
  virtual base::Result<std::vector<TargetUploaderPtr>> Batch(std::vector<UploadSourcePtr> units) = 0;
};

// The interrupt of one upload command, from its first platform request to
// its end. While it lives, the interrupt and terminate signals are caught:
// the first fires cancel(), and later ones change nothing (none is needed
// for the command to end). After the signal:
// - Every closing step (the store's aborts of the files that were open,
//   the target's session aborted, its run failed) shares one bound:
//   closingLimit() ends kClosingLimit after the signal, shortly before the
//   two seconds in which the command ends. Every step runs until then at
//   the latest (an abort may be tried more than once meanwhile), so the
//   command ends soon after, however many steps stay silent.
// - A reply that comes after the bound is not waited for: its request has
//   ended, so an abort answered later may or may not have happened, and an
//   initiation answered later leaves an upload at the store whose id cav
//   never learns (only the store's own clean-up of incomplete uploads
//   removes it).
// - The bound starts before any other callback of cancel() runs, so that
//   what the cancel reaches can tell an interrupt (closingLimit() started)
//   from another reason to give up.
// Every request sent through a connector from Connect that has no cancel
// of its own carries one: cancel(), so that an interrupt ends whatever
// request is in flight; once Closing() was called after an interrupt,
// closingLimit().reached(), so that the target can still be recorded as
// ended in one bounded attempt.
class UploadInterrupt {
 public:
  static constexpr std::chrono::milliseconds kClosingLimit = transfer::kClosingLimit;

  UploadInterrupt();
  ~UploadInterrupt();
  UploadInterrupt(const UploadInterrupt&) = delete;
  UploadInterrupt& operator=(const UploadInterrupt&) = delete;

  base::Cancel& cancel();
  // Why the signals are not watched: the process had no descriptor or
  // thread left for the watch. The command reports it before it starts.
  const base::Error& watchError() const;
  // Started by the interrupt; ends kClosingLimit after it.
  const base::Deadline& closingLimit() const;
  bool fired() const;
  // A connector over instance whose requests carry the command's cancel.
  cartavokit::connector::ConnectorPtr Connect(cartavokit::Instance instance) const;
  // Called before the target's closing requests: after an interrupt, they
  // and every later request end with closingLimit(). Does nothing before an
  // interrupt.
  void Closing();
  // err, or "User cancel" once the interrupt fired: a request that the
  // interrupt ended is reported as the interrupt.
  base::Error Reported(base::Error err) const;

  struct State;

 private:
  std::shared_ptr<State> state_;  // also held by the connectors' senders
  int startHook_ = -1;  // on the interrupt: starts the closing limit's count
  std::unique_ptr<cli::interrupt::SignalWatch> watch_;
  base::Error watchError_;
};

// The closing of one target of an upload command: its Finalise, once.
// After an interrupt the target is recorded as interrupted ("User cancel"),
// in one attempt that ends with the command's closing bound: from inside
// the run of its pool, beside the aborts of its files (Settings gives the
// run that step), else after the run. An interrupt that meets the target's
// final status request ends that request, and the target is then recorded
// as interrupted the same way.
class ClosingSteps {
 public:
  ClosingSteps(UploadInterrupt& interrupt, TargetUploader& target) : interrupt_(interrupt), target_(target) {}
  // settings, with the closing step to run at an interrupt of the pool.
  UploadSettings Settings(const UploadSettings& settings);
  // Closes the target as uploadError says (or as interrupted, after an
  // interrupt, uploadError becoming "User cancel"), unless that was done
  // already; the error of the closing request.
  base::Error Finalise(base::Error& uploadError);

 private:
  void Interrupted();

  UploadInterrupt& interrupt_;
  TargetUploader& target_;
  bool done_ = false;
  base::Error closeErr_;
};

// An entity wrapper as the pool's putter.
template <class W>
class EntityPutter : public PutterSource {
 public:
  explicit EntityPutter(std::shared_ptr<W> entity) : entity_(std::move(entity)) {}
  base::Result<cartavokit::io::PutterContainerPtr> Putter() const override { return entity_->Putter(); }

 private:
  std::shared_ptr<W> entity_;
};

// One run of the upload pool. ctx is the run's cancel: it fires at an
// interrupt, at the first failure and when the run ends.
struct PoolRun {
  // The files; each reports one outcome.
  std::int64_t count = 0;
  // Puts the jobs on the pool's queue (and may close it).
  std::function<void(UploadPool& pool, base::Cancel& ctx)> queueJobs;
  // Optional: started on a thread of its own once the jobs are queued, it
  // reports its end as one event of kind Validation (none once ctx fired).
  // The run succeeds only once that event came without a failure too.
  std::function<void(const base::Cancel& ctx, base::Queue<UploadEvent>& events)> check;
  // Optional: called once every thread of the run has ended, while ctx still
  // lives, so that what watches ctx lets go of it.
  std::function<void()> finish;
};

// Runs one upload pool: waits for every file's outcome (and the check's).
// Success means every file was registered. Otherwise:
// - At the first failure (which it returns), on whichever thread meets it,
//   or at an interrupt ("User cancel": settings.interrupt firing, or
//   without one, a signal caught while the run lasts), every open file is
//   given up at once: the requests of the others end (an initiation,
//   completion or registration already sent excepted, which is waited for
//   within the bound), and every upload left open, the failed file's
//   included, is aborted together under one closing bound
//   (UploadPool::GiveUp). A file the store completed is registered within
//   that bound and counted.
// - After an interrupt, settings.onInterrupt runs while the workers abort
//   their files.
// - An upload whose abort failed for good is named in a warning, and so is
//   one that may be stored and is not registered.
// Every thread is joined before it returns.
base::Error RunPool(std::shared_ptr<PutterSource> putter, const UploadSettings& settings, const PoolRun& run);

// RunPool with one job per unit, in order.
base::Error UploadUnits(const std::vector<UploadSourcePtr>& units, std::shared_ptr<PutterSource> target,
                        const UploadSettings& settings);

}  // namespace cav::handlers::transfer

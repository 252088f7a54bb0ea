// The lifecycle of an upload, shared by the dataset and run uploads: the
// files are gathered (Gatherer), split into targets (Batcher), and each
// target's uploader (TargetUploader) runs one pool of files to its end (RunPool):
// the files' outcomes, an optional check that runs beside them (the FASTQ
// validation), the interrupt and the clean-up.
//
// Threads: RunPool runs the pool's workers, its wait and the check; all are
// joined before it returns. Everything else runs on the command's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/queue.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/project.h"
#include "handlers/pool.h"

namespace cav::handlers {

namespace types = cartavokit::entity::types;

using UploadSourcePtr = std::shared_ptr<UploadSource>;

class Gatherer {
 public:
  virtual ~Gatherer() = default;
  virtual base::Result<std::vector<UploadSourcePtr>> Gather() = 0;
};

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
};
using TargetUploaderPtr = std::unique_ptr<TargetUploader>;

class Batcher {
 public:
  virtual ~Batcher() = default;
  virtual base::Result<std::vector<TargetUploaderPtr>> Batch(std::vector<UploadSourcePtr> units) = 0;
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

// Runs one upload pool: waits for every file's outcome (and the check's),
// and gives every open file up at the first failure (which it returns) or
// at an interrupt ("User cancel"). Success means every file was registered.
// Every thread is joined before it returns.
base::Error RunPool(std::shared_ptr<PutterSource> putter, const UploadSettings& settings, const PoolRun& run);

// RunPool with one job per unit, in order.
base::Error UploadUnits(const std::vector<UploadSourcePtr>& units, std::shared_ptr<PutterSource> target,
                        const UploadSettings& settings);

}  // namespace cav::handlers

// upload dataset of the FASTQ type: ".fastq.gz" files grouped by sample
// name into samples (vfastq), one uploader per sample. Each file's bytes
// pass once through a synchronous pipe: the file's Reader, which the
// validation reads the file through, writes every byte it read into the
// pipe of the upload worker that streams it to the object store, so
// validation and upload advance together and a file's upload ends (and the
// file is completed) only after its bundle validated. The Reader and Closer
// are set for the upload and given back after it (PipedFiles in
// fastq_upload.cpp).
//
// Threads: FastqUploader::Upload runs one pool (RunPool) with the sample's
// validation as its check (one task per bundle, and the reporter); all are
// joined before it returns. A Pipe has one writer, the thread that reads
// the file for its validation (its feed's inflating thread, or the
// validating thread where that thread could not be started), and one
// reader (an upload worker), serialised by its mutex.
#pragma once

#include <condition_variable>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/thread_annotations.h"
#include "cartavokit/entity/types/sample.h"
#include "flags/record.h"
#include "handlers/transfer/sources.h"
#include "handlers/transfer/upload_pool.h"
#include "handlers/vfastq/sample.h"

namespace cav::handlers::transfer {

// "Fastq Import Options".
struct FastqImportOptions {
  std::string BioSample;               // --biosample-name
  std::string Library;                 // --library-name
  bool SkipInvalid = false;            // --skip-invalid-filenames
  bool AllowInvalidReadNames = false;  // --allow-invalid-readnames
  bool DryRun = false;                 // --dry-run
  static const flags::FieldTable& FlagFields();
};

// A hand-off pipe: Write returns once the reader has taken every byte.
// CloseWrite gives the reader its end of data; CloseRead, Fail or the
// cancel firing make every waiting and later call on either side fail.
class Pipe {
 public:
  explicit Pipe(base::Cancel& cancel);
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  base::Error Write(const char* buf, size_t len) CAV_EXCLUDES(mu_);
  base::Result<size_t> Read(char* buf, size_t len) CAV_EXCLUDES(mu_);
  void CloseWrite() CAV_EXCLUDES(mu_);
  void CloseRead() CAV_EXCLUDES(mu_);

 private:
  base::Error FailureLocked() const CAV_REQUIRES(mu_);

  base::Cancel& cancel_;
  int cancelHook_ = 0;
  base::Mutex mu_;
  std::condition_variable_any cv_;
  const char* pending_ CAV_GUARDED_BY(mu_) = nullptr;  // the writer's bytes not yet taken
  size_t pendingSize_ CAV_GUARDED_BY(mu_) = 0;
  bool writeClosed_ CAV_GUARDED_BY(mu_) = false;
  bool readClosed_ CAV_GUARDED_BY(mu_) = false;
  bool cancelled_ CAV_GUARDED_BY(mu_) = false;
};

// silent: the run's standard output is for its results alone (--appsession
// or --quiet): what the uploader tells of its steps goes to the log.
class FastqUploader : public TargetUploader {
 public:
  FastqUploader(std::shared_ptr<vfastq::Sample> sample, std::string sampleNum, FastqImportOptions options,
                bool silent)
      : sample_(std::move(sample)), sampleNum_(std::move(sampleNum)), options_(std::move(options)),
        dryrun_(options_.DryRun), silent_(silent) {}
  ~FastqUploader() override;

  base::Error Finalise(const base::Error& uploadError) override;
  base::Error Init(const std::string& description, const types::Project& project) override;
  base::Error Rename(const std::string& label) override;
  base::Result<types::AppSession> Session() override;
  base::Error Upload(const UploadSettings& settings) override;
  base::Error LateFailure() const override { return lateFailure_; }

  const vfastq::Sample& sample() const { return *sample_; }
  // The open files of the sample, closed when the uploader goes away.
  void KeepOpen(std::shared_ptr<ReadCloser> file) { openFiles_.push_back(std::move(file)); }

 private:
  std::shared_ptr<vfastq::Sample> sample_;
  std::string sampleNum_;
  FastqImportOptions options_;
  std::shared_ptr<types::Sample> sampleEntity_;
  // The sample's session, as its last update left it: what Session gives.
  std::optional<types::AppSession> session_;
  bool dryrun_;
  bool silent_;
  std::vector<std::shared_ptr<ReadCloser>> openFiles_;
  base::Error lateFailure_;
};

// Makes one FastqUploader per sample; silent as FastqUploader takes it.
class FastqBatcher : public Batcher {
 public:
  FastqBatcher(FastqImportOptions options, bool silent) : options_(std::move(options)), silent_(silent) {}
  base::Result<std::vector<TargetUploaderPtr>> Batch(std::vector<UploadSourcePtr> units) override;

 private:
  FastqImportOptions options_;
  bool silent_;
};

}  // namespace cav::handlers::transfer

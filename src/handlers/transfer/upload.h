// upload dataset: local files gathered, grouped by a batcher chosen by the
// dataset type, and uploaded target by target through one run of the upload
// pool each (upload_lifecycle.h). "common.files" puts every file into one new
// dataset (an app result); the FASTQ type (fastq_upload.h) makes one sample
// per sample name.
//
// The files are gathered by the sources (sources.h), which the run upload
// (run_upload.h) gathers through too.
//
// Threads: an uploader's Upload runs one pool (RunPool); its threads are
// joined before Upload returns. The command's interrupt (UploadInterrupt,
// upload_lifecycle.h) watches the signals from the first platform request on,
// on a thread joined when the command ends. Everything else runs on the
// command's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/queue.h"
#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/project.h"
#include "flags/record.h"
#include "handlers/encode.h"
#include "handlers/transfer/fastq_upload.h"
#include "handlers/patterns.h"
#include "handlers/transfer/upload_pool.h"
#include "handlers/transfer/sources.h"
#include "handlers/transfer/upload_lifecycle.h"

namespace cav::handlers::transfer {

// The dataset types an upload makes: one dataset of any files, or samples
// of FASTQ files (the default).
inline constexpr const char* kGenericType = "common.files";
inline constexpr const char* kFastqType = "norvane.fastq.v1.8";

// "Generic File Import Options".
struct GenericImportOptions {
  std::string Name;         // --name
  bool AppSession = false;  // --appsession
  static const flags::FieldTable& FlagFields();
};

// One new dataset holding every unit.
class GenericBatcher : public Batcher {
 public:
  explicit GenericBatcher(GenericImportOptions options) : options_(std::move(options)) {}
  base::Result<std::vector<TargetUploaderPtr>> Batch(std::vector<UploadSourcePtr> units) override;

 private:
  GenericImportOptions options_;
};

class GenericUploader : public TargetUploader {
 public:
  GenericUploader(std::string name, std::vector<UploadSourcePtr> units)
      : name_(std::move(name)), units_(std::move(units)) {}
  base::Error Finalise(const base::Error& uploadError) override;
  base::Error Init(const std::string& description, const types::Project& project) override;
  base::Error Rename(const std::string& label) override;
  base::Result<types::AppSession> Session() override;
  base::Error Upload(const UploadSettings& settings) override;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::vector<UploadSourcePtr> units_;
  std::shared_ptr<types::AppResult> dataset_;
  // The dataset's session, as its last update left it: what Session gives.
  std::optional<types::AppSession> session_;
};

struct DatasetImportHandler : flags::Commander {
  FileGatherer Files;
  std::string Type = kFastqType;            // -t, --type
  std::string Description;                  // -d, --description
  std::string Project;                      // -p, --project
  std::string AppSessionLabel;              // -l, --appsession-label
  ProgressOptions Progress;
  ConcurrencyOptions Concurrency;
  FastqImportOptions Fastq;
  GenericImportOptions Generic;
  AdvancedUploadOptions Advanced;
  EncodeHandler Encoder;

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// "upload failed and marked aborted: <cause>" and the like: prefix, a colon,
// a blank and the cause's text.
base::Error PrefixError(const char* prefix, const base::Error& cause);

}  // namespace cav::handlers::transfer

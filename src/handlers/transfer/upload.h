// upload dataset: local files gathered, grouped by a batcher chosen by the
// dataset type, and uploaded target by target through one run of the upload
// pool each (upload_pool.h). "common.files" puts every file into one new
// dataset (an app result); the FASTQ type (fastq_upload.h) makes one sample
// per sample name.
//
// The local file unit and the gatherers here are shared with the run upload
// (run_upload.h).
//
// Threads: an uploader's Upload runs one pool (RunPool); its threads are
// joined before Upload returns. The command's interrupt (UploadInterrupt,
// upload_pool.h) watches the signals from the first platform request on,
// on a thread joined when the command ends. Everything else runs on the
// command's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
#include "handlers/transfer/pool.h"
#include "handlers/transfer/upload_pool.h"

namespace cav::handlers::transfer {

// The dataset types an upload makes: one dataset of any files, or samples
// of FASTQ files (the default).
inline constexpr const char* kGenericType = "common.files";
inline constexpr const char* kFastqType = "norvane.fastq.v1.8";

// One local file. The file is opened on the first GetSize or Open
// (a failed open is tried again next time) and stays open until its reader
// is closed. The reader fails when the file turns out longer or shorter
// than the size GetSize reported, so a file that changes while it is read
// is never uploaded as complete.
class FileUnit : public UploadSource {
 public:
  FileUnit(std::string path, std::string name) : path_(std::move(path)), name_(std::move(name)) {}
  ~FileUnit() override;
  base::Result<std::int64_t> GetSize() override;
  base::Result<ReadCloserPtr> Open() override;
  std::string Name() const override { return name_; }
  std::string Origin() const override { return path_; }

  struct Handle;

 private:
  base::Error OpenOnce();
  std::string path_, name_;
  std::shared_ptr<Handle> file_;
};
// The files named on the command line ("File Filtering" and the positional
// InputFiles).
struct FileGatherer : Gatherer {
  bool Recursive = false;  // --recursive
  bool Skip = false;       // --skip-invalid-files: accepted, changes nothing
  struct Arguments {
    std::vector<std::string> InputFiles;
    static const flags::FieldTable& FlagFields();
  } Positional;
  IncludeExcludeHandler IncludeExclude;
  std::string Ext;  // the ending a file's own name must have; empty: any
  std::vector<UploadSourcePtr> Files;

  // Each path in order, depth first, entries in name order.
  base::Result<std::vector<UploadSourcePtr>> Gather() override;
  static const flags::FieldTable& FlagFields();
};

// Every file of a run folder, minus skipped folders and endings.
struct RunFileGatherer : Gatherer {
  struct Arguments {
    std::vector<std::string> RunFolder;
    static const flags::FieldTable& FlagFields();
  } Positional;
  std::vector<std::string> Extensions;  // --skip-ext
  std::vector<std::string> Skip;        // --skip-dir
  IncludeExcludeHandler IncludeExclude;
  std::vector<UploadSourcePtr> Files;

  base::Result<std::vector<UploadSourcePtr>> Gather() override;
  static const flags::FieldTable& FlagFields();
};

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

// The advanced options' own checks, made before anything is created on the
// platform: an upload domain that is not a URL fails, naming the option.
base::Error CheckAdvancedOptions(const AdvancedUploadOptions& advanced);

}  // namespace cav::handlers::transfer

// upload dataset: local files gathered, grouped by a batcher chosen by the
// dataset type, and uploaded target by target through the upload pool
// (pool.h). "common.files" puts every file into one new dataset (an app
// result); the FASTQ type (fastq_upload.h) makes one sample per sample name.
//
// The pieces here (units, gatherers, the uploader interface, the event
// wait) are shared with the run upload (run_upload.h).
//
// Threads: an uploader's Upload runs the pool's workers and its wait; all
// are joined before Upload returns. Everything else runs on the command's
// thread.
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
#include "handlers/patterns.h"
#include "handlers/pool.h"

namespace cav::handlers {

namespace types = cartavokit::entity::types;

// One local file. The file is opened on the first GetSize or ReadCloser
// (a failed open is tried again next time) and stays open until its reader
// is closed. The reader fails when the file turns out longer or shorter
// than the size GetSize reported, so a file that changes while it is read
// is never uploaded as complete.
class FileUnit : public UploadUnit {
 public:
  FileUnit(std::string path, std::string name) : path_(std::move(path)), name_(std::move(name)) {}
  ~FileUnit() override;
  base::Result<std::int64_t> GetSize() override;
  base::Result<ReadCloserPtr> ReadCloser() override;
  std::string Name() const override { return name_; }
  std::string Origin() const override { return path_; }

  struct Handle;

 private:
  base::Error OpenOnce();
  std::string path_, name_;
  std::shared_ptr<Handle> file_;
};
using UploadUnitPtr = std::shared_ptr<UploadUnit>;

class Gatherer {
 public:
  virtual ~Gatherer() = default;
  virtual base::Result<std::vector<UploadUnitPtr>> Gather() = 0;
};

class Uploader {
 public:
  virtual ~Uploader() = default;
  // Closes the target's app session: aborted with uploadError, else complete.
  virtual base::Error Finalise(const base::Error& uploadError) = 0;
  // Creates the target entity in the project.
  virtual base::Error Init(const std::string& description, const types::Project& project) = 0;
  virtual base::Error Rename(const std::string& label) = 0;
  virtual base::Result<types::AppSession> Session() = 0;
  // Uploads every file; the first failure, or "User cancel".
  virtual base::Error Upload(const UploadSettings& settings) = 0;
};
using UploaderPtr = std::unique_ptr<Uploader>;

class Batcher {
 public:
  virtual ~Batcher() = default;
  virtual base::Result<std::vector<UploaderPtr>> Batch(std::vector<UploadUnitPtr> units) = 0;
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
  std::vector<UploadUnitPtr> Files;

  // Each path in order, depth first, entries in name order.
  base::Result<std::vector<UploadUnitPtr>> Gather() override;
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
  std::vector<UploadUnitPtr> Files;

  base::Result<std::vector<UploadUnitPtr>> Gather() override;
  static const flags::FieldTable& FlagFields();
};

// "Generic File Import Options".
struct GenericImportOptions {
  std::string Name;         // --name
  bool AppSession = false;  // --appsession
  static const flags::FieldTable& FlagFields();
};

// "Fastq Import Options".
struct FastqImportOptions {
  std::string BioSample;               // --biosample-name
  std::string Library;                 // --library-name
  bool SkipInvalid = false;            // --skip-invalid-filenames
  bool AllowInvalidReadNames = false;  // --allow-invalid-readnames
  bool DryRun = false;                 // --dry-run
  static const flags::FieldTable& FlagFields();
};

// One new dataset holding every unit.
class GenericBatcher : public Batcher {
 public:
  explicit GenericBatcher(GenericImportOptions options) : options_(std::move(options)) {}
  base::Result<std::vector<UploaderPtr>> Batch(std::vector<UploadUnitPtr> units) override;

 private:
  GenericImportOptions options_;
};

class GenericUploader : public Uploader {
 public:
  GenericUploader(std::string name, std::vector<UploadUnitPtr> units)
      : name_(std::move(name)), units_(std::move(units)) {}
  base::Error Finalise(const base::Error& uploadError) override;
  base::Error Init(const std::string& description, const types::Project& project) override;
  base::Error Rename(const std::string& label) override;
  base::Result<types::AppSession> Session() override;
  base::Error Upload(const UploadSettings& settings) override;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::vector<UploadUnitPtr> units_;
  std::shared_ptr<types::AppResult> dataset_;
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

struct DatasetImportHandler : flags::Commander {
  FileGatherer Files;
  std::string Type = "norvane.fastq.v1.8";  // -t, --type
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

// Runs one upload pool of count files: queueJobs puts the jobs on the
// pool's queue (and may close it); waits for every file's outcome, and
// gives every open file up at the first failure (which it returns) or at an
// interrupt ("User cancel"). Success means every file was registered. Every
// task is joined before it returns.
base::Error RunPool(std::int64_t count, std::shared_ptr<PutterSource> putter, const UploadSettings& settings,
                    const std::function<void(FileUploader&)>& queueJobs);

// RunPool with one job per unit, in order.
base::Error UploadUnits(const std::vector<UploadUnitPtr>& units, std::shared_ptr<PutterSource> target,
                        const UploadSettings& settings);

// "upload failed and marked aborted: <cause>" and the like: prefix, a colon,
// a blank and the cause's text.
base::Error PrefixError(const char* prefix, const base::Error& cause);

}  // namespace cav::handlers

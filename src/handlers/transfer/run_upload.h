// upload run: a sequencing-run folder uploaded into a new run. The run
// information and run parameters files are read and checked before the run
// is created; the run is marked "Uploading", every file of the folder goes
// through the upload pool, and the run is marked "Completed" or "Failed".
//
// Threads: as for the dataset upload (upload.h): one pool (upload_lifecycle.h)
// for the run's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/entity/types/run.h"
#include "flags/record.h"
#include "handlers/encode.h"
#include "handlers/transfer/upload_pool.h"
#include "handlers/transfer/sources.h"
#include "handlers/transfer/upload_lifecycle.h"

namespace cav::handlers::transfer {

// The values read from a run information file.
struct RunInfoXMLModel {
  std::string Id;
  std::int64_t Number = 0;
  std::string Flowcell;
};

// Reads path: "Expected file %q not found: %s" when it cannot be read,
// "Failed to parse file %q: %s" when it is not the expected XML.
base::Result<RunInfoXMLModel> RunInfoHandler(const std::string& path);

// The run folder, and its required files found whatever their letter case.
struct BasicRunFormat {
  std::string Folder;  // absolute
  // folder + "/" + the entry's name as on disk; "failed finding required
  // file '%s' in run folder" when none matches.
  base::Result<std::string> AbsoluteDataPath(const std::string& name) const;
};

// The maker's instrument models, named in the unknown-instrument message.
const std::vector<std::string>& KnownInstrumentTypes();

// "Run Options" at the command's top level.
struct RunImportOptions {
  std::string ExperimentName;                    // -n, --name
  std::string InstrumentType;                    // -t, --instrument
  std::string SampleSheetName = "SampleSheet.csv";  // -s, --samplesheet
  std::string RunParameters;                     // --run-parameters
  std::string RunID;                             // --run-id
  std::string FlowcellBarcode;                   // --flowcell
  static const flags::FieldTable& FlagFields();
};

class RunUploader : public TargetUploader {
 public:
  RunUploader(std::string name, std::vector<UploadSourcePtr> units, std::shared_ptr<types::V2Run> run)
      : name_(std::move(name)), units_(std::move(units)), run_(std::move(run)) {}
  base::Error Finalise(const base::Error& uploadError) override;
  base::Error Init(const std::string&, const types::Project&) override { return base::Error(); }
  base::Error Rename(const std::string&) override { return base::Error(); }
  base::Result<types::AppSession> Session() override {
    return base::Error::New("No upload appsession for runs");
  }
  base::Error Upload(const UploadSettings& settings) override;

 private:
  std::string name_;
  std::vector<UploadSourcePtr> units_;
  std::shared_ptr<types::V2Run> run_;
};

struct ImportRunCommand : flags::Commander {
  ImportRunCommand();  // the encoder prints the uploaded run's record
  EncodeHandler Encoder;
  RunImportOptions Run;
  RunFileGatherer Files;
  ProgressOptions Progress;
  ConcurrencyOptions Concurrency;
  AdvancedUploadOptions Advanced;

  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::handlers::transfer

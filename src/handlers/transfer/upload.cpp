/*
 * Runs the dataset upload command and the uploader that puts plain files into one dataset. Execute
 * checks its options first, then gathers the files, has a batcher turn them into target uploaders
 * and takes each one through Init, an optional Rename, Upload and Finalise. Init has to come
 * first, since it fills the dataset and session that the other steps of GenericUploader need. One
 * interrupt spans every platform request, and the settings carry its cancel and closing limit into
 * each pool. Failures are collected so that the command returns one and logs the others.
 */
#include "handlers/transfer/upload.h"

#include "base/utf8.h"
#include "cli/logger/logger.h"
#include "cli/streams/streams.h"
#include "handlers/args.h"
#include "handlers/values.h"

namespace cav::handlers::transfer {

using cli::logger::Log;

base::Error PrefixError(const char* prefix, const base::Error& cause) {
  return cause.Wrap(prefix);
}


// ---- generic dataset ----

base::Result<std::vector<TargetUploaderPtr>> GenericBatcher::Batch(std::vector<UploadSourcePtr> units) {
  // Every file goes into the one dataset. A name taken from the files'
  // paths is then valid UTF-8 too, as the platform needs.
  CAV_RETURN_IF_ERROR(CheckTargetPaths(units));
  // A given --name is used unchanged; only without one does the name come from the units, and then
  // an empty list is an error.
  std::string name = options_.Name;
  if (name.empty()) {
    if (units.empty()) return base::Error::New("No upload units to derive name");
    if (units.size() == 1) {
      // A single file keeps its whole name, directories included, unlike the case of several files
      // below.
      name = units[0]->Name();
    } else {
      std::string first = units[0]->Name();
      // Several files take the first one's last path component and a plus sign: "runs/a.txt" with
      // any others gives "a.txt+", and a name without a slash is kept from position 0.
      name = first.substr(first.rfind('/') == std::string::npos ? 0 : first.rfind('/') + 1) + "+";
    }
  }
  std::vector<TargetUploaderPtr> out;
  // The units are moved away here, so the name has to be worked out before this.
  out.push_back(std::make_unique<GenericUploader>(name, std::move(units)));
  return out;
}

// Keeps the session apart from the dataset, because Rename and Finalise act on this copy and
// Session returns it. If the creation fails, both members stay empty and the later steps return
// errors.
base::Error GenericUploader::Init(const std::string& description, const types::Project& project) {
  Log().Infof("Creating dataset: {}", name_);
  CAV_ASSIGN_OR_RETURN(auto ar, types::creator::AppResult(project.connector(), project.ID(), name_, description));
  dataset_ = std::make_shared<types::AppResult>(std::move(ar));
  session_ = dataset_->AppSession();
  return base::Error();
}

base::Error GenericUploader::Rename(const std::string& label) {
  if (!session_) return base::Error::New("no dataset to rename the app session of");
  return session_->Rename(label);
}

base::Result<types::AppSession> GenericUploader::Session() {
  if (!session_) return base::Error::New("no dataset created");
  return *session_;
}

// A set uploadError closes the session as aborted, an empty one as complete.
base::Error GenericUploader::Finalise(const base::Error& uploadError) {
  if (!session_) return base::Error::New("no dataset created");
  return session_->Close(uploadError, "CLI Upload");
}

// Runs one pool over all units. The putter shares ownership of the dataset with this object, and
// the units are only read.
base::Error GenericUploader::Upload(const UploadSettings& settings) {
  if (!dataset_) return base::Error::New("no dataset created");
  return UploadUnits(units_, std::make_shared<EntityPutter<types::AppResult>>(dataset_), settings);
}

// ---- the command ----

base::Error DatasetImportHandler::Execute(const std::vector<std::string>&) {
  UploadSettings settings;
  settings.usebars = !Progress.NoPB && cli::streams::StdoutIsTerminal();
  // Each target's pool splits the concurrency anew.
  settings.concurrency = Concurrency.Settled();
  settings.advanced = Advanced;
  settings.dryrun = Fastq.DryRun;
  settings.silent = Generic.AppSession || Progress.Quiet;
  CAV_RETURN_IF_ERROR(Encoder.Check());
  // What the command line gives is checked before anything is created: the
  // label becomes the name of each target's session.
  if (!base::utf8::Valid(AppSessionLabel)) return base::Error::New("the text of --appsession-label is not valid UTF-8");
  CAV_RETURN_IF_ERROR(Advanced.Check());

  std::unique_ptr<Batcher> batcher;
  if (Type == kGenericType) {
    Log().Debug("Generic upload");
    batcher = std::make_unique<GenericBatcher>(Generic);
  } else if (Type == kFastqType) {
    Log().Debug("Fastq upload");
    // Has to be set before Gather, so that only files of this extension are looked for.
    Files.Ext = ".fastq.gz";
    batcher = std::make_unique<FastqBatcher>(Fastq, settings.silent);
  } else {
    return base::Errorf("unknown upload type: {}", Type);
  }
  CAV_ASSIGN_OR_RETURN(auto units, Files.Gather());
  // Type can only be one of the two known values here, as any other has already returned.
  if (units.empty()) {
    std::string msg;
    if (Type == kGenericType) {
      msg = "no files found to upload!";
      if (!Files.Recursive) msg += " Use '--recursive' to look in nested directories";
    } else {
      msg = fmt::format("no files with extension '{}' found to upload! Use ", ".fastq.gz");
      if (!Files.Recursive) msg += "'--recursive' to look in nested directories or ";
      msg += "'--type common.files' to upload other file types";
    }
    return base::Error::New(msg);
  }
  CAV_ASSIGN_OR_RETURN(auto uploaders, batcher->Batch(std::move(units)));
  if (uploaders.empty()) return base::Error::New("nothing found to upload");

  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, GlobalInstance());
  // Every platform and store request from here on ends at an interrupt.
  UploadInterrupt interrupt;
  CAV_RETURN_IF_ERROR(interrupt.watchError());
  // The settings hold plain addresses into the interrupt, so it must outlive every Upload that
  // gets them.
  settings.interrupt = &interrupt.cancel();
  settings.closing = &interrupt.closingLimit();
  // The project is fetched through the interruptible connector, which Init then takes from it to
  // create the dataset.
  auto project = types::getter::Project(interrupt.Connect(instance), Project);
  if (!project.ok()) return interrupt.Reported(project.error());

  base::Error failed;
  std::vector<types::AppSession> sessions;
  for (auto& up : uploaders) {
    Log().Debug("Initialising...");
    CAV_RETURN_IF_ERROR(interrupt.Reported(up->Init(Description, *project)));
    if (!AppSessionLabel.empty()) CAV_RETURN_IF_ERROR(interrupt.Reported(up->Rename(AppSessionLabel)));
    Log().Debug("Uploading...");
    // An interrupted target is recorded as such, in one bounded attempt,
    // and no later target is started.
    ClosingSteps closing(interrupt, *up);
    // The settings passed on hold a callback into closing, which therefore has to live until
    // Upload returns; each target gets its own.
    base::Error uploadErr = up->Upload(closing.Settings(settings));
    Log().Debug("Finalising CVMR entity...");
    // Finalise may change uploadErr to "User cancel", so the tests below see the interrupt even
    // when the upload itself had succeeded.
    if (base::Error closeErr = closing.Finalise(uploadErr)) {
      // The target could not be marked aborted: the upload's own failure is
      // told before the one that ends the command.
      if (uploadErr && !interrupt.fired()) Log().Error(PrefixError("upload failed", uploadErr).message());
      return interrupt.Reported(closeErr);
    }
    // The command ends with the upload failure that stopped it, else with
    // the first late one; a failure that another takes the place of is
    // logged, so that each is told once.
    if (uploadErr) {
      // If target 1 failed late and target 2 fails to upload, target 1's error is logged here and
      // target 2's is returned.
      if (failed) Log().Error(failed.message());
      // A FASTQ dry run creates no sample: there is nothing to mark.
      bool marked = !(Fastq.DryRun && Type == kFastqType);
      failed = PrefixError(marked ? "upload failed and marked aborted" : "upload failed", uploadErr);
      break;
    }
    // A late failure lets the loop go on: if targets 1 and 3 have one, the first is returned and
    // the third only logged.
    if (base::Error late = up->LateFailure()) {
      if (failed) {
        Log().Error(late.message());
      } else {
        failed = late;
      }
    } else {
      Log().Info("Upload complete");
    }
    if (Generic.AppSession) {
      // Read after Finalise, so the row shows the status the closing left. A target whose upload
      // failed has left the loop and gets no row.
      CAV_ASSIGN_OR_RETURN(auto s, up->Session());
      sessions.push_back(std::move(s));
    }
  }
  Log().Info("Done!");
  base::Error printed;
  if (Generic.AppSession) {
    std::vector<fields::Value> rows;
    for (const auto& s : sessions) rows.push_back(EntityValue(APIEntity(std::make_shared<types::AppSession>(s))));
    printed = Encoder.EncodeHorizontal(fields::Value::List(std::move(rows)), {"Name", "Id", "ExecutionStatus"});
  }
  // An upload failure takes precedence over a failure to print the table.
  if (failed) return failed;
  return printed;
}

// ---- option tables ----

const flags::FieldTable& GenericImportOptions::FlagFields() {
  using Self = GenericImportOptions;
  // Built once, at the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const auto table = flags::Table<Self>(
      flags::Field("Name", &Self::Name, R"d(long:"name" description:"Name for upload")d"),
      flags::Field("AppSession", &Self::AppSession, R"d(long:"appsession")d"));
  return table;
}

// In the Type field, placeholder {1} serves as both the default and the second choice, so the
// default is the FASTQ type, matching the member's initial value; swapping the two format
// arguments would change it.
const flags::FieldTable& DatasetImportHandler::FlagFields() {
  using Self = DatasetImportHandler;
  static const auto table = flags::Table<Self>(
      flags::Embedded("Files", &Self::Files),
      flags::Field("Type", &Self::Type,
                   fmt::format(R"d(short:"t" long:"type" default:"{1}" choice:"{0}" choice:"{1}" description:"Type of DataSet")d",
                               kGenericType, kFastqType)),
      flags::Field("Description", &Self::Description,
                   R"d(short:"d" long:"description" description:"Brief description of the DataSet")d"),
      flags::Field("Project", &Self::Project,
                   R"d(short:"p" long:"project" required:"true" description:"ID of the Project where DataSets will be stored")d"),
      flags::Field("AppSessionLabel", &Self::AppSessionLabel,
                   R"d(short:"l" long:"appsession-label" description:"A label for the appsession")d"),
      flags::Field("Progress", &Self::Progress, R"d(group:"Progress Options")d"),
      flags::Field("Concurrency", &Self::Concurrency, R"d(group:"Concurrency Options")d"),
      flags::Field("Fastq", &Self::Fastq, R"d(group:"Fastq Import Options")d"),
      flags::Field("Generic", &Self::Generic, R"d(group:"Generic File Import Options")d"),
      flags::Field("Advanced", &Self::Advanced, R"d(group:"Advanced Options")d"),
      flags::Field("Encoder", &Self::Encoder, R"d(group:"Encoder Options")d"));
  return table;
}

}  // namespace cav::handlers::transfer

#include "handlers/transfer/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/url.h"
#include "base/utf8.h"
#include "cli/logger/logger.h"
#include "cli/streams/streams.h"
#include "handlers/args.h"
#include "handlers/values.h"

namespace cav::handlers::transfer {

namespace fs = std::filesystem;
using cli::logger::Log;

base::Error PrefixError(const char* prefix, const base::Error& cause) {
  return cause.Wrap(prefix);
}

base::Error CheckAdvancedOptions(const AdvancedUploadOptions& advanced) {
  if (advanced.DomainURL.empty()) return base::Error();
  auto parsed = base::Url::Parse(advanced.DomainURL);
  if (!parsed.ok()) return parsed.error().Wrap("--upload-domain");
  return base::Error();
}

// ---- FileUnit ----

struct FileUnit::Handle {
  int fd = -1;
  std::string path;
  std::int64_t size = 0;
  std::int64_t read = 0;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// The unit's open file as the pool's reader; closing it closes the file.
class FileReader : public ReadCloser {
 public:
  explicit FileReader(std::shared_ptr<FileUnit::Handle> h) : handle_(std::move(h)) {}
  base::Result<size_t> Read(char* buf, size_t len) override {
    if (handle_->fd < 0) return base::Errorf("read of closed file {}", handle_->path);
    ssize_t n;
    do {
      n = ::read(handle_->fd, buf, len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return base::Errorf("read {}: {}", handle_->path, std::strerror(errno));
    handle_->read += n;
    if (handle_->read > handle_->size || (n == 0 && handle_->read < handle_->size)) {
      return base::Errorf("file {} changed size during upload: {} bytes expected", handle_->path, handle_->size);
    }
    return static_cast<size_t>(n);
  }
  base::Error Close() override {
    if (handle_->fd < 0) return base::Error();
    int rc = ::close(handle_->fd);
    handle_->fd = -1;
    if (rc != 0) return base::Errorf("close {}: {}", handle_->path, std::strerror(errno));
    return base::Error();
  }

 private:
  std::shared_ptr<FileUnit::Handle> handle_;
};

}  // namespace

FileUnit::~FileUnit() = default;

base::Error FileUnit::OpenOnce() {
  if (file_) return base::Error();
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Errorf("open {}: {}", path_, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return base::Errorf("stat {}: {}", path_, std::strerror(errno));
  }
  auto h = std::make_shared<Handle>();
  h->fd = fd;
  h->path = path_;
  h->size = static_cast<std::int64_t>(st.st_size);
  file_ = std::move(h);
  return base::Error();
}

base::Result<std::int64_t> FileUnit::GetSize() {
  CAV_RETURN_IF_ERROR(OpenOnce());
  return file_->size;
}

base::Result<ReadCloserPtr> FileUnit::Open() {
  CAV_RETURN_IF_ERROR(OpenOnce());
  return ReadCloserPtr(std::make_unique<FileReader>(file_));
}

// ---- gatherers ----

namespace {

// The entries of dir in name order; symbolic links to folders are left out
// so that a walk never loops.
base::Result<std::vector<fs::directory_entry>> Entries(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return base::Errorf("reading folder {}: {}", dir.string(), ec.message());
  std::vector<fs::directory_entry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return base::Errorf("reading folder {}: {}", dir.string(), ec.message());
    out.push_back(*it);
  }
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
  return out;
}

// Calls visit(local path, path relative to root with "/", is folder) for
// root and everything below it, depth first; visit returns false to skip a
// folder's contents.
template <class Visit>
base::Error Walk(const fs::path& root, const fs::path& dir, const std::string& rel, Visit& visit) {
  CAV_ASSIGN_OR_RETURN(auto entries, Entries(dir));
  for (const auto& e : entries) {
    std::error_code ec;
    auto st = e.symlink_status(ec);
    if (ec) return base::Errorf("reading {}: {}", e.path().string(), ec.message());
    std::string name = e.path().filename().string();
    std::string childRel = rel.empty() ? name : rel + "/" + name;
    if (fs::is_symlink(st)) {
      if (fs::is_directory(e.path(), ec)) continue;
    }
    bool folder = fs::is_directory(st);
    CAV_ASSIGN_OR_RETURN(bool descend, visit(e.path(), childRel, folder));
    if (folder && descend) CAV_RETURN_IF_ERROR(Walk(root, e.path(), childRel, visit));
  }
  return base::Error();
}

base::Result<bool> Included(const IncludeExcludeHandler& filters, const std::string& name) {
  if (!filters.Active()) return true;
  return ApplyFilters(name);
}

}  // namespace

base::Result<std::vector<UploadSourcePtr>> FileGatherer::Gather() {
  for (const auto& input : Positional.InputFiles) {
    fs::path root(input);
    std::error_code ec;
    auto st = fs::status(root, ec);
    if (ec || !fs::exists(st)) return base::Errorf("lstat {}: no such file or directory", input);
    auto take = [&](const fs::path& local, const std::string& name) -> base::Error {
      std::string own = local.filename().string();
      if (!own.ends_with(Ext)) return base::Error();
      CAV_ASSIGN_OR_RETURN(bool in, Included(IncludeExclude, name));
      if (in) Files.push_back(std::make_shared<FileUnit>(local.string(), name));
      return base::Error();
    };
    if (!fs::is_directory(st)) {
      CAV_RETURN_IF_ERROR(take(root, root.filename().string()));
      continue;
    }
    auto visit = [&](const fs::path& local, const std::string& rel, bool folder) -> base::Result<bool> {
      if (folder) return Recursive;
      CAV_RETURN_IF_ERROR(take(local, Recursive ? rel : local.filename().string()));
      return false;
    };
    CAV_RETURN_IF_ERROR(Walk(root, root, "", visit));
  }
  return Files;
}

base::Result<std::vector<UploadSourcePtr>> RunFileGatherer::Gather() {
  std::vector<std::string> skipDirs;
  for (auto s : Skip) {
    if (!s.empty() && s.back() == '\\') s.pop_back();
    skipDirs.push_back(s);
  }
  auto skipped = [&](const std::string& name) {
    return std::find(skipDirs.begin(), skipDirs.end(), name) != skipDirs.end();
  };
  for (const auto& input : Positional.RunFolder) {
    fs::path root(input);
    std::error_code ec;
    auto st = fs::status(root, ec);
    if (ec || !fs::exists(st)) return base::Errorf("lstat {}: no such file or directory", input);
    if (fs::is_directory(st) && skipped(root.filename().string())) continue;
    auto visit = [&](const fs::path& local, const std::string& rel, bool folder) -> base::Result<bool> {
      std::string own = local.filename().string();
      if (folder) return !skipped(own);
      for (const auto& ext : Extensions) {
        if (own.ends_with(ext)) return false;
      }
      CAV_ASSIGN_OR_RETURN(bool in, Included(IncludeExclude, rel));
      if (in) Files.push_back(std::make_shared<FileUnit>(local.string(), rel));
      return false;
    };
    if (!fs::is_directory(st)) {
      CAV_ASSIGN_OR_RETURN(bool ignored, visit(root, root.filename().string(), false));
      (void)ignored;
      continue;
    }
    CAV_RETURN_IF_ERROR(Walk(root, root, "", visit));
  }
  return Files;
}

// ---- generic dataset ----

base::Result<std::vector<TargetUploaderPtr>> GenericBatcher::Batch(std::vector<UploadSourcePtr> units) {
  std::string name = options_.Name;
  if (name.empty()) {
    if (units.empty()) return base::Error::New("No upload units to derive name");
    if (units.size() == 1) {
      name = units[0]->Name();
    } else {
      std::string first = units[0]->Name();
      name = first.substr(first.rfind('/') == std::string::npos ? 0 : first.rfind('/') + 1) + "+";
    }
    // The dataset's name goes to the platform, which takes UTF-8 only.
    if (!base::utf8::Valid(name)) {
      return base::Errorf("the name of the file {} is not valid UTF-8 and cannot name the dataset: give one with --name",
                          base::Quote(units[0]->Origin()));
    }
  }
  std::vector<TargetUploaderPtr> out;
  out.push_back(std::make_unique<GenericUploader>(name, std::move(units)));
  return out;
}

base::Error GenericUploader::Init(const std::string& description, const types::Project& project) {
  Log().Infof("Creating dataset: {}", name_);
  CAV_ASSIGN_OR_RETURN(auto ar, types::creator::AppResult(project.connector(), project.ID(), name_, description));
  dataset_ = std::make_shared<types::AppResult>(std::move(ar));
  return base::Error();
}

base::Error GenericUploader::Rename(const std::string& label) {
  if (!dataset_) return base::Error::New("no dataset to rename the app session of");
  return dataset_->AppSession().Rename(label);
}

base::Result<types::AppSession> GenericUploader::Session() {
  if (!dataset_) return base::Error::New("no dataset created");
  return dataset_->AppSession();
}

base::Error GenericUploader::Finalise(const base::Error& uploadError) {
  if (!dataset_) return base::Error::New("no dataset created");
  return dataset_->AppSession().Close(uploadError, "CLI Upload");
}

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
  CAV_RETURN_IF_ERROR(CheckAdvancedOptions(Advanced));

  std::unique_ptr<Batcher> batcher;
  if (Type == kGenericType) {
    Log().Debug("Generic upload");
    batcher = std::make_unique<GenericBatcher>(Generic);
  } else if (Type == kFastqType) {
    Log().Debug("Fastq upload");
    Files.Ext = ".fastq.gz";
    batcher = std::make_unique<FastqBatcher>(Fastq);
  } else {
    return base::Errorf("unknown upload type: {}", Type);
  }
  CAV_ASSIGN_OR_RETURN(auto units, Files.Gather());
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
  settings.interrupt = &interrupt.cancel();
  settings.closing = &interrupt.closingLimit();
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
    base::Error uploadErr = up->Upload(closing.Settings(settings));
    Log().Debug("Finalising CVMR entity...");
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
      if (failed) Log().Error(failed.message());
      failed = PrefixError("upload failed and marked aborted", uploadErr);
      break;
    }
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
  if (failed) return failed;
  return printed;
}

// ---- option tables ----

const flags::FieldTable& FileGatherer::Arguments::FlagFields() {
  static const auto table = flags::Table<Arguments>(flags::Field(
      "InputFiles", &Arguments::InputFiles,
      R"d(positional-arg-name:"InputFiles" required:"1" description:"Files to upload, or directories containing them (multiple positional arguments)")d"));
  return table;
}

const flags::FieldTable& FileGatherer::FlagFields() {
  using Self = FileGatherer;
  static const auto table = flags::Table<Self>(
      flags::Field("Recursive", &Self::Recursive, R"d(long:"recursive" description:"Recursive collection of files")d"),
      flags::Field("Skip", &Self::Skip,
                   R"d(long:"skip-invalid-files" description:"Skip over invalid files rather than failing entirely")d"),
      flags::Field("Positional", &Self::Positional, R"d(positional-args:"yes" required:"yes")d"),
      flags::Field("IncludeExclude", &Self::IncludeExclude, R"d(group:"File Filtering")d"));
  return table;
}

const flags::FieldTable& RunFileGatherer::Arguments::FlagFields() {
  static const auto table = flags::Table<Arguments>(flags::Field(
      "RunFolder", &Arguments::RunFolder,
      R"d(positional-arg-name:"RunFolder" required:"1" description:"Directory containing your run")d"));
  return table;
}

const flags::FieldTable& RunFileGatherer::FlagFields() {
  using Self = RunFileGatherer;
  static const auto table = flags::Table<Self>(
      flags::Field("Positional", &Self::Positional, R"d(positional-args:"yes" required:"yes")d"),
      flags::Field("Extensions", &Self::Extensions,
                   R"d(long:"skip-ext" description:"File extensions to exclude from the upload (can be supplied more than once)")d"),
      flags::Field("Skip", &Self::Skip,
                   R"d(long:"skip-dir" description:"Directory names to exclude from the upload (can be supplied more than once)")d"),
      flags::Field("IncludeExclude", &Self::IncludeExclude, R"d(group:"File Filtering")d"));
  return table;
}

const flags::FieldTable& GenericImportOptions::FlagFields() {
  using Self = GenericImportOptions;
  static const auto table = flags::Table<Self>(
      flags::Field("Name", &Self::Name, R"d(long:"name" description:"Name for upload")d"),
      flags::Field("AppSession", &Self::AppSession, R"d(long:"appsession")d"));
  return table;
}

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

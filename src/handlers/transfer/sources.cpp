#include "handlers/transfer/sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/os.h"
#include "base/file_kind.h"
#include "base/utf8.h"
#include "cli/logger/logger.h"
#include "flags/record.h"

namespace cav::handlers::transfer {

namespace fs = std::filesystem;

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

// Only a regular file of at most the store's limit is uploaded.
base::Error CheckUploadable(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) {
    return base::Errorf("refusing to upload {}: it is {}, not a regular file", path, base::FileKind(st.st_mode));
  }
  if (st.st_size > kMaxUploadSize) {
    return base::Errorf("refusing to upload {}: it holds {} bytes, more than one file may (5 TiB)", path,
                        static_cast<long long>(st.st_size));
  }
  return base::Error();
}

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
    if (n < 0) return base::Errorf("read {}: {}", handle_->path, base::ErrnoText(errno));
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
    if (rc != 0) return base::Errorf("close {}: {}", handle_->path, base::ErrnoText(errno));
    return base::Error();
  }

 private:
  std::shared_ptr<FileUnit::Handle> handle_;
};

}  // namespace

FileUnit::~FileUnit() = default;

base::Error FileUnit::OpenOnce() {
  if (file_) return base::Error();
  // Opened without waiting, and checked on what was opened: the path may
  // name a named pipe or a device by now, whose open or read would block.
  int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return base::Errorf("open {}: {}", path_, base::ErrnoText(errno));
  struct stat st {};
  base::Error err;
  if (::fstat(fd, &st) != 0) {
    err = base::Errorf("stat {}: {}", path_, base::ErrnoText(errno));
  } else {
    err = CheckUploadable(path_, st);
  }
  if (!err) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      err = base::Errorf("open {}: {}", path_, base::ErrnoText(errno));
    }
  }
  if (err) {
    ::close(fd);
    return err;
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

// ---- what a gathering takes ----

base::Error TargetPaths::Add(const std::string& path, const std::string& origin) {
  if (!base::utf8::Valid(path)) {
    return base::Errorf("refusing to upload {}: its path in the target, {}, is not valid UTF-8", origin,
                        base::Quote(path));
  }
  // What a download refuses to write, an upload does not make.
  if (auto control = base::utf8::FirstControl(path)) {
    return base::Errorf("refusing to upload {}: its path in the target, {}, holds the control character {}", origin,
                        base::Quote(path), base::Quote(*control));
  }
  auto [it, added] = seen_.emplace(path, origin);
  if (!added) {
    return base::Errorf("refusing to upload {} and {}: both have the path {} in the target, which holds one file per path",
                        it->second, origin, base::Quote(path));
  }
  return base::Error();
}

base::Error CheckTargetPaths(const std::vector<UploadSourcePtr>& units) {
  TargetPaths paths;
  for (const auto& u : units) CAV_RETURN_IF_ERROR(paths.Add(u->Name(), u->Origin()));
  return base::Error();
}

// ---- gatherers ----

namespace {

// What a walk met at one path: a folder, a file with its status, or a
// symbolic link that is not followed (to a folder) or cannot be (a loop, a
// missing target). Anything else is "a file" of another kind, which taking
// refuses.
struct Met {
  enum Kind { kFolder, kFile, kFolderLink, kBrokenLink } kind = kFile;
  struct stat st {};  // of the file, a link's target for a link to one
  int linkErrno = 0;  // kBrokenLink: why the target cannot be reached
};

// What path is; a link is looked through once. Fails only when path itself
// cannot be looked at.
base::Result<Met> Look(const std::string& path) {
  Met met;
  if (::lstat(path.c_str(), &met.st) != 0) return base::Errorf("lstat {}: {}", path, base::ErrnoText(errno));
  if (S_ISLNK(met.st.st_mode)) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
      met.kind = Met::kBrokenLink;
      met.linkErrno = errno;
      return met;
    }
    met.st = target;
    met.kind = S_ISDIR(target.st_mode) ? Met::kFolderLink : Met::kFile;
    return met;
  }
  met.kind = S_ISDIR(met.st.st_mode) ? Met::kFolder : Met::kFile;
  return met;
}

// A path given on the command line: a link to a folder given there is the
// folder the person named, and is walked.
base::Result<Met> LookAtRoot(const std::string& path) {
  CAV_ASSIGN_OR_RETURN(Met met, Look(path));
  if (met.kind == Met::kFolderLink) met.kind = Met::kFolder;
  return met;
}

// The unit of a file the gathering takes, or why it is refused: a link that
// cannot be resolved, a file that is not a regular one, one too large.
base::Result<UploadSourcePtr> Take(const std::string& path, const std::string& name, const Met& met) {
  if (met.kind == Met::kBrokenLink) {
    return base::Errorf("refusing to upload {}: the symbolic link cannot be resolved: {}", path,
                        base::ErrnoText(met.linkErrno));
  }
  CAV_RETURN_IF_ERROR(CheckUploadable(path, met.st));
  return UploadSourcePtr(std::make_shared<FileUnit>(path, name));
}

void WarnFolderLink(const std::string& path) {
  cli::logger::Log().Warnf("skipping {}: it is a symbolic link to a folder, which is not followed", path);
}

// The entries of dir in name order.
base::Result<std::vector<std::string>> EntryNames(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return base::Errorf("reading folder {}: {}", dir.string(), ec.message());
  std::vector<std::string> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return base::Errorf("reading folder {}: {}", dir.string(), ec.message());
    out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Calls visit(local path, path relative to the walked folder with "/",
// what is there) for everything below dir, depth first; visit returns true
// to walk a folder's contents. A link to a folder is never walked, so that
// a walk neither loops nor leaves the folder.
template <class Visit>
base::Error Walk(const fs::path& dir, const std::string& rel, Visit& visit) {
  CAV_ASSIGN_OR_RETURN(auto names, EntryNames(dir));
  for (const auto& name : names) {
    fs::path local = dir / name;
    CAV_ASSIGN_OR_RETURN(Met met, Look(local.string()));
    std::string childRel = rel.empty() ? name : rel + "/" + name;
    CAV_ASSIGN_OR_RETURN(bool descend, visit(local, childRel, met));
    if (met.kind == Met::kFolder && descend) CAV_RETURN_IF_ERROR(Walk(local, childRel, visit));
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
    CAV_ASSIGN_OR_RETURN(Met root, LookAtRoot(input));
    auto take = [&](const fs::path& local, const std::string& name, const Met& met) -> base::Error {
      std::string own = local.filename().string();
      if (!own.ends_with(Ext)) return base::Error();
      CAV_ASSIGN_OR_RETURN(bool in, Included(IncludeExclude, name));
      if (!in) return base::Error();
      CAV_ASSIGN_OR_RETURN(auto unit, Take(local.string(), name, met));
      Files.push_back(std::move(unit));
      return base::Error();
    };
    fs::path rootPath(input);
    if (root.kind != Met::kFolder) {
      CAV_RETURN_IF_ERROR(take(rootPath, rootPath.filename().string(), root));
      continue;
    }
    auto visit = [&](const fs::path& local, const std::string& rel, const Met& met) -> base::Result<bool> {
      if (met.kind == Met::kFolder) return Recursive;
      if (met.kind == Met::kFolderLink) {
        // Without --recursive no sub-folder is walked: nothing is left out
        // that a folder there would have given.
        if (Recursive) WarnFolderLink(local.string());
        return false;
      }
      CAV_RETURN_IF_ERROR(take(local, Recursive ? rel : local.filename().string(), met));
      return false;
    };
    CAV_RETURN_IF_ERROR(Walk(rootPath, "", visit));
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
    CAV_ASSIGN_OR_RETURN(Met root, LookAtRoot(input));
    fs::path rootPath(input);
    if (root.kind == Met::kFolder && skipped(rootPath.filename().string())) continue;
    auto visit = [&](const fs::path& local, const std::string& rel, const Met& met) -> base::Result<bool> {
      std::string own = local.filename().string();
      if (met.kind == Met::kFolder) return !skipped(own);
      if (met.kind == Met::kFolderLink) {
        if (!skipped(own)) WarnFolderLink(local.string());
        return false;
      }
      for (const auto& ext : Extensions) {
        if (own.ends_with(ext)) return false;
      }
      CAV_ASSIGN_OR_RETURN(bool in, Included(IncludeExclude, rel));
      if (!in) return false;
      CAV_ASSIGN_OR_RETURN(auto unit, Take(local.string(), rel, met));
      Files.push_back(std::move(unit));
      return false;
    };
    if (root.kind != Met::kFolder) {
      CAV_ASSIGN_OR_RETURN(bool ignored, visit(rootPath, rootPath.filename().string(), root));
      (void)ignored;
      continue;
    }
    CAV_RETURN_IF_ERROR(Walk(rootPath, "", visit));
  }
  return Files;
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

}  // namespace cav::handlers::transfer

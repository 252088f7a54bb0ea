#include "handlers/transfer/sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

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

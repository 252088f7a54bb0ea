// The local files an upload takes: the source the pool reads (UploadSource),
// the gathering of the command line's files and of a run folder into
// sources (Gatherer), the one source of a local file (FileUnit), and the
// checks of what a target will hold (TargetPaths), all made before anything
// is created. The dataset and run uploads gather through these; the pool
// reads what they gathered. Nothing here knows of the pool or the platform.
//
// Threads: a gatherer runs on the command's thread; a FileUnit is opened and
// read by the one pool worker that took it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/streams/streams.h"
#include "handlers/patterns.h"

namespace cav::flags {
class FieldTable;
}

namespace cav::handlers::transfer {

// A file's bytes as the pool reads them: the one readable stream that can
// be closed, that of cli/streams.
using cli::streams::ReadCloser;
using ReadCloserPtr = std::unique_ptr<ReadCloser>;

// A local file that an upload command gathered.
class UploadSource {
 public:
  virtual ~UploadSource() = default;
  virtual base::Result<std::int64_t> GetSize() = 0;
  // The file opened for reading; the caller closes it.
  virtual base::Result<ReadCloserPtr> Open() = 0;
  // The file's path inside the target.
  virtual std::string Name() const = 0;
  // The file's local path.
  virtual std::string Origin() const = 0;
};
using UploadSourcePtr = std::shared_ptr<UploadSource>;

class Gatherer {
 public:
  virtual ~Gatherer() = default;
  virtual base::Result<std::vector<UploadSourcePtr>> Gather() = 0;
};

// The most bytes one file may hold: the store keeps no larger object.
inline constexpr std::int64_t kMaxUploadSize = std::int64_t{5} << 40;

// One local file. The file is opened on the first GetSize or Open (a
// failed open is tried again next time), without waiting, and only when it
// is a regular file of at most kMaxUploadSize bytes; it stays open until its
// reader is closed. The reader fails when the file turns out longer or
// shorter than the size GetSize reported, so a file that changes while it
// is read is never uploaded as complete.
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

// The target paths of one target's files, checked as each is added and
// before anything is created: the platform registers a file only under a
// path of valid UTF-8, a download writes none whose path holds a control
// character, and a target holds one file per path. Failures name the local
// files.
class TargetPaths {
 public:
  base::Error Add(const std::string& path, const std::string& origin);

 private:
  std::map<std::string, std::string> seen_;  // target path -> local path
};

// TargetPaths over the units of one target, by their names.
base::Error CheckTargetPaths(const std::vector<UploadSourcePtr>& units);

// The gatherers walk their paths without following a symbolic link to a
// folder below them (named in a warning), and refuse, before anything is
// created, a file they would take that is not a regular file (a named pipe,
// a socket, a device), that holds more than kMaxUploadSize bytes, or that is
// a symbolic link that cannot be resolved (a loop, a missing target), each
// naming its path. A path given on the command line is looked through when
// it is a link.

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

}  // namespace cav::handlers::transfer

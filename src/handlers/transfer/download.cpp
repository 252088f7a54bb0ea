#include "handlers/transfer/download.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "base/http.h"
#include "base/os.h"
#include "base/json_text.h"
#include "base/thread.h"
#include "base/thread_annotations.h"
#include "base/utf8.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/io/download.h"
#include "cartavokit/io/s3io/getter.h"
#include "cli/interrupt/interrupt.h"
#include "cli/logger/logger.h"
#include "flags/record.h"
#include "handlers/transfer/pool_bars.h"
#include "handlers/values.h"
#include "schema/schema.h"

namespace cav::handlers::transfer {

using base::Error;
using base::Result;
using cli::interrupt::SignalWatch;
using cli::interrupt::UserCancel;
using cli::logger::Log;
namespace fs = std::filesystem;
namespace io = cartavokit::io;

const flags::FieldTable& ExtensionsHandler::FlagFields() {
  static const auto table = flags::Table<ExtensionsHandler>(flags::Field(
      "Extensions", &ExtensionsHandler::Extensions, R"d(long:"extension" description:"List of file extensions to filter by")d"));
  return table;
}

const flags::FieldTable& AdvancedDownloadOptions::FlagFields() {
  static const auto table = flags::Table<AdvancedDownloadOptions>(
      flags::Field("PartSizeMB", &AdvancedDownloadOptions::PartSizeMB,
                   R"d(long:"part-size-mb" default:"0" description:"Multipart download part size in MB (default 5MB)")d"));
  return table;
}

const flags::FieldTable& FileOutputHandler::FlagFields() {
  using Self = FileOutputHandler;
  static const auto table = flags::Table<Self>(
      flags::Embedded("Ext", &Self::Ext),
      flags::Field("Overwrite", &Self::Overwrite,
                   R"d(long:"overwrite" description:"overwrite files that already exist and have the same file size")d"),
      flags::Field("Output", &Self::Output,
                   R"d(short:"o" long:"output" default:"." description:"output directory (defaults to current working directory) or filename for compressed output (defaults to archive.tar.gz)")d"));
  return table;
}

namespace {

constexpr const char* kPartialSuffix = ".cav-partial";
constexpr size_t kCopyBuffer = 1 << 20;

// A text from a reply (a name, a path built from one) as a message carries
// it: cut, so that a huge name cannot flood the console or the log.
std::string Shown(std::string_view text) { return base::http::CapReplyText(std::string(text)); }
// The same in double quotes, escaped; cut after escaping, which can make it longer.
std::string QuotedShown(std::string_view text) { return base::http::CapReplyText(cartavokit::entity::Quote(text)); }

bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Refuses what would leave the output or confuse a console. A drive-like
// "x:" in front is no drive here: its colon goes with every other.
Error CheckRelative(std::string_view what, std::string_view p) {
  if (p.empty()) return base::Errorf("{} {} is empty", what, QuotedShown(p));
  if (HasControl(p)) return base::Errorf("{} {} contains control characters", what, QuotedShown(p));
  if (p.front() == '/' || p.front() == '\\') return base::Errorf("{} {} is absolute", what, QuotedShown(p));
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = p.size();
    if (p.substr(start, end - start) == "..") {
      return base::Errorf("{} {} leads out of the output folder", what, QuotedShown(p));
    }
    start = end + 1;
  }
  return Error();
}

std::string WithoutColons(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ':'), s.end());
  return s;
}

using base::ErrnoText;

// A write to the file at path that failed with errno err, named by path,
// the file as the user knows it (never its temporary name).
Error WriteFailed(const std::string& path, int err) {
  return base::Errorf("writing {}: {}", Shown(path), ErrnoText(err));
}

Error MakeParent(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return Error();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return base::Errorf("cannot create folder {}: {}", Shown(parent.string()), ec.message());
  return Error();
}

// A new file beside path, for writing it before it gets its final name,
// and the temporary name. The name is created exclusively and holds a random
// part, so it is never a file that a listing names, another worker writes
// or the user keeps: nothing but this writer ever opens it. Messages name
// path, the file the user asked for: the temporary name means nothing to
// them.
struct Temporary {
  int fd = -1;
  std::string path;
};

Result<Temporary> CreateTemporary(const std::string& path) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  // The final name, shortened where the additions would make the name too
  // long for the file system.
  fs::path final(path);
  std::string name = final.filename().string();
  constexpr size_t kMaxName = 255;
  const size_t extra = 1 + 16 + std::strlen(kPartialSuffix);
  if (name.size() + extra > kMaxName) name.resize(base::utf8::BoundaryAtOrBefore(name, kMaxName - extra));
  for (int attempt = 0;; ++attempt) {
    std::string tmp = (final.parent_path() / fmt::format("{}.{:016x}{}", name, random(), kPartialSuffix)).string();
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return Temporary{fd, tmp};
    if (errno != EEXIST || attempt == 100) {
      return base::Errorf("cannot open {} for writing: {}", Shown(path), ErrnoText(errno));
    }
  }
}

// Gives the complete temporary file tmp its final name path.
Error Save(const std::string& tmp, const std::string& path) {
  if (::rename(tmp.c_str(), path.c_str()) != 0) return base::Errorf("saving {}: {}", Shown(path), ErrnoText(errno));
  return Error();
}

// Writes text under a temporary name and renames it over path.
Error WriteText(const std::string& path, const std::string& text) {
  CAV_RETURN_IF_ERROR(MakeParent(path));
  CAV_ASSIGN_OR_RETURN(Temporary t, CreateTemporary(path));
  const std::string& tmp = t.path;
  int fd = t.fd;
  Error err;
  if (int e = base::WriteAll(fd, text); e != 0) err = WriteFailed(path, e);
  if (::close(fd) != 0 && !err) err = base::Errorf("closing {}: {}", Shown(path), ErrnoText(errno));
  if (!err) err = Save(tmp, path);
  if (err) ::unlink(tmp.c_str());
  return err;
}

// The name with every character but ASCII letters, digits, "_" and "-"
// left out. A plain loop: names come from the platform and may be long.
std::string Sanitize(const std::string& name) {
  std::string out;
  for (char c : name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (keep) out += c;
  }
  return out;
}

}  // namespace

Result<std::string> LocalFilePath(const std::string& output, const std::string& filePath, const EntityRef& fileEntity,
                                    const EntityRef& top) {
  CAV_RETURN_IF_ERROR(CheckRelative("file path", filePath));
  fs::path joined = fs::path(output);
  if (fileEntity && top && fileEntity->ID() != top->ID()) {
    std::string folder = fmt::format("{}_{}", fileEntity->Name(), fileEntity->ID());
    CAV_RETURN_IF_ERROR(CheckRelative("entity folder", folder));
    if (folder.find_first_of("/\\") != std::string::npos) {
      return base::Errorf("entity folder {} holds a path separator", QuotedShown(folder));
    }
    joined /= WithoutColons(folder);
  }
  joined /= WithoutColons(filePath);
  fs::path clean = joined.lexically_normal();
  // A listed path that ends in a separator ("dirx/") names what stands before it.
  while (clean.has_relative_path() && !clean.has_filename()) clean = clean.parent_path();
  fs::path base = fs::path(output).lexically_normal();
  fs::path rel = clean.lexically_relative(base);
  if (rel.empty() || *rel.begin() == ".." || rel == ".") {
    return base::Errorf("file path {} leads out of the output folder", QuotedShown(filePath));
  }
  std::string out = clean.string();
  if (clean.is_relative()) out = WithoutColons(out);
  return out;
}

Result<std::pair<std::string, std::string>> EntityJSONFile(const EntityRef& entity) {
  if (!entity) return Error::New("no entity to describe");
  auto record = cartavokit::entity::RecordOf(entity->Model());
  std::string text;
  try {
    text = base::EscapeHTMLInJSON(schema::Encode(record).dump(2));
  } catch (const std::exception& e) {
    return base::Errorf("cannot write the record of {} as JSON: {}", Shown(entity->ID()), e.what());
  }
  return std::make_pair(text + "\n", fmt::format("{}_{}.json", Sanitize(entity->Name()), entity->ID()));
}

bool FileWithSizeExists(const std::string& path, std::int64_t size) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  auto n = fs::file_size(path, ec);
  return !ec && static_cast<std::int64_t>(n) == size;
}

std::string ArchiveEntryName(const std::string& localPath) {
  std::string s = fs::path(localPath).lexically_normal().generic_string();
  while (!s.empty() && s.front() == '/') s.erase(0, 1);
  while (s.rfind("./", 0) == 0) s.erase(0, 2);
  return s;
}

namespace {

// A file's bar, shown from now on.
ProgressBarPtr StartFileBar(const FileObject& f) {
  auto bar = std::make_shared<ProgressBar>(f.Name + " ", f.Size, ProgressBar::Options{.bytes = true, .speed = true});
  AddProgressBar(bar);
  return bar;
}

// Ends a file's bar as its download ended.
void EndFileBar(ProgressBar& bar, const Error& err, const base::Cancel* cancel) {
  if (!err) {
    bar.Finish();
  } else if (cancel != nullptr && cancel->triggered()) {
    bar.Cancel();  // given up with the run
  } else {
    bar.Fail();
  }
}

}  // namespace

Error WriteLocalFile(const FileObject& f, const io::Getter& file, const ProgressBarPtr& bar,
                     const io::ReadOptions& options) {
  const base::Cancel* cancel = options.cancel;
  Error err = MakeParent(f.Path);
  std::string tmp;
  int fd = -1;
  if (!err) {
    auto t = CreateTemporary(f.Path);
    if (t.ok()) {
      fd = t->fd;
      tmp = t->path;
    } else {
      err = t.error();
    }
  }
  // The file system takes a file's lock for each write all the same; taken
  // here first, a writer waits for it asleep instead of spinning in the
  // kernel on cores that the transfers need. Like fd, it outlives the
  // read's writers, which Fetch has ended when it returns.
  base::Mutex writing;
  std::int64_t count = 0;
  if (!err) {
    // The read may write its ranges in parallel, each at its offset.
    auto writeAt = [&](std::int64_t offset, std::string_view bytes) -> Error {
      if (cancel != nullptr && cancel->triggered()) return UserCancel();
      base::MutexLock lock(writing);
      if (int e = base::PwriteAll(fd, bytes, offset); e != 0) return WriteFailed(f.Path, e);
      return Error();
    };
    // Called as the bytes arrive, on the read's own threads too.
    auto progress = [bar](std::int64_t n) {
      if (bar) bar->Add(n);
    };
    base::Result<std::int64_t> n = std::int64_t{0};
    try {
      n = file.Fetch(writeAt, progress, options);
    } catch (...) {
      n = base::CaughtError("receiving it");
    }
    if (cancel != nullptr && cancel->triggered()) {
      err = UserCancel();
    } else if (!n.ok()) {
      err = n.error();
    } else {
      count = *n;
    }
  }
  if (fd >= 0 && ::close(fd) != 0 && !err) err = base::Errorf("closing {}: {}", Shown(f.Path), ErrnoText(errno));
  if (!err && count != f.Size) err = base::Errorf("Bytes written {} differs from expected file size ({})", count, f.Size);
  if (!err) err = Save(tmp, f.Path);
  if (err && fd >= 0) ::unlink(tmp.c_str());
  if (bar) EndFileBar(*bar, err, cancel);
  return err;
}

// ---------------------------------------------------------------------------

namespace {

// A file's failure, whatever its step (the first request, a later chunk, the
// digest, the size, a write, the rename), named by the file's path among its
// entity's files, so that one failure among many files says which; an
// interrupt stays the pool's own error.
Error FailedGetting(const io::Getter& file, const Error& err) {
  if (!err || err.message() == UserCancel().message()) return err;
  return err.Wrap(fmt::format("failed getting file '{}'", Shown(file.FilePath())));
}

struct DownloadFileJob {
  io::GetterPtr File;
  std::string Destination;
};

// What the monitor waits for.
struct DownloadEvent {
  enum Kind { kError, kDone, kListed } kind = kDone;
  Error err;
  std::int64_t listed = 0;  // kListed: files the listing gave
};

// The download pool of one WriteFiles.
class FileDownloader {
 public:
  // Each file is read with options, whose cancel is ctx.
  FileDownloader(std::int64_t numFiles, bool bars, base::Cancel& ctx, io::ReadOptions options)
      : jobs_(static_cast<size_t>(numFiles) + 1),
        events_(static_cast<size_t>(numFiles) * 3 + 16),
        bars_(bars),
        ctx_(ctx),
        options_(options) {
    options_.cancel = &ctx_;
  }
  ~FileDownloader() { Join(); }

  // Starts up to workers file workers; fails when not one can start.
  Error Start(std::int64_t workers) {
    for (std::int64_t i = 0; i < workers; ++i) {
      auto t = base::Thread::Start("a download worker", [this] { Work(); });
      if (!t.ok()) {
        // Fewer workers download the same files, only fewer at once.
        if (i == 0) return t.error();
        Log().Debugf("downloading with {} workers: {}", i, t.error().message());
        break;
      }
      threads_.push_back(std::move(t).value());
    }
    return Error();
  }

  void Join() {
    jobs_.Close();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  base::Queue<DownloadFileJob>& jobs() { return jobs_; }
  base::Queue<DownloadEvent>& events() { return events_; }
  // Tells the monitor of a failure; when even that cannot be had, the
  // download stops.
  void Failed(const Error& err) noexcept {
    try {
      events_.Push(DownloadEvent{DownloadEvent::kError, err, 0}, &ctx_);
    } catch (...) {
      ctx_.Trigger();
    }
  }

 private:
  void Work() {
    // The worker's connections serve file after file.
    base::http::ConnectionHold connections;
    while (!ctx_.triggered()) {
      auto job = jobs_.Pop(&ctx_);
      if (!job) return;
      try {
        Download(*job);
      } catch (...) {
        // Download turns what may throw while a temporary file is open into
        // the file's failure; whatever else escapes it ends the download.
        Failed(FailedGetting(*job->File, base::CaughtError("downloading it")));
        return;
      }
    }
  }

  void Download(const DownloadFileJob& job) {
    Error err;
    FileObject f{job.File->FileSize(), job.Destination, job.File->FileName()};
    // The bar comes first: a file refused at its opening shows too.
    ProgressBarPtr bar = bars_ ? StartFileBar(f) : nullptr;
    err = FailedGetting(*job.File, WriteLocalFile(f, *job.File, bar, options_));
    if (err) events_.Push(DownloadEvent{DownloadEvent::kError, err, 0}, &ctx_);
    events_.Push(DownloadEvent{DownloadEvent::kDone, Error(), 0}, &ctx_);
  }

  base::Queue<DownloadFileJob> jobs_;
  base::Queue<DownloadEvent> events_;
  bool bars_;
  base::Cancel& ctx_;
  io::ReadOptions options_;
  std::vector<base::Thread> threads_;
};

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + Shown(s);
  return out;
}

// Which bars a download of total files shows.
struct DownloadBars {
  bool perFile = false;
  bool summary = false;
  // The entity's record follows with a bar of its own: a download that
  // ends well leaves its display running for it, so that the record's bar
  // stands in the files' columns, and the caller closes it.
  bool record = false;
};

DownloadBars ChooseBars(std::int64_t total, bool bars, bool summary) {
  DownloadBars chosen{bars && !summary, summary};
  if (total > 1000 && chosen.perFile) {
    Log().Infof("{} files being downloaded (more than {}) so automatically switching off per-file progress bars",
                total, 1000);
    chosen = DownloadBars{false, true};
  }
  return chosen;
}

// The listed files that were not downloaded.
struct LeftOut {
  std::int64_t filtered = 0;          // left out by the filters
  std::vector<std::string> existing;  // already there with their size
};

// The container's files with the entity each was listed under, listed on
// a thread of its own up to kAhead files before the producer takes them:
// the listing's next page is asked for while the files before it are still
// being downloaded, not once the workers have run out of them. Where no
// thread can be had, each file is listed as the producer asks for it. The
// container is used by one thread at a time: the lister's, or the caller's
// when there is none. The thread is joined when the listing ends.
class ListingAhead {
 public:
  struct Listed {
    Result<io::GetterPtr> file;  // EndOfData() after the last
    EntityRef entity;
  };

  ListingAhead(io::GetterContainerPtr container, const base::Cancel& ctx)
      : container_(std::move(container)), ctx_(ctx) {
    auto t = base::Thread::Start("the download's listing ahead", [this] { List(); });
    if (t.ok()) {
      thread_ = std::move(t).value();
    } else {
      Log().Debugf("listing the files as they are downloaded: {}", t.error().message());
    }
  }
  ~ListingAhead() {
    listed_.Close();
    thread_.join();
  }
  ListingAhead(const ListingAhead&) = delete;
  ListingAhead& operator=(const ListingAhead&) = delete;

  Listed Next() {
    if (!thread_.joinable()) return ListOne();
    auto next = listed_.Pop(&ctx_);
    if (!next) return Listed{Error::New("download stopped"), nullptr};
    return std::move(*next);
  }

 private:
  // Two pages of the platform's listings.
  static constexpr size_t kAhead = 2 * static_cast<size_t>(cartavokit::connector::Limit);

  Listed ListOne() {
    Result<io::GetterPtr> file = Error::New("listing the files failed");
    try {
      file = container_->NextFile();
    } catch (...) {
      file = base::CaughtError("listing the files");
    }
    return Listed{std::move(file), file.ok() ? container_->Entity() : nullptr};
  }

  void List() {
    for (;;) {
      Listed next = ListOne();
      const bool last = !next.file.ok();
      if (!listed_.Push(std::move(next), &ctx_) || last) return;
    }
  }

  const io::GetterContainerPtr container_;
  const base::Cancel& ctx_;
  base::Queue<Listed> listed_{kAhead};
  base::Thread thread_;
};

// The producer: lists the container's files and, for each, queues its
// download or sends the events that account for it; then closes the jobs
// and tells the monitor how many files were listed. Writes left before the
// completion that accounts for each file.
void ProduceJobs(const FileOutputHandler& out, const io::GetterContainerPtr& container, const EntityRef& top,
                 const IncludeExcludeHandler& filters, FileDownloader& pool, const base::Cancel& ctx, LeftOut& left) {
  std::set<std::string> issued;
  std::int64_t listed = 0;
  auto& events = pool.events();
  auto failed = [&](Error err) { events.Push(DownloadEvent{DownloadEvent::kError, std::move(err), 0}, &ctx); };
  auto accounted = [&] { events.Push(DownloadEvent{DownloadEvent::kDone, Error(), 0}, &ctx); };
  ListingAhead listing(container, ctx);
  for (;;) {
    auto [next, entity] = listing.Next();
    if (!next.ok()) {
      if (!cartavokit::connector::IsEndOfData(next.error())) failed(next.error());
      break;
    }
    ++listed;
    const io::GetterPtr& file = *next;
    if (Error bad = file->SizeError()) {
      failed(FailedGetting(*file, bad));
      accounted();
      continue;
    }
    auto local = LocalFilePath(out.Output.value, file->FilePath(), entity, top);
    if (!local.ok()) {
      failed(local.error());
      accounted();
      continue;
    }
    if (!issued.insert(*local).second) {
      failed(base::Errorf("file {} would be written to {} a second time", QuotedShown(file->FilePath()),
                          Shown(*local)));
      accounted();
      continue;
    }
    if (filters.Active()) {
      auto included = ApplyFilters(file->FilePath());
      if (!included.ok()) {
        failed(included.error());
      } else if (!*included) {
        ++left.filtered;
        accounted();
        continue;
      }
    }
    if (!out.Overwrite && FileWithSizeExists(*local, file->FileSize())) {
      left.existing.push_back(*local);
      accounted();
      continue;
    }
    if (!pool.jobs().Push(DownloadFileJob{file, *local}, &ctx)) break;
  }
  pool.jobs().Close();
  events.Push(DownloadEvent{DownloadEvent::kListed, Error(), listed}, &ctx);
}

// What the monitor saw: the first failure, and the files listed (-1 when
// the listing did not end).
struct Monitored {
  Error err;
  std::int64_t listed = -1;
};

// The monitor: counts the files accounted for until every listed file is,
// or to the first failure or the interrupt.
Monitored MonitorDownloads(FileDownloader& pool, const base::Cancel& ctx, const SignalWatch& signals,
                           std::int64_t total, const ProgressBarPtr& summaryBar) {
  Monitored seen;
  std::int64_t count = 0;
  for (;;) {
    if (seen.listed >= 0 && count >= seen.listed) {
      Log().Debug("download jobs complete");
      return seen;
    }
    auto ev = pool.events().Pop(&ctx);
    if (!ev) {
      if (signals.fired()) {
        seen.err = UserCancel();
        Log().Info("User cancel: waiting for cleanup");
      } else {
        seen.err = Error::New("download stopped");
      }
      return seen;
    }
    if (ev->kind == DownloadEvent::kError) {
      seen.err = ev->err;
      return seen;
    }
    if (ev->kind == DownloadEvent::kListed) {
      seen.listed = ev->listed;
      continue;
    }
    ++count;
    if (summaryBar) {
      summaryBar->Add(1);
    } else {
      Log().Debugf("downloaded {}/{}", count, seen.listed >= 0 ? seen.listed : total);
    }
  }
}

// Warns of the seen files that were not downloaded.
void WarnLeftOut(std::int64_t seen, const LeftOut& left) {
  auto existing = static_cast<std::int64_t>(left.existing.size());
  std::int64_t downloaded = seen - left.filtered - existing;
  if (downloaded >= seen) return;
  if (left.filtered == 0 && existing > 9) {
    Log().Warnf("downloaded {}/{} files (existing: {})", downloaded, seen, existing);
  } else if (left.filtered == 0 && existing > 0) {
    Log().Warnf("skipped {} existing files ({})", existing, Join(left.existing));
  } else if (left.filtered > 0 && existing > 0) {
    Log().Warnf("downloaded {}/{} files (filtered: {}, existing: {})", downloaded, seen, left.filtered, existing);
  } else if (left.filtered > 0) {
    Log().Warnf("downloaded {}/{} files (filtered: {})", downloaded, seen, left.filtered);
  }
}

// The pool of one WriteFiles with total listed files: a producer, the
// workers and the monitor on this thread, all joined before it returns.
Error DownloadAll(const FileOutputHandler& out, const io::GetterContainerPtr& container, const EntityRef& top,
                  std::int64_t total, DownloadBars bars, const ConcurrencyOptions& concurrency,
                  const AdvancedDownloadOptions& advanced, const IncludeExcludeHandler& filters) {
  auto [workers, parts] = concurrency.Routines(total);
  Log().Infof("Download pool started for (up to) {} files using {} workers and {} threads per file", total, workers,
              parts);
  Log().Debugf("Using: {} workers and {} threads-per-worker", workers, parts);
  io::ReadOptions options;
  options.concurrency = static_cast<int>(parts);
  if (advanced.PartSizeMB > 0) options.partSize = ConfigurePartSize(advanced.PartSizeMB, 5).second;

  // An interrupt or a failure abandons the chunks in flight.
  base::Cancel ctx;
  CAV_ASSIGN_OR_RETURN(auto signals, SignalWatch::Start(ctx));
  if (bars.perFile || bars.summary) BeginProgressBars();
  ProgressBarPtr summaryBar;
  if (bars.summary) {
    summaryBar = std::make_shared<ProgressBar>("Completed files ", total, ProgressBar::Options{});
    AddProgressBar(summaryBar);
  }
  auto pool = std::make_unique<FileDownloader>(total, bars.perFile, ctx, options);
  // Read after the monitor counted every file.
  LeftOut left;
  Monitored seen;
  base::Thread producer;
  seen.err = pool->Start(workers);
  if (!seen.err) {
    auto started = base::Thread::Start("the download's listing", [&] {
      try {
        ProduceJobs(out, container, top, filters, *pool, ctx, left);
      } catch (...) {
        pool->Failed(base::CaughtError("listing the files"));
        pool->jobs().Close();
      }
    });
    if (started.ok()) {
      producer = std::move(started).value();
    } else {
      seen.err = started.error();
    }
  }
  if (!seen.err) seen = MonitorDownloads(*pool, ctx, *signals, total, summaryBar);
  if (seen.err) Log().Printf("exiting due to downloader error: {}\n", seen.err.message());
  ctx.Trigger();
  producer.join();
  pool->Join();
  if (summaryBar) {
    if (!seen.err) {
      summaryBar->Finish();
    } else if (seen.err.message() == UserCancel().message()) {
      summaryBar->Cancel();
    } else {
      summaryBar->Fail();
    }
  }
  if ((bars.perFile || bars.summary) && (seen.err || !bars.record) && BarsRunning()) {
    StopProgressBars("console logging re-enabled...");
  }
  if (seen.err) return seen.err;
  WarnLeftOut(seen.listed >= 0 ? seen.listed : total, left);
  return Error();
}

// Writes the entity's record file into the output, on a bar when withBar:
// the bar joins the display a download left running, or begins a run of
// its own.
Error WriteRecord(const FileOutputHandler& out, const EntityRef& top, bool withBar) {
  CAV_ASSIGN_OR_RETURN(auto record, EntityJSONFile(top));
  CAV_ASSIGN_OR_RETURN(std::string local, LocalFilePath(out.Output.value, record.second, top, top));
  ProgressBarPtr bar;
  if (withBar) {
    BeginProgressBars();
    bar = StartFileBar(FileObject{static_cast<std::int64_t>(record.first.size()), local, record.second});
  }
  Error err = WriteText(local, record.first);
  if (bar) {
    if (!err) bar->Add(static_cast<std::int64_t>(record.first.size()));
    EndFileBar(*bar, err, nullptr);
  }
  return err;
}

}  // namespace

Error FileOutputHandler::WriteFiles(const io::GetterContainerPtr& container, const EntityRef& top, bool bars,
                                    bool summary, const ConcurrencyOptions& concurrency,
                                    const AdvancedDownloadOptions& advanced, bool noMetadata,
                                    const IncludeExcludeHandler& filters) const {
  if (!container) return Error::New("download container null");
  CAV_ASSIGN_OR_RETURN(std::int64_t total, container->Total());
  // The record has a bar where the files have theirs, also when many files
  // took the summary bar instead.
  const bool recordBar = bars && !summary && !noMetadata;
  if (total > 0) {
    DownloadBars chosen = ChooseBars(total, bars, summary);
    chosen.record = recordBar;
    CAV_RETURN_IF_ERROR(DownloadAll(*this, container, top, total, chosen, concurrency, advanced, filters));
  } else {
    Log().Warn("nothing to download");
  }
  if (noMetadata) return Error();
  Error err = WriteRecord(*this, top, recordBar);
  if (recordBar && BarsRunning()) StopProgressBars("console logging re-enabled...");
  return err;
}

// ---------------------------------------------------------------------------

namespace {

// One archive being written to a temporary file.
class Tgz {
 public:
  Tgz() : a_(archive_write_new()) {}
  ~Tgz() {
    if (a_ != nullptr) archive_write_free(a_);
  }
  // Writes to fd, which stays open: its owner closes it after Close;
  // failures name path.
  Error Open(int fd, const std::string& path) {
    if (archive_write_add_filter_gzip(a_) != ARCHIVE_OK || archive_write_set_format_pax_restricted(a_) != ARCHIVE_OK) {
      return base::Errorf("cannot set up the archive: {}", Text());
    }
    if (archive_write_open_fd(a_, fd) != ARCHIVE_OK) {
      return base::Errorf("cannot open {} for writing: {}", Shown(path), Text());
    }
    return Error();
  }
  // One regular file of size bytes, mode 0644; data comes from read.
  Error Entry(const std::string& name, std::int64_t size, const std::function<Result<size_t>(char*, size_t)>& read,
              const std::function<void(std::int64_t)>& progress) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_size(e, size);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    int rc;
    {
      // The header's name is converted from the thread's character set to
      // UTF-8. The program runs in the "C" locale, whose set is ASCII: a
      // name beyond it (the platform's names are UTF-8) would fail, so the
      // header is written in a UTF-8 locale on this thread alone.
      static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
      const locale_t before = utf8 != static_cast<locale_t>(nullptr) ? ::uselocale(utf8) : static_cast<locale_t>(nullptr);
      rc = archive_write_header(a_, e);
      if (before != static_cast<locale_t>(nullptr)) ::uselocale(before);
    }
    archive_entry_free(e);
    if (rc != ARCHIVE_OK) return base::Errorf("writing the archive entry {}: {}", Shown(name), Text());
    std::unique_ptr<char[]> buf(new char[kCopyBuffer]);
    std::int64_t count = 0;
    for (;;) {
      CAV_ASSIGN_OR_RETURN(size_t n, read(buf.get(), kCopyBuffer));
      if (n == 0) break;
      if (count + static_cast<std::int64_t>(n) > size) {
        count += static_cast<std::int64_t>(n);
        break;  // more than the header promised: reported below
      }
      if (archive_write_data(a_, buf.get(), n) < 0) {
        return base::Errorf("writing the archive entry {}: {}", Shown(name), Text());
      }
      count += static_cast<std::int64_t>(n);
      if (progress) progress(static_cast<std::int64_t>(n));
    }
    if (count != size) {
      return base::Errorf("size mismatch for downloaded file, expected: {}, received: {}\n", size, count);
    }
    return Error();
  }
  Error Close() {
    if (archive_write_close(a_) != ARCHIVE_OK) return base::Errorf("closing the archive: {}", Text());
    return Error();
  }

 private:
  std::string Text() const {
    const char* s = archive_error_string(a_);
    return s != nullptr ? s : "unknown archive error";
  }
  archive* a_;
};

// The entries of one archive: each name once, each shown on a bar of its
// own when bars are wanted; reads stop when cancel fires.
class ArchiveEntries {
 public:
  ArchiveEntries(Tgz& tgz, bool bars, const base::Cancel& cancel) : tgz_(tgz), bars_(bars), cancel_(cancel) {}

  // A listed file read from r, checked against the MD5 its store gives; r
  // is closed.
  Error AddFile(const std::string& entryName, const io::GetterPtr& file, io::ReadSumCloser& r) {
    return Add(entryName, file->FileSize(), &r, "", file->FileName());
  }
  Error AddText(const std::string& entryName, const std::string& text, const std::string& label) {
    return Add(entryName, static_cast<std::int64_t>(text.size()), nullptr, text, label);
  }

 private:
  // From r, or from text when r is null.
  Error Add(const std::string& entryName, std::int64_t size, io::ReadSumCloser* r, const std::string& text,
            const std::string& label) {
    if (!issued_.insert(entryName).second) {
      return base::Errorf("the archive already holds an entry {}", Shown(entryName));
    }
    ProgressBarPtr bar;
    if (bars_) {
      bar = std::make_shared<ProgressBar>(label + " ", size, ProgressBar::Options{.bytes = true, .speed = true});
      AddProgressBar(bar);
    }
    size_t textAt = 0;
    auto read = [&](char* buf, size_t len) -> Result<size_t> {
      if (cancel_.triggered()) return UserCancel();
      if (r != nullptr) return r->Read(buf, len);
      size_t n = std::min(len, text.size() - textAt);
      std::memcpy(buf, text.data() + textAt, n);
      textAt += n;
      return n;
    };
    Error e = tgz_.Entry(entryName, size, read, [&](std::int64_t n) { if (bar) bar->Add(n); });
    if (r != nullptr) {
      if (!e) e = io::s3io::CheckMD5(r->StoreMD5(), r->Sum());
      Error c = r->Close();
      if (!e) e = c;
    }
    if (bar) EndFileBar(*bar, e, &cancel_);
    return e;
  }

  Tgz& tgz_;
  bool bars_;
  const base::Cancel& cancel_;
  std::set<std::string> issued_;
};

// "archive.tar.gz" for the output ".", else the output with ".tar.gz"
// added unless it ends so.
std::string ArchiveName(const std::string& output) {
  std::string name = output == "." ? "archive.tar.gz" : output;
  if (name.size() < 7 || name.compare(name.size() - 7, 7, ".tar.gz") != 0) name += ".tar.gz";
  return name;
}

// Every listed file that the filters let through, in listing order.
Error ArchiveListedFiles(const std::string& output, const io::GetterContainerPtr& container, const EntityRef& top,
                         const IncludeExcludeHandler& filters, const io::ReadOptions& options,
                         ArchiveEntries& entries) {
  for (;;) {
    auto next = container->NextFile();
    if (!next.ok()) {
      if (!cartavokit::connector::IsEndOfData(next.error())) return next.error();
      return Error();
    }
    const io::GetterPtr& file = *next;
    if (filters.Active()) {
      CAV_ASSIGN_OR_RETURN(bool included, ApplyFilters(file->FilePath()));
      if (!included) continue;
    }
    CAV_RETURN_IF_ERROR(FailedGetting(*file, file->SizeError()));
    CAV_ASSIGN_OR_RETURN(std::string local, LocalFilePath(output, file->FilePath(), container->Entity(), top));
    auto r = file->Open(options);
    if (!r.ok()) return FailedGetting(*file, r.error());
    CAV_RETURN_IF_ERROR(FailedGetting(*file, entries.AddFile(ArchiveEntryName(local), file, **r)));
  }
}

// The entity's JSON record, last.
Error ArchiveRecord(const std::string& output, const EntityRef& top, ArchiveEntries& entries) {
  CAV_ASSIGN_OR_RETURN(auto record, EntityJSONFile(top));
  CAV_ASSIGN_OR_RETURN(std::string local, LocalFilePath(output, record.second, top, top));
  return entries.AddText(ArchiveEntryName(local), record.first, record.second);
}

}  // namespace

Error FileOutputHandler::WriteArchive(const io::GetterContainerPtr& container, const EntityRef& top, bool bars,
                                      const IncludeExcludeHandler& filters) const {
  if (!container) return Error::New("download container null");
  std::string name = ArchiveName(Output.value);
  // An archive that cannot get its name is refused before any file is
  // fetched: the temporary file below shows a missing or closed folder, and
  // a folder under the name itself would take no file.
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(name, ec))) {
    return base::Errorf("cannot write the archive {}: it is a folder", Shown(name));
  }
  base::Cancel ctx;
  CAV_ASSIGN_OR_RETURN(auto signals, SignalWatch::Start(ctx));
  CAV_ASSIGN_OR_RETURN(Temporary t, CreateTemporary(name));
  const std::string tmp = t.path;
  const int fd = t.fd;
  // An interrupt abandons the chunks in flight.
  io::ReadOptions options;
  options.cancel = &ctx;
  Tgz tgz;
  Error err = tgz.Open(fd, name);
  if (bars) BeginProgressBars();
  ArchiveEntries entries(tgz, bars, ctx);
  if (!err) err = ArchiveListedFiles(Output.value, container, top, filters, options, entries);
  if (!err) err = ArchiveRecord(Output.value, top, entries);
  Error closeErr = tgz.Close();
  if (!err) err = closeErr;
  if (::close(fd) != 0 && !err) err = base::Errorf("closing {}: {}", Shown(name), ErrnoText(errno));
  if (bars && BarsRunning()) StopProgressBars("console logging re-enabled...");
  if (signals->fired() && err) err = UserCancel();
  if (!err) err = Save(tmp, name);
  if (err) ::unlink(tmp.c_str());
  return err;
}

cli::fields::Value FileValue(const cartavokit::io::GetterPtr& file) {
  if (auto record = std::dynamic_pointer_cast<const cartavokit::io::GetFile>(file)) {
    return cli::fields::Value::Record(schema::Ref(record->record()), record);
  }
  return ItemValue(std::any(file));
}

}  // namespace cav::handlers::transfer

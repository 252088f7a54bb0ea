#include "handlers/transfer/upload_pool.h"

#include <algorithm>
#include <filesystem>

#include "base/http.h"
#include "cartavokit/io/s3io/config.h"
#include "cartavokit/io/upload.h"
#include "base/outside.h"
#include "cli/logger/logger.h"
#include "handlers/transfer/pool_bars.h"

namespace cav::handlers::transfer {

using base::Error;
using cli::logger::Log;
namespace io = cartavokit::io;

namespace {

// Advances a bar by what passes through.
class BarReader : public ReadCloser {
 public:
  BarReader(std::shared_ptr<ReadCloser> r, ProgressBarPtr bar) : r_(std::move(r)), bar_(std::move(bar)) {}
  base::Result<size_t> Read(char* buf, size_t len) override {
    auto n = r_->Read(buf, len);
    if (n.ok()) bar_->Add(static_cast<std::int64_t>(*n));
    return n;
  }
  Error Close() override { return r_->Close(); }

 private:
  std::shared_ptr<ReadCloser> r_;
  ProgressBarPtr bar_;
};

constexpr auto kRefreshEvery = std::chrono::seconds(43200);

// Runs step, whose exception becomes its failure as the failure of work
// (base::CaughtError).
template <class Step>
Error Guarded(std::string_view work, Step&& step) {
  try {
    return step();
  } catch (...) {
    return base::CaughtError(work);
  }
}

}  // namespace

base::Result<std::unique_ptr<UploadPool>> UploadPool::NewUploadPool(
    const base::Cancel& ctx, std::int64_t numFiles, base::Queue<UploadEvent>& outcomes,
    std::shared_ptr<PutterSource> putter, const UploadSettings& settings, base::Env& env) {
  CAV_RETURN_IF_ERROR(io::ConfigureObjectStore(settings.advanced.DomainURL, settings.advanced.ServerSideEncryption));
  bool bars = settings.usebars && !settings.silent;
  if (bars && numFiles > 1000) {
    Log().Infof("{} files being uploaded (more than {}) so automatically switching off progress bars", numFiles, 1000);
    bars = false;
  }
  std::unique_ptr<UploadPool> u(new UploadPool(ctx, outcomes, env));
  u->useBars_ = bars;
  if (bars) BeginProgressBars();
  u->interruptClosing_ = settings.closing;
  CAV_RETURN_IF_ERROR(Guarded("preparing the upload", [&] {
    u->closing_ = std::make_unique<base::Deadline>(env);
    return Error();
  }));
  // From here on the caller's cancel gives the pool up (at once when it
  // fired already).
  u->callerHook_ = ctx.OnTrigger([raw = u.get()] { (void)raw->GiveUp(Error()); });
  u->dryRun_ = settings.dryrun;
  u->silent_ = settings.silent;
  u->target_ = std::move(putter);
  io::PutterContainerPtr container;
  if (!settings.dryrun) {
    if (!u->target_) return Error::New("no upload target");
    CAV_ASSIGN_OR_RETURN(container, u->target_->Putter());
    base::MutexLock lock(u->containerMu_);
    u->container_ = container;
  }
  auto [f, p] = settings.concurrency.Routines(numFiles);
  cartavokit::io::s3io::UpdateDefault([p = p](cartavokit::io::s3io::Config& c) { c.concurrency = static_cast<int>(p); });
  UsePartSize(settings.advanced.PartSizeMB);
  Log().Debugf("Using: {} workers and {} threads-per-worker", f, p);
  u->workers_ = f;
  u->numFiles_ = numFiles;
  // Room for every file, so that a worker never waits on a slow printer.
  u->ended_ = std::make_unique<base::Queue<bool>>(static_cast<size_t>(std::max<std::int64_t>(numFiles, 1)));
  u->jobs_ = std::make_unique<base::Queue<UploadSpec>>(static_cast<size_t>(std::max<std::int64_t>(numFiles, 1)));
  if (container && !container->UsePresignedUrl()) {
    CAV_ASSIGN_OR_RETURN(u->refresherThread_,
                         base::Thread::Start("the upload's credential refresher", [raw = u.get()] {
                           try {
                             raw->Refresher();
                           } catch (...) {
                             // The files go on with the credentials they have.
                           }
                         }));
  }
  if (numFiles > 0) {
    for (std::int64_t i = 0; i < f; ++i) {
      auto t = base::Thread::Start("an upload worker", [raw = u.get()] { raw->Worker(); });
      if (!t.ok()) {
        // Fewer workers upload the same files, only fewer at once.
        if (i == 0) return t.error();
        Log().Debugf("uploading with {} workers: {}", i, t.error().message());
        break;
      }
      u->workerThreads_.push_back(std::move(t).value());
    }
  }
  return u;
}

UploadPool::~UploadPool() {
  if (callerHook_ >= 0) caller_.RemoveCallback(callerHook_);
  if (jobs_) jobs_->Close();
  Join();
}

bool UploadPool::GiveUp(const Error& failure) {
  {
    base::MutexLock lock(giveUpMu_);
    if (givenUp_) return false;
    givenUp_ = true;
    failure_ = failure;
  }
  // The bound starts before anything hears of the giving up: the writers
  // read it when abandon_ reaches them. After an interrupt it is the
  // command's, which the target's closing requests share.
  using std::chrono::nanoseconds;
  const bool interrupted = interruptClosing_ != nullptr && interruptClosing_->started();
  closing_->Start(interrupted ? interruptClosing_->Left().value_or(nanoseconds(0)) : nanoseconds(kClosingLimit));
  abandon_.Trigger();
  return true;
}

Error UploadPool::Failure() const {
  base::MutexLock lock(giveUpMu_);
  return failure_;
}

struct UploadPool::FileFailure {
  base::Mutex mu;
  Error error CAV_GUARDED_BY(mu);
  bool gaveUp CAV_GUARDED_BY(mu) = false;
};

std::pair<Error, bool> UploadPool::Failed(FileFailure& own, const Error& err) {
  {
    base::MutexLock lock(own.mu);
    if (own.error) return {own.error, own.gaveUp};
    own.error = err;
  }
  const bool gaveUp = GiveUp(err);
  base::MutexLock lock(own.mu);
  own.gaveUp = gaveUp;
  return {own.error, gaveUp};
}

void UploadPool::Join() {
  for (auto& t : workerThreads_) t.join();
  workerThreads_.clear();
  // No worker is left to send one: the wait prints what was sent and ends.
  if (ended_) ended_->Close();
  // The refresher only serves files still to start: it ends with the workers.
  refresherStop_.Trigger();
  refresherThread_.join();
}

void UploadPool::Refresher() {
  for (;;) {
    if (!env_.Sleep(kRefreshEvery, &refresherStop_) || abandon_.triggered()) return;
    auto c = target_->Putter();
    base::MutexLock lock(containerMu_);
    container_ = c.ok() ? *c : nullptr;
  }
}

void UploadPool::Worker() {
  // The worker's connections serve file after file.
  base::http::ConnectionHold connections;
  while (!abandon_.triggered()) {
    auto job = jobs_->Pop(&abandon_);
    if (!job || abandon_.triggered()) break;
    try {
      Upload(std::move(*job));
    } catch (...) {
      // Upload turns each step's exception into the file's failure: what
      // escapes it left the file's events unsent. The failure is heard
      // before the pool gives up, and the wait ends with Join.
      Error err = base::CaughtError("uploading a file");
      (void)GiveUp(err);
      (void)Guarded("reporting a file's failure", [&] {
        outcomes_.Push(UploadEvent{UploadEvent::Upload, err});
        return Error();
      });
      return;
    }
  }
}

// After a failure the reader's own close error is of no interest: only a
// close on the way to success is reported.
struct UploadPool::ReaderCloser {
  std::shared_ptr<ReadCloser> reader;
  bool closed = false;
  Error Close() {
    closed = true;
    return reader->Close();
  }
  ~ReaderCloser() {
    if (!closed && reader) (void)reader->Close();
  }
};

// Room for two events per file: no Push of a worker waits. Each file a
// worker takes ends once on ended_ (before its outcome), and its bar ends
// with it: done only once the store has the file.
void UploadPool::Upload(UploadSpec job) {
  std::optional<OpenFile> file;
  ProgressBarPtr bar;
  std::shared_ptr<io::Putter> w;
  auto own = std::make_shared<FileFailure>();
  Error err;
  // A writer that failed, or whose file was given up, is aborted: never
  // completed or registered.
  auto abortWriter = [&] {
    if (!w) return;
    (void)Guarded("aborting its upload", [&] {
      w->Abort();
      return Error();
    });
  };
  err = Guarded("uploading it", [&] {
    ReaderCloser closer;
    CAV_RETURN_IF_ERROR(Prepare(std::move(job), file, bar));
    closer.reader = file->reader;
    return Send(*file, bar, closer, w, own);
  });
  // A file that ends short of the store gives the pool up at once, before
  // its writer is aborted, so that its abort and those of the others go
  // out together under one bound. Its bar says how it ended, the wait
  // hears of it, and its failure names the local file in front (the
  // store's and the platform's errors know it by its path in the target at
  // most); a failure its writer told of before stands for what its calls
  // returned after it (the cancel that failure caused).
  auto fail = [&](const Error& e) {
    auto [first, gaveUp] = Failed(*own, file ? e.Wrap(file->local) : e);
    if (bar) EndBar(*bar, gaveUp);
    abortWriter();
    ended_->Push(false);
    outcomes_.Push(UploadEvent{UploadEvent::Upload, first});
  };
  if (err) return fail(err);
  HandedOver();
  if (abandon_.triggered()) return fail(Error::New("upload cancelled"));
  // Completes the object and registers the file; a failure has aborted the
  // upload (unless its completion went unanswered), and Abort makes sure of
  // it. The failure is the file's, even when the store completed the
  // object. A completion or registration on its way when the pool gives up
  // runs to its end within the bound: a file it completed and registered is
  // done.
  if (Error closeErr = Guarded("completing its upload", [&] { return w->Close(); })) return fail(closeErr);
  // The store has every byte of the file now, whatever its writer reported
  // on the way.
  if (bar) {
    bar->Add(file->size - bar->current());
    bar->Finish();
  }
  ended_->Push(true);
  outcomes_.Push(UploadEvent{UploadEvent::Upload, Error()});
}

void UploadPool::HandedOver() {
  if (handedOver_.fetch_add(1) + 1 == numFiles_ && !dryRun_) {
    Log().Debug("Uploads finished, still finalising target files");
  }
}

Error UploadPool::Prepare(UploadSpec job, std::optional<OpenFile>& file, ProgressBarPtr& bar) {
  std::string name = job.Unit ? job.Unit->Name() : job.Name;
  std::int64_t size = job.Size;
  auto opened = Open(std::move(job));
  if (!opened.ok()) {
    // A file that fails before its first byte has its bar too.
    bar = StartBar(OpenFile{size, nullptr, name, ""});
    return opened.error();
  }
  file = std::move(opened).value();
  bar = StartBar(*file);
  return Error();
}

void UploadPool::EndBar(ProgressBar& bar, bool gaveUp) const {
  if (gaveUp) {
    bar.Fail();
  } else {
    bar.Cancel();  // given up with the pool
  }
}

base::Result<UploadPool::OpenFile> UploadPool::Open(UploadSpec job) {
  OpenFile file{job.Size, job.R, job.Name, (std::filesystem::path(job.Origin) / job.Name).string()};
  if (job.Unit) {
    CAV_ASSIGN_OR_RETURN(file.size, job.Unit->GetSize());
    CAV_ASSIGN_OR_RETURN(ReadCloserPtr r, job.Unit->Open());
    file.reader = std::shared_ptr<ReadCloser>(std::move(r));
    file.name = job.Unit->Name();
    file.local = job.Unit->Origin();
  }
  if (!file.reader) return base::Errorf("no reader for {}", file.name);
  return file;
}

ProgressBarPtr UploadPool::StartBar(const OpenFile& file) {
  // A file the pool gave up before it began has nothing to show.
  if (!useBars_ || abandon_.triggered()) return nullptr;
  // Full only once the store has completed the file: the acknowledged
  // parts alone leave it short.
  auto bar = std::make_shared<ProgressBar>(
      file.name + " ", file.size, ProgressBar::Options{.bytes = true, .full = ProgressBar::Full::kFinished}, env_);
  {
    base::MutexLock lock(barsMu_);
    bars_.push_back(bar);
  }
  AddProgressBar(bar);
  return bar;
}

Error UploadPool::Send(const OpenFile& file, const ProgressBarPtr& bar, ReaderCloser& closer,
                       std::shared_ptr<io::Putter>& w, const std::shared_ptr<FileFailure>& own) {
  std::shared_ptr<ReadCloser> source = file.reader;
  auto opened = OpenWriter(file, bar, source, own);
  if (!opened.ok()) return opened.error();
  w = std::move(opened).value();
  CAV_RETURN_IF_ERROR(Copy(*source, *w));
  CAV_RETURN_IF_ERROR(closer.Close());
  if (abandon_.triggered()) return Error::New("upload cancelled");
  return Error();
}

base::Result<std::shared_ptr<io::Putter>> UploadPool::OpenWriter(const OpenFile& file, const ProgressBarPtr& bar,
                                                                   std::shared_ptr<ReadCloser>& source,
                                                                   const std::shared_ptr<FileFailure>& own) {
  if (dryRun_) {
    // Nothing is sent: a byte counts once it has been read.
    if (bar) source = std::make_shared<BarReader>(file.reader, bar);
    return std::shared_ptr<io::Putter>(std::make_shared<DiscardCloser>(file.name));
  }
  io::PutterContainerPtr c;
  {
    base::MutexLock lock(containerMu_);
    c = container_;
  }
  if (!c) return Error::New("upload container null");
  io::PutOptions options;
  options.cancel = &abandon_;
  options.closing = closing_.get();
  // A part refused for good gives the pool up from the writer's part task,
  // not once this worker's next call hears of it.
  options.failed = [this, own, local = file.local](const Error& err) { (void)Failed(*own, err.Wrap(local)); };
  options.notAborted = [](std::string_view key, const Error& cause) {
    Log().Warnf("could not abort the multipart upload of {} ({}): its parts stay in the store until it is aborted",
                base::Outside(key), base::Outside(cause.message()));
  };
  // A completion or a registration sent before the pool gave up and not
  // answered in time: the store may hold the object the platform was not
  // told of.
  options.notRegistered = [](std::string_view key, const Error& cause) {
    Log().Warnf("could not register the upload of {} ({}): it may be stored without the platform knowing it",
                base::Outside(key), base::Outside(cause.message()));
  };
  // The bar shows what the store has acknowledged, not what was read.
  if (bar) options.acknowledged = [bar](std::int64_t n) { bar->Add(n); };
  CAV_ASSIGN_OR_RETURN(auto opened, c->FileWithKnownSize(file.local, file.name, file.size, options));
  return std::shared_ptr<io::Putter>(std::move(opened));
}

Error UploadPool::Copy(ReadCloser& source, io::Putter& w) {
  // Each worker keeps its copy buffer from file to file.
  constexpr size_t kCopyBuffer = 256 * 1024;
  thread_local std::unique_ptr<char[]> buf(new char[kCopyBuffer]);
  for (;;) {
    // A writer may buffer a whole part before it sends anything: the pool
    // giving up is noticed here, not only by the writer's requests.
    if (abandon_.triggered()) return Error::New("upload cancelled");
    CAV_ASSIGN_OR_RETURN(size_t n, source.Read(buf.get(), kCopyBuffer));
    if (n == 0) return Error();
    CAV_RETURN_IF_ERROR(w.Write(buf.get(), n).error());
  }
}

void UploadPool::WaitForUploads(std::int64_t count) {
  std::int64_t ended = 0, completed = 0;
  // Not cancelled: Join closes the queue, so every file that ended before
  // is heard, in order.
  while (ended < count) {
    auto done = ended_->Pop();
    if (!done) break;
    ++ended;
    if (!*done) continue;
    ++completed;
    if (!useBars_ && !silent_) {
      Log().Printf("Uploaded {} / {} files ({:.2f} %)\n", completed, count,
                   static_cast<float>(completed) / static_cast<float>(count) * 100.0f);
    }
  }
  // Every bar has ended: completed, failed or given up.
  if (useBars_) CloseBars();
}

void UploadPool::KillUpload() { (void)GiveUp(Error()); }

void UploadPool::CloseBars() {
  if (abandon_.triggered()) {
    // The pool gave up every open file: the final drawing shows them so,
    // whether or not their workers got to them yet.
    base::MutexLock lock(barsMu_);
    for (const auto& bar : bars_) bar->Cancel();
  }
  StopProgressBars("Console logging Re-enabled...");
}

}  // namespace cav::handlers::transfer

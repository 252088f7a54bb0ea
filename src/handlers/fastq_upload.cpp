/*
 * Sorts FASTQ files into one uploader per sample, then sends each sample's files while validating
 * them, from a single pass over the bytes. Batch does the sorting; for each uploader Init creates
 * the sample, Upload moves the data and Finalise records the counts and closes the session. In
 * Upload the validator pulls on a file's Reader, which hands the same bytes to a Pipe that an
 * upload job drains, so both sides advance in step. A shared Cancel ties them together: an
 * interrupt, a failed upload or a failed validation fires it, waking blocked pipes so that the
 * threads can be joined.
 */
#include "handlers/fastq_upload.h"

#include <cstring>
#include <map>
#include <thread>

#include "cli/logger/logger.h"
#include "handlers/pool_bars.h"
#include "handlers/vfastq/filename.h"

namespace cav::handlers {

using cli::logger::Log;
namespace vf = vfastq;

// ---- Pipe ----

Pipe::Pipe(base::Cancel& cancel) : cancel_(cancel) {
  // The flag is set under mu_, so a thread that has just tested its wait condition and is about to
  // sleep cannot miss the wake-up.
  cancelHook_ = cancel_.OnTrigger([this] {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    cv_.notify_all();
  });
}

// The hook captures this, so it has to go before the pipe does; the Cancel must therefore outlive
// every Pipe built on it.
Pipe::~Pipe() { cancel_.RemoveCallback(cancelHook_); }

// Call with mu_ held. An empty error means the pipe is still usable; when both flags are set,
// cancellation is the one reported.
base::Error Pipe::FailureLocked() const {
  if (cancelled_) return base::Error::New("upload stream cancelled");
  if (readClosed_) return base::Error::New("upload stream closed by its reader");
  return base::Error();
}

// Lends buf to the reader without copying it and blocks until the last byte is taken, so the pipe
// holds at most one chunk. Meant for one writer at a time, since a second would overwrite data_
// and avail_.
base::Error Pipe::Write(const char* buf, size_t len) {
  if (len == 0) return base::Error();
  std::unique_lock lock(mu_);
  if (writeClosed_) return base::Error::New("write to a closed upload stream");
  CAV_RETURN_IF_ERROR(FailureLocked());
  data_ = buf;
  avail_ = len;
  cv_.notify_all();
  cv_.wait(lock, [&] { return avail_ == 0 || cancelled_ || readClosed_; });
  // Bytes are left over only when the wait ended by cancellation or a closed reader. The loan is
  // withdrawn because buf belongs to the caller and may be gone once this returns.
  if (avail_ != 0) {
    avail_ = 0;
    data_ = nullptr;
    return FailureLocked();
  }
  return base::Error();
}

// Hands out what is on loan in pieces: after a Write of 10 bytes, reads with len 4 give 4, 4 and
// 2, and the last one releases the writer. A result of 0 for a non-zero len means end of stream,
// which is why Write skips empty chunks.
base::Result<size_t> Pipe::Read(char* buf, size_t len) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return avail_ > 0 || writeClosed_ || cancelled_ || readClosed_; });
  if (cancelled_ || readClosed_) return FailureLocked();
  if (avail_ == 0) return size_t{0};  // writer closed
  size_t n = std::min(len, avail_);
  std::memcpy(buf, data_, n);
  data_ += n;
  avail_ -= n;
  if (avail_ == 0) cv_.notify_all();
  return n;
}

void Pipe::CloseWrite() {
  std::lock_guard lock(mu_);
  writeClosed_ = true;
  cv_.notify_all();
}

// Frees a writer blocked in Write, which then fails instead of waiting for a reader that has left.
void Pipe::CloseRead() {
  std::lock_guard lock(mu_);
  readClosed_ = true;
  cv_.notify_all();
}

namespace {

// The reading end of a pipe as an upload job's reader.
class PipeReader : public ReadCloser {
 public:
  explicit PipeReader(std::shared_ptr<Pipe> pipe) : pipe_(std::move(pipe)) {}
  base::Result<size_t> Read(char* buf, size_t len) override { return pipe_->Read(buf, len); }
  base::Error Close() override {
    pipe_->CloseRead();
    return base::Error();
  }

 private:
  std::shared_ptr<Pipe> pipe_;
};

}  // namespace

// ---- batching ----

base::Result<std::vector<UploaderPtr>> FastqBatcher::Batch(std::vector<UploadUnitPtr> units) {
  struct Group {
    std::shared_ptr<vf::Sample> sample;
    // Points into an uploader owned by out; growth of that vector moves the owning pointers, not
    // the uploaders, so this stays valid.
    FastqUploader* uploader;
  };
  std::vector<UploaderPtr> out;
  std::map<std::string, Group> byKey;
  // Keys in the order first seen, so that the final check reports the earliest faulty sample
  // rather than the alphabetically first one in byKey.
  std::vector<std::string> order;
  for (const auto& unit : units) {
    std::string name = unit->Name();
    std::string own = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    // Gathers every reason to refuse a single unit into one result, so the caller below can either
    // stop or skip. The name is parsed first, so a misnamed file is not opened.
    auto take = [&]() -> base::Result<std::pair<vf::FastQFilePtr, std::shared_ptr<ReadCloser>>> {
      auto parts = vf::ParseFileName(own);
      if (!parts) {
        return base::Errorf(
            "Invalid filename: '{}', rename to match the expected format (SampleName_S1_L001_R1_001.fastq.gz) or "
            "use '--skip-invalid-filenames' to ignore this file",
            own);
      }
      CAV_ASSIGN_OR_RETURN(auto reader, unit->ReadCloser());
      std::shared_ptr<ReadCloser> open(std::move(reader));
      CAV_ASSIGN_OR_RETURN(std::int64_t size, unit->GetSize());
      if (size == 0) {
        open->Close().ok();
        return base::Errorf("File '{}' is empty! Delete or exclude this file to continue uploading", own);
      }
      auto f = std::make_shared<vf::FastQFile>();
      std::string origin = unit->Origin();
      // Keeps the folder only: "run/a.fastq.gz" gives "run", and a bare "a.fastq.gz" gives ".".
      f->FileOrigin = origin.rfind('/') == std::string::npos ? "." : origin.substr(0, origin.rfind('/'));
      f->FileName = own;
      f->SampleName = parts->SampleName;
      f->SampleNumber = parts->SampleNumber;
      f->Lane = parts->Lane;
      f->Read = parts->Read;
      f->FileNumber = parts->FileNumber;
      f->Size = size;
      if (std::stoi(parts->Read) >= 3) {
        open->Close().ok();
        return base::Errorf("Invalid read number: {} in input {}", std::stoi(parts->Read), origin);
      }
      return std::make_pair(f, open);
    };
    auto taken = take();
    if (!taken.ok()) {
      // SkipInvalid covers every failure of take, including an empty file or a reader that cannot
      // be opened, not just a bad name. Failures from Add or CheckFiles further down still end the
      // whole batch.
      if (!options_.SkipInvalid) return taken.error();
      Log().Warn(taken.error().message());
      continue;
    }
    auto [file, open] = std::move(taken).value();
    // The file's own reader until the upload wires it through its pipe.
    file->Reader = [open = open](char* buf, size_t len) { return open->Read(buf, len); };
    // With BioSample set, every file gets the same key and lands in one uploader, whose sample
    // number is that of the first accepted file.
    std::string key = options_.BioSample.empty() ? file->SampleName : options_.BioSample;
    auto it = byKey.find(key);
    if (it == byKey.end()) {
      auto sample = std::make_shared<vf::Sample>(key, options_.AllowInvalidReadNames);
      auto up = std::make_unique<FastqUploader>(sample, file->SampleNumber, options_);
      it = byKey.emplace(key, Group{sample, up.get()}).first;
      out.push_back(std::move(up));
      order.push_back(key);
    }
    it->second.uploader->KeepOpen(open);
    CAV_RETURN_IF_ERROR(it->second.sample->Add(file));
  }
  for (const auto& key : order) {
    if (base::Error err = byKey[key].sample->CheckFiles()) {
      return base::Errorf("Error with files for sample: {}: {}", key, err.message());
    }
  }
  return out;
}

// ---- the uploader ----

FastqUploader::~FastqUploader() {
  // A destructor has no way to report a failed close, so the errors are dropped.
  for (auto& f : openFiles_) f->Close().ok();
}

base::Error FastqUploader::Init(const std::string& description, const types::Project& project) {
  // A dry run leaves sampleEntity_ unset, and the later steps rely on that: Upload then passes a
  // null putter.
  if (dryrun_) return base::Error();
  std::int64_t number = 0;
  try {
    size_t used = 0;
    number = std::stoll(sampleNum_, &used);
    // stoll stops at the first non-digit, so "12a" would pass as 12; comparing used (2) with the
    // length (3) rejects it. The catch below also takes empty and out-of-range text.
    if (used != sampleNum_.size()) throw std::invalid_argument("trailing text");
  } catch (const std::exception&) {
    return base::Errorf("invalid sample number {}", sampleNum_);
  }
  Log().Printf("Creating sample: {}\n", sample_->Name);
  cartavokit::entity::models::SampleMetadata meta;
  meta.Name = options_.Library.empty() ? sample_->Name : options_.Library;
  meta.SampleId = sample_->Name;
  meta.SampleNumber = number;
  // Provisional values: the read lengths and pairing are known only after validation, and Finalise
  // then overwrites them.
  meta.Read1 = 1;
  meta.IsPairedEnd = false;
  meta.ExperimentName = description;
  CAV_ASSIGN_OR_RETURN(auto s, types::creator::Sample(project.connector(), project.ID(), meta));
  sampleEntity_ = std::make_shared<types::Sample>(std::move(s));
  return base::Error();
}

base::Error FastqUploader::Rename(const std::string& label) {
  if (dryrun_) return base::Error();  // no sample, no session to label
  if (!sampleEntity_) return base::Error::New("no sample created");
  return sampleEntity_->AppSession().Rename(label);
}

base::Result<types::AppSession> FastqUploader::Session() {
  if (!sampleEntity_) return base::Error::New("no upload appsession in a dry run");
  return sampleEntity_->AppSession();
}

base::Error FastqUploader::Upload(const UploadSettings& given) {
  std::vector<vf::FastQFilePtr> files;
  for (const auto& b : sample_->FastqBundles) {
    if (b.Read1Fastq()) files.push_back(b.Read1Fastq());
    if (b.Read2Fastq()) files.push_back(b.Read2Fastq());
  }
  auto count = static_cast<std::int64_t>(files.size());
  UploadSettings settings = given;
  // A paired validator reads its two files in turn, and each read waits for
  // that file's upload: a paired sample needs two files uploading at once.
  auto [workers, parts] = settings.concurrency.Routines(count);
  if (sample_->IsPaired && workers < 2) {
    settings.concurrency.Workers = 2;
    settings.concurrency.Parts = parts;
  }

  base::Cancel ctx;
  SignalWatch signals(ctx);
  // Every file's upload and the validation report here, one event each.
  base::Queue<UploadEvent> events(files.size() + 2);
  std::shared_ptr<PutterSource> putter;
  if (sampleEntity_) putter = std::make_shared<EntityPutter<types::Sample>>(sampleEntity_);
  auto made = FileUploader::NewFileUploader(ctx, count, events, putter, settings);
  if (!made.ok()) return made.error();
  auto pool = std::move(made).value();
  // From here on each path has to reach the joins at the end, because destroying a joinable
  // std::thread terminates the process. The return above is possible only because no thread has
  // started yet.
  std::thread waiter([&] { pool->WaitForUploads(count); });

  std::vector<std::shared_ptr<Pipe>> pipes;
  // The unwrapped readers, kept so that they can be put back once the pipes are finished with.
  std::vector<vf::ByteSource> ownReaders;
  for (const auto& f : files) {
    auto pipe = std::make_shared<Pipe>(ctx);
    pipes.push_back(pipe);
    pool->jobs().Push(UploadSpec{nullptr, std::make_shared<PipeReader>(pipe), f->FileName, f->Size, f->FileOrigin});
    vf::ByteSource fileReader = f->Reader;
    ownReaders.push_back(fileReader);
    f->Reader = [fileReader, pipe](char* buf, size_t len) -> base::Result<size_t> {
      CAV_ASSIGN_OR_RETURN(size_t n, fileReader(buf, len));
      CAV_RETURN_IF_ERROR(pipe->Write(buf, n));
      return n;
    };
    // Ends the stream for the upload job: its next Read, once the pipe is drained, returns 0.
    // Without this the job would wait for more data.
    f->Closer = [pipe] {
      pipe->CloseWrite();
      return base::Error();
    };
  }
  pool->jobs().Close();

  std::thread validation([&] {
    // Validate reports exactly one of these, or nothing once ctx fired.
    base::Queue<bool> vdone(1);
    base::Queue<base::Error> vE(1);
    sample_->Validate(ctx, vdone, vE);
    if (auto e = vE.TryPop()) {
      // An empty error decides nothing, so control falls through to vdone. If that is empty too,
      // no event is sent and the loop below depends on ctx to end.
      if (*e) {
        events.Push(UploadEvent{UploadEvent::Validation, *e});
        return;
      }
      Log().Debug("empty error received from validation: ignore");
    }
    if (vdone.TryPop()) events.Push(UploadEvent{UploadEvent::Validation, base::Error()});
  });

  base::Error result;
  std::int64_t completed = 0;
  bool validated = false;
  // Both conditions are needed, since validation and the last upload may finish in either order.
  // With no files, count is 0 and validation alone decides.
  while (!(validated && completed == count)) {
    auto ev = events.Pop(&ctx);
    if (!ev) {
      // Only the interrupt fires ctx while we wait.
      result = UserCancel();
      pool->KillUpload();
      if (pool->bars()) pool->CloseBars();
      Log().Info("User cancel: waiting for cleanup");
      break;
    }
    if (ev->kind == UploadEvent::Upload) {
      if (ev->error) {
        result = ev->error;
        // Wakes a validator blocked in Pipe::Write on the failed file; otherwise joining its
        // thread below could hang.
        ctx.Trigger();
        pool->KillUpload();
        break;
      }
      ++completed;
      Log().Debugf("{} / {} uploads done", completed, count);
      if (completed == count) Log().Debug("all uploads done");
    } else if (!ev->error) {
      validated = true;
      Log().Debug("validation done");
    } else {
      ctx.Trigger();
      if (pool->bars()) pool->CloseBars();
      Log().Errorf("error in validation: {}", ev->error.message());
      if (completed < count) {
        Log().Debug("closing file handles");
        pool->KillUpload();
      }
      result = ev->error;
      break;
    }
  }
  if (pool->bars()) pool->CloseBars();
  // Fired on success as well, before the joins, so that nothing still waiting on ctx can hold them
  // up.
  ctx.Trigger();
  validation.join();
  pool->Join();
  waiter.join();
  // A signal's trigger may still be running ctx's callbacks, which reach the
  // pipes, the pool and the queue: it ends before they go away.
  signals.Stop();
  // The pipes watch ctx, which ends here: the files let go of them.
  for (size_t i = 0; i < files.size(); ++i) {
    // The wrapped Reader and Closer share ownership of a Pipe, whose destructor calls into ctx;
    // kept past this function, they would reach a destroyed object.
    files[i]->Reader = ownReaders[i];
    files[i]->Closer = nullptr;
  }
  return result;
}

// Takes the outcome of Upload. A dry run only prints what would have happened and returns success
// even when uploadError is set.
base::Error FastqUploader::Finalise(const base::Error& uploadError) {
  const auto& counts = sample_->Metadata;
  if (dryrun_) {
    if (uploadError) {
      Log().Printf("DRYRUN: upload would have failed with error: {}\n", uploadError.message());
    } else {
      Log().Printf("DRYRUN: would have uploaded sample: \"{}\"; {} end; {} clusters\n", sample_->Name,
                   counts.Read2Length > 0 ? "paired" : "single", counts.NumClusters);
    }
    return base::Error();
  }
  if (!sampleEntity_) return base::Error::New("no sample created");
  // Assumes failure; the text changes only after the metadata update has succeeded, so a failed
  // update is also reported as a failed upload.
  std::string summary = fmt::format("Failed to upload {}", sample_->Name);
  base::Error failure = uploadError;
  if (!failure) {
    // Starts from the stored record so that fields not set here keep their values. IsPairedEnd,
    // for one, stays as Init left it when there is no second read.
    cartavokit::entity::models::SampleMetadata meta = sampleEntity_->record();
    meta.Name = sampleEntity_->record().Name;
    meta.Read1 = counts.Read1Length;
    meta.NumReadsPF = counts.NumClusters;
    meta.NumReadsRaw = counts.NumClusters;
    if (counts.Read2Length > 0) {
      meta.Read2 = counts.Read2Length;
      meta.IsPairedEnd = true;
    }
    failure = sampleEntity_->UpdateMetadata(meta);
    if (!failure) summary = fmt::format("Finished uploading {}", sample_->Name);
  }
  // Reached after a failure too, so the session is closed with the error instead of being left
  // open.
  return sampleEntity_->AppSession().Close(failure, summary);
}

}  // namespace cav::handlers

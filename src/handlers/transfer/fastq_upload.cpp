/*
 * Turns FASTQ upload units into one uploader per sample, and streams each file to the store while
 * it is being validated. FastqBatcher::Batch opens and groups the files; each uploader then goes
 * through Init, Upload and Finalise. Init sets sampleEntity_ and session_, which the later steps
 * use and which stay empty in a dry run. During Upload, PipedFiles swaps every file's Reader for
 * one that also feeds a Pipe, whose other end is a job in the upload pool.
 */
#include "handlers/transfer/fastq_upload.h"

#include <cstring>
#include <map>
#include <optional>

#include "base/utf8.h"
#include "cli/logger/logger.h"
#include "handlers/transfer/pool_bars.h"
#include "flags/record.h"
#include "handlers/vfastq/filename.h"

namespace cav::handlers::transfer {

using cli::logger::Log;
namespace vf = vfastq;

// ---- Pipe ----

Pipe::Pipe(base::Cancel& cancel) : cancel_(cancel) {
  // The callback takes mu_ so that the flag cannot change between a waiter's check and its wait,
  // where the wake-up would be lost.
  cancelHook_ = cancel_.OnTrigger([this] {
    base::MutexLock lock(mu_);
    cancelled_ = true;
    cv_.notify_all();
  });
}

// The callback holds this, so it must be unregistered before the mutex and flags it touches are
// destroyed; the cancel must therefore outlive the pipe.
Pipe::~Pipe() { cancel_.RemoveCallback(cancelHook_); }

base::Error Pipe::FailureLocked() const {
  // Cancellation is tested first, so it is the reported cause even when the reader has closed as
  // well.
  if (cancelled_) return base::Error::New("upload stream cancelled");
  if (readClosed_) return base::Error::New("upload stream closed by its reader");
  return base::Error();
}

// Lends buf to the reader without copying, so the call may only return once no byte of it is
// pending. With 10 bytes written and reads of 4, the reader takes 4, 4 and 2, and only the last
// read wakes the writer.
base::Error Pipe::Write(const char* buf, size_t len) {
  // A file's end of data arrives here as a zero length from the reader in PipedFiles, and passes
  // even when the pipe is already closed.
  if (len == 0) return base::Error();
  base::MutexLock lock(mu_);
  if (writeClosed_) return base::Error::New("write to a closed upload stream");
  CAV_RETURN_IF_ERROR(FailureLocked());
  pending_ = buf;
  pendingSize_ = len;
  cv_.notify_all();
  while (pendingSize_ != 0 && !cancelled_ && !readClosed_) lock.Wait(cv_);
  // Bytes left over mean that a cancel or a closed reader ended the wait. The pointer is dropped
  // because the caller's buffer may vanish after the return. If everything was taken first, the
  // write succeeds even though a cancel has fired since.
  if (pendingSize_ != 0) {
    pendingSize_ = 0;
    pending_ = nullptr;
    return FailureLocked();
  }
  return base::Error();
}

// Waits for bytes or an end, and may return fewer than len; 0 means that the writer has closed
// (for a len above 0).
base::Result<size_t> Pipe::Read(char* buf, size_t len) {
  base::MutexLock lock(mu_);
  while (pendingSize_ == 0 && !writeClosed_ && !cancelled_ && !readClosed_) lock.Wait(cv_);
  // Comes before the pending bytes are looked at, so after a cancel nothing more is handed out.
  if (cancelled_ || readClosed_) return FailureLocked();
  if (pendingSize_ == 0) return size_t{0};  // writer closed
  size_t n = std::min(len, pendingSize_);
  std::memcpy(buf, pending_, n);
  pending_ += n;
  pendingSize_ -= n;
  if (pendingSize_ == 0) cv_.notify_all();
  return n;
}

void Pipe::CloseWrite() {
  base::MutexLock lock(mu_);
  writeClosed_ = true;
  cv_.notify_all();
}

void Pipe::CloseRead() {
  base::MutexLock lock(mu_);
  readClosed_ = true;
  cv_.notify_all();
}

namespace {

// The reading end of a pipe as an upload job's reader.
class PipeReader : public ReadCloser {
 public:
  explicit PipeReader(std::shared_ptr<Pipe> pipe) : pipe_(std::move(pipe)) {}
  base::Result<size_t> Read(char* buf, size_t len) override { return pipe_->Read(buf, len); }
  // Fails a validator blocked in Write, which would otherwise wait for a worker that has stopped
  // reading.
  base::Error Close() override {
    pipe_->CloseRead();
    return base::Error();
  }

 private:
  std::shared_ptr<Pipe> pipe_;
};

}  // namespace

// ---- batching ----

namespace {

// A unit as a FASTQ file of a sample, named by its file name, with its open
// reader; fails for a name out of the pattern, an empty file or a read
// number above 2.
base::Result<std::pair<vf::FastQFilePtr, std::shared_ptr<ReadCloser>>> OpenFastqUnit(UploadSource& unit) {
  std::string name = unit.Name();
  std::string own = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  auto parts = vf::ParseFileName(own);
  if (!parts) {
    return base::Errorf(
        "Invalid filename: '{}', rename to match the expected format (SampleName_S1_L001_R1_001.fastq.gz) or "
        "use '--skip-invalid-filenames' to ignore this file",
        own);
  }
  CAV_ASSIGN_OR_RETURN(auto reader, unit.Open());
  std::shared_ptr<ReadCloser> open(std::move(reader));
  CAV_ASSIGN_OR_RETURN(std::int64_t size, unit.GetSize());
  if (size == 0) {
    open->Close().ok();
    return base::Errorf("File '{}' is empty! Delete or exclude this file to continue uploading", own);
  }
  auto f = std::make_shared<vf::FastQFile>();
  std::string origin = unit.Origin();
  // An origin "runs/a/x.fastq.gz" gives the folder "runs/a"; one without a slash gives ".".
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
}

}  // namespace

// Groups the units by sample in one pass, making an uploader when a key first appears, then checks
// each sample once all its files are in. Any error returned destroys the uploaders made so far,
// which closes the files they keep open.
base::Result<std::vector<TargetUploaderPtr>> FastqBatcher::Batch(std::vector<UploadSourcePtr> units) {
  struct Group {
    std::shared_ptr<vf::Sample> sample;
    // Not owned: out holds the uploader, so this pointer is good only while out does.
    FastqUploader* uploader;
    TargetPaths paths;  // a sample's files go up under their own names
  };
  std::vector<TargetUploaderPtr> out;
  std::map<std::string, Group> byKey;
  std::vector<std::string> order;
  for (const auto& unit : units) {
    auto taken = OpenFastqUnit(*unit);
    if (!taken.ok()) {
      // SkipInvalid covers whatever OpenFastqUnit rejects: besides a bad name also an empty file,
      // a read number above 2 or a failed open. Errors from the adds below end the batch
      // regardless.
      if (!options_.SkipInvalid) return taken.error();
      Log().Warn(taken.error().message());
      continue;
    }
    auto [file, open] = std::move(taken).value();
    // The file's own reader until the upload wires it through its pipe.
    file->Reader = [open = open](char* buf, size_t len) { return open->Read(buf, len); };
    // A given BioSample overrides the names, so files of samples "A" and "B" both land in the one
    // group it names.
    std::string key = options_.BioSample.empty() ? file->SampleName : options_.BioSample;
    auto it = byKey.find(key);
    if (it == byKey.end()) {
      auto sample = std::make_shared<vf::Sample>(key, options_.AllowInvalidReadNames);
      // The sample number is that of the group's first file; later files do not change it.
      auto up = std::make_unique<FastqUploader>(sample, file->SampleNumber, options_, silent_);
      it = byKey.emplace(key, Group{sample, up.get(), {}}).first;
      out.push_back(std::move(up));
      order.push_back(key);
    }
    // Done before the adds, which can fail, so that the uploader's destructor closes this file
    // too.
    it->second.uploader->KeepOpen(open);
    CAV_RETURN_IF_ERROR(it->second.paths.Add(file->FileName, unit->Origin()));
    CAV_RETURN_IF_ERROR(it->second.sample->Add(file));
  }
  // Walks the keys in order of first appearance, not the map's sorted order, so the first faulty
  // sample met in the input is the one reported.
  for (const auto& key : order) {
    if (base::Error err = byKey[key].sample->CheckFiles()) {
      return base::Errorf("Error with files for sample: {}: {}", key, err.message());
    }
  }
  return out;
}

// ---- the uploader ----

FastqUploader::~FastqUploader() {
  for (auto& f : openFiles_) f->Close().ok();
}

// Creates the sample on the platform and keeps the session that comes with it. A dry run creates
// neither, which is why the other methods test for them or for dryrun_.
base::Error FastqUploader::Init(const std::string& description, const types::Project& project) {
  if (dryrun_) return base::Error();
  std::int64_t number = 0;
  try {
    size_t used = 0;
    number = std::stoll(sampleNum_, &used);
    // stoll stops at the first non-digit: "12a" yields 12 with used 2 of 3 characters, and is
    // refused here. Empty text and overflow throw on their own and end in the same error.
    if (used != sampleNum_.size()) throw std::invalid_argument("trailing text");
  } catch (const std::exception&) {
    return base::Errorf("invalid sample number {}", sampleNum_);
  }
  if (silent_) {
    Log().Infof("Creating sample: {}", sample_->Name);
  } else {
    Log().Printf("Creating sample: {}\n", sample_->Name);
  }
  cartavokit::entity::models::SampleMetadata meta;
  meta.Name = options_.Library.empty() ? sample_->Name : options_.Library;
  meta.SampleId = sample_->Name;
  meta.SampleNumber = number;
  // Provisional values, since nothing has been read yet; after a successful upload Finalise writes
  // the counted length and, for a second read, the paired flag.
  meta.Read1 = 1;
  meta.IsPairedEnd = false;
  meta.ExperimentName = description;
  CAV_ASSIGN_OR_RETURN(auto s, types::creator::Sample(project.connector(), project.ID(), meta));
  sampleEntity_ = std::make_shared<types::Sample>(std::move(s));
  session_ = sampleEntity_->AppSession();
  return base::Error();
}

base::Error FastqUploader::Rename(const std::string& label) {
  if (dryrun_) return base::Error();  // no sample, no session to label
  if (!session_) return base::Error::New("no sample created");
  return session_->Rename(label);
}

base::Result<types::AppSession> FastqUploader::Session() {
  if (!session_) return base::Error::New("no upload appsession in a dry run");
  return *session_;
}

namespace {

// The sample's files, bundle by bundle, read 1 before read 2.
std::vector<vf::FastQFilePtr> SampleFiles(const vf::Sample& sample) {
  std::vector<vf::FastQFilePtr> files;
  for (const auto& b : sample.FastqBundles) {
    if (b.Read1Fastq()) files.push_back(b.Read1Fastq());
    if (b.Read2Fastq()) files.push_back(b.Read2Fastq());
  }
  return files;
}

// The settings given, with room for two files uploading at once in a
// paired sample: its validator reads the two files in turn, and each read
// waits for that file's upload. The command has settled the options, so
// the split warns of nothing.
UploadSettings PoolSettings(const UploadSettings& given, const vf::Sample& sample, std::int64_t count) {
  UploadSettings settings = given;
  // With a single worker busy on read 1, the validator's first write of read 2 would wait on a
  // pipe that nobody reads. Parts keeps the value computed before the worker count was raised.
  auto [workers, parts] = settings.concurrency.Routines(count);
  if (sample.IsPaired && workers < 2) {
    settings.concurrency.Workers = 2;
    settings.concurrency.Parts = parts;
  }
  return settings;
}

// Queues one upload job per file, fed by a pipe that the file's reader
// writes into: what the validator reads is what the worker sends. Restore
// gives the files their own readers back.
class PipedFiles {
 public:
  PipedFiles(std::vector<vf::FastQFilePtr> files, base::Cancel& ctx, UploadPool& pool) : files_(std::move(files)) {
    for (const auto& f : files_) {
      auto pipe = std::make_shared<Pipe>(ctx);
      pipes_.push_back(pipe);
      pool.jobs().Push(UploadSpec{nullptr, std::make_shared<PipeReader>(pipe), f->FileName, f->Size, f->FileOrigin});
      // Copied before f->Reader is replaced: the new reader must call the file's own one, not
      // itself.
      vf::ByteSource fileReader = f->Reader;
      ownReaders_.push_back(fileReader);
      f->Reader = [fileReader, pipe](char* buf, size_t len) -> base::Result<size_t> {
        CAV_ASSIGN_OR_RETURN(size_t n, fileReader(buf, len));
        // The validator gets its bytes only after the worker took them, so neither side runs ahead
        // by more than one buffer. A failed write fails the validator's read and so ends the
        // validation.
        CAV_RETURN_IF_ERROR(pipe->Write(buf, n));
        return n;
      };
      // The worker sees the end of data only through this close, not when the file's own reader
      // runs out.
      f->Closer = [pipe] {
        pipe->CloseWrite();
        return base::Error();
      };
    }
    pool.jobs().Close();
  }

  // The replaced functions share ownership of the pipes, so they must be dropped for the pipes to
  // go away while the run's cancel still exists.
  void Restore() {
    for (size_t i = 0; i < files_.size(); ++i) {
      files_[i]->Reader = ownReaders_[i];
      files_[i]->Closer = nullptr;
    }
  }

 private:
  std::vector<vf::FastQFilePtr> files_;
  std::vector<std::shared_ptr<Pipe>> pipes_;
  std::vector<vf::ByteSource> ownReaders_;
};

// Validates the sample and reports its end as one event; nothing once ctx
// fired first.
void ValidateSample(vf::Sample& sample, const base::Cancel& ctx, base::Queue<UploadEvent>& events) {
  // Validate reports exactly one of these, or nothing once ctx fired.
  base::Queue<bool> validated(1);
  base::Queue<base::Error> failed(1);
  sample.Validate(ctx, validated, failed);
  // Validate has returned by now, so polling is enough. A real error wins over a success; an empty
  // one falls through to the success check, and with neither queued no event is sent.
  if (auto e = failed.TryPop()) {
    if (*e) {
      events.Push(UploadEvent{UploadEvent::Validation, *e});
      return;
    }
    Log().Debug("empty error received from validation: ignore");
  }
  if (validated.TryPop()) events.Push(UploadEvent{UploadEvent::Validation, base::Error()});
}

}  // namespace

// Wires the sample into one pool run: queueJobs sets up the pipes, check validates through them,
// and finish undoes the wiring.
base::Error FastqUploader::Upload(const UploadSettings& given) {
  std::vector<vf::FastQFilePtr> files = SampleFiles(*sample_);
  PoolRun run;
  // Taken before queueJobs moves the files away, which also means that queueJobs can run only
  // once.
  run.count = static_cast<std::int64_t>(files.size());
  std::shared_ptr<PutterSource> putter;
  // In a dry run the putter stays null, while the same jobs and validation are still passed to
  // RunPool.
  if (sampleEntity_) putter = std::make_shared<EntityPutter<types::Sample>>(sampleEntity_);
  // The pipes watch the run's cancel: the files let go of them before it ends.
  std::optional<PipedFiles> piped;
  run.queueJobs = [&](UploadPool& pool, base::Cancel& ctx) { piped.emplace(std::move(files), ctx, pool); };
  run.check = [this](const base::Cancel& ctx, base::Queue<UploadEvent>& events) {
    ValidateSample(*sample_, ctx, events);
  };
  run.finish = [&] {
    // Nothing was wired if the run ended before its jobs were queued.
    if (!piped) return;
    piped->Restore();
    piped.reset();
  };
  return RunPool(std::move(putter), PoolSettings(given, *sample_, run.count), run);
}

// Records the outcome: a dry run only prints it and returns no error, even for a failed upload.
// Otherwise the counts are saved on success, and the session is closed with the failure, if any.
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
  if (!sampleEntity_ || !session_) return base::Error::New("no sample created");
  std::string summary = fmt::format("Failed to upload {}", sample_->Name);
  base::Error failure = uploadError;
  if (!failure) {
    // Starts from a copy of the current record, so fields not set below go back unchanged.
    cartavokit::entity::models::SampleMetadata meta = sampleEntity_->record();
    meta.Name = sampleEntity_->record().Name;
    meta.Read1 = counts.Read1Length;
    meta.NumReadsPF = counts.NumClusters;
    meta.NumReadsRaw = counts.NumClusters;
    // Without a second read the length is 0, and Read2 and the paired flag keep their recorded
    // values.
    if (counts.Read2Length > 0) {
      meta.Read2 = counts.Read2Length;
      meta.IsPairedEnd = true;
    }
    failure = sampleEntity_->UpdateMetadata(meta);
    if (!failure) {
      summary = fmt::format("Finished uploading {}", sample_->Name);
    } else {
      // The files are up and the later samples still go; the command fails
      // with this once they are done.
      lateFailure_ = failure.Wrap(fmt::format("Failed to update the metadata of sample {}", base::Quote(sample_->Name)));
    }
  }
  // Reached on success and failure alike, so the session does not stay open. What is returned is
  // the result of closing; a metadata failure reaches the caller through LateFailure.
  return session_->Close(failure, summary);
}

const flags::FieldTable& FastqImportOptions::FlagFields() {
  using Self = FastqImportOptions;
  // Built on the first call and shared by all later ones, so the returned reference stays valid.
  static const auto table = flags::Table<Self>(
      flags::Field("BioSample", &Self::BioSample, R"d(long:"biosample-name" description:"Associated BioSample")d"),
      flags::Field("Library", &Self::Library, R"d(long:"library-name" description:"Associated Library")d"),
      flags::Field("SkipInvalid", &Self::SkipInvalid,
                   R"d(long:"skip-invalid-filenames" description:"Ignore invalid fastq filenames, instead of throwing an error")d"),
      flags::Field("AllowInvalidReadNames", &Self::AllowInvalidReadNames,
                   R"d(long:"allow-invalid-readnames" description:"Allow fastq files containing invalid read names to be uploaded")d"),
      flags::Field("DryRun", &Self::DryRun, R"d(long:"dry-run" description:"Validate fastqs without uploading")d"));
  return table;
}

}  // namespace cav::handlers::transfer

/*
 * Uploads one local file as one or more parts through addresses a broker signs.
 * CreateUploadFileWriter plans the parts, gets the addresses and starts the threads; Write cuts
 * the caller's bytes into parts and queues them; workers send them, and one aggregator collects
 * their ETags and asks the broker to complete the file. Close waits for that outcome, so Write has
 * to deliver every measured byte first. A one-part file takes the same steps on the caller's
 * thread. The first failure is kept under a mutex and fires the shared cancel, which stops the
 * rest.
 */
#include "presignedurl/presignedurl.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "base/digest.h"
#include "base/strings.h"
#include "base/swapped.h"

namespace cav::presignedurl {

using base::Error;

namespace {

base::Swapped<Config>& TheDefaults() {
  static base::Swapped<Config> config;
  return config;
}

std::string NewSessionId() {
  std::random_device rd;
  // The cast comes before the shift because rd() gives 32 bits, and shifting those by 32 would be
  // undefined.
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  std::uint64_t hi = gen(), lo = gen();
  hi = (hi & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
  lo = (lo & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;  // RFC 4122 variant
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xffff, hi & 0xffff, lo >> 48,
                     lo & 0xffffffffffffULL);
}

// One libcurl client for every part of every file, so that part requests
// reuse the connections that earlier parts and files opened.
std::shared_ptr<base::http::Client> SharedClient() {
  static const std::shared_ptr<base::http::Client> client = base::http::NewCurlClient();
  return client;
}

}  // namespace

// Returns a copy, so a later SetDefaultConfig does not change a configuration already taken.
Config DefaultConfig() { return *TheDefaults().Get(); }

void SetDefaultConfig(Config config) { TheDefaults().Set(std::move(config)); }

// Splits size so that (numOfParts - 1) * chunkSize + lastChunkSize equals it exactly. With a part
// size of 10, 25 bytes above the threshold give 3 parts and a last one of 5; 20 bytes give 2 full
// parts. A size at the threshold is still one part.
base::Result<PartPlan> CalculatePart(std::int64_t size, std::int64_t threshold) {
  if (size > kMaxFileSize) return Error::New("file size exceeds maximum allowed (5 TB)");
  if (size < 0) return Error::New("file size is negative");
  PartPlan plan;
  if (size <= threshold) {
    plan.numOfParts = 1;
    plan.chunkSize = plan.lastChunkSize = size;
    return plan;
  }
  std::int64_t chunk = kPartSize;
  std::int64_t count = (size + chunk - 1) / chunk;
  if (count > kMaxParts) {
    count = kMaxParts;
    // The + 1 rounds up so that kMaxParts chunks cover the file. With a limit of 3 parts of 10, 35
    // bytes would need 4, so the chunk becomes 35 / 3 + 1 = 12 and the last one 35 - 24 = 11. The
    // last chunk stays positive as long as kPartSize is at least kMaxParts.
    chunk = size / kMaxParts + 1;
  }
  plan.numOfParts = static_cast<std::int32_t>(count);
  plan.chunkSize = chunk;
  plan.lastChunkSize = size - (count - 1) * chunk;
  return plan;
}

// Fills the template in one pass from left to right. Inserted values are not scanned again, so a
// brace inside a signature stays as it is, and they go in without URL escaping.
std::string BuildPresignedUrl(std::string_view tmpl, const credsbroker::PartInfo& info) {
  const std::pair<std::string_view, std::string> subs[] = {
      {"{part}", std::to_string(info.Part)},
      {"{date}", info.Date},
      {"{datetime}", info.DateTime},
      {"{signature}", info.Signature},
  };
  std::string out;
  size_t i = 0;
  while (i < tmpl.size()) {
    bool replaced = false;
    if (tmpl[i] == '{') {
      for (const auto& [key, value] : subs) {
        // The closing brace is part of the key, so "{date}" cannot match the start of "{datetime}"
        // and the order of subs does not matter.
        if (tmpl.substr(i, key.size()) == key) {
          out += value;
          i += key.size();
          replaced = true;
          break;
        }
      }
    }
    // Unknown placeholders and lone braces are copied unchanged.
    if (!replaced) out += tmpl[i++];
  }
  return out;
}

std::string MD5Hex(std::string_view data) { return base::Hex(base::Md5Raw(data)); }

// ---------------------------------------------------------------------------

base::Result<std::unique_ptr<UploadFileWriter>> CreateUploadFileWriter(const std::string& localPath,
                                                                const std::any& request, const Config& config,
                                                                std::shared_ptr<credsbroker::Broker> broker) {
  if (!broker) return Error::New("no broker for pre-signed uploads");
  std::error_code ec;
  auto size = std::filesystem::file_size(localPath, ec);
  if (ec) return base::Errorf("cannot read the size of {}: {}", localPath, ec.message());
  // The plan comes before the broker's call, which needs the number of parts to sign.
  CAV_ASSIGN_OR_RETURN(PartPlan plan, CalculatePart(static_cast<std::int64_t>(size), config.Threshold()));
  CAV_ASSIGN_OR_RETURN(credsbroker::FileInfo info, broker->GetFilePresignedUrl(request, plan.numOfParts));
  std::unique_ptr<UploadFileWriter> unit(new UploadFileWriter());
  unit->config_ = config;
  unit->broker_ = std::move(broker);
  unit->fileInfo_ = std::move(info);
  unit->filePath_ = localPath;
  unit->fileSize_ = static_cast<std::int64_t>(size);
  unit->plan_ = plan;
  unit->sessionId_ = NewSessionId();
  unit->fileId_ = unit->fileInfo_.Id;
  unit->uploadId_ = unit->fileInfo_.Presigned.MultipartId;
  // With KMS encryption the store's ETag is not the MD5 of the content, so comparing them would
  // reject good parts.
  unit->skipMD5_ = base::Lower(unit->fileInfo_.Presigned.ServerSideEncryptionAlgorithm) == "aws:kms";
  // Start can fail with the aggregator already running; Abort ends and joins it before the writer
  // is destroyed.
  if (Error err = unit->Start()) {
    unit->Abort();
    return err;
  }
  return unit;
}

Error UploadFileWriter::Start() {
  cancelLink_ = base::CancelLink(config_.cancel, cancel_);
  int workers = std::max(1, config_.NumOfWorker());
  // Both queues have room for an entry from every part. Close stops reading results at the first
  // failure, and an aggregator blocked on a full queue could then not be joined.
  completedChan_ = std::make_unique<base::Queue<Completed>>(static_cast<size_t>(plan_.numOfParts) + 1);
  resultChan_ = std::make_unique<base::Queue<Result>>(static_cast<size_t>(plan_.numOfParts) + 1);
  // A file of one part is sent and completed on the caller's thread.
  if (plan_.numOfParts == 1) {
    alone_ = true;
    return Error();
  }
  auto aggregator = base::Thread::Start("a pre-signed upload's completion", [this] {
    try {
      Aggregate();
    } catch (...) {
      // Recorded before the queue closes, so that Close, once woken, finds the reason.
      RecordFailure(base::CaughtError(fmt::format("completing the upload of {}", fileInfo_.Path)));
      resultChan_->Close();
    }
  });
  if (!aggregator.ok()) {
    completedChan_->Close();
    return aggregator.error();
  }
  threads_.push_back(std::move(aggregator).value());
  // Set before the first worker starts, since a worker counts itself out when it ends.
  workersLeft_ = workers;
  for (int i = 0; i < workers; ++i) {
    auto t = base::Thread::Start("a pre-signed upload's part worker", [this] {
      try {
        Worker();
      } catch (...) {
        RecordFailure(base::CaughtError(fmt::format("sending the parts of {}", fileInfo_.Path)));
        if (--workersLeft_ == 0) completedChan_->Close();
      }
    });
    // If 8 workers are wanted and the start at i = 3 fails, 5 are counted out below and the 3
    // running ones carry on. Should those have ended already, this thread is the last one out and
    // closes completedChan_.
    if (t.ok()) {
      threads_.push_back(std::move(t).value());
      continue;
    }
    // The workers that started send every part; without one the upload fails.
    if (workersLeft_.fetch_sub(workers - i) == workers - i) completedChan_->Close();
    // With no worker at all, completedChan_ was just closed, so the aggregator can end and be
    // joined.
    if (i == 0) return t.error();
    break;
  }
  return Error();
}

UploadFileWriter::~UploadFileWriter() { Stop(); }

// May run repeatedly: cleared threads_ leave nothing to join the second time. Closing
// uploaderChan_ ends the workers, the last of them closes completedChan_, and that ends the
// aggregator, so the joins work in any order.
void UploadFileWriter::Stop() {
  uploaderChan_.Close();
  for (auto& t : threads_) t.join();
  threads_.clear();
  // Unlinked after the joins, so the caller's cancel still reaches requests they wait for.
  cancelLink_.Unlink();
}

Error UploadFileWriter::Stopped() const {
  if (Error f = Failure()) return f;
  return base::Errorf("upload of {} was cancelled", fileInfo_.Path);
}

// Fires the cancel before Stop, so the joins do not wait for whole transfers to finish.
void UploadFileWriter::Abort() {
  closed_ = true;
  cancel_.Trigger();
  Stop();
}

void UploadFileWriter::RecordFailure(const Error& err) {
  {
    base::MutexLock lock(mu_);
    // Just the first failure is kept; later ones are often mere effects of the cancel. It is
    // stored before the trigger, so whoever sees the cancel can read its cause through Stopped.
    if (!failure_) failure_ = err;
  }
  cancel_.Trigger();
}

Error UploadFileWriter::Failure() const {
  base::MutexLock lock(mu_);
  return failure_;
}

Error UploadFileWriter::SendPart() {
  Part p;
  p.number = part_;
  // Shared and constant, so each retry of the part reads the same bytes. The clear below is needed
  // because a moved-from string has unspecified content.
  p.bytes = std::make_shared<const std::string>(std::move(partContent_));
  partContent_.clear();
  if (alone_) {
    // Sent by Close, on this thread.
    alonePart_ = std::move(p);
    ++part_;
    return Error();
  }
  if (!uploaderChan_.Push(std::move(p), &cancel_)) return Stopped();
  ++part_;
  return Error();
}

// Keeps its position in unlocked fields, so calls must come from one thread. With chunks of 10, a
// single Write of 25 bytes fills and sends parts of 10, 10 and 5.
base::Result<size_t> UploadFileWriter::Write(std::string_view p) {
  if (closed_) return base::Errorf("upload of {} is already closed", fileInfo_.Path);
  if (cancel_.triggered()) return Stopped();
  // Refuses the whole call before taking a byte. This bound also keeps the loop from starting a
  // part beyond the last one.
  if (static_cast<std::int64_t>(p.size()) > fileSize_ - written_) {
    return base::Errorf("write past the measured size of {} ({} bytes)", fileInfo_.Path, fileSize_);
  }
  size_t taken = 0;
  while (taken < p.size()) {
    std::int64_t want = part_ == plan_.numOfParts ? plan_.lastChunkSize : plan_.chunkSize;
    if (partContent_.capacity() < static_cast<size_t>(want)) partContent_.reserve(static_cast<size_t>(want));
    size_t room = static_cast<size_t>(want) - partContent_.size();
    size_t n = std::min(room, p.size() - taken);
    partContent_.append(p.data() + taken, n);
    taken += n;
    written_ += static_cast<std::int64_t>(n);
    if (partContent_.size() == static_cast<size_t>(want)) CAV_RETURN_IF_ERROR(SendPart());
  }
  return p.size();
}

Error UploadFileWriter::Close() {
  if (closed_) return base::Errorf("upload of {} is already closed", fileInfo_.Path);
  closed_ = true;
  if (cancel_.triggered()) {
    // Read before Abort, because cancelled requests may record failures of their own while being
    // joined.
    Error f = Stopped();
    Abort();
    return f;
  }
  if (written_ != fileSize_) {
    Abort();
    return base::Errorf("upload of {} is incomplete: {} of {} bytes written", fileInfo_.Path, written_, fileSize_);
  }
  // An empty file still makes one (empty) part and a completion.
  if (fileSize_ == 0 && part_ == 1) {
    if (Error e = SendPart()) {
      Abort();
      return e;
    }
  }
  // Leaves its result queued and the queue closed, so the loop below does not wait.
  if (alone_) SendAlone();
  uploaderChan_.Close();
  Error result;
  bool completed = false;
  // A failure or the caller's cancel ends the wait at once: the part
  // workers' requests are cancelled with it.
  while (auto r = resultChan_->Pop(&cancel_)) {
    if (!r->final) continue;
    if (r->err) {
      result = r->err;
      cancel_.Trigger();
      break;
    }
    etag_ = r->etag;
    completed = true;
  }
  // A completion that already arrived stands even if the cancel fires afterwards.
  if (!completed && !result) result = cancel_.triggered() ? Stopped() : Error();
  Stop();
  if (!result && !completed) result = base::Errorf("upload of {} ended without a completion", fileInfo_.Path);
  if (result) etag_.clear();
  return result;
}

void UploadFileWriter::Worker() {
  const std::shared_ptr<base::http::Client> client = config_.client ? config_.client : SharedClient();
  PartClient partClient(client, config_.NumOfRetries(), config_.env, &cancel_, config_.stallTimeout);
  while (auto p = uploaderChan_.Pop()) completedChan_->Push(SendOne(partClient, *p));
  // Only the last worker closes the queue, as the others may still have results to push.
  if (--workersLeft_ == 0) completedChan_->Close();
}

void UploadFileWriter::SendAlone() {
  if (alonePart_) {
    const std::shared_ptr<base::http::Client> client = config_.client ? config_.client : SharedClient();
    PartClient partClient(client, config_.NumOfRetries(), config_.env, &cancel_, config_.stallTimeout);
    Completed c = SendOne(partClient, *alonePart_);
    alonePart_.reset();
    credsbroker::CompleteUploadInfo info;
    std::optional<Result> r = AggregateOne(c, info);
    if (r && r->final && r->err) RecordFailure(r->err);
    if (r) resultChan_->Push(std::move(*r));
  }
  resultChan_->Close();
}

UploadFileWriter::Completed UploadFileWriter::SendOne(PartClient& partClient, const Part& p) {
  const auto& presigned = fileInfo_.Presigned;
  Completed c;
  c.number = p.number;
  PartRequest req;
  req.part = p.number;
  req.filePath = fileInfo_.Path;
  req.sse = presigned.ServerSideEncryptionAlgorithm;
  req.sseKeyId = presigned.ServerSideEncryptionKey;
  req.bytes = p.bytes;
  if (!presigned.SinglePartUrl.empty()) {
    req.url = presigned.SinglePartUrl;
  } else if (p.number >= 1 && static_cast<size_t>(p.number) <= presigned.MultipartInfo.size()) {
    // Part numbers start at 1, so part 1 uses MultipartInfo[0].
    req.url = BuildPresignedUrl(presigned.MultipartTemplate, presigned.MultipartInfo[p.number - 1]);
  } else {
    c.err = base::Errorf("no part signature for part {} of {}", p.number, fileInfo_.Path);
  }
  if (!c.err) {
    req.checkMD5 = !skipMD5_;
    auto etag = partClient.Put(req);
    if (etag.ok()) {
      c.etag = *etag;
      // Called once per accepted part, whatever its retries, and possibly from several workers at
      // once.
      if (config_.acknowledged) config_.acknowledged(static_cast<std::int64_t>(p.bytes->size()));
    } else {
      c.err = etag.error();
    }
  }
  return c;
}

void UploadFileWriter::Aggregate() {
  credsbroker::CompleteUploadInfo info;
  while (auto c = completedChan_->Pop()) {
    std::optional<Result> r = AggregateOne(*c, info);
    if (!r) continue;
    // Recorded as well as queued: the cancel may end Close's wait before it reads this result, and
    // Close then takes the reason from Stopped.
    if (r->final && r->err) RecordFailure(r->err);
    resultChan_->Push(std::move(*r));
  }
  resultChan_->Close();
}

// Turns one sent part into a result: final with an error, final with the file's ETag after the
// completion, or not final while parts are missing. The caller keeps info between calls and makes
// them from one thread.
std::optional<UploadFileWriter::Result> UploadFileWriter::AggregateOne(const Completed& c, credsbroker::CompleteUploadInfo& info) {
  Result r;
  if (c.err) {
    r.final = true;
    r.err = c.err;
    return r;
  }
  std::vector<std::string> problems;
  if (fileId_.empty()) problems.push_back("fileId is required");
  if (plan_.numOfParts > 1 && uploadId_.empty()) problems.push_back("uploadId is required");
  if (c.etag.empty()) problems.push_back("etag is required");
  if (plan_.numOfParts < 1) problems.push_back("totalPart should be greater than 0");
  if (c.number > plan_.numOfParts) problems.push_back("part should be less than totalPart");
  if (!problems.empty()) {
    std::string joined;
    for (const auto& p : problems) joined += (joined.empty() ? "" : ", ") + p;
    r.final = true;
    r.err = Error::New(joined);
    return r;
  }
  if (cancel_.triggered()) {
    // A cancelled or failed file is never completed, whatever parts arrive.
    r.final = true;
    r.err = Stopped();
    return r;
  }
  if (plan_.numOfParts == 1) {
    credsbroker::CompleteUploadInfo single;
    if (config_.SendEtagForSinglePart) {
      single.Parts.push_back({c.number, c.etag});
      single.Path = fileInfo_.Path;
      single.TotalSize = fileSize_;
      single.ContentType = fileInfo_.ContentType;
    }
    auto etag = broker_->CompleteFileUpload(fileId_, single, &cancel_);
    r.final = true;
    if (etag.ok()) r.etag = *etag; else r.err = etag.error();
    return r;
  }
  if (info.Parts.empty()) {
    info.MultiPartUploadId = uploadId_;
    info.Path = fileInfo_.Path;
    info.TotalSize = fileSize_;
    info.ContentType = fileInfo_.ContentType;
  }
  info.Parts.push_back({c.number, c.etag});
  // Parts arrive in any order, so they are counted: of 3 parts, the first two arrivals return here
  // and the third completes the file. A failed part is never added.
  if (static_cast<std::int32_t>(info.Parts.size()) < plan_.numOfParts) return r;
  // The store wants the parts of a completion in ascending order.
  std::sort(info.Parts.begin(), info.Parts.end(),
            [](const credsbroker::Part& a, const credsbroker::Part& b) { return a.PartNumber < b.PartNumber; });
  auto etag = broker_->CompleteFileUpload(fileId_, info, &cancel_);
  r.final = true;
  if (etag.ok()) r.etag = *etag; else r.err = etag.error();
  return r;
}

}  // namespace cav::presignedurl

#include "cartavokit/io/s3io/getter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/memory.h"
#include "base/strings.h"
#include "cartavokit/io/s3io/log.h"
#include "cartavokit/io/s3io/request.h"
#include "cartavokit/io/s3io/url.h"

namespace cav::cartavokit::io::s3io {

namespace http = base::http;

namespace {

std::string EscapePlus(std::string_view url) {
  std::string out;
  for (char c : url) {
    if (c == '+') {
      out += "%2B";
    } else {
      out += c;
    }
  }
  return out;
}

base::Error InvalidArgument() { return base::Error::New("invalid argument"); }

// Drain hands buffered chunk bytes to its writer in pieces of this size:
// large enough to keep write calls few, small enough that the last piece,
// written after the chunk's last byte, does not hold up its delivery.
constexpr int64_t kWriteStep = 256 << 10;
// The caller digests a chunk that is still arriving in pieces of at most
// this size, and waits for this much more when it has caught up.
constexpr int64_t kFollowStep = 256 << 10;

// The first reply's body taken as the object (FirstBody): one
// attempt at a time, each from the start of the object.
class FirstBodyReception {
 public:
  FirstBodyReception(const FirstBody& into, int64_t partSize) : into_(into), partSize_(partSize) {}
  // An opening that did not keep the body takes back what it counted.
  ~FirstBodyReception() {
    if (!kept_) TakeBack();
  }
  FirstBodyReception(const FirstBodyReception&) = delete;
  FirstBodyReception& operator=(const FirstBodyReception&) = delete;

  // The sink for a final reply below 300 of one attempt: the object's
  // bytes when the reply is a 200 holding an object of one chunk; else none
  // (the opening drops the body and the chunks fetch the object).
  http::BodySink Open(int status, const http::Headers& headers) {
    TakeBack();
    taken_ = false;
    received_ = 0;
    auto length = ContentLength(headers);
    if (status != 200 || !length || *length > partSize_) return {};
    taken_ = true;
    length_ = *length;
    md5_.reset();
    if (!ReplyMD5(headers).empty()) md5_.emplace(base::Digest::Md5());
    return [this](std::string_view bytes) { return Take(bytes); };
  }

  // Whether the last attempt's reply was taken as the object.
  bool taken() const { return taken_; }
  // Set when the writer refused the bytes: no attempt mends that.
  const bool* refused() const { return &refused_; }
  // The object, every byte of it received; its MD5 (that of nothing when
  // it was not digested).
  base::Result<base::Digest> Keep() {
    if (received_ != length_) return base::Error::New(received_ == 0 ? "EOF" : "unexpected EOF");
    kept_ = true;
    return md5_ ? std::move(*md5_) : base::Digest::Md5();
  }

 private:
  base::Error Take(std::string_view bytes) {
    const auto n = static_cast<int64_t>(bytes.size());
    if (received_ + n > length_) return base::Errorf("chunk 0: Expected {} bytes, received {}", length_, received_ + n);
    if (base::Error err = into_.writeAt(received_, bytes)) {
      refused_ = true;
      return err;
    }
    if (md5_) md5_->Update(bytes);
    received_ += n;
    counted_ += n;
    if (into_.progress) into_.progress(n);
    return base::Error();
  }

  void TakeBack() {
    if (counted_ > 0 && into_.progress) into_.progress(-counted_);
    counted_ = 0;
  }

  const FirstBody& into_;
  const int64_t partSize_;
  bool taken_ = false;
  int64_t length_ = 0;
  int64_t received_ = 0;
  int64_t counted_ = 0;  // bytes told to progress and not taken back
  std::optional<base::Digest> md5_;
  bool refused_ = false;
  bool kept_ = false;
};

}  // namespace

bool ContentRangeIs(std::string_view value, int64_t first, int64_t last) {
  constexpr std::string_view kUnit = "bytes";
  if (value.size() <= kUnit.size() || !base::EqualFold(value.substr(0, kUnit.size()), kUnit) ||
      value[kUnit.size()] != ' ') {
    return false;
  }
  return value.substr(kUnit.size() + 1).starts_with(fmt::format("{}-{}/", first, last));
}

bool IsPlainMD5(std::string_view etag) {
  etag = UnquotedETag(etag);
  return etag.size() == 32 && std::all_of(etag.begin(), etag.end(), [](unsigned char c) { return std::isxdigit(c); });
}

base::Error CheckMD5(std::string_view etag, std::string_view md5) {
  if (!IsPlainMD5(etag)) return base::Error();
  etag = UnquotedETag(etag);
  std::string want(etag);
  std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string got = base::Hex(md5);
  if (want != got) return base::Errorf("MD5 mismatch: the object's ETag is {} but the data read has MD5 {}", want, got);
  return base::Error();
}

std::string ReplyMD5(const http::Headers& reply) {
  for (const auto& h : reply.items()) {
    const std::string name = base::Lower(h.name);
    if (name.rfind("x-amz-server-side-encryption-customer-", 0) == 0) return {};
    if (name == "x-amz-server-side-encryption") {
      std::string_view method = h.value;
      while (!method.empty() && (method.front() == ' ' || method.front() == '\t')) method.remove_prefix(1);
      while (!method.empty() && (method.back() == ' ' || method.back() == '\t')) method.remove_suffix(1);
      if (base::EqualFold(method, "aws:kms") || base::EqualFold(method, "aws:kms:dsse")) return {};
    }
  }
  auto etag = reply.Get("ETag");
  if (!etag || !IsPlainMD5(*etag)) return {};
  return *etag;
}

base::Result<OpenedReader> Getter::Open(const Config& config, const Bucket& bucket, std::string_view rawUrl,
                                        const FirstBody* into) {
  std::string text = EscapePlus(rawUrl);
  CAV_ASSIGN_OR_RETURN(base::Url parsed, ParseStoreUrl(text));
  Config c = config;
  c.concurrency = std::max(1, c.concurrency);
  c.nTry = std::max(1, c.nTry);
  if (c.partSize <= 0) return base::Errorf("chunk size must be positive, got {}", c.partSize);

  RetrySpec spec;
  spec.method = "GET";
  spec.url = parsed.String();
  if (c.headers) spec.extra = &*c.headers;
  spec.handling.headersOnly = true;
  std::optional<FirstBodyReception> body;
  if (into != nullptr && into->writeAt) {
    body.emplace(*into, c.partSize);
    spec.handling.sink = [&body](int status, const http::Headers& headers) { return body->Open(status, headers); };
    spec.refused = body->refused();
  }
  RetryOutcome first = RetryRequest(bucket, c, spec);
  if (first.error) return first.error;
  const http::Response& reply = *first.reply;

  std::string url = parsed.String();
  bool sameHost = true;
  if (auto last = ParseStoreUrl(first.url); last.ok() && !last->SameOrigin(parsed)) {
    // Every chunk goes straight to where the object was found.
    url = first.url;
    sameHost = false;
  }
  if (reply.status != 200) return NewRespError(reply);
  auto length = ContentLength(reply.headers);
  if (!length && reply.headers.Has("Content-Length")) {
    return base::Errorf("the store's reply gives a length that cannot be read: {:?}",
                        http::CapReplyText(*reply.headers.Get("Content-Length")));
  }
  if (!length) {
    return base::Error::New(
        "Retrieving objects with undefined content-length  responses (chunked transfer encoding / EOF close) is "
        "not supported");
  }
  // The workers start with the first Read or Drain, which decides how they
  // treat the chunks.
  std::unique_ptr<Getter> g(new Getter(std::move(c), bucket, std::move(url), *length, sameHost));
  if (body && body->taken()) {
    CAV_ASSIGN_OR_RETURN(base::Digest md5, body->Keep());
    g->ReadAtOpen(std::move(md5));
  }
  return OpenedReader{std::move(g), reply.headers};
}

void Getter::ReadAtOpen(base::Digest md5) {
  readAtOpen_ = true;
  started_ = true;
  mode_ = Mode::kDrainPlain;
  handedMd5_ = std::move(md5);
  bytesRead_ = contentLength_;
  nextChunkID_ = chunkTotal_;
}

Getter::Getter(Config config, Bucket bucket, std::string url, int64_t contentLength, bool onFirstHost)
    : config_(std::move(config)),
      bucket_(std::move(bucket)),
      url_(std::move(url)),
      chunkSize_(config_.partSize),
      contentLength_(contentLength),
      chunkTotal_((contentLength + config_.partSize - 1) / config_.partSize),
      onFirstHost_(onFirstHost),
      // Buffers are taken in chunk order as they are planned, so a bound on them
      // cannot starve the chunk the caller waits for. One per worker and the
      // caller's current one keep every worker busy while the caller reads.
      bufferPool_(static_cast<size_t>(config_.partSize), static_cast<size_t>(config_.concurrency) + 1, config_.env,
                  /*shareSpares=*/true),
      deliveryQueue_(static_cast<size_t>(config_.concurrency) + 1) {}

base::Error Getter::Start(Mode mode) {
  if (started_) return base::Error();
  started_ = true;
  mode_ = mode;
  digestFollows_ = mode == Mode::kDrainMd5 && chunkTotal_ > 1;
  if (digestFollows_) (void)quit_.OnTrigger([this] { WakeFollower(); });
  cancelLink_ = base::CancelLink(config_.cancel, quit_);
  // An object of one chunk is fetched on the caller's thread, as it reads.
  if (chunkTotal_ <= 1) return base::Error();
  // Fewer workers than asked fetch the same chunks, only more slowly.
  for (int i = 0; i < config_.concurrency; ++i) {
    ++threadsRunning_;
    auto t = base::Thread::Start("a download's part worker", [this] {
      try {
        Work();
      } catch (...) {
        Broke(base::CaughtError(fmt::format("{}: fetching its chunks", SafeUrl(url_))));
      }
      --threadsRunning_;
    });
    if (!t.ok()) {
      --threadsRunning_;
      if (i == 0) return t.error();
      break;
    }
    threads_.push_back(std::move(t).value());
  }
  return base::Error();
}

base::Error Getter::FetchInline() {
  if (chunkTotal_ != 1 || inlineFetched_) return base::Error();
  inlineFetched_ = true;
  try {
    std::optional<Chunk> chunk = NextPlanned();
    if (chunk) RetryGetChunk(std::move(*chunk));
  } catch (...) {
    return base::CaughtError(fmt::format("{}: fetching it", SafeUrl(url_)));
  }
  return base::Error();
}

void Getter::Broke(const base::Error& err) noexcept {
  // The caller hears of the failure, or at the least stops waiting.
  try {
    deliveryQueue_.Push(Delivery{std::nullopt, err}, &quit_);
  } catch (...) {
    quit_.Trigger();
  }
  chunkFailed_.store(true);
  WakeFollower();
}

Getter::~Getter() {
  bool open;
  {
    base::MutexLock lock(paceMutex_);
    open = !closed_;
  }
  if (open) (void)Close();
}

std::optional<Getter::Chunk> Getter::NextPlanned() {
  // Chunks are planned one at a time, in object order, each by the worker
  // that fetches it: buffers are taken in chunk order, so a bound on them
  // cannot starve the chunk the caller waits for.
  base::MutexLock lock(planMutex_);
  // A chunk that failed for good fails the object: nothing more is asked for.
  if (quit_.triggered() || chunkFailed_.load() || nextPlanned_ >= chunkTotal_) return std::nullopt;
  const int64_t id = nextPlanned_;
  Chunk ch;
  ch.id = id;
  ch.start = id * chunkSize_;
  ch.size = std::min(chunkSize_, contentLength_ - ch.start);
  ch.header.Set("Range", fmt::format("bytes={}-{}", ch.start, ch.start + ch.size - 1));
  if (onFirstHost_ && config_.headers) {
    for (const auto& h : config_.headers->items()) ch.header.Set(h.name, h.value);
  }
  if (mode_ == Mode::kRead || digestFollows_) {
    std::optional<Buffer> buf;
    try {
      buf = bufferPool_.Get(&quit_);
    } catch (const std::bad_alloc&) {
      DeliverFailure(ch, base::OutOfMemoryError(
                             fmt::format("{}: chunk {}: not enough memory for its buffer", SafeUrl(url_), id)));
      nextPlanned_ = chunkTotal_;
      return std::nullopt;
    }
    if (!buf) return std::nullopt;
    ch.buffer = std::move(*buf);
  }
  if (digestFollows_) {
    auto progress = std::make_shared<Progress>();
    progress->data = ch.buffer.data.get();
    ch.progress = ProgressRef(progress);
    {
      base::MutexLock plans(progressMutex_);
      progressByChunk_.emplace(id, std::move(progress));
    }
    progressArrived_.notify_all();
  }
  ++nextPlanned_;
  return ch;
}

void Getter::Work() {
  while (auto ch = NextPlanned()) RetryGetChunk(std::move(*ch));
}

void Getter::WakeFollower() {
  { base::MutexLock lock(progressMutex_); }
  progressArrived_.notify_all();
}

void Getter::Published(const Chunk& chunk, int64_t received) {
  chunk.progress->received.store(received);
  // Both sides use sequentially consistent accesses: either the caller sees
  // these bytes before it waits, or the worker sees what it waits for.
  int64_t want = followTarget_.load();
  if (want > chunk.start && want <= chunk.start + received) WakeFollower();
}

int Getter::Follow(int64_t id, int64_t size, const base::Digest& atStart) {
  std::shared_ptr<Progress> p;
  {
    base::MutexLock lock(progressMutex_);
    while (!quit_.triggered() && !chunkFailed_.load() && progressByChunk_.count(id) == 0) {
      lock.Wait(progressArrived_);
    }
    if (quit_.triggered() || chunkFailed_.load()) return -1;
    p = progressByChunk_[id];
  }
  int64_t start = id * chunkSize_;
  int attempt = p->attempt.load();
  int64_t pos = 0;
  for (;;) {
    {
      base::MutexLock digesting(p->digestMutex);
      if (p->ended.load() || chunkFailed_.load()) return -1;
      if (int a = p->attempt.load(); a != attempt) {
        // The worker started the chunk again: so does the MD5.
        handedMd5_ = atStart.Clone();
        attempt = a;
        pos = 0;
      }
      int64_t received = p->received.load();
      if (received > pos) {
        int64_t end = std::min(received, pos + kFollowStep);
        handedMd5_.Update(std::string_view(p->data + pos, static_cast<size_t>(end - pos)));
        pos = end;
        if (pos == size) return attempt;
        continue;
      }
    }
    int64_t target = std::min(size, pos + kFollowStep);
    base::MutexLock lock(progressMutex_);
    followTarget_.store(start + target);
    while (!quit_.triggered() && !chunkFailed_.load() && !p->ended.load() && p->attempt.load() == attempt &&
           p->received.load() < target) {
      lock.Wait(progressArrived_);
    }
    followTarget_.store(kNoFollowTarget);
    if (quit_.triggered() || chunkFailed_.load()) return -1;
  }
}

void Getter::RetryGetChunk(Chunk chunk) {
  const int64_t id = chunk.id;
  // A one-chunk object is digested here as it arrives, and a failed attempt
  // rolls the MD5 back for the next.
  std::optional<base::Digest> before;
  if (mode_ == Mode::kDrainMd5 && chunkTotal_ == 1) {
    before = handedMd5_.Clone();
    chunk.digested = true;
  }
  base::Error last;
  bool abandoned = false;  // the reader is closing: nobody waits for the chunk
  base::RetryRun run = base::Retry(AttemptPolicy(config_), config_.Environment(), &quit_, [&](int i) {
    if (i > 0) RestartProgress(chunk, i);
    chunk.attempt = i;
    bool delivered = false;
    bool final = false;
    last = GetChunk(chunk, delivered, final);
    if (delivered) return base::Attempt::Done();
    if (before) handedMd5_ = before->Clone();
    if (quit_.triggered()) {
      abandoned = true;
      return base::Attempt::Final();
    }
    Logf("error on attempt {}: retrying chunk: {}, error: {}", i, id, last.message());
    return final || !Retryable(last) ? base::Attempt::Final() : base::Attempt::Retry();
  });
  // A wait cut short by the quit signal means the reader is closing too.
  if (run.end == base::RetryEnd::kDone || run.end == base::RetryEnd::kCancelled || abandoned) return;
  DeliverFailure(chunk, last);
}

void Getter::RestartProgress(Chunk& chunk, int attempt) {
  if (!chunk.progress) return;
  {
    base::MutexLock digesting(chunk.progress->digestMutex);
    chunk.progress->received.store(0);
    chunk.progress->attempt.store(attempt);
  }
  WakeFollower();
}

void Getter::DeliverFailure(Chunk& chunk, const base::Error& err) {
  // The caller stops digesting from the buffer before it goes back.
  chunk.progress.End();
  if (chunk.progress) WakeFollower();
  if (chunk.buffer.data) bufferPool_.Give(std::move(chunk.buffer));
  deliveryQueue_.Push(Delivery{std::nullopt, err}, &quit_);
  // The caller may be following another chunk's bytes: the failure ends its
  // wait at once.
  chunkFailed_.store(true);
  WakeFollower();
}

// One attempt's reception of a chunk's reply: the status and range are
// checked once the headers are known, then the body goes into the chunk's
// buffer (and from there to Drain's writer in large pieces) or to the
// writer through a stage of the same size.
class Getter::ChunkReception {
 public:
  ChunkReception(Getter& reader, Chunk& chunk) : reader_(reader), chunk_(chunk) {}
  // An attempt that did not deliver its chunk takes back the bytes it counted.
  ~ChunkReception() {
    if (!kept_ && received_ > 0 && reader_.progress_) reader_.progress_(-received_);
  }
  ChunkReception(const ChunkReception&) = delete;
  ChunkReception& operator=(const ChunkReception&) = delete;
  // The chunk is in: its bytes stay counted.
  void Keep() { kept_ = true; }

  // The sink for a final reply below 300.
  http::BodySink Open(int status, const http::Headers& headers) {
    CheckReply(status, headers);
    return [this](std::string_view bytes) { return Take(bytes); };
  }

  // After the exchange: hands the last buffered bytes to Drain's writer and
  // says whether the reply was refused. final: not worth another attempt (the
  // writer refused the bytes, or the store answered with another range than
  // the one asked for).
  base::Error Finish(bool& final) {
    if (!writeErr_ && !refusal_ && reader_.writeAt_ && received_ == chunk_.size) (void)Flush();
    if (writeErr_) {
      final = true;
      return writeErr_;
    }
    if (refusal_) {
      // A store that ignores ranges keeps ignoring them: no retry.
      final = rangeIgnored_;
      return refusal_;
    }
    return base::Error();
  }

  int64_t received() const { return received_; }

 private:
  // A reply that is not the asked range is a breach of the range protocol,
  // which a store repeats: the chunk fails at once, naming the object.
  void Breach(std::string why) {
    refusal_ = base::Errorf("{}: chunk {}: {}", SafeUrl(reader_.url_), chunk_.id, why);
    rangeIgnored_ = true;
  }

  // A length that cannot be read is the store's answer too, given again
  // when asked again.
  void UnreadableLength(const http::Headers& headers) {
    Breach(fmt::format("the reply gives a length that cannot be read: {:?}",
                       http::CapReplyText(headers.Get("Content-Length").value_or(""))));
  }

  void CheckReply(int status, const http::Headers& headers) {
    const int64_t last = chunk_.start + chunk_.size - 1;
    if (status == 206) {
      // The asked range exactly, from its first to its last byte: a range
      // that ends early or late is no more the chunk than one from elsewhere.
      auto range = headers.Get("Content-Range");
      auto len = ContentLength(headers);
      if (!len && headers.Has("Content-Length")) {
        UnreadableLength(headers);
      } else if (!range || !ContentRangeIs(*range, chunk_.start, last)) {
        Breach(fmt::format("asked for bytes {}-{} but the reply covers {:?}", chunk_.start, last,
                           http::CapReplyText(range.value_or(""))));
      } else if (len && *len != chunk_.size) {
        Breach(fmt::format("asked for {} bytes but the reply holds {}", chunk_.size, *len));
      }
    } else if (status == 200) {
      // A whole-object reply stands in for the one chunk of an object only.
      auto len = ContentLength(headers);
      if (!len && headers.Has("Content-Length")) {
        UnreadableLength(headers);
      } else if (!(reader_.chunkTotal_ == 1 && chunk_.start == 0 && (!len || *len == reader_.contentLength_))) {
        Breach("the store ignored the range and sent the whole object");
      }
    } else {
      refusal_ = NewRespError(http::Response{status, "", headers, "", ""});
    }
  }

  base::Error Take(std::string_view bytes) {
    if (refusal_) return refusal_;
    const auto n = static_cast<int64_t>(bytes.size());
    if (received_ + n > chunk_.size) {
      Breach(fmt::format("Expected {} bytes, received {}", chunk_.size, received_ + n));
      return refusal_;
    }
    if (chunk_.buffer.data) {
      std::memcpy(chunk_.buffer.data.get() + received_, bytes.data(), bytes.size());
      received_ += n;
      if (chunk_.progress) reader_.Published(chunk_, received_);
      if (reader_.progress_) reader_.progress_(n);
      // Drain writes from the buffer in large pieces.
      if (reader_.writeAt_ && received_ - written_ >= kWriteStep) return Flush();
      return base::Error();
    }
    if (chunk_.digested) reader_.handedMd5_.Update(bytes);
    if (reader_.writeAt_) return Stage(bytes);
    received_ += n;
    if (reader_.progress_) reader_.progress_(n);
    return base::Error();
  }

  // A chunk without a buffer goes to Drain's writer through a stage of one
  // write step. The transport hands a reply over in small pieces (16 KiB),
  // and the chunks of a file, written in parallel, take the file's lock in
  // turn for each write: many small writes wait for that lock far longer
  // than they take to copy.
  base::Error Stage(std::string_view bytes) {
    constexpr auto kStep = static_cast<size_t>(kWriteStep);
    while (!bytes.empty()) {
      auto staged = static_cast<size_t>(received_ - written_);
      size_t k = bytes.size();
      if (staged == 0 && k >= kStep) {
        // A step or more at once needs no copy.
        if (base::Error err = reader_.writeAt_(chunk_.start + received_, bytes)) {
          writeErr_ = err;
          return err;
        }
        written_ = received_ + static_cast<int64_t>(k);
      } else {
        k = std::min(k, kStep - staged);
        if (!stage_) stage_.reset(new char[kStep]);
        std::memcpy(stage_.get() + staged, bytes.data(), k);
      }
      received_ += static_cast<int64_t>(k);
      if (reader_.progress_) reader_.progress_(static_cast<int64_t>(k));
      bytes.remove_prefix(k);
      if (received_ - written_ == kWriteStep) CAV_RETURN_IF_ERROR(Flush());
    }
    return base::Error();
  }

  // The bytes received and not yet written, from the chunk's buffer or the
  // stage, go to Drain's writer.
  base::Error Flush() {
    if (received_ == written_) return base::Error();
    const char* from = chunk_.buffer.data ? chunk_.buffer.data.get() + written_ : stage_.get();
    std::string_view part(from, static_cast<size_t>(received_ - written_));
    if (base::Error err = reader_.writeAt_(chunk_.start + written_, part)) {
      writeErr_ = err;
      return err;
    }
    written_ = received_;
    return base::Error();
  }

  Getter& reader_;
  Chunk& chunk_;
  int64_t received_ = 0;
  int64_t written_ = 0;        // received bytes already given to the writer
  std::unique_ptr<char[]> stage_;  // without a buffer: the bytes from written_ on
  base::Error refusal_;        // a status or range that is not the chunk asked for
  bool rangeIgnored_ = false;  // the reply is not the asked range: the store will not serve it
  base::Error writeErr_;
  bool kept_ = false;
};

http::Request Getter::ChunkRequest(Chunk& chunk) const {
  http::Request req;
  req.method = "GET";
  req.url = url_;
  req.headers = chunk.header;
  req.cancel = &quit_;
  bucket_.Sign(req);
  // Headers added by signing stay with the chunk for its later attempts.
  chunk.header = req.headers;
  return req;
}

base::Error Getter::GetChunk(Chunk& chunk, bool& delivered, bool& final) {
  ChunkReception reception(*this, chunk);
  ReplyHandling handling;
  handling.sink = [&reception](int status, const http::Headers& headers) { return reception.Open(status, headers); };
  Exchange ex = config_.client->Do(ChunkRequest(chunk), nullptr, handling);
  CAV_RETURN_IF_ERROR(reception.Finish(final));
  CAV_RETURN_IF_ERROR(CheckRequest(ex));
  if (ex.reply->status != 200 && ex.reply->status != 206) return NewRespError(*ex.reply);
  if (reception.received() < chunk.size) {
    return base::Error::New(reception.received() == 0 ? "EOF" : "unexpected EOF");
  }
  delivered = true;
  reception.Keep();
  return Deliver(std::move(chunk));
}

base::Error Getter::Deliver(Chunk chunk) {
  if (!deliveryQueue_.Push(Delivery{std::move(chunk), base::Error()}, &quit_)) {
    return InvalidArgument();  // nobody will read it; the reader is closing
  }
  // Drain needs no pacing: its chunks hold a pool buffer (bounded) or none.
  if (mode_ != Mode::kRead) return base::Error();
  base::MutexLock lock(paceMutex_);
  while (!closed_ && !quit_.triggered() && parkedCount_ >= 2) lock.Wait(parkedDrained_);
  return base::Error();
}

base::Error Getter::TakeNextChunk() {
  while (parked_.find(nextChunkID_) == parked_.end()) {
    auto d = deliveryQueue_.Pop(&quit_);
    if (!d) return InvalidArgument();
    if (d->err) {
      failure_ = d->err;
      return failure_;
    }
    int64_t id = d->chunk->id;
    parked_.emplace(id, std::move(*d->chunk));
    base::MutexLock lock(paceMutex_);
    ++parkedCount_;
  }
  auto it = parked_.find(nextChunkID_);
  current_ = std::move(it->second);
  parked_.erase(it);
  {
    base::MutexLock lock(paceMutex_);
    --parkedCount_;
  }
  parkedDrained_.notify_one();
  return base::Error();
}

base::Error Getter::NextChunk() {
  CAV_RETURN_IF_ERROR(TakeNextChunk());
  handedMd5_.Update(std::string_view(current_->buffer.data.get(), static_cast<size_t>(current_->size)));
  return base::Error();
}

base::Result<int64_t> Getter::Drain(const WriteAt& writeAt, bool digest, const std::function<void(int64_t)>& progress) {
  {
    base::MutexLock lock(paceMutex_);
    if (closed_) return InvalidArgument();
  }
  if (failure_) return failure_;
  if (readAtOpen_) return bytesRead_;
  if (started_ || bytesRead_ != 0) return base::Error::New("a reader can only be drained before anything is read from it");
  if (!writeAt) return base::Error::New("a reader needs a writer to drain into");
  writeAt_ = writeAt;
  progress_ = progress;
  base::Error err = Start(digest ? Mode::kDrainMd5 : Mode::kDrainPlain);
  if (!err) err = FetchInline();
  if (!err) {
    try {
      err = DrainChunks();
    } catch (...) {
      err = base::CaughtError(fmt::format("{}: taking its chunks", SafeUrl(url_)));
    }
  }
  if (err) {
    // The workers write on the caller's behalf: none may still be writing
    // once the caller hears of the failure and lets its target go.
    Stop();
    return err;
  }
  return bytesRead_;
}

base::Error Getter::DrainChunks() {
  while (nextChunkID_ < chunkTotal_) {
    // The MD5 takes the chunk as it arrives, then its delivery says that
    // its bytes are written.
    std::optional<base::Digest> atStart;
    int followed = -1;
    if (digestFollows_) {
      atStart = handedMd5_.Clone();
      followed = Follow(nextChunkID_, std::min(chunkSize_, contentLength_ - nextChunkID_ * chunkSize_), *atStart);
    }
    CAV_RETURN_IF_ERROR(TakeNextChunk());
    int64_t size = current_->size;
    if (digestFollows_ && followed != current_->attempt) {
      // Another attempt delivered the chunk than the one digested.
      handedMd5_ = atStart->Clone();
      handedMd5_.Update(std::string_view(current_->buffer.data.get(), static_cast<size_t>(size)));
    }
    if (digestFollows_) {
      current_->progress.End();
      base::MutexLock lock(progressMutex_);
      progressByChunk_.erase(current_->id);
    }
    if (current_->buffer.data) bufferPool_.Give(std::move(current_->buffer));
    current_.reset();
    bytesRead_ += size;
    ++nextChunkID_;
  }
  return base::Error();
}

base::Result<size_t> Getter::Read(char* buf, size_t len) {
  {
    base::MutexLock lock(paceMutex_);
    if (closed_) return InvalidArgument();
  }
  if (failure_) return failure_;
  if (started_ && mode_ != Mode::kRead) {
    // Drained: the bytes went to the writer.
    if (bytesRead_ == contentLength_) return size_t{0};
    return InvalidArgument();
  }
  if (base::Error err = Start(Mode::kRead); err || (err = FetchInline())) {
    Stop();
    failure_ = err;
    return err;
  }
  size_t n = 0;
  while (n < len) {
    if (bytesRead_ == contentLength_) return n;
    if (bytesRead_ > contentLength_) {
      return base::Errorf("expected {} bytes, received {} (too many bytes)", contentLength_, bytesRead_);
    }
    if (nextChunkID_ >= chunkTotal_) {
      return base::Errorf("expected {} bytes, received {} and chunkID {} >= chunkTotal {} (no more chunks remaining)",
                          contentLength_, bytesRead_, nextChunkID_, chunkTotal_);
    }
    if (!current_) {
      if (base::Error err = NextChunk()) {
        // Bytes already copied are kept for the caller; the failure comes next time.
        if (n > 0) return n;
        return err;
      }
      currentPos_ = 0;
    }
    size_t k = static_cast<size_t>(std::min<int64_t>(current_->size - currentPos_, static_cast<int64_t>(len - n)));
    std::memcpy(buf + n, current_->buffer.data.get() + currentPos_, k);
    currentPos_ += static_cast<int64_t>(k);
    bytesRead_ += static_cast<int64_t>(k);
    n += k;
    if (currentPos_ == current_->size) {
      bufferPool_.Give(std::move(current_->buffer));
      ++nextChunkID_;
      current_.reset();
    }
  }
  return n;
}

std::string Getter::Sum(std::string prefix) const { return prefix + handedMd5_.Sum(); }

void Getter::Stop() {
  bufferPool_.Quit();
  quit_.Trigger();
  // A worker that checked the pacing condition before the quit is waiting
  // by the time this lock is had.
  { base::MutexLock lock(paceMutex_); }
  parkedDrained_.notify_all();
  deliveryQueue_.Close();
  for (auto& t : threads_) t.join();
  threads_.clear();
  cancelLink_.Unlink();
}

base::Error Getter::Close() {
  {
    base::MutexLock lock(paceMutex_);
    if (closed_) return InvalidArgument();
    closed_ = true;
  }
  Stop();
  parked_.clear();
  current_.reset();
  if (failure_) return failure_;
  if (bytesRead_ == contentLength_) return base::Error();
  return base::Errorf("read error: {} bytes read. expected: {}", bytesRead_, contentLength_);
}

}  // namespace cav::cartavokit::io::s3io

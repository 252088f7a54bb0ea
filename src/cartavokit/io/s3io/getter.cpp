#include "cartavokit/io/s3io/getter.h"

#include <algorithm>
#include <charconv>
#include <cstring>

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

std::optional<int64_t> ParseLength(const http::Headers& h) {
  auto v = h.Get("Content-Length");
  if (!v) return std::nullopt;
  int64_t n = -1;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || p != v->data() + v->size() || n < 0) return std::nullopt;
  return n;
}

base::Error InvalidArgument() { return base::Error::New("invalid argument"); }

}  // namespace

base::Error CheckMD5(std::string_view etag, std::string_view md5) {
  while (!etag.empty() && etag.front() == '"') etag.remove_prefix(1);
  while (!etag.empty() && etag.back() == '"') etag.remove_suffix(1);
  if (etag.size() != 32 || !std::all_of(etag.begin(), etag.end(), [](unsigned char c) { return std::isxdigit(c); })) {
    return base::Error();
  }
  std::string want(etag);
  std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string got = Hex(md5);
  if (want != got) return base::Errorf("MD5 mismatch: the object's ETag is {} but the data read has MD5 {}", want, got);
  return base::Error();
}

base::Result<OpenedReader> Getter::Open(const Config& config, const Bucket& bucket, std::string_view rawUrl) {
  std::string text = EscapePlus(rawUrl);
  CAV_ASSIGN_OR_RETURN(Url parsed, ParseUrl(text));
  Config c = config;
  c.concurrency = std::max(1, c.concurrency);
  c.nTry = std::max(1, c.nTry);
  if (c.partSize <= 0) return base::Errorf("chunk size must be positive, got {}", c.partSize);

  RetrySpec spec;
  spec.method = "GET";
  spec.url = parsed.String();
  if (c.headers) spec.extra = &*c.headers;
  spec.handling.headersOnly = true;
  RetryOutcome first = RetryRequest(bucket, c, spec);
  if (first.error) return first.error;
  const http::Response& reply = *first.reply;

  std::string url = parsed.String();
  bool sameHost = true;
  if (auto last = ParseUrl(first.url); last.ok() && last->host != parsed.host) {
    // Every chunk goes straight to where the object was found.
    url = first.url;
    sameHost = false;
  }
  if (reply.status != 200) return NewRespError(reply);
  auto length = ParseLength(reply.headers);
  if (!length) {
    return base::Error::New(
        "Retrieving objects with undefined content-length  responses (chunked transfer encoding / EOF close) is "
        "not supported");
  }
  std::unique_ptr<Getter> g(new Getter(std::move(c), bucket, std::move(url), *length, sameHost));
  g->Start();
  return OpenedReader{std::move(g), reply.headers};
}

Getter::Getter(Config config, Bucket bucket, std::string url, int64_t contentLen, bool sameHost)
    : c_(std::move(config)),
      b_(std::move(bucket)),
      url_(std::move(url)),
      bufsz_(c_.partSize),
      contentLen_(contentLen),
      chunkTotal_((contentLen + c_.partSize - 1) / c_.partSize),
      sameHost_(sameHost),
      // Buffers are taken in chunk order by the planner, so a bound on them
      // cannot starve the chunk the caller waits for. One per worker and the
      // caller's current one keep every worker busy while the caller reads.
      sp_(static_cast<size_t>(c_.partSize), static_cast<size_t>(c_.concurrency) + 1, c_.env) {}

void Getter::Start() {
  if (c_.cancel != nullptr) {
    externalWatch_ = const_cast<base::Cancel*>(c_.cancel)->OnTrigger([this] { quit_.Trigger(); });
  }
  threads_.emplace_back([this] { Plan(); });
  for (int i = 0; i < c_.concurrency; ++i) threads_.emplace_back([this] { Work(); });
}

Getter::~Getter() {
  bool open;
  {
    std::lock_guard lock(mu_);
    open = !closed_;
  }
  if (open) (void)Close();
}

void Getter::Plan() {
  int64_t id = 0;
  for (int64_t start = 0; start < contentLen_; start += bufsz_, ++id) {
    Chunk ch;
    ch.id = id;
    ch.start = start;
    ch.size = std::min(bufsz_, contentLen_ - start);
    ch.header.Set("Range", fmt::format("bytes={}-{}", ch.start, ch.start + ch.size - 1));
    if (sameHost_ && c_.headers) {
      for (const auto& h : c_.headers->items()) ch.header.Set(h.name, h.value);
    }
    auto buf = sp_.Get(&quit_);
    if (!buf) break;
    ch.b = std::move(*buf);
    if (!getCh_.Push(std::move(ch), &quit_)) {
      // The chunk (and its buffer) are gone with the failed push; the pool
      // has quit by then.
      break;
    }
  }
  getCh_.Close();
}

void Getter::Work() {
  while (auto ch = getCh_.Pop(&quit_)) RetryGetChunk(std::move(*ch));
}

void Getter::RetryGetChunk(Chunk chunk) {
  int64_t id = chunk.id;
  for (int i = 0; i < c_.nTry; ++i) {
    bool delivered = false;
    base::Error err = GetChunk(chunk, delivered);
    if (delivered) return;
    if (quit_.triggered()) return;
    Logf("error on attempt {}: retrying chunk: {}, error: {}", i, id, err.message());
    if (!Retryable(err) || i + 1 == c_.nTry) {
      sp_.Give(std::move(chunk.b));
      readCh_.Push(Delivery{std::nullopt, err}, &quit_);
      return;
    }
    if (!SleepAttempt(c_, i, &quit_)) return;
  }
}

base::Error Getter::GetChunk(Chunk& chunk, bool& delivered) {
  http::Request req;
  req.method = "GET";
  req.url = url_;
  req.headers = chunk.header;
  req.cancel = &quit_;
  b_.Sign(req);
  // Headers added by signing stay with the chunk for its later attempts.
  chunk.header = req.headers;

  int64_t received = 0;
  base::Error rangeErr;
  ReplyHandling handling;
  handling.sink = [&](int status, const http::Headers& headers) -> http::BodySink {
    if (status == 206) {
      std::string want = fmt::format("bytes {}-", chunk.start);
      auto range = headers.Get("Content-Range");
      if (!range || !range->starts_with(want)) {
        rangeErr = base::Errorf("chunk {}: asked for bytes from {} but the reply covers {:?}", chunk.id,
                                chunk.start, range.value_or(""));
      }
    } else if (status == 200) {
      // A whole-object reply stands in for the one chunk of an object only.
      auto len = ParseLength(headers);
      if (!(chunkTotal_ == 1 && chunk.start == 0 && (!len || *len == contentLen_))) {
        rangeErr = base::Errorf("chunk {}: the store ignored the range and sent the whole object", chunk.id);
      }
    } else {
      rangeErr = NewRespError(http::Response{status, "", headers, "", ""});
    }
    return [&](std::string_view bytes) -> base::Error {
      if (rangeErr) return rangeErr;
      if (received + static_cast<int64_t>(bytes.size()) > chunk.size) {
        return base::Errorf("chunk {}: Expected {} bytes, received {}", chunk.id, chunk.size,
                            received + static_cast<int64_t>(bytes.size()));
      }
      std::memcpy(chunk.b.data.get() + received, bytes.data(), bytes.size());
      received += static_cast<int64_t>(bytes.size());
      return base::Error();
    };
  };
  Exchange ex = c_.client->Do(std::move(req), nullptr, handling);
  if (rangeErr) return rangeErr;
  if (base::Error err = CheckRequest(ex)) return err;
  if (ex.reply->status != 200 && ex.reply->status != 206) return NewRespError(*ex.reply);
  if (received < chunk.size) {
    return base::Error::New(received == 0 ? "EOF" : "unexpected EOF");
  }

  Chunk out = std::move(chunk);
  if (!readCh_.Push(Delivery{std::move(out), base::Error()}, &quit_)) {
    delivered = true;  // nobody will read it; the reader is closing
    return InvalidArgument();
  }
  delivered = true;
  std::unique_lock lock(mu_);
  cond_.wait(lock, [this] { return closed_ || qWaitLen_ < 2; });
  return base::Error();
}

base::Error Getter::NextChunk() {
  while (qWait_.find(chunkID_) == qWait_.end()) {
    auto d = readCh_.Pop(&quit_);
    if (!d) return InvalidArgument();
    if (d->err) {
      err_ = d->err;
      return err_;
    }
    int64_t id = d->chunk->id;
    qWait_.emplace(id, std::move(*d->chunk));
    std::lock_guard lock(mu_);
    ++qWaitLen_;
  }
  auto it = qWait_.find(chunkID_);
  rChunk_ = std::move(it->second);
  qWait_.erase(it);
  {
    std::lock_guard lock(mu_);
    --qWaitLen_;
  }
  cond_.notify_one();
  md5_.Update(std::string_view(rChunk_->b.data.get(), static_cast<size_t>(rChunk_->size)));
  return base::Error();
}

base::Result<size_t> Getter::Read(char* buf, size_t len) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return InvalidArgument();
  }
  if (err_) return err_;
  size_t n = 0;
  while (n < len) {
    if (bytesRead_ == contentLen_) return n;
    if (bytesRead_ > contentLen_) {
      return base::Errorf("expected {} bytes, received {} (too many bytes)", contentLen_, bytesRead_);
    }
    if (chunkID_ >= chunkTotal_) {
      return base::Errorf("expected {} bytes, received {} and chunkID {} >= chunkTotal {} (no more chunks remaining)",
                          contentLen_, bytesRead_, chunkID_, chunkTotal_);
    }
    if (!rChunk_) {
      if (base::Error err = NextChunk()) {
        // Bytes already copied are kept for the caller; the failure comes next time.
        if (n > 0) return n;
        return err;
      }
      cIdx_ = 0;
    }
    size_t k = static_cast<size_t>(std::min<int64_t>(rChunk_->size - cIdx_, static_cast<int64_t>(len - n)));
    std::memcpy(buf + n, rChunk_->b.data.get() + cIdx_, k);
    cIdx_ += static_cast<int64_t>(k);
    bytesRead_ += static_cast<int64_t>(k);
    n += k;
    if (cIdx_ == rChunk_->size) {
      sp_.Give(std::move(rChunk_->b));
      ++chunkID_;
      rChunk_.reset();
    }
  }
  return n;
}

std::string Getter::Sum(std::string prefix) const { return prefix + md5_.Sum(); }

base::Error Getter::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return InvalidArgument();
    closed_ = true;
  }
  sp_.Quit();
  quit_.Trigger();
  cond_.notify_all();
  getCh_.Close();
  readCh_.Close();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  if (externalWatch_ >= 0 && c_.cancel != nullptr) {
    const_cast<base::Cancel*>(c_.cancel)->RemoveCallback(externalWatch_);
  }
  qWait_.clear();
  rChunk_.reset();
  if (err_) return err_;
  if (bytesRead_ == contentLen_) return base::Error();
  return base::Errorf("read error: {} bytes read. expected: {}", bytesRead_, contentLen_);
}

}  // namespace cav::cartavokit::io::s3io

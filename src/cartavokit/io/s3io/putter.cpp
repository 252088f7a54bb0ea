#include "cartavokit/io/s3io/putter.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "base/percent.h"
#include "cartavokit/io/s3io/log.h"
#include "cartavokit/io/s3io/request.h"
#include "cartavokit/io/s3io/url.h"

namespace cav::cartavokit::io::s3io {

namespace http = base::http;

namespace {

std::string WithQuery(const std::string& url, const std::string& query) {
  return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

base::Error InvalidArgument() { return base::Error::New("invalid argument"); }

base::Error Cancelled() { return base::Error::New("upload cancelled"); }

// How long the abort of an upload given up by its cancel may take when no
// closing bound has started: the store may be the reason and never answer.
constexpr std::chrono::milliseconds kGivenUpAbortLimit{1000};
// The most attempts of an upload's abort, those before its cancel fired
// and those within the bound together.
constexpr int kAbortAttempts = 6;
// The pause after its first attempt; each later one is twice the one
// before, each drawn from half of it to one and a half: a store that asks to
// slow down gets a handful of attempts, and the aborts of many uploads that
// failed together do not all come back at the same moment.
constexpr std::chrono::milliseconds kGivenUpAbortPause{100};
// The limit of the connection of its first four attempts; each later one
// has twice the connection limit of the one before, for a store far away. A
// store whose queue of connections is full drops the request to connect, or
// the end of its handshake, and the system sends it again only after a
// second: a fresh connection made sooner may find room, so a connection is
// given up long before that. The reply, once connected, gets the time left
// in the bound: a loaded store may take a while, and an attempt cut and sent
// again only adds to its load.
constexpr std::chrono::milliseconds kGivenUpAbortConnect{300};
// The longest wait of a "Retry-After" read; any wait past the bound ends the
// abort anyway.
constexpr std::chrono::seconds kLongestRetryAfter{300};

// Completions tried after a cut-short reply or the store's internal error.
constexpr int kCompletionAttempts = 5;

}  // namespace

base::Result<std::unique_ptr<Putter>> Putter::Open(const http::Headers& header, const Config& config,
                                                   const Bucket& bucket, std::string_view key, std::string_view rawUrl) {
  std::string text;
  for (char ch : rawUrl) {
    if (ch == '+') {
      text += "%2B";
    } else {
      text += ch;
    }
  }
  CAV_ASSIGN_OR_RETURN(base::Url parsed, ParseStoreUrl(text));
  while (key.starts_with('/')) key.remove_prefix(1);
  std::unique_ptr<Putter> p(new Putter(config, bucket, std::string(key), parsed.String()));
  CAV_RETURN_IF_ERROR(p->Initiate(header));
  p->Start();
  return p;
}

Putter::Putter(Config config, Bucket bucket, std::string key, std::string url)
    : url_(std::move(url)), key_(std::move(key)), bucket_(std::move(bucket)), config_(std::move(config)) {
  config_.concurrency = std::max(1, config_.concurrency);
  config_.nTry = std::max(1, config_.nTry);
  partSize_ = std::max(config_.partSize, kMinPartSize);
}

Putter::~Putter() {
  // A writer whose upload was never initiated has nothing to abort.
  if (state_ == State::kOpen && !uploadID_.empty()) Abort();
  (void)EndEarlyAbort();
}

bool Putter::GivenUp() const { return config_.cancel != nullptr && config_.cancel->triggered(); }

base::Error Putter::Initiate(const http::Headers& header) {
  RetrySpec spec;
  spec.method = "POST";
  spec.url = WithQuery(url_, "uploads");
  spec.added = &header;
  if (GivenUp()) return Cancelled();
  // The cancel ends the waits between attempts and keeps a new one from
  // starting. The store may make the upload of a request whose reply the
  // cancel would cut, and nobody would know its id to abort it: whoever
  // gives the upload up (an interrupt, the caller at another file's
  // failure) starts the closing bound before the cancel fires, and an
  // initiation already sent is waited for until that bound; its upload is
  // then aborted (Start sees the cancel). A reply that comes after the
  // bound is not waited for: the upload it made stays at the store. Without
  // a bound, or with one not started when the cancel fires, the request in
  // flight ends at once.
  RetryOutcome out;
  {
    base::ClosingCancel request(config_.cancel, config_.closing);
    spec.requestCancel = &request.cancel();
    out = RetryRequest(bucket_, config_, spec);
  }
  if (out.error) return out.error;
  base::Result<std::string> id = InitiatedUploadId(out.reply->body);
  if (!id.ok()) return base::Errorf("initiating multipart upload: {}", id.error().message());
  uploadID_ = std::move(id).value();
  return base::Error();
}

void Putter::Start() {
  bufferPool_ = std::make_unique<BufferPool>(static_cast<size_t>(partSize_), 0, config_.env);
  cancelLink_ = base::CancelLink(config_.cancel, quit_);
  // An upload given up is aborted at once, not when its caller gets to it;
  // a cancel that fired during the initiation starts it here.
  if (config_.cancel != nullptr) abortHook_ = config_.cancel->OnTrigger([this] { StartEarlyAbort(); });
  // The part workers start with the parts (Flush): a file of one part
  // needs one.
}

void Putter::JoinWorkers() {
  base::MutexLock lock(workersMu_);
  for (auto& t : workers_) t.join();
  workers_.clear();
}

void Putter::RecordFailure(base::Error err) {
  base::MutexLock lock(mu_);
  // The parts that end after the first failure end because of it.
  if (!failure_) failure_ = std::move(err);
}

base::Error Putter::RecordedFailure() const {
  base::MutexLock lock(mu_);
  return failure_;
}

base::Error Putter::RecordedFailureOr(base::Error otherwise) const {
  base::Error recorded = RecordedFailure();
  return recorded ? recorded : otherwise;
}

void Putter::TellFailure(const base::Error& err) const {
  if (config_.failing && !GivenUp()) config_.failing(err);
}

base::Result<size_t> Putter::Write(std::string_view p) {
  if (state_ != State::kOpen) return InvalidArgument();
  // A part's own failure is the writer's, even when the cancel it caused
  // has stopped the others.
  if (base::Error err = RecordedFailure()) return Fail(err);
  if (quit_.triggered()) return Fail(Cancelled());
  size_t taken = 0;
  while (taken < p.size()) {
    if (!partBuffer_) {
      auto b = bufferPool_->Get(&quit_);
      if (!b) return Fail(RecordedFailureOr(Cancelled()));
      partBuffer_ = std::move(*b);
    }
    size_t k = std::min(p.size() - taken, static_cast<size_t>(partSize_) - partBytes_);
    std::memcpy(partBuffer_->data.get() + partBytes_, p.data() + taken, k);
    // The stream's digest follows the bytes while they are at hand; the
    // part's own digests are made by the worker that sends it.
    streamMd5_.Update(std::string_view(partBuffer_->data.get() + partBytes_, k));
    partBytes_ += k;
    taken += k;
    if (partBytes_ == static_cast<size_t>(partSize_)) Flush();
  }
  return p.size();
}

void Putter::Flush(bool last) {
  {
    base::MutexLock lock(mu_);
    ++partsOutstanding_;
  }
  ++lastPartNumber_;
  handedBytes_ += static_cast<int64_t>(partBytes_);
  Part part;
  if (partBuffer_) {
    part.buffer = std::move(*partBuffer_);
  } else {
    part.buffer = Buffer::Allocate(0);
    part.buffer.size = 0;
  }
  part.len = partBytes_;
  part.number = lastPartNumber_;
  completionParts_.push_back(Entry{part.number, "", ""});
  part.entry = &completionParts_.back();
  partBuffer_.reset();
  partBytes_ = 0;
  bool alone;
  {
    base::MutexLock lock(workersMu_);
    alone = last && workers_.empty();
  }
  if (alone) {
    // The only part of the upload goes on the caller's thread, which
    // waits for it next: no worker needs to start for it.
    SendPart(part);
    return;
  }
  {
    base::MutexLock lock(workersMu_);
    if (workers_.size() < static_cast<size_t>(config_.concurrency) && !quit_.triggered()) {
      auto t = base::Thread::Start("an upload's part worker", [this] { Work(); });
      if (t.ok()) {
        workers_.push_back(std::move(t).value());
      } else if (workers_.empty()) {
        // Without a worker no part would go: the upload fails, and the
        // caller's next Write or Close aborts it.
        RecordFailure(t.error());
        base::MutexLock parts(mu_);
        --partsOutstanding_;
        partFinished_.notify_all();
        return;
      }
      // Otherwise the workers already there send this part too.
    }
  }
  if (!partQueue_.Push(std::move(part), &quit_)) {
    RecordFailure(Cancelled());
    base::MutexLock lock(mu_);
    --partsOutstanding_;
    partFinished_.notify_all();
  }
}

void Putter::Digests(Part& part) {
  std::string_view bytes(part.buffer.data.get(), part.len);
  base::Digest pm = base::Digest::Md5();
  base::Digest ps = base::Digest::Sha256();
  pm.Update(bytes);
  ps.Update(bytes);
  std::string partMd5 = pm.Sum();
  part.md5 = base::Base64(partMd5);
  part.sha256 = base::Hex(ps.Sum());
  part.etag = base::Hex(partMd5);
  part.entry->md5 = partMd5;
  part.entry->etag = part.etag;
}

void Putter::Work() {
  while (auto part = partQueue_.Pop(&quit_)) SendPart(*part);
}

void Putter::SendPart(Part& part) {
  try {
    Digests(part);
    if (RetryPutPart(part) && acknowledged_) acknowledged_(static_cast<int64_t>(part.len));
    bufferPool_->Give(std::move(part.buffer));
  } catch (...) {
    RecordFailure(base::CaughtError(fmt::format("{}: sending part {}", SafeUrl(url_), part.number)));
  }
  base::MutexLock lock(mu_);
  --partsOutstanding_;
  partFinished_.notify_all();
}

bool Putter::RetryPutPart(Part& part) {
  base::Error last;
  base::RetryRun run = base::Retry(AttemptPolicy(config_), config_.Environment(), &quit_, [&](int i) {
    if (quit_.triggered()) {
      last = Cancelled();
      return base::Attempt::Final();
    }
    last = PutPart(part);
    if (!last) return base::Attempt::Done();
    // A failure caused by the cancel is not worth a line of its own.
    if (quit_.triggered()) return base::Attempt::Final();
    Logf("Error on attempt {}: Retrying part: {}, Error: {}", i, part.number, last.message());
    return Retryable(last) ? base::Attempt::Retry() : base::Attempt::Final();
  });
  if (run.end == base::RetryEnd::kDone) return true;
  RecordFailure(last);
  // The caller hears of it at once, not at the writer's next call: the
  // other parts and files may be given up now.
  if (!quit_.triggered()) TellFailure(last);
  return false;
}

base::Error Putter::PutPart(Part& part) {
  http::Request req;
  req.method = "PUT";
  req.url = WithQuery(url_, "partNumber=" + std::to_string(part.number) + "&uploadId=" + base::PercentEncodeBlank20(uploadID_));
  req.headers.Set("Content-Md5", part.md5);
  req.headers.Set("X-Amz-Content-Sha256", part.sha256);
  auto offset = std::make_shared<size_t>(0);
  const char* data = part.buffer.data.get();
  size_t len = part.len;
  req.reader = [offset, data, len](char* out, size_t room) -> base::Result<size_t> {
    size_t k = std::min(room, len - *offset);
    std::memcpy(out, data + *offset, k);
    *offset += k;
    return k;
  };
  req.bodySize = static_cast<int64_t>(part.len);
  req.cancel = &quit_;
  bucket_.Sign(req);
  std::string method = req.method;
  Exchange ex = config_.client->Do(std::move(req), nullptr);
  if (ex.reply && DebugEnabled()) {
    Debugf("{} {} {}", method, http::CapReplyText(http::StatusText(*ex.reply)), SafeUrl(ex.url));
  }
  if (base::Error err = CheckRequest(ex)) return err;
  const http::Response& reply = *ex.reply;
  if (reply.status != 200) return NewRespError(reply);
  std::string etag = reply.headers.Get("Etag").value_or("");
  if (etag.empty()) return base::Error::New("Missing etag in response header");
  if (etag.size() < 2) return base::Errorf("Got Bad etag:{}", etag);
  etag = std::string(UnquotedETag(etag));
  if (etagNotMD5_) {
    part.etag = etag;
    part.entry->etag = etag;
  } else if (etag != part.etag) {
    return base::Errorf("Response etag does not match. Remote:{} Calculated:{}", http::CapReplyText(etag), part.etag);
  }
  return base::Error();
}

void Putter::StopWorkers() {
  quit_.Trigger();
  partQueue_.Close();
  JoinWorkers();
  cancelLink_.Unlink();
  if (bufferPool_) bufferPool_->Quit();
}

void Putter::StartEarlyAbort() {
  base::MutexLock lock(abortMu_);
  if (ended_ || earlyAbort_.joinable()) return;
  // Without a thread of its own the abort is left to the caller, whose
  // request the same cancel ends, and which then aborts the upload itself.
  if (auto t = base::Thread::Start("an upload's abort", [this] { AbortUpload(); }); t.ok()) {
    earlyAbort_ = std::move(t).value();
  }
}

bool Putter::EndEarlyAbort() {
  if (abortHook_ >= 0) {
    config_.cancel->RemoveCallback(abortHook_);
    abortHook_ = -1;
  }
  base::Thread running;
  {
    base::MutexLock lock(abortMu_);
    ended_ = true;
    running = std::move(earlyAbort_);
  }
  if (!running.joinable()) return false;
  running.join();
  return true;
}

void Putter::AbortUpload() {
  try {
    SendAbort();
  } catch (...) {
    Logf("Error aborting multipart upload: {}", base::CaughtError("aborting it").message());
  }
}

void Putter::SendAbort() {
  RetrySpec spec;
  spec.method = "DELETE";
  spec.url = WithQuery(url_, "uploadId=" + base::PercentEncodeBlank20(uploadID_));
  AbortRun run;
  base::Error cause;
  if (!GivenUp()) {
    // The usual attempts; the cancel ends the one in flight and the waits
    // between them.
    base::RetryPolicy usual = AttemptPolicy(config_);
    usual.attempts = std::min(usual.attempts, kAbortAttempts);
    const base::RetryRun ran = base::Retry(usual, config_.Environment(), config_.cancel,
                                           [&](int i) { return AbortOnce(spec, i, config_.cancel, run); });
    if (ran.end == base::RetryEnd::kExhausted) cause = run.error.Wrap(fmt::format("{} attempts failed", run.attempts));
  }
  // An upload given up still aborts, within the time its closing steps
  // share: the store may be the reason for the interrupt and never answer.
  if (!run.done && !run.refused && GivenUp()) cause = AbortWithinBound(spec, run);
  if (run.done) return;
  Logf("Error aborting multipart upload: {}", run.error.message());
  const RespError* resp = run.error.As<RespError>();
  if (resp != nullptr && resp->code == "NoSuchUpload") {
    // The store knows no such upload: nothing of it stays there, unless a
    // completion was sent, which may have made the object.
    if (completionSent_ && config_.mayBeStored) config_.mayBeStored(key_, run.error);
    return;
  }
  if (config_.notAborted) config_.notAborted(key_, cause ? cause : run.error);
}

base::Attempt Putter::AbortOnce(const RetrySpec& spec, int attempt, const base::Cancel* cancel,
                                AbortRun& run) const {
  ++run.attempts;
  RetryOutcome out = RequestOnce(bucket_, config_, spec, cancel);
  run.reply = std::move(out.reply);
  if (!out.error && run.reply->status == 204) {
    run.done = true;
    return base::Attempt::Done();
  }
  if (!out.error) {
    // A success that is not the abort's.
    run.error = NewRespError(*run.reply);
    run.refused = true;
    return base::Attempt::Final();
  }
  const RespError* resp = out.error.As<RespError>();
  if (resp != nullptr && resp->code == "NoSuchUpload" && run.cut && !completionSent_) {
    // An earlier attempt, cut on its way back, aborted the upload.
    run.done = true;
    return base::Attempt::Done();
  }
  // A request cut after it was sent, or ended by the cancel, may have
  // reached the store; one whose connection failed has not.
  const auto* transport = out.error.As<http::TransportError>();
  run.connected = transport == nullptr || transport->connected || transport->cancelled;
  run.cut = run.cut || (transport != nullptr && run.connected);
  run.error = out.error;
  // A failure caused by the cancel is not worth a line of its own.
  if (cancel != nullptr && cancel->triggered()) return base::Attempt::Final();
  Logf("Error on attempt {}: Response: {}", attempt, out.error.message());
  if (Retryable(out.error)) return base::Attempt::Retry();
  run.refused = true;
  return base::Attempt::Final();
}

base::Error Putter::AbortWithinBound(RetrySpec spec, AbortRun& run) const {
  using std::chrono::milliseconds;
  base::Env& env = config_.Environment();
  // Until the closing bound. Before it has started (the cancel fired for
  // another reason than the interrupt) or without one, a bound of its own:
  // an interrupt that comes meanwhile starts a closing bound that ends
  // later than this one.
  const base::Deadline* bound = config_.closing;
  std::optional<base::Deadline> own;
  if (bound == nullptr || !bound->started()) {
    own.emplace(env);
    own->Start(kGivenUpAbortLimit);
    bound = &*own;
  }
  // The pauses double with each failure that the store saw (an answer, a
  // reply cut): one whose connection was not made, which asks nothing of
  // the store and has waited its connection limit already, is followed
  // after the first pause, so that a fresh connection is tried soon.
  const base::Backoff pause = base::JitteredBackoff(kGivenUpAbortPause);
  int seen = 0;
  // What is left of the upload's attempts after those made before.
  const int budget = kAbortAttempts - run.attempts;
  if (budget <= 0) return run.error.Wrap(fmt::format("{} attempts failed", run.attempts));
  const base::RetryPolicy policy{budget, nullptr, bound};
  const base::RetryRun ran = base::Retry(policy, env, nullptr, [&](int i) {
    const milliseconds left =
        std::max(milliseconds(1), std::chrono::duration_cast<milliseconds>(bound->Left().value_or(milliseconds(0))));
    spec.timeout = left;
    spec.connectTimeout = std::min(left, kGivenUpAbortConnect * (1 << std::clamp(i - 3, 0, 8)));
    base::Attempt got = AbortOnce(spec, i, &bound->reached(), run);
    if (got.kind != base::Attempt::Kind::kRetry) return got;
    got.wait = pause(run.connected ? seen++ : 0, env);
    // A longer wait the store asks for is honoured (a shorter one does not
    // make the attempts come faster); one past the bound ends the abort
    // rather than being cut short.
    if (run.reply) {
      if (auto asked = run.reply->headers.Get("Retry-After")) {
        if (auto wait = base::RetryAfter(*asked, env.Now(), kLongestRetryAfter)) got.wait = std::max(*got.wait, *wait);
      }
    }
    return got;
  });
  if (ran.attempts == 0 && !run.error) run.error = base::Error::New("no time was left to abort it");
  if (run.done || run.refused) return run.error;
  if (ran.end == base::RetryEnd::kExhausted && ran.attempts == budget) {
    return run.error.Wrap(fmt::format("{} attempts failed", run.attempts));
  }
  return run.error.Wrap("the time to close ran out");
}

base::Error Putter::Fail(base::Error err) {
  if (state_ == State::kOpen) {
    // Before the abort, so that a caller who gives the upload up from the
    // hook has it aborted within the closing bound.
    if (err) TellFailure(err);
    StopWorkers();
    // An abort that the cancel started stands for this one.
    if (!EndEarlyAbort()) AbortUpload();
    state_ = State::kAborted;
  }
  return err;
}

void Putter::Abort() {
  if (state_ != State::kOpen) return;
  (void)Fail(base::Error());
}

base::Error Putter::Close() {
  if (state_ != State::kOpen) return InvalidArgument();
  if (base::Error err = RecordedFailure()) return Fail(err);
  if (quit_.triggered()) return Fail(Cancelled());
  if (partBytes_ > 0 || lastPartNumber_ == 0) Flush(/*last=*/true);
  {
    base::MutexLock lock(mu_);
    while (partsOutstanding_ != 0) lock.Wait(partFinished_);
  }
  partQueue_.Close();
  JoinWorkers();
  if (base::Error err = RecordedFailure()) return Fail(err);
  // Every part may have been sent just as the cancel fired: nothing is completed then.
  if (quit_.triggered()) return Fail(Cancelled());
  // Every part is finished: their digests are in their entries, in part order.
  for (const Entry& e : completionParts_) md5OfParts_.Update(e.md5);
  return Complete();
}

std::string Putter::CompletionDocument() const {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("CompleteMultipartUpload");
  for (const Entry& e : completionParts_) {
    pugi::xml_node part = root.append_child("Part");
    part.append_child("PartNumber").text().set(e.number);
    part.append_child("ETag").text().set(e.etag.c_str());
  }
  std::ostringstream text;
  doc.save(text, "", pugi::format_raw | pugi::format_no_declaration);
  return text.str();
}

bool Putter::BeginCompletion() {
  // The cancel's flag is set before its callbacks run: once it is seen
  // unset here, the callback finds ended_ and starts nothing.
  base::MutexLock lock(abortMu_);
  if (ended_ || earlyAbort_.joinable() || GivenUp()) return false;
  ended_ = true;
  return true;
}

base::Error Putter::Complete() {
  if (!BeginCompletion()) return Fail(RecordedFailureOr(Cancelled()));
  const std::string document = CompletionDocument();
  Completion completion;
  {
    // A completion on its way when the upload is given up may complete the
    // object whatever cav does: it is not cut then, only by the closing
    // bound, so that the caller learns that the store has the object.
    base::ClosingCancel request(config_.cancel, config_.closing);
    // No wait between completions beyond the waits of each one's own attempts.
    (void)base::Retry(base::RetryPolicy{kCompletionAttempts, nullptr}, config_.Environment(), nullptr,
                      [&](int) { return CompleteOnce(document, request.cancel(), completion); });
  }
  if (completion.unanswered && GivenUp()) return Unsettled(completion.remembered);
  if (completion.failure) return Fail(completion.failure);
  if (base::Error err = CheckObjectETag(completion.remembered)) return Fail(err);
  (void)EndEarlyAbort();
  StopWorkers();
  state_ = State::kClosed;
  return base::Error();
}

base::Error Putter::Unsettled(base::Error cause) {
  if (!cause) cause = Cancelled();
  StopWorkers();
  (void)EndEarlyAbort();
  state_ = State::kUnsettled;
  Logf("Completion of multipart upload unanswered: {}", cause.message());
  if (config_.mayBeStored) config_.mayBeStored(key_, cause);
  return cause;
}

base::Attempt Putter::CompleteOnce(const std::string& document, const base::Cancel& request, Completion& completion) {
  // No completion starts once the upload was given up.
  if (GivenUp()) {
    if (!completion.failure) completion.failure = RecordedFailureOr(Cancelled());
    return base::Attempt::Final();
  }
  RetrySpec spec;
  spec.method = "POST";
  spec.url = WithQuery(url_, "uploadId=" + base::PercentEncodeBlank20(uploadID_));
  spec.body = document;
  spec.requestCancel = &request;
  completionSent_ = true;
  RetryOutcome out = RetryRequest(bucket_, config_, spec);
  completion.cutShort = completion.cutShort || out.cutShort;
  completion.unanswered = false;
  if (out.error) {
    // Cut on its way (by the network, or by the closing bound once the
    // upload was given up): the next attempt decides, when there is one.
    if (out.error.As<http::TransportError>() != nullptr) {
      completion.remembered = out.error;
      completion.unanswered = true;
      return base::Attempt::Retry();
    }
    if (CompletedAfterAll(out.error, completion.cutShort, request)) {
      completion.remembered = base::Error();
      return base::Attempt::Done();
    }
    completion.failure = out.error;
    return base::Attempt::Final();
  }
  if (out.reply->status != 200) {
    completion.failure = NewRespError(*out.reply);
    return base::Attempt::Final();
  }
  completionCode_.clear();
  CompletionReply reply = ReadCompletionReply(out.reply->body);
  if (!reply.unreadable.empty()) {
    // A reply cut inside its document: the completion may or may not have
    // happened, so the next attempt decides.
    completion.remembered = base::Errorf("reading the completion reply: {}", reply.unreadable);
    completion.cutShort = true;
    completion.unanswered = true;
    return base::Attempt::Retry();
  }
  completion.remembered = base::Error();
  remoteETag_ = std::move(reply.etag);
  completionCode_ = std::move(reply.code);
  if (completionCode_ == "InternalError") return base::Attempt::Retry();
  if (!completionCode_.empty()) {
    completion.failure = base::Errorf("CompleteMultipartUpload error: {}", completionCode_);
    return base::Attempt::Final();
  }
  return base::Attempt::Done();
}

bool Putter::CompletedAfterAll(const base::Error& err, bool cutShort, const base::Cancel& request) {
  const RespError* r = err.As<RespError>();
  if (r == nullptr || r->code != "NoSuchUpload" || !cutShort) return false;
  RetrySpec head;
  head.method = "HEAD";
  head.url = url_;
  head.requestCancel = &request;
  RetryOutcome h = RetryRequest(bucket_, config_, head);
  if (h.error || h.reply->status != 200 || !h.reply->headers.Has("Etag")) return false;
  remoteETag_ = http::CapReplyText(*h.reply->headers.Get("Etag"));
  completionCode_.clear();
  return true;
}

base::Error Putter::CheckObjectETag(const base::Error& remembered) const {
  std::string etag = std::string(UnquotedETag(remoteETag_));
  // Stores write a multipart object's ETag as the MD5 of the part MD5s with
  // "-" and the part count; some write the plain MD5 of the whole object.
  // Each form is compared with its own digest, so correct data is never
  // refused and wrong data never passes.
  const bool ofParts = etag.find('-') != std::string::npos;
  etag = etag.substr(0, etag.find('-'));
  if (etag.empty()) return remembered ? remembered : base::Error::New("Nil ETag");
  if (!etagNotMD5_ && !remembered) {
    if (ofParts) {
      std::string computed = base::Hex(md5OfParts_.Sum());
      if (etag != computed) {
        return base::Errorf(
            "MD5 hash of part hashes comparison failed. Hash from multipart complete header: {}. Calculated "
            "multipart hash: {}.",
            etag, computed);
      }
    } else {
      std::string computed = base::Hex(streamMd5_.Sum());
      if (etag != computed) {
        return base::Errorf(
            "MD5 hash comparison failed. Hash from multipart complete header: {}. Calculated MD5 of the object: {}.",
            etag, computed);
      }
    }
  }
  return remembered;
}

std::string Putter::Sum(std::string prefix) const { return prefix + streamMd5_.Sum(); }

std::string Putter::SumOfParts() const { return base::Hex(md5OfParts_.Sum()); }

std::string Putter::RemoteETag() const { return std::string(UnquotedETag(remoteETag_)); }

}  // namespace cav::cartavokit::io::s3io

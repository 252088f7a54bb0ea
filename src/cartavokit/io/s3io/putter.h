// The multipart writer: a stream of unknown length written as one object.
//
// Threads: every public call (Open, Write, Close, Abort, Sum, SumOfParts,
// RemoteETag, Written, UploadID and the destructor) runs on the caller's
// thread, one call at a time; a writer is not shared between callers. Inside,
// up to `concurrency` part workers, started one per part as the first parts
// are flushed, take parts from the part queue (an upload of one part starts
// none: Close sends it on the caller's thread); Close, Abort and the
// destructor stop and join them, and the buffer pool locks itself. When the
// configuration's cancel fires on an open upload, the abort starts at once
// on a thread of the writer's own (started by the cancel's callback, on the
// triggering thread, which may be a part worker of any writer telling of
// its failure through the configuration's failing hook), so that the aborts
// of many writers go out together rather than as each caller gets to its
// writer; it reads only what is fixed once the upload is initiated, and the
// caller's abort (Close, Abort, the destructor) waits for it instead of
// sending one of its own. Once Close begins the completion no early abort
// starts any more. The configuration's hooks run on the thread that calls
// them: failing on a part worker or the caller's thread, notAborted on the
// thread that ran the abort, mayBeStored on the caller's thread.
//
// Locking: mu_ guards partsOutstanding_ (partFinished_ is signalled whenever
// a part is finished) and failure_ (written by workers, read by the caller).
// A part's completion entry is written only by the worker uploading that part
// (its digests, and its store ETag in managed-key mode) and read by the caller
// only after every part finished, which the wait under mu_ orders. Every other field
// belongs to the caller's thread, or is fixed before the workers start
// (url_, key_, bucket_, config_, partSize_, uploadID_, etagNotMD5_, acknowledged_).
// abortMu_ guards the early abort's thread and whether it may still start.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/digest.h"
#include "base/env.h"
#include "base/error.h"
#include "base/http.h"
#include "base/queue.h"
#include "base/retry.h"
#include "base/thread.h"
#include "base/thread_annotations.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/buffer_pool.h"
#include "cartavokit/io/s3io/config.h"
#include "cartavokit/io/s3io/request.h"

namespace cav::cartavokit::io::s3io {

class Putter {
 public:
  // Initiates the multipart upload (header goes on that request only) and
  // starts the part workers. Made by Bucket::PutWriter.
  // key is the object's key (a leading "/" left out), for messages.
  static base::Result<std::unique_ptr<Putter>> Open(const base::http::Headers& header, const Config& config,
                                                    const Bucket& bucket, std::string_view key, std::string_view url);

  // Aborts the upload unless it was closed or aborted before.
  ~Putter();
  Putter(const Putter&) = delete;
  Putter& operator=(const Putter&) = delete;

  // Takes all of p into parts. A part that failed for good fails the next
  // Write with its failure (the upload is then aborted); after Close every
  // Write fails.
  base::Result<size_t> Write(std::string_view p);
  // Uploads what remains, completes the upload and checks the object's ETag:
  // one with a "-N" part count against the MD5 of the part MD5s, a plain one
  // against the MD5 of the whole stream. Any failure aborts the upload. A
  // second Close fails with "invalid argument" and aborts nothing. Once the
  // configuration's cancel has fired, Write and Close fail (with the
  // writer's own first failure when it had one, else "upload cancelled")
  // and abort: no part is retried and nothing is completed. A completion
  // already sent when the cancel fires is not cut or aborted: its answer is
  // waited for until the configuration's closing bound (at once without
  // one), and no other completion is sent. Answered with the object, Close
  // succeeds; not answered (cut, or the bound ran out), the upload is left
  // as it is, told to mayBeStored with the key, and Close fails.
  base::Error Close();
  // Gives the upload up: stops the workers and aborts it. Does nothing after
  // Close or a previous abort. How the abort is tried:
  // - An upload gets at most six attempts in all, however they are split
  //   among the cases below.
  // - Before the configuration's cancel fires, the attempts and their waits
  //   are those of any other request.
  // - Once it has fired (before the abort or during it: an interrupt, or
  //   the caller giving every file up at a failure), the abort is tried
  //   until the configuration's closing bound, or for a second of its own
  //   when that bound has not started; a wait that would pass the bound
  //   ends the abort, and every attempt ends with the bound.
  // - Within that time, an attempt whose connection fails or is not made
  //   within a short limit, or that the store answers with a 5xx, 429 or
  //   "SlowDown", is followed by another after a pause that doubles from
  //   about 100 ms (jittered) with each failure the store saw (a failed
  //   connection is followed after the first pause). A "Retry-After" the
  //   store sends lengthens that pause, never shortens it.
  // - A reply gets the time left. "NoSuchUpload" after an attempt that was
  //   cut on its way is that attempt's success, unless a completion was
  //   sent: the store may then have completed the object.
  // - An abort that failed for good (refused, or out of attempts or time)
  //   is logged and told to the configuration's notAborted with the key
  //   and its cause, unless the store said the upload is not there; after
  //   a completion was sent, that answer is told to mayBeStored instead.
  void Abort();

  // prefix followed by the 16-byte MD5 of every byte written so far.
  std::string Sum(std::string prefix = {}) const;
  // Hexadecimal text of the MD5 over the part MD5s; the part MD5s are
  // gathered by Close once every part is sent.
  std::string SumOfParts() const;
  // The object's ETag from the completion, without surrounding quotes.
  std::string RemoteETag() const;
  // Bytes handed to parts so far; bytes still in the buffer are not counted.
  uint64_t Written() const { return static_cast<uint64_t>(handedBytes_); }

  // The store's id of this multipart upload (set once it is initiated);
  // read by tests that follow the upload in the store's log.
  const std::string& UploadID() const { return uploadID_; }
  // The object's key as the hooks name it (no leading "/").
  const std::string& key() const { return key_; }
  int64_t partSize() const { return partSize_; }
  // The store's ETags are not MD5 digests (managed-key encryption): part
  // ETags are taken from the store and the object's ETag is not compared.
  void SetETagNotMD5() { etagNotMD5_ = true; }
  // Called by the part workers with the byte count of each part the store
  // acknowledged. Set before the first Write.
  void SetProgress(std::function<void(int64_t)> acknowledged) { acknowledged_ = std::move(acknowledged); }

 private:
  // One part as the completion document lists it.
  struct Entry {
    int number = 0;
    std::string etag;
    std::string md5;  // the part's 16-byte MD5, made by its worker
  };
  // One part on its way to a worker.
  struct Part {
    Buffer buffer;       // holds the part's bytes at its start
    size_t len = 0;
    int number = 0;      // from 1
    std::string etag;    // hex MD5
    std::string md5;     // Base64 MD5
    std::string sha256;  // hex SHA-256
    Entry* entry = nullptr;  // the part's entry in completionParts_
  };
  // kUnsettled: a completion was sent and not answered after the upload was
  // given up; the upload is neither completed as far as the writer knows
  // nor aborted.
  enum class State { kOpen, kClosed, kAborted, kUnsettled };

  Putter(Config config, Bucket bucket, std::string key, std::string url);
  base::Error Initiate(const base::http::Headers& header);
  void Start();
  // Hands the part being filled to the workers, starting one more when
  // fewer than `concurrency` run; last: no part follows, and a part that
  // would be the upload's only one is sent on the caller's thread instead.
  void Flush(bool last = false);
  // The part's MD5 and SHA-256 and its entry's digests, on its worker.
  void Digests(Part& part);
  void Work();
  // Sends one part (with its retries) and marks it finished; a failure, an
  // exception's included, is recorded.
  void SendPart(Part& part);
  // True when the part was acknowledged; a final failure is recorded.
  bool RetryPutPart(Part& part);
  base::Error PutPart(Part& part);
  // Completes the upload and checks the object's ETag; any failure aborts,
  // except a completion left unanswered at the give-up (Unsettled).
  base::Error Complete();
  // No early abort starts from now on: true, unless the upload was given
  // up (or its early abort started) first.
  bool BeginCompletion() CAV_EXCLUDES(abortMu_);
  // What the completion attempts found so far.
  struct Completion {
    base::Error remembered;  // a cut-short or unreadable reply: the next attempt decides
    bool cutShort = false;   // some reply was cut short, so a completion may have gone through
    bool unanswered = false;  // the latest completion sent got no whole answer of the store
    base::Error failure;     // ends the completion; the upload is aborted
  };
  // The completion document: one "Part" per part, in part order.
  std::string CompletionDocument() const;
  // One completion, whose request request ends; none once the upload was
  // given up.
  base::Attempt CompleteOnce(const std::string& document, const base::Cancel& request, Completion& completion);
  // After a cut-short reply the store may answer "NoSuchUpload" to a
  // completion that went through: true when the object is there, with its
  // ETag taken from it. Its request ends with request.
  bool CompletedAfterAll(const base::Error& err, bool cutShort, const base::Cancel& request);
  // A completion sent and unanswered when the upload was given up: the
  // store may have completed the object, so it is not aborted; told to
  // mayBeStored. Returns cause.
  base::Error Unsettled(base::Error cause);
  // The object's ETag against the digest of its form; the remembered error
  // of the completion when there is one.
  base::Error CheckObjectETag(const base::Error& remembered) const;
  // Stops the workers without waiting for their parts.
  void StopWorkers();
  void JoinWorkers() CAV_EXCLUDES(workersMu_);
  // Whether the configuration's cancel fired: the upload was given up, at
  // an interrupt or with every other open file after a failure.
  bool GivenUp() const;
  // Aborts the upload; a failure, memory that runs out included, is logged.
  void AbortUpload();
  void SendAbort();
  // What the attempts of one abort found so far.
  struct AbortRun {
    int attempts = 0;      // sent so far
    bool done = false;     // the store aborted the upload
    bool cut = false;      // an attempt ended in transport after it was sent: it may have reached the store
    bool connected = false;  // the latest attempt reached the store (its connection was made)
    bool refused = false;  // a failure that another attempt would meet again
    std::optional<base::http::Response> reply;  // of the latest attempt
    base::Error error;                          // the latest failure
  };
  // One attempt of the abort, that cancel ends; logs its failure unless the
  // cancel caused it.
  base::Attempt AbortOnce(const RetrySpec& spec, int attempt, const base::Cancel* cancel, AbortRun& run) const;
  // The abort of an upload given up: attempts until the closing bound, as
  // Abort says. The cause of its end when it did not abort the upload.
  base::Error AbortWithinBound(RetrySpec spec, AbortRun& run) const;
  // Tells the configuration's failing hook of a failure the cancel did not cause.
  void TellFailure(const base::Error& err) const;
  // The cancel's callback: starts the abort on its thread unless the upload
  // ended already.
  void StartEarlyAbort() CAV_EXCLUDES(abortMu_);
  // No early abort starts from now on; waits for one that did. True when
  // one ran. Not called while holding abortMu_, which the callback takes.
  bool EndEarlyAbort() CAV_EXCLUDES(abortMu_);
  // Keeps the first final failure of a part.
  void RecordFailure(base::Error err) CAV_EXCLUDES(mu_);
  base::Error RecordedFailure() const CAV_EXCLUDES(mu_);
  // The recorded failure, or otherwise.
  base::Error RecordedFailureOr(base::Error otherwise) const CAV_EXCLUDES(mu_);
  // Aborts after a final failure and returns it.
  base::Error Fail(base::Error err);

  // Fixed before the workers start.
  std::string url_;
  std::string key_;  // as the writer was opened on it
  Bucket bucket_;    // signs the writer's requests
  Config config_;    // the writer's own copy, concurrency and nTry at least 1
  int64_t partSize_;  // at least kMinPartSize
  bool etagNotMD5_ = false;
  std::string uploadID_;
  std::function<void(int64_t)> acknowledged_;

  // The caller's thread only.
  std::optional<Buffer> partBuffer_;  // the part being filled
  size_t partBytes_ = 0;              // bytes in partBuffer_
  int lastPartNumber_ = 0;            // 0 before the first part
  State state_ = State::kOpen;
  int64_t handedBytes_ = 0;           // bytes handed to parts so far
  base::Digest md5OfParts_ = base::Digest::Md5();  // over each part's 16-byte MD5, in part order, made by Close
  base::Digest streamMd5_ = base::Digest::Md5();   // over the whole stream
  std::string remoteETag_;             // from the completion reply, as written
  std::string completionCode_;         // error code of the completion reply
  std::deque<Entry> completionParts_;  // stable addresses: parts point into it
  // A completion was sent. Set on the caller's thread once no early abort
  // can start any more; read by the aborts, which then run on it too.
  bool completionSent_ = false;

  // Shared with the workers: the queue and the pool lock themselves.
  base::Queue<Part> partQueue_{0};  // unbuffered: a flush waits for a free worker
  std::unique_ptr<BufferPool> bufferPool_;
  base::Cancel quit_;        // stops the workers' waits and requests
  base::CancelLink cancelLink_;  // config_.cancel triggers quit_; unlinked by StopWorkers
  base::Mutex workersMu_;
  // Started by Flush, joined by Close or an abort; at most config_.concurrency.
  std::vector<base::Thread> workers_ CAV_GUARDED_BY(workersMu_);
  int abortHook_ = -1;  // StartEarlyAbort on config_.cancel; removed by EndEarlyAbort
  base::Mutex abortMu_;
  base::Thread earlyAbort_ CAV_GUARDED_BY(abortMu_);
  bool ended_ CAV_GUARDED_BY(abortMu_) = false;  // no early abort starts any more

  mutable base::Mutex mu_;
  std::condition_variable_any partFinished_;
  int partsOutstanding_ CAV_GUARDED_BY(mu_) = 0;  // handed out and not yet finished
  base::Error failure_ CAV_GUARDED_BY(mu_);       // the first final failure
};

}  // namespace cav::cartavokit::io::s3io

// The ranged parallel reader: one object fetched in chunks of the part size
// by several workers and handed to the caller strictly in order, with a
// running MD5 of what was handed out.
//
// Besides Read, Drain fetches the whole object straight into a positional
// writer (a file written at offsets): the workers write each chunk as it
// arrives, and the caller's thread only feeds the running MD5 in object
// order, or does nothing but count when no digest is wanted. The MD5 is the
// slowest step, so it never waits for a whole chunk: each chunk is received
// into a pool buffer, and the caller digests the chunk it has reached while
// the bytes are still arriving, behind the worker's published count (the
// chunk's Progress). The chunks fetched ahead of the MD5 wait in their
// buffers. A one-chunk object needs no second thread: its worker digests it
// as it arrives, without a buffer.
//
// Threads: Open, Read, Drain, Sum, Close and the destructor run on the
// caller's thread, one call at a time; a reader is not shared between
// callers. Inside, `concurrency` workers run from the first Read or Drain
// until Close (or the destructor) joins them; each plans the next chunk in
// turn (planMutex_) and fetches it. An object of one chunk starts no thread:
// the caller fetches it itself, as a worker would, so that a download of
// many small files runs on its file workers alone. The workers meet the
// caller only through the delivery queue, the quit signal and the pacing
// state below; the buffer pool locks itself. Drain's writer and its
// progress are called on the workers, several at once.
//
// Locking: paceMutex_ guards parkedCount_ and closed_. Workers wait on
// parkedDrained_ while two or more delivered chunks are parked; the caller
// signals it as it takes a parked chunk, and Close wakes every waiter.
// progressMutex_ guards progressByChunk_; the caller waits on progressArrived_ for
// the chunk it digests to be planned or to grow, and the workers signal it
// only when they reach followTarget_ (or retry, or fail), so that a worker does not
// lock for each piece it receives. A chunk's digestMutex keeps a retry from
// rewriting its buffer while the caller digests from it. Every other field
// is fixed before the threads start or belongs to the caller's thread.
//
// Memory: the pool lends at most concurrency + 1 chunk buffers (one per
// fetching worker and the caller's current chunk; parked chunks hold some of
// those), so a reader holds at most (concurrency + 1) x part size of data.
// Drain without a digest holds no chunk buffers at all.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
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
#include "base/thread.h"
#include "base/thread_annotations.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/buffer_pool.h"
#include "cartavokit/io/s3io/config.h"

namespace cav::cartavokit::io::s3io {

class Getter {
 public:
  using WriteAt = s3io::WriteAt;
  // Sends one plain GET to learn the object's final URL and length; the
  // workers start with the first Read or Drain. With into, an object of one
  // chunk is written there from that GET's body (see FirstBody), and the
  // reader is then read already: Drain returns the object's length and
  // writes nothing more, Read returns 0, Sum is the MD5 of the body (of
  // nothing when it was not digested). Made by
  // Bucket::GetReader and PreSigned.
  static base::Result<OpenedReader> Open(const Config& config, const Bucket& bucket, std::string_view url,
                                         const FirstBody* into = nullptr);

  ~Getter();
  Getter(const Getter&) = delete;
  Getter& operator=(const Getter&) = delete;

  // Copies the next bytes of the object into buf; 0 at the end of the object
  // (or when len is 0). The first failure of any chunk is returned here and
  // by every later call.
  base::Result<size_t> Read(char* buf, size_t len);
  // Fetches the whole object into writeAt instead of handing it out through
  // Read; progress gets the bytes as they arrive, on the workers, several at
  // once: a chunk's attempt that fails takes its count back (a negative
  // count), so the counts add up to what was fetched.
  // With digest the running MD5 covers the object as with Read; without,
  // nothing is digested. Returns the bytes fetched. Only on a reader that
  // nothing was read from; afterwards Close reports as after a full read.
  // The writer receives the bytes on the workers (a chunk fetched again is
  // written again); on a reader whose object Open wrote already (FirstBody)
  // nothing is fetched or written.
  // The first final failure of any chunk ends it at once, and by the time
  // it returns that failure every worker has been joined: writeAt is never
  // called again.
  base::Result<int64_t> Drain(const WriteAt& writeAt, bool digest,
                              const std::function<void(int64_t)>& progress = {});
  // Appends the 16-byte MD5 of everything handed out so far to prefix (after
  // a Drain without digest: the MD5 of nothing).
  std::string Sum(std::string prefix = {}) const;
  // Stops and joins every worker. Fails with the reader's failure, or when
  // the object was not read to the end; "invalid argument" when closed before.
  base::Error Close();

  // The object's length, from the first reply; read by tests that check
  // what the reader learned.
  int64_t contentLength() const { return contentLength_; }
  // The address chunks are fetched from (the final one after redirects);
  // read by tests that check where a redirect leads.
  const std::string& url() const { return url_; }
  // Whether Open wrote the object from its first reply (FirstBody).
  bool readAtOpen() const { return readAtOpen_; }
  // The workers that have not ended yet: lets a test see that
  // no thread outlives the call that promised to join them.
  int threadsRunning() const { return threadsRunning_.load(); }

 private:
  // How far a chunk's current attempt has filled its buffer, for the
  // caller digesting behind it.
  struct Progress {
    const char* data = nullptr;        // the chunk's buffer
    std::atomic<int64_t> received{0};  // bytes of the current attempt in data
    std::atomic<int> attempt{0};       // changed (received back to 0) only under digestMutex
    std::atomic<bool> ended{false};    // the chunk failed or the reader quit
    base::Mutex digestMutex;           // held while the caller digests from data
  };
  // A chunk's hold on its Progress. End (and the destructor) mark it ended
  // once the caller is not digesting from it, so that the buffer can then be
  // given back or freed.
  class ProgressRef {
   public:
    ProgressRef() = default;
    explicit ProgressRef(std::shared_ptr<Progress> p) : progress_(std::move(p)) {}
    ProgressRef(ProgressRef&& o) noexcept : progress_(std::move(o.progress_)) {}
    ProgressRef& operator=(ProgressRef&& o) noexcept {
      if (this != &o) {
        End();
        progress_ = std::move(o.progress_);
      }
      return *this;
    }
    ~ProgressRef() { End(); }
    void End() {
      if (!progress_) return;
      base::MutexLock digesting(progress_->digestMutex);
      progress_->ended.store(true);
    }
    Progress* get() const { return progress_.get(); }
    explicit operator bool() const { return progress_ != nullptr; }
    Progress* operator->() const { return progress_.get(); }

   private:
    std::shared_ptr<Progress> progress_;
  };
  struct Chunk {
    int64_t id = 0;               // from 0, in object order
    bool digested = false;        // Drain: its worker fed it to the MD5
    int attempt = 0;              // of the fetch that delivered it
    base::http::Headers header;   // "Range", extra headers, and what signing added
    int64_t start = 0;            // offset of its first byte
    int64_t size = 0;             // bytes in the chunk
    Buffer buffer;                // from the pool; the chunk's bytes at its start
    // Drain with digest, several chunks. Declared after buffer: it ends the
    // caller's reads from the buffer before the buffer goes.
    ProgressRef progress;
  };
  // What a worker hands to the caller: a fetched chunk or a final failure.
  struct Delivery {
    std::optional<Chunk> chunk;
    base::Error err;
  };

  // How the workers treat a fetched chunk.
  enum class Mode {
    kRead,        // into a pool buffer, delivered for Read; paced
    kDrainMd5,    // into a pool buffer and writeAt_, delivered for the MD5
    kDrainPlain,  // into writeAt_ only; the delivery only reports it done
  };

  Getter(Config config, Bucket bucket, std::string url, int64_t contentLength, bool onFirstHost);
  // The object came whole in the first reply, digested into md5: nothing
  // is left to fetch.
  void ReadAtOpen(base::Digest md5);
  // Starts the workers in mode, once, none for an object of one chunk;
  // fails when not even one can start (those started are joined by Stop).
  base::Error Start(Mode mode);
  // An object of one chunk: fetches it on the caller's thread, once, and
  // delivers it (or its failure) as a worker would.
  base::Error FetchInline();
  // The next chunk in object order, with its buffer and progress when its
  // mode wants them; none once every chunk was planned or the reader quit.
  std::optional<Chunk> NextPlanned() CAV_EXCLUDES(planMutex_);
  void Work();
  // A worker's work ended in an exception: the caller hears of err.
  void Broke(const base::Error& err) noexcept;
  // Fetches a chunk with retries and delivers it, or delivers its last
  // failure; gives up quietly once the reader is closing.
  void RetryGetChunk(Chunk chunk);
  // A new attempt of the chunk: the caller digesting behind it starts over.
  void RestartProgress(Chunk& chunk, int attempt);
  // The chunk failed for good: its buffer goes back, and the caller hears of
  // the failure, also while it follows another chunk's bytes.
  void DeliverFailure(Chunk& chunk, const base::Error& err);
  // One attempt; on success the chunk was delivered (moved out). final: the
  // failure is not worth another attempt (the writer refused the bytes, or
  // the store answered with another range than the one asked for).
  base::Error GetChunk(Chunk& chunk, bool& delivered, bool& final);
  // The chunk's signed GET; what signing added stays in the chunk's headers.
  base::http::Request ChunkRequest(Chunk& chunk) const;
  // Hands a fetched chunk to the caller, then paces: in Read mode a worker
  // starts no further chunk while two delivered chunks wait for the caller.
  // "invalid argument" when the reader is closing.
  base::Error Deliver(Chunk chunk);
  class ChunkReception;
  // Drain with digest: feeds chunk id to the MD5 as its bytes arrive, until
  // the whole chunk is in. Returns the attempt whose bytes were digested, or
  // -1 when the chunk failed or the reader quit first (the MD5 is then left
  // partway, for the caller to restore).
  int Follow(int64_t id, int64_t size, const base::Digest& atStart);
  // A worker's chunk has more bytes, a new attempt or an end.
  void Published(const Chunk& chunk, int64_t received);
  void WakeFollower();
  // Parks deliveries until chunk nextChunkID_ is there and takes it.
  base::Error TakeNextChunk();
  base::Error NextChunk();
  // Drain's loop over the chunks, in object order.
  base::Error DrainChunks();
  // Raises the quit signal and joins every thread; again does nothing more.
  void Stop();

  // Fixed before the threads start.
  Config config_;  // the reader's own copy, concurrency and nTry at least 1
  Bucket bucket_;  // signs the reader's requests
  std::string url_;  // where chunks are fetched from (after redirects)
  int64_t chunkSize_;
  int64_t contentLength_;
  int64_t chunkTotal_;
  bool onFirstHost_;  // chunks also carry the configuration's extra headers
  Mode mode_ = Mode::kRead;  // set by Start, before the threads
  bool started_ = false;     // the caller's thread only
  bool inlineFetched_ = false;  // the caller's thread only
  bool readAtOpen_ = false;     // set before anything is read
  WriteAt writeAt_;          // Drain's writer, set before the threads
  std::function<void(int64_t)> progress_;  // Drain's byte counts, set before the threads

  // Shared by the caller and the workers; each locks itself.
  base::Cancel quit_;        // raised by Close; ends every wait of the threads
  base::CancelLink cancelLink_;  // config_.cancel triggers quit_; unlinked by Stop
  BufferPool bufferPool_;
  base::Mutex planMutex_;
  int64_t nextPlanned_ CAV_GUARDED_BY(planMutex_) = 0;  // id of the chunk to plan next
  // Workers to the caller, room for one delivery per worker and one more:
  // a worker does not wait for the caller to move on to its next chunk.
  base::Queue<Delivery> deliveryQueue_;

  base::Mutex paceMutex_;
  std::condition_variable_any parkedDrained_;
  size_t parkedCount_ CAV_GUARDED_BY(paceMutex_) = 0;  // delivered chunks waiting for the caller
  bool closed_ CAV_GUARDED_BY(paceMutex_) = false;
  // Drain with digest over several chunks.
  base::Mutex progressMutex_;
  std::condition_variable_any progressArrived_;
  // Planned, not yet digested.
  std::map<int64_t, std::shared_ptr<Progress>> progressByChunk_ CAV_GUARDED_BY(progressMutex_);
  // The object offset the caller waits for bytes up to (exclusive end of
  // what it waits on), or none.
  std::atomic<int64_t> followTarget_{kNoFollowTarget};
  static constexpr int64_t kNoFollowTarget = INT64_MAX;
  // Set by a worker once it delivered a final failure.
  std::atomic<bool> chunkFailed_{false};
  bool digestFollows_ = false;  // Drain with digest over several chunks; set by Start

  // The caller's thread only.
  std::map<int64_t, Chunk> parked_;  // delivered chunks by id, until their turn
  std::optional<Chunk> current_;     // the chunk being read
  int64_t currentPos_ = 0;           // read position inside current_
  int64_t nextChunkID_ = 0;          // id of the chunk to hand out next
  int64_t bytesRead_ = 0;
  base::Error failure_;              // the first failure taken from a worker
  // Over every byte handed out. Fed by the caller, except for a one-chunk
  // Drain, whose worker feeds it before delivering the chunk.
  base::Digest handedMd5_ = base::Digest::Md5();

  std::vector<base::Thread> threads_;  // the workers
  std::atomic<int> threadsRunning_{0};
};

// Checks the MD5 of what a reader handed out against an object's ETag when
// the ETag is a plain MD5 (32 hexadecimal digits, quotes allowed); other
// ETags (multipart, encrypted) are not checked.
base::Error CheckMD5(std::string_view etag, std::string_view md5);
// Whether CheckMD5 compares anything for this ETag.
bool IsPlainMD5(std::string_view etag);
// The ETag of a store's reply to an object read when it is the object's MD5:
// a plain MD5 (see IsPlainMD5) in a reply that names no encryption with a
// KMS or customer key ("x-amz-server-side-encryption: aws:kms" or
// "aws:kms:dsse", or any "x-amz-server-side-encryption-customer-*"
// header), whose ETags are not the MD5 of the data; empty otherwise.
std::string ReplyMD5(const base::http::Headers& reply);

// Whether a "Content-Range" value covers exactly the bytes first to last:
// the unit "bytes" in any letter case, one blank, "first-last/" and the
// complete length, which is not looked at.
bool ContentRangeIs(std::string_view value, int64_t first, int64_t last);

}  // namespace cav::cartavokit::io::s3io

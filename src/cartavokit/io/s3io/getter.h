// The ranged parallel reader: one object fetched in chunks of the part size
// by several workers and handed to the caller strictly in order, with a
// running MD5 of what was handed out.
//
// Threads: Open, Read, Sum, Close and the destructor run on the caller's
// thread, one call at a time; a reader is not shared between callers. Inside,
// one planner and `concurrency` workers run until Close (or the destructor)
// joins them. They meet the caller only through the fetch and delivery
// queues, the quit signal and the pacing state below; the buffer pool locks
// itself.
//
// Locking: paceMutex_ guards parkedCount_ and closed_. Workers wait on
// parkedDrained_ while two or more delivered chunks are parked; the caller
// signals it as it takes a parked chunk, and Close wakes every waiter. Every
// other field is fixed before the threads start or belongs to the caller's
// thread.
//
// Memory: the pool lends at most concurrency + 1 chunk buffers (one per
// fetching worker and the caller's current chunk; parked chunks hold some of
// those), so a reader holds at most (concurrency + 1) x part size of data.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/http.h"
#include "base/queue.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/buffer_pool.h"
#include "cartavokit/io/s3io/config.h"
#include "cartavokit/io/s3io/digest.h"

namespace cav::cartavokit::io::s3io {

class Getter {
 public:
  // Sends one plain GET to learn the object's final URL and length, then
  // starts the workers. Made by Bucket::GetReader and PreSigned.
  static base::Result<OpenedReader> Open(const Config& config, const Bucket& bucket, std::string_view url);

  ~Getter();
  Getter(const Getter&) = delete;
  Getter& operator=(const Getter&) = delete;

  // Copies the next bytes of the object into buf; 0 at the end of the object
  // (or when len is 0). The first failure of any chunk is returned here and
  // by every later call.
  base::Result<size_t> Read(char* buf, size_t len);
  // Appends the 16-byte MD5 of everything handed out so far to prefix.
  std::string Sum(std::string prefix = {}) const;
  // Stops and joins every worker. Fails with the reader's failure, or when
  // the object was not read to the end; "invalid argument" when closed before.
  base::Error Close();

  int64_t contentLength() const { return contentLength_; }
  // The address chunks are fetched from (the final one after redirects).
  const std::string& url() const { return url_; }

 private:
  struct Chunk {
    int64_t id = 0;               // from 0, in object order
    base::http::Headers header;   // "Range", extra headers, and what signing added
    int64_t start = 0;            // offset of its first byte
    int64_t size = 0;             // bytes in the chunk
    Buffer buffer;                // from the pool; the chunk's bytes at its start
  };
  // What a worker hands to the caller: a fetched chunk or a final failure.
  struct Delivery {
    std::optional<Chunk> chunk;
    base::Error err;
  };

  Getter(Config config, Bucket bucket, std::string url, int64_t contentLength, bool onFirstHost);
  void Start();
  void Plan();
  void Work();
  // Fetches a chunk with retries and delivers it, or delivers its last
  // failure; gives up quietly once the reader is closing.
  void RetryGetChunk(Chunk chunk);
  // One attempt; on success the chunk was delivered (moved out).
  base::Error GetChunk(Chunk& chunk, bool& delivered);
  base::Error NextChunk();

  // Fixed before the threads start.
  Config config_;  // the reader's own copy, concurrency and nTry at least 1
  Bucket bucket_;  // signs the reader's requests
  std::string url_;  // where chunks are fetched from (after redirects)
  int64_t chunkSize_;
  int64_t contentLength_;
  int64_t chunkTotal_;
  bool onFirstHost_;  // chunks also carry the configuration's extra headers

  // Shared by the caller, the planner and the workers; each locks itself.
  base::Cancel quit_;        // raised by Close; ends every wait of the threads
  int cancelCallback_ = -1;  // links config_.cancel to quit_
  BufferPool bufferPool_;
  base::Queue<Chunk> fetchQueue_{0};        // planner to workers, unbuffered
  base::Queue<Delivery> deliveryQueue_{0};  // workers to the caller, unbuffered

  std::mutex paceMutex_;
  std::condition_variable parkedDrained_;
  size_t parkedCount_ = 0;  // delivered chunks waiting for the caller; under paceMutex_
  bool closed_ = false;     // under paceMutex_

  // The caller's thread only.
  std::map<int64_t, Chunk> parked_;  // delivered chunks by id, until their turn
  std::optional<Chunk> current_;     // the chunk being read
  int64_t currentPos_ = 0;           // read position inside current_
  int64_t nextChunkID_ = 0;          // id of the chunk to hand out next
  int64_t bytesRead_ = 0;
  base::Error failure_;              // the first failure taken from a worker
  Digest handedMd5_ = Digest::Md5();  // over every byte handed out

  std::vector<std::thread> threads_;  // the planner and the workers
};

// Checks the MD5 of what a reader handed out against an object's ETag when
// the ETag is a plain MD5 (32 hexadecimal digits, quotes allowed); other
// ETags (multipart, encrypted) are not checked.
base::Error CheckMD5(std::string_view etag, std::string_view md5);

}  // namespace cav::cartavokit::io::s3io

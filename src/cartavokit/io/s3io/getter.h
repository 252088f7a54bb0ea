// The ranged parallel reader: one object fetched in chunks of the part size
// by several workers and handed to the caller strictly in order, with a
// running MD5 of what was handed out.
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

  int64_t contentLength() const { return contentLen_; }
  // The address chunks are fetched from (the final one after redirects).
  const std::string& url() const { return url_; }

 private:
  struct Chunk {
    int64_t id = 0;
    base::http::Headers header;
    int64_t start = 0;
    int64_t size = 0;
    Buffer b;
  };
  // What a worker hands to the caller: a fetched chunk or a final failure.
  struct Delivery {
    std::optional<Chunk> chunk;
    base::Error err;
  };

  Getter(Config config, Bucket bucket, std::string url, int64_t contentLen, bool sameHost);
  void Start();
  void Plan();
  void Work();
  // Fetches a chunk with retries; false when the reader closed meanwhile.
  void RetryGetChunk(Chunk chunk);
  // One attempt; on success the chunk was delivered (moved out).
  base::Error GetChunk(Chunk& chunk, bool& delivered);
  base::Error NextChunk();

  Config c_;
  Bucket b_;
  std::string url_;
  int64_t bufsz_;
  int64_t contentLen_;
  int64_t chunkTotal_;
  bool sameHost_;

  base::Cancel quit_;
  int externalWatch_ = -1;
  BufferPool sp_;
  base::Queue<Chunk> getCh_{0};
  base::Queue<Delivery> readCh_{0};

  std::mutex mu_;
  std::condition_variable cond_;
  size_t qWaitLen_ = 0;
  bool closed_ = false;

  // Caller's side.
  std::map<int64_t, Chunk> qWait_;
  std::optional<Chunk> rChunk_;
  int64_t cIdx_ = 0;
  int64_t chunkID_ = 0;
  int64_t bytesRead_ = 0;
  base::Error err_;
  Digest md5_ = Digest::Md5();

  std::vector<std::thread> threads_;
};

// Checks the MD5 of what a reader handed out against an object's ETag when
// the ETag is a plain MD5 (32 hexadecimal digits, quotes allowed); other
// ETags (multipart, encrypted) are not checked.
base::Error CheckMD5(std::string_view etag, std::string_view md5);

}  // namespace cav::cartavokit::io::s3io

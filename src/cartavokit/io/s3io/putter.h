// The multipart writer: a stream of unknown length written as one object.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

class Putter {
 public:
  // Initiates the multipart upload (header goes on that request only) and
  // starts the part workers. Made by Bucket::PutWriter.
  static base::Result<std::unique_ptr<Putter>> Open(const base::http::Headers& header, const Config& config,
                                                    const Bucket& bucket, std::string_view url);

  // Aborts the upload unless it was closed or aborted before.
  ~Putter();
  Putter(const Putter&) = delete;
  Putter& operator=(const Putter&) = delete;

  // Takes all of p into parts. A part that failed for good fails the next
  // Write (the upload is then aborted); after Close every Write fails.
  base::Result<size_t> Write(std::string_view p);
  // Uploads what remains, completes the upload and checks the object's ETag:
  // one with a "-N" part count against the MD5 of the part MD5s, a plain one
  // against the MD5 of the whole stream. Any failure aborts the upload. A second Close fails with "invalid
  // argument" and aborts nothing.
  base::Error Close();
  // Gives the upload up: stops the workers and aborts it. Does nothing after
  // Close or a previous abort.
  void Abort();

  // prefix followed by the 16-byte MD5 of every byte handed to parts so far.
  std::string Sum(std::string prefix = {}) const;
  // Hexadecimal text of prefix followed by the MD5 over the part MD5s.
  std::string SumOfParts(std::string prefix = {}) const;
  // The object's ETag from the completion, without surrounding quotes.
  std::string RemoteETag() const;
  // Bytes handed to parts so far; bytes still in the buffer are not counted.
  uint64_t Written() const { return static_cast<uint64_t>(putsz_); }

  const std::string& UploadID() const { return uploadID_; }
  int64_t partSize() const { return bufsz_; }
  // The store's ETags are not MD5 digests (managed-key encryption): part
  // ETags are taken from the store and the object's ETag is not compared.
  void SetETagNotMD5() { etagNotMD5_ = true; }

 private:
  struct Entry {
    int number = 0;
    std::string etag;
  };
  struct Part {
    Buffer b;
    size_t len = 0;
    int number = 0;
    std::string etag;    // hex MD5
    std::string md5;     // Base64 MD5
    std::string sha256;  // hex SHA-256
    Entry* entry = nullptr;
  };
  enum class State { kOpen, kClosed, kAborted };

  Putter(Config config, Bucket bucket, std::string url);
  base::Error Initiate(const base::http::Headers& header);
  void Start();
  void Flush();
  void Work();
  void RetryPutPart(Part& part);
  base::Error PutPart(Part& part);
  base::Error Complete();
  // Stops the workers without waiting for their parts.
  void StopWorkers();
  void AbortUpload();
  void RecordFailure(base::Error err);
  base::Error RecordedFailure() const;
  // Aborts after a final failure and returns it.
  base::Error Fail(base::Error err);

  std::string url_;
  Bucket b_;
  Config c_;
  int64_t bufsz_;
  std::optional<Buffer> buf_;
  size_t bufbytes_ = 0;
  base::Queue<Part> ch_{0};
  int part_ = 0;
  State state_ = State::kOpen;
  int64_t putsz_ = 0;
  Digest md5OfParts_ = Digest::Md5();
  Digest md5_ = Digest::Md5();
  std::string etag_;
  std::string code_;
  std::unique_ptr<BufferPool> sp_;
  bool etagNotMD5_ = false;
  std::string uploadID_;
  std::deque<Entry> parts_;

  mutable std::mutex mu_;
  std::condition_variable done_;
  int outstanding_ = 0;
  base::Error err_;

  base::Cancel quit_;
  int externalWatch_ = -1;
  std::vector<std::thread> workers_;
};

}  // namespace cav::cartavokit::io::s3io

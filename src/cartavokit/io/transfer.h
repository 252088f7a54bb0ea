// The transfer interfaces between platform entities and the transfer
// engines: download containers (GetterContainer, one Getter per file) and
// upload targets (PutterContainer, one Putter per file), and the entity
// operations that hand them out (GetterEntity, PutterEntity).
//
// The entity wrappers only make containers and hand them on; the content,
// download and upload commands read and write them.
//
// Threads, as the download and upload pools use these interfaces:
// - GetterContainer: one call at a time. The download pool calls Total on
//   the command's thread, then NextFile and Entity on its producer thread;
//   the calls may move between threads but never overlap.
// - Getter: fixed once listed. Its const calls may come from any thread,
//   several at once: the producer reads the names while file workers Open.
// - ReadSumCloser: one thread at a time (the file worker that opened it)
//   calls Read, Sum, ReadAllAt and Close. ReadAllAt's writeAt may run on
//   the stream's own workers, several at once, and so may its progress. A stream's workers are joined by Close (or its destructor), and
//   by the time ReadAllAt returns a failure, so writeAt is never called
//   after that.
// - PutterContainer: FileWithKnownSize (and File) may be called by several
//   upload workers at once; the container locks what they share.
//   PutterEntity::Putter may make a new container on another thread (the
//   pool's refresher) while workers still use an older one.
// - Putter and GenericPutter: Write, Close and Abort come from the one task
//   that drives the file, one call at a time. Other threads reach a file
//   only through PutOptions: they trigger its cancel, and the writer's part
//   tasks call acknowledged, several at once, so it must be safe for that.
//   A writer's part tasks are joined by Close, Abort or its destructor;
//   none outlives the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/event.h"
#include "base/error.h"
#include "cartavokit/connector/connector.h"

namespace cav::cartavokit::io {

// An open download stream with a running digest of what was read.
class ReadSumCloser {
 public:
  virtual ~ReadSumCloser() = default;
  virtual base::Error Close() = 0;
  // Copies the next bytes into buf; 0 at the end of the stream.
  virtual base::Result<size_t> Read(char* buf, size_t len) = 0;
  // Appends the digest of everything read so far to prefix.
  virtual std::string Sum(std::string prefix = {}) const = 0;
  // The object's MD5 as the store's own reply to this read gives it (its
  // ETag, hexadecimal, maybe quoted), when that ETag is the MD5 of the data;
  // empty when the store says nothing that the data can be checked against.
  virtual std::string StoreMD5() const { return {}; }

  // Receives stream bytes at their offsets; may be called from several
  // threads at once, and again for a range fetched anew.
  using WriteAt = std::function<base::Error(std::int64_t offset, std::string_view bytes)>;
  // Reads the whole stream into writeAt and returns the byte count. A
  // stream may fetch ranges in parallel and write them out of order; the
  // digest is kept only when asked for (Sum is then meaningful). progress
  // gets each count of bytes as it arrives, on the calling thread or the
  // stream's workers; a count is negative where the stream takes back bytes
  // it fetches again, and the counts add up to what was read. Only on a
  // stream that nothing was read from.
  virtual base::Result<std::int64_t> ReadAllAt(const WriteAt& writeAt, bool digest,
                                               const std::function<void(std::int64_t)>& progress = {}) {
    (void)digest;  // Read keeps it anyway
    constexpr size_t kBuffer = 1 << 20;
    std::unique_ptr<char[]> buf(new char[kBuffer]);
    std::int64_t count = 0;
    for (;;) {
      CAV_ASSIGN_OR_RETURN(size_t n, Read(buf.get(), kBuffer));
      if (n == 0) return count;
      CAV_RETURN_IF_ERROR(writeAt(count, std::string_view(buf.get(), n)));
      count += static_cast<std::int64_t>(n);
      if (progress) progress(static_cast<std::int64_t>(n));
    }
  }
};

// What a download hands each file it reads, in place of the object
// store's process-wide defaults.
struct ReadOptions {
  // Ranges of one file fetched at once; 0: the store's default.
  int concurrency = 0;
  // Bytes a range; 0: the store's default.
  std::int64_t partSize = 0;
  // When it fires, the file's waits end and its requests in flight are
  // abandoned; null: the store's default. Must outlive the read.
  const base::Cancel* cancel = nullptr;
};

// One downloadable file.
class Getter {
 public:
  virtual ~Getter() = default;
  virtual std::string FileName() const = 0;
  // The file's path inside its entity.
  virtual std::string FilePath() const = 0;
  virtual std::int64_t FileSize() const = 0;
  // Why FileSize is no size the file can have (the listing gives a
  // negative one, or none), or no error.
  virtual base::Error SizeError() const {
    if (FileSize() < 0) return base::Errorf("the listed size {} is negative", FileSize());
    return base::Error();
  }
  virtual base::Result<std::unique_ptr<ReadSumCloser>> Open(const ReadOptions& options) const = 0;
  base::Result<std::unique_ptr<ReadSumCloser>> Open() const { return Open(ReadOptions{}); }
  // Reads the whole file into writeAt (ranges perhaps in parallel, out of
  // order, and again for a range fetched anew) and checks it against the
  // MD5 that the store's own reply gives, where it gives one; returns the
  // bytes read. progress as ReadSumCloser::ReadAllAt says. By the time it
  // returns, nothing of the read runs or writes any more. This one opens
  // the file and reads it with ReadAllAt; a file may fetch its bytes with
  // fewer requests.
  virtual base::Result<std::int64_t> Fetch(const ReadSumCloser::WriteAt& writeAt,
                                           const std::function<void(std::int64_t)>& progress,
                                           const ReadOptions& options) const;
  // The absolute content URL.
  virtual base::Result<std::string> URL() const = 0;
};
using GetterPtr = std::shared_ptr<const Getter>;

// The downloadable files of one or more entities, read once from the start:
// Total first, then NextFile until connector::EndOfData().
class GetterContainer {
 public:
  virtual ~GetterContainer() = default;
  // The entity whose listing is being read (that of the file last returned);
  // null past the end of a multi-entity listing.
  virtual std::shared_ptr<const connector::Entity> Entity() = 0;
  // The next file; EndOfData() after the last; a page failure unchanged.
  virtual base::Result<GetterPtr> NextFile() = 0;
  virtual base::Result<std::int64_t> Total() = 0;
};
using GetterContainerPtr = std::shared_ptr<GetterContainer>;

// One file being uploaded. Closing it finishes the upload and registers the
// file with the platform. Driven by one task (see the thread contract
// above); other tasks stop it through the cancel of its PutOptions.
class Putter {
 public:
  virtual ~Putter() = default;
  virtual base::Error Close() = 0;
  virtual std::string FileName() const = 0;
  virtual std::string FilePath() const = 0;
  virtual std::int64_t FileSize() const = 0;
  virtual base::Result<size_t> Write(const char* buf, size_t len) = 0;
  // Gives the file up: its upload is abandoned, never completed or
  // registered. Does nothing after a successful Close.
  virtual void Abort() = 0;
};
using PutterPtr = std::shared_ptr<Putter>;

// The engine writer behind a putter: the multipart writer with temporary
// credentials, or the pre-signed part uploader's unit.
class GenericPutter {
 public:
  virtual ~GenericPutter() = default;
  virtual base::Error Close() = 0;
  // The file's ETag once closed: the combined part digest of the multipart
  // writer, the completion's ETag of a pre-signed upload.
  virtual std::string SumOfParts() const = 0;
  virtual base::Result<size_t> Write(const char* buf, size_t len) = 0;
  virtual void Abort() = 0;
  // The object store's own ETag, where the writer has one.
  virtual std::optional<std::string> RemoteETag() const { return std::nullopt; }
};

// What the opener of one file hands its writer.
struct PutOptions {
  // When it fires, every request of the file is cancelled and nothing is
  // retried, except what was already sent to finish it (below); the file is
  // never completed afterwards. Must outlive the putter.
  const base::Cancel* cancel = nullptr;
  // The end of the time for closing steps once the file is given up, started
  // before cancel fires (may be null): the abort of a direct upload given up
  // by cancel is tried until then, and an initiation already sent when
  // cancel fired is waited for until then, so that the upload it made is
  // aborted too. A completion already sent is waited for until then as well
  // (neither cut nor aborted), and a file the store completed is still
  // registered within that time, the registration awaited like any request
  // already sent, so that what the store holds is on the platform. Without
  // a bound started, such requests end with cancel. Must outlive the putter.
  const base::Deadline* closing = nullptr;
  // Direct uploads: told of a failure that ends the file's upload and that
  // cancel did not cause, on the thread that met it (one of the writer's
  // part tasks, or its driver), before the upload is aborted, so that the
  // opener can give the file up with the others at once (as
  // s3io::Config::failing says). May be empty.
  std::function<void(const base::Error& failure)> failed;
  // Direct uploads: told of an abort that failed for good, with the
  // object's key and the cause, on the thread that ran the abort: the
  // upload's parts stay at the store. May be empty.
  std::function<void(std::string_view key, const base::Error& cause)> notAborted;
  // Told of a file given up whose object the store holds, or may hold, and
  // which is not registered: its completion or its registration was not
  // answered within the closing bound, or failed after the give-up. With the
  // object's key (the file's path inside the target in pre-signed mode)
  // and the cause, on the thread that drives the file. May be empty.
  std::function<void(std::string_view key, const base::Error& cause)> notRegistered;
  // Called with the byte count of each part the store acknowledged, from the
  // writer's part tasks, several at once.
  std::function<void(std::int64_t)> acknowledged;
};

// The upload target of one entity.
class PutterContainer {
 public:
  virtual ~PutterContainer() = default;
  // FileWithKnownSize with size 0.
  virtual base::Result<PutterPtr> File(const std::string& localPath, const std::string& relativePath) = 0;
  // Opens one file for writing under its relative path ("/"-separated).
  virtual base::Result<PutterPtr> FileWithKnownSize(const std::string& localPath,
                                                    const std::string& relativePath, std::int64_t size,
                                                    const PutOptions& options) = 0;
  base::Result<PutterPtr> FileWithKnownSize(const std::string& localPath, const std::string& relativePath,
                                            std::int64_t size) {
    return FileWithKnownSize(localPath, relativePath, size, PutOptions{});
  }
  // True when the container uploads through pre-signed part URLs.
  virtual bool UsePresignedUrl() const = 0;
};
using PutterContainerPtr = std::shared_ptr<PutterContainer>;

// An entity wrapper whose files can be downloaded, optionally only those
// with the given extensions.
class GetterEntity {
 public:
  virtual ~GetterEntity() = default;
  virtual base::Result<GetterContainerPtr> Getter(const std::vector<std::string>& extensions = {}) const = 0;
};

// An entity wrapper that is an upload target.
class PutterEntity {
 public:
  virtual ~PutterEntity() = default;
  virtual base::Result<PutterContainerPtr> Putter() const = 0;
};

}  // namespace cav::cartavokit::io

// A pool of reusable byte buffers of one size, shared by a reader's or a
// writer's workers.
//
// A pool made with shareSpares hands its idle buffers to a process-wide
// spare list when it quits, and takes from that list before making a new
// buffer, so that a run of short-lived readers (many small files) reuses
// memory that is already mapped instead of faulting in fresh pages for each
// one. Spares idle for longer than kIdle are released, and the list holds
// at most kMaxSpareBytes.
//
// Threads: every call may come from any thread. mu_ guards every field but
// env_, limit_ and shareSpares_, which are fixed; Get waits on changed_,
// which Give, Quit and a firing cancel signal. The spare list has its own
// lock, never taken while holding mu_ for longer than one move.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "base/env.h"
#include "base/thread_annotations.h"

namespace cav::cartavokit::io::s3io {

struct FreeBytes {
  void operator()(char* p) const;
};

// A heap buffer whose bytes are not initialised. Large ones lie on huge-page
// boundaries and ask for huge pages, so that filling a fresh buffer faults
// in a few pages instead of one per 4 KiB.
struct Buffer {
  std::unique_ptr<char[], FreeBytes> data;
  size_t size = 0;

  static Buffer Allocate(size_t size);
};

class BufferPool {
 public:
  // Buffers of size bytes. With limit > 0 at most limit buffers are out at
  // once and Get waits for one to come back.
  explicit BufferPool(size_t size, size_t limit = 0, base::Env* env = nullptr, bool shareSpares = false);
  ~BufferPool();

  // The most recently returned buffer, else a new one; nullopt once the pool
  // quit or cancel fired while waiting.
  std::optional<Buffer> Get(const base::Cancel* cancel = nullptr);
  // Hands a buffer back. Buffers smaller than the current size are dropped.
  void Give(Buffer buffer);
  // Buffers made from now on have size bytes; buffers already made keep
  // theirs. Readers and writers keep the size they made their pool with.
  void Resize(size_t size);
  // Releases the idle buffers and ends every wait; a second call does nothing.
  void Quit();

  // Buffers brought into use so far, made or taken from the spares (for
  // tests and benchmarks).
  size_t made() const;
  // Get calls asleep for a buffer at this moment (for tests that must know
  // a caller really waits).
  size_t waiting() const;

  // Idle buffers older than this are released.
  static constexpr std::chrono::seconds kIdle{30};
  // Most bytes the process-wide spare list keeps.
  static constexpr size_t kMaxSpareBytes = size_t{256} << 20;

 private:
  void DropIdleLocked() CAV_REQUIRES(mu_);

  struct Idle {
    std::chrono::steady_clock::time_point when;
    Buffer buffer;
  };
  base::Env& env_;
  const size_t limit_;  // most buffers lent at once; 0: no bound
  const bool shareSpares_;
  mutable base::Mutex mu_;
  std::condition_variable_any changed_;
  size_t bufferSize_ CAV_GUARDED_BY(mu_);  // size of buffers made from now on
  size_t lent_ CAV_GUARDED_BY(mu_) = 0;    // buffers handed out and not given back
  size_t made_ CAV_GUARDED_BY(mu_) = 0;
  bool quit_ CAV_GUARDED_BY(mu_) = false;
  size_t waiting_ CAV_GUARDED_BY(mu_) = 0;  // Get calls asleep on changed_
  std::vector<Idle> idle_ CAV_GUARDED_BY(mu_);  // most recently given back last
};

}  // namespace cav::cartavokit::io::s3io

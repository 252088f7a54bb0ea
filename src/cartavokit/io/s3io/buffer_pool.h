// A pool of reusable byte buffers of one size, shared by a reader's or a
// writer's workers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/env.h"

namespace cav::cartavokit::io::s3io {

// A heap buffer whose bytes are not initialised.
struct Buffer {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};

class BufferPool {
 public:
  // Buffers of size bytes. With limit > 0 at most limit buffers are out at
  // once and Get waits for one to come back.
  explicit BufferPool(size_t size, size_t limit = 0, base::Env* env = nullptr);

  // The most recently returned buffer, else a new one; nullopt once the pool
  // quit or cancel fired while waiting.
  std::optional<Buffer> Get(const base::Cancel* cancel = nullptr);
  // Hands a buffer back. Buffers smaller than the current size are dropped.
  void Give(Buffer buffer);
  // Buffers made from now on have size bytes.
  void Resize(size_t size);
  // Releases the idle buffers and ends every wait; a second call does nothing.
  void Quit();

  // Buffers made so far (for tests and benchmarks).
  size_t made() const;

  // Idle buffers older than this are released.
  static constexpr std::chrono::seconds kIdle{30};

 private:
  void DropIdleLocked();

  struct Idle {
    std::chrono::steady_clock::time_point when;
    Buffer buffer;
  };
  base::Env& env_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  size_t size_;
  const size_t limit_;
  size_t out_ = 0;
  size_t made_ = 0;
  bool quit_ = false;
  std::vector<Idle> stack_;
};

}  // namespace cav::cartavokit::io::s3io

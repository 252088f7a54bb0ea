/*
 * Lends byte buffers to workers and takes them back at two levels: each pool keeps its own idle
 * list, and a process-wide list outlives the pools that quit. Get looks in the pool's list first,
 * then, with shareSpares, in the process-wide one, and allocates last. Give refills the pool until
 * Quit; buffers that come back later go to the process-wide list or are freed. No timer runs:
 * expired buffers are dropped during later calls.
 */
#include "cartavokit/io/s3io/buffer_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

namespace cav::cartavokit::io::s3io {

void FreeBytes::operator()(char* p) const { std::free(p); }

// From 2 MiB on, the block is aligned to 2 MiB so that the advice can start at its first byte. For
// 5 MiB, 5 / 2 * 2 advises 4 MiB and leaves a tail of 1 MiB.
Buffer Buffer::Allocate(size_t size) {
  constexpr size_t kHuge = size_t{2} << 20;
  Buffer b;
  b.size = size;
  if (size < kHuge) {
    // malloc(0) may return null, which the check below would take for exhausted memory.
    b.data.reset(static_cast<char*>(std::malloc(std::max<size_t>(size, 1))));
  } else {
    // Only whole huge pages are advised: the tail keeps small pages, so the
    // buffer holds no more memory than its size.
    void* p = nullptr;
    if (::posix_memalign(&p, kHuge, size) == 0) {
      b.data.reset(static_cast<char*>(p));
      (void)::madvise(p, size / kHuge * kHuge, MADV_HUGEPAGE);
    }
  }
  if (!b.data) throw std::bad_alloc();
  return b;
}

namespace {

// Buffers left by pools that quit, for the next pools of the same size.
// Stamped with the real clock: the list outlives every pool's Env.
class Spares {
 public:
  static Spares& Get() {
    static Spares* s = new Spares();  // never destroyed: pools may quit late at exit
    return *s;
  }
  std::optional<Buffer> Take(size_t size) {
    base::MutexLock lock(mu_);
    DropOldLocked();
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      if (it->buffer.size == size) {
        Buffer b = std::move(it->buffer);
        bytes_ -= b.size;
        // base() of a reverse iterator points one past its element, so it is advanced first to
        // erase the entry just emptied.
        items_.erase(std::next(it).base());
        return b;
      }
    }
    return std::nullopt;
  }
  void Put(Buffer b) {
    base::MutexLock lock(mu_);
    DropOldLocked();
    if (!b.data || bytes_ + b.size > BufferPool::kMaxSpareBytes) return;
    bytes_ += b.size;
    items_.push_back(Entry{std::chrono::steady_clock::now(), std::move(b)});
  }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point when;
    Buffer buffer;
  };
  void DropOldLocked() CAV_REQUIRES(mu_) {
    auto now = std::chrono::steady_clock::now();
    size_t dropped = 0;
    // The predicate sums what it drops, so that bytes_ stays the total over items_, on which Put's
    // cap relies.
    std::erase_if(items_, [&](Entry& e) {
      if (now - e.when <= BufferPool::kIdle) return false;
      dropped += e.buffer.size;
      return true;
    });
    bytes_ -= dropped;
  }
  base::Mutex mu_;
  std::vector<Entry> items_ CAV_GUARDED_BY(mu_);  // most recently put last
  size_t bytes_ CAV_GUARDED_BY(mu_) = 0;
};

}  // namespace

BufferPool::BufferPool(size_t size, size_t limit, base::Env* env, bool shareSpares)
    : env_(env != nullptr ? *env : base::Env::Default()), limit_(limit), shareSpares_(shareSpares), bufferSize_(size) {}

BufferPool::~BufferPool() { Quit(); }

std::optional<Buffer> BufferPool::Get(const base::Cancel* cancel) {
  int id = -1;
  if (cancel != nullptr) {
    // Taking mu_ before notifying keeps a trigger from falling between Get's check and its sleep,
    // where the wake-up would be lost.
    id = cancel->OnTrigger([this] {
      base::MutexLock lock(mu_);
      changed_.notify_all();
    });
  }
  std::optional<Buffer> result;
  {
    base::MutexLock lock(mu_);
    while (!quit_ && !(cancel != nullptr && cancel->triggered()) && limit_ != 0 && lent_ >= limit_) {
      ++waiting_;
      lock.Wait(changed_);
      --waiting_;
    }
    if (!quit_ && !(cancel != nullptr && cancel->triggered())) {
      DropIdleLocked();
      ++lent_;
      if (!idle_.empty()) {
        result = std::move(idle_.back().buffer);
        idle_.pop_back();
      } else if (auto spare = shareSpares_ ? Spares::Get().Take(bufferSize_) : std::nullopt) {
        ++made_;
        result = std::move(*spare);
      } else {
        ++made_;
        result = Buffer::Allocate(bufferSize_);
      }
    }
  }
  if (cancel != nullptr) cancel->RemoveCallback(id);
  return result;
}

void BufferPool::Give(Buffer buffer) {
  base::MutexLock lock(mu_);
  if (lent_ > 0) --lent_;
  // The loan has ended even if the buffer is dropped below, so a waiter at the limit can go on and
  // allocate.
  changed_.notify_all();
  if (quit_ && shareSpares_) {
    lock.Unlock();
    Spares::Get().Put(std::move(buffer));
    return;
  }
  if (quit_ || !buffer.data || buffer.size < bufferSize_) return;
  DropIdleLocked();
  idle_.push_back(Idle{env_.Steady(), std::move(buffer)});
}

void BufferPool::Resize(size_t size) {
  base::MutexLock lock(mu_);
  bufferSize_ = size;
}

void BufferPool::Quit() {
  // Idle buffers are moved out under mu_ and passed on, or freed with this vector, once it is
  // released.
  std::vector<Idle> idle;
  {
    base::MutexLock lock(mu_);
    if (quit_) return;
    quit_ = true;
    DropIdleLocked();
    idle.swap(idle_);
    changed_.notify_all();
  }
  if (shareSpares_) {
    for (auto& i : idle) Spares::Get().Put(std::move(i.buffer));
  }
}

size_t BufferPool::made() const {
  base::MutexLock lock(mu_);
  return made_;
}

size_t BufferPool::waiting() const {
  base::MutexLock lock(mu_);
  return waiting_;
}

void BufferPool::DropIdleLocked() {
  auto now = env_.Steady();
  std::erase_if(idle_, [&](const Idle& i) { return now - i.when > kIdle; });
}

}  // namespace cav::cartavokit::io::s3io

#include "cartavokit/io/s3io/buffer_pool.h"

namespace cav::cartavokit::io::s3io {

BufferPool::BufferPool(size_t size, size_t limit, base::Env* env)
    : env_(env != nullptr ? *env : base::Env::Default()), limit_(limit), bufferSize_(size) {}

std::optional<Buffer> BufferPool::Get(const base::Cancel* cancel) {
  int id = -1;
  base::Cancel* c = const_cast<base::Cancel*>(cancel);
  if (c != nullptr) {
    id = c->OnTrigger([this] {
      std::lock_guard lock(mu_);
      changed_.notify_all();
    });
  }
  std::optional<Buffer> result;
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] {
      return quit_ || (cancel != nullptr && cancel->triggered()) || limit_ == 0 || lent_ < limit_;
    });
    if (!quit_ && !(cancel != nullptr && cancel->triggered())) {
      DropIdleLocked();
      ++lent_;
      if (!idle_.empty()) {
        result = std::move(idle_.back().buffer);
        idle_.pop_back();
      } else {
        Buffer b;
        b.data.reset(new char[bufferSize_]);
        b.size = bufferSize_;
        ++made_;
        result = std::move(b);
      }
    }
  }
  if (c != nullptr) c->RemoveCallback(id);
  return result;
}

void BufferPool::Give(Buffer buffer) {
  std::lock_guard lock(mu_);
  if (lent_ > 0) --lent_;
  changed_.notify_all();
  if (quit_ || !buffer.data || buffer.size < bufferSize_) return;
  DropIdleLocked();
  idle_.push_back(Idle{env_.Steady(), std::move(buffer)});
}

void BufferPool::Resize(size_t size) {
  std::lock_guard lock(mu_);
  bufferSize_ = size;
}

void BufferPool::Quit() {
  std::lock_guard lock(mu_);
  quit_ = true;
  idle_.clear();
  changed_.notify_all();
}

size_t BufferPool::made() const {
  std::lock_guard lock(mu_);
  return made_;
}

void BufferPool::DropIdleLocked() {
  auto now = env_.Steady();
  std::erase_if(idle_, [&](const Idle& i) { return now - i.when > kIdle; });
}

}  // namespace cav::cartavokit::io::s3io

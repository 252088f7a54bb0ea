#include "cartavokit/io/s3io/buffer_pool.h"

namespace cav::cartavokit::io::s3io {

BufferPool::BufferPool(size_t size, size_t limit, base::Env* env)
    : env_(env != nullptr ? *env : base::Env::Default()), size_(size), limit_(limit) {}

std::optional<Buffer> BufferPool::Get(const base::Cancel* cancel) {
  int id = -1;
  base::Cancel* c = const_cast<base::Cancel*>(cancel);
  if (c != nullptr) {
    id = c->OnTrigger([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
  }
  std::optional<Buffer> result;
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] {
      return quit_ || (cancel != nullptr && cancel->triggered()) || limit_ == 0 || out_ < limit_;
    });
    if (!quit_ && !(cancel != nullptr && cancel->triggered())) {
      DropIdleLocked();
      ++out_;
      if (!stack_.empty()) {
        result = std::move(stack_.back().buffer);
        stack_.pop_back();
      } else {
        Buffer b;
        b.data.reset(new char[size_]);
        b.size = size_;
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
  if (out_ > 0) --out_;
  cv_.notify_all();
  if (quit_ || !buffer.data || buffer.size < size_) return;
  DropIdleLocked();
  stack_.push_back(Idle{env_.Steady(), std::move(buffer)});
}

void BufferPool::Resize(size_t size) {
  std::lock_guard lock(mu_);
  size_ = size;
}

void BufferPool::Quit() {
  std::lock_guard lock(mu_);
  quit_ = true;
  stack_.clear();
  cv_.notify_all();
}

size_t BufferPool::made() const {
  std::lock_guard lock(mu_);
  return made_;
}

void BufferPool::DropIdleLocked() {
  auto now = env_.Steady();
  std::erase_if(stack_, [&](const Idle& i) { return now - i.when > kIdle; });
}

}  // namespace cav::cartavokit::io::s3io

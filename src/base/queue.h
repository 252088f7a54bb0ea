// A closable queue between threads.
//
// Producers Push, consumers Pop; Close ends the queue: pending items can still
// be popped, further pushes fail, and every blocked call returns. Each blocking
// call also returns early when its Cancel fires.
//
// capacity 0 makes a hand-off: Push returns only once a consumer has taken the
// item (or the queue closed or the wait was cancelled, in which case the item
// is withdrawn and Push reports failure).
//
// Threads: every call may come from any thread; mu_ guards the items, the
// tickets and the closed flag, and cv_ is signalled on each change.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "base/env.h"
#include "base/thread_annotations.h"

namespace cav::base {

template <typename T>
class Queue {
 public:
  explicit Queue(size_t capacity = 0) : capacity_(capacity) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Returns false when the queue was closed or cancel fired before the item
  // was accepted (for a hand-off: before a consumer took it).
  bool Push(T value, const Cancel* cancel = nullptr) {
    Watch watch(this, cancel);
    MutexLock lock(mu_);
    size_t room = capacity_ == 0 ? 1 : capacity_;
    while (!closed_ && !Fired(cancel) && items_.size() >= room) WaitLocked(lock);
    if (closed_ || Fired(cancel)) return false;
    uint64_t ticket = ++pushed_;
    items_.push_back(Slot{ticket, std::move(value)});
    cv_.notify_all();
    if (capacity_ > 0) return true;
    while (taken_ < ticket && !closed_ && !Fired(cancel)) WaitLocked(lock);
    if (taken_ >= ticket) return true;
    // Not taken: withdraw it so nobody receives an item reported as failed.
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->ticket == ticket) {
        items_.erase(it);
        break;
      }
    }
    cv_.notify_all();
    return false;
  }

  // The next item; nullopt once the queue is closed and drained, or when
  // cancel fired first.
  std::optional<T> Pop(const Cancel* cancel = nullptr) {
    Watch watch(this, cancel);
    MutexLock lock(mu_);
    while (!closed_ && !Fired(cancel) && items_.empty()) WaitLocked(lock);
    if (items_.empty() || Fired(cancel)) return std::nullopt;
    return TakeLocked();
  }

  // The next item without waiting, or nullopt.
  std::optional<T> TryPop() {
    MutexLock lock(mu_);
    if (items_.empty()) return std::nullopt;
    return TakeLocked();
  }

  void Close() {
    MutexLock lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  // Calls asleep in Push or Pop at this moment: lets a test know that a
  // caller really waits before it acts on the wait.
  size_t waiting() const {
    MutexLock lock(mu_);
    return waiting_;
  }

 private:
  struct Slot {
    uint64_t ticket;
    T value;
  };

  // Wakes this queue's waiters when cancel fires, for the duration of a call.
  class Watch {
   public:
    Watch(Queue* q, const Cancel* cancel) : cancel_(cancel) {
      if (cancel_ != nullptr) {
        id_ = cancel_->OnTrigger([q] {
          MutexLock lock(q->mu_);
          q->cv_.notify_all();
        });
      }
    }
    ~Watch() {
      if (cancel_ != nullptr) cancel_->RemoveCallback(id_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    const Cancel* cancel_;
    int id_ = 0;
  };

  static bool Fired(const Cancel* cancel) { return cancel != nullptr && cancel->triggered(); }

  void WaitLocked(MutexLock& lock) CAV_REQUIRES(mu_) {
    ++waiting_;
    lock.Wait(cv_);
    --waiting_;
  }

  T TakeLocked() CAV_REQUIRES(mu_) {
    Slot slot = std::move(items_.front());
    items_.pop_front();
    taken_ = slot.ticket;
    cv_.notify_all();
    return std::move(slot.value);
  }

  const size_t capacity_;
  mutable Mutex mu_;
  std::condition_variable_any cv_;
  std::deque<Slot> items_ CAV_GUARDED_BY(mu_);
  uint64_t pushed_ CAV_GUARDED_BY(mu_) = 0;
  // Ticket of the last item taken; items leave in ticket order.
  uint64_t taken_ CAV_GUARDED_BY(mu_) = 0;
  bool closed_ CAV_GUARDED_BY(mu_) = false;
  size_t waiting_ CAV_GUARDED_BY(mu_) = 0;
};

}  // namespace cav::base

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
// Wake-ups: each change wakes only the waiters it can serve: an item pushed
// wakes one waiting consumer, a place freed one waiting producer, and an item
// taken from a hand-off the producer that waits for it. A waiter that leaves
// without using what woke it (its cancel fired) passes the wake-up on. Close
// and a cancel wake everyone, who look again.
//
// Cancels: a call watches its cancel only while it sleeps, with one callback
// on it for the whole call, added before its first sleep, so a call that need
// not wait never touches the cancel (whose lock every user of it shares). The
// callback takes mu_, so a trigger either comes before the waiter's last look
// at the cancel or finds it asleep.
//
// Threads: every call may come from any thread; mu_ guards the items, the
// tickets, the closed flag and the counts of sleepers.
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
    const size_t room = capacity_ == 0 ? 1 : capacity_;
    while (!closed_ && !Fired(cancel) && items_.size() >= room) SleepLocked(lock, watch, roomFreed_, roomSleepers_);
    if (closed_ || Fired(cancel)) {
      // The place that woke this call goes to another producer.
      if (items_.size() < room) WakeOne(roomFreed_, roomSleepers_);
      return false;
    }
    uint64_t ticket = ++pushed_;
    items_.push_back(Slot{ticket, std::move(value)});
    WakeOne(itemPushed_, popSleepers_);
    if (capacity_ > 0) return true;
    while (taken_ < ticket && !closed_ && !Fired(cancel)) SleepLocked(lock, watch, itemTaken_, takenSleepers_);
    if (taken_ >= ticket) return true;
    // Not taken: withdraw it so nobody receives an item reported as failed.
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->ticket == ticket) {
        items_.erase(it);
        break;
      }
    }
    WakeOne(roomFreed_, roomSleepers_);
    return false;
  }

  // The next item; nullopt once the queue is closed and drained, or when
  // cancel fired first.
  std::optional<T> Pop(const Cancel* cancel = nullptr) {
    Watch watch(this, cancel);
    MutexLock lock(mu_);
    while (!closed_ && !Fired(cancel) && items_.empty()) SleepLocked(lock, watch, itemPushed_, popSleepers_);
    if (items_.empty() || Fired(cancel)) {
      // The item that woke this call goes to another consumer.
      if (!items_.empty()) WakeOne(itemPushed_, popSleepers_);
      return std::nullopt;
    }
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
    WakeAllLocked();
  }

  // Calls asleep in Push or Pop at this moment: lets a test know that a
  // caller really waits before it acts on the wait.
  size_t waiting() const {
    MutexLock lock(mu_);
    return popSleepers_ + roomSleepers_ + takenSleepers_;
  }

 private:
  struct Slot {
    uint64_t ticket;
    T value;
  };

  // Wakes this queue's sleepers when cancel fires, from the first sleep of
  // a call to its end.
  class Watch {
   public:
    Watch(Queue* q, const Cancel* cancel) : q_(q), cancel_(cancel) {}
    ~Watch() {
      if (armed_) cancel_->RemoveCallback(id_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Whether the call has a cancel that it does not watch yet.
    bool unarmed() const { return cancel_ != nullptr && !armed_; }
    // Adds the callback, which takes mu_ (and runs at once when the cancel
    // has fired): called without mu_.
    void Arm() {
      armed_ = true;
      id_ = cancel_->OnTrigger([q = q_] {
        MutexLock woken(q->mu_);
        q->WakeAllLocked();
      });
    }

   private:
    Queue* q_;
    const Cancel* cancel_;
    bool armed_ = false;
    int id_ = -1;
  };

  static bool Fired(const Cancel* cancel) { return cancel != nullptr && cancel->triggered(); }

  // Sleeps once on cv, counted in sleepers; the first sleep of a call with
  // a cancel only arms its watch, with mu_ let go meanwhile, and returns,
  // for the caller to look again.
  void SleepLocked(MutexLock& lock, Watch& watch, std::condition_variable_any& cv, size_t& sleepers)
      CAV_REQUIRES(mu_) {
    if (watch.unarmed()) {
      mu_.unlock();
      watch.Arm();
      mu_.lock();
      return;
    }
    ++sleepers;
    lock.Wait(cv);
    --sleepers;
  }

  void WakeOne(std::condition_variable_any& cv, size_t sleepers) CAV_REQUIRES(mu_) {
    if (sleepers > 0) cv.notify_one();
  }

  void WakeAllLocked() CAV_REQUIRES(mu_) {
    itemPushed_.notify_all();
    roomFreed_.notify_all();
    itemTaken_.notify_all();
  }

  T TakeLocked() CAV_REQUIRES(mu_) {
    Slot slot = std::move(items_.front());
    items_.pop_front();
    taken_ = slot.ticket;
    WakeOne(roomFreed_, roomSleepers_);
    // Only the producer of this item waits for it, but a producer woken
    // late may find its item long taken: each looks at its own ticket.
    if (capacity_ == 0 && takenSleepers_ > 0) itemTaken_.notify_all();
    return std::move(slot.value);
  }

  const size_t capacity_;
  mutable Mutex mu_;
  std::condition_variable_any itemPushed_;  // consumers sleep here
  std::condition_variable_any roomFreed_;   // producers waiting for a place
  std::condition_variable_any itemTaken_;   // hand-off producers waiting for a taker
  std::deque<Slot> items_ CAV_GUARDED_BY(mu_);
  uint64_t pushed_ CAV_GUARDED_BY(mu_) = 0;
  // Ticket of the last item taken; items leave in ticket order.
  uint64_t taken_ CAV_GUARDED_BY(mu_) = 0;
  bool closed_ CAV_GUARDED_BY(mu_) = false;
  size_t popSleepers_ CAV_GUARDED_BY(mu_) = 0;
  size_t roomSleepers_ CAV_GUARDED_BY(mu_) = 0;
  size_t takenSleepers_ CAV_GUARDED_BY(mu_) = 0;
};

}  // namespace cav::base

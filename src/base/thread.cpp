#include "base/os.h"
#include "base/thread.h"

#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "base/memory.h"
#include "base/thread_annotations.h"

namespace cav::base {

namespace {

Mutex refusalMu;
ThreadStartRefusal& Refusal() CAV_REQUIRES(refusalMu) {
  static ThreadStartRefusal* refusal = new ThreadStartRefusal();  // never destroyed: threads may start at exit
  return *refusal;
}

void* Entry(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return nullptr;
}

}  // namespace

void SetThreadStartRefusal(ThreadStartRefusal refusal) {
  MutexLock lock(refusalMu);
  Refusal() = std::move(refusal);
}

Result<Thread> Thread::Start(std::string_view what, std::function<void()> fn) {
  {
    MutexLock lock(refusalMu);
    if (Refusal()) {
      if (Error err = Refusal()(what)) return err.Wrap(fmt::format("cannot start {}", what));
    }
  }
  std::function<void()>* arg = new (std::nothrow) std::function<void()>(std::move(fn));
  if (arg == nullptr) return OutOfMemoryError(fmt::format("cannot start {}: not enough memory", what));
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, kThreadStack);
    Thread t;
    if (rc == 0) rc = pthread_create(&t.handle_, &attr, Entry, arg);
    pthread_attr_destroy(&attr);
    if (rc == 0) {
      t.started_ = true;
      return t;
    }
  }
  delete arg;
  return Errorf("cannot start {}: {}", what, ErrnoText(rc));
}

// Made while memory is plentiful, for a failure whose own text cannot be had.
const Error kNoMemory = OutOfMemoryError("not enough memory");

Error CaughtError(std::string_view work) {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      return OutOfMemoryError(fmt::format("{}: not enough memory", work));
    } catch (const std::exception& e) {
      return Errorf("{}: {}", work, e.what());
    } catch (...) {
    }
    return Errorf("{}: an unknown exception", work);
  } catch (...) {
    return kNoMemory;
  }
}

Thread::Thread(Thread&& other) noexcept : handle_(other.handle_), started_(std::exchange(other.started_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = other.handle_;
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

Thread::~Thread() { join(); }

void Thread::join() {
  if (!started_) return;
  started_ = false;
  pthread_join(handle_, nullptr);
}

}  // namespace cav::base

#include "cli/interrupt/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os.h"
#include "base/thread.h"
#include "base/thread_annotations.h"

namespace cav::cli::interrupt {

namespace {

// The signals a watch turns into its cancel.
constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kWatchedCount = sizeof kWatched / sizeof kWatched[0];

// The byte that Stop writes: no signal has the number 0.
constexpr unsigned char kStopByte = 0;

// What the watches of the process share.
struct Watches {
  base::Mutex mu;
  // The read end of the process's signal pipe: made by the first watch,
  // kept for the rest of the run, so that a later watch needs no descriptor
  // of its own.
  int signalRead CAV_GUARDED_BY(mu) = -1;
  // The handlers the live watch replaced.
  struct sigaction replaced[kWatchedCount] CAV_GUARDED_BY(mu) = {};
  struct sigaction replacedPipe CAV_GUARDED_BY(mu) = {};
  bool alive CAV_GUARDED_BY(mu) = false;  // a watch has started and not yet stopped
};
Watches& Shared() {
  static Watches w;
  return w;
}
// The pipe's write end, for the handler.
std::atomic<int> signalWrite{-1};

// While the watch's handler holds SIGPIPE off.
std::atomic<bool> pipeHeld{false};
std::atomic<bool> hungUp{false};
// Whether standard output and error were terminals when a watch started.
std::atomic<bool> terminal[3] = {false, false, false};

// The resize count and the handler it replaced.
std::atomic<unsigned> resizes{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
struct ResizeWatchers {
  base::Mutex mu;
  int count CAV_GUARDED_BY(mu) = 0;
  // Set by the first watcher under mu; read by the handler it installs.
  struct sigaction previous {};
};
ResizeWatchers& Resize() {
  static ResizeWatchers r;
  return r;
}

void OnSignal(int sig) {
  const int saved = errno;
  if (sig == SIGWINCH) {
    resizes.fetch_add(1, std::memory_order_relaxed);
    // Someone else's handler still hears about the resize.
    const struct sigaction& prev = Resize().previous;
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN &&
        prev.sa_handler != nullptr) {
      prev.sa_handler(sig);
    }
  } else if (sig != SIGPIPE) {
    const int fd = signalWrite.load(std::memory_order_relaxed);
    if (fd >= 0) {
      const unsigned char c = static_cast<unsigned char>(sig);
      [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
    }
  }
  errno = saved;
}

void Install(int sig, int flags, struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, old);
}

void RestoreHandlers(Watches& w) CAV_REQUIRES(w.mu) {
  for (size_t i = 0; i < kWatchedCount; ++i) ::sigaction(kWatched[i], &w.replaced[i], nullptr);
  ::sigaction(SIGPIPE, &w.replacedPipe, nullptr);
}

}  // namespace

base::Result<std::unique_ptr<SignalWatch>> SignalWatch::Start(base::Cancel& cancel) {
  Watches& w = Shared();
  base::MutexLock lock(w.mu);
  // A second watch would take the first one's handlers for those from
  // before, and only one of the two would hear a signal.
  if (w.alive) return base::Error::New("cannot watch for the interrupt signal: another watch is running");
  if (w.signalRead < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      return base::Error::New(std::string("cannot watch for the interrupt signal: ") + base::ErrnoText(errno));
    }
    w.signalRead = fds[0];
    signalWrite = fds[1];
  }
  // Signals that came while no watch lived are not this watch's.
  unsigned char drain[64];
  while (::read(w.signalRead, drain, sizeof drain) > 0) {
  }
  std::unique_ptr<SignalWatch> watch(new SignalWatch(cancel));
  // A stream that was a terminal stays one: a display may hold it behind a
  // pipe of its own when a later watch starts.
  for (int fd : {1, 2}) {
    if (::isatty(fd) == 1) terminal[fd] = true;
  }
  for (size_t i = 0; i < kWatchedCount; ++i) Install(kWatched[i], 0, &w.replaced[i]);
  Install(SIGPIPE, SA_RESTART, &w.replacedPipe);
  const int readFd = w.signalRead;
  auto thread = base::Thread::Start("the signal watch", [self = watch.get(), readFd] { self->Run(readFd); });
  if (!thread.ok()) {
    RestoreHandlers(w);
    watch->stopped_ = true;
    return thread.error().Wrap("cannot watch for the interrupt signal");
  }
  watch->thread_ = std::move(thread).value();
  w.alive = true;
  pipeHeld = true;
  return watch;
}

void SignalWatch::Run(int readFd) {
  for (;;) {
    pollfd p{readFd, POLLIN, 0};
    int r = ::poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return;
    bool signalled = false, hangup = false;
    unsigned char got[64];
    ssize_t n;
    while ((n = ::read(readFd, got, sizeof got)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (got[i] == kStopByte) continue;
        signalled = true;
        if (got[i] == SIGHUP) hangup = true;
      }
    }
    // A signal read with the stop came while the watch's handlers were in
    // place (Stop restores the ones from before first): it is this watch's,
    // and fires it before the thread ends. The hangup is noted before the
    // cancel, so that nothing the closing writes waits on the terminal.
    if (hangup) hungUp = true;
    if (signalled) {
      fired_ = true;
      cancel_.Trigger();
    }
    if (stopping_.load()) return;
  }
}

void SignalWatch::Stop() {
  if (stopped_) return;
  stopped_ = true;
  // The handlers from before come back first: a signal from now on is
  // theirs, and every byte a signal wrote into the pipe comes before the
  // stop byte, so that the thread reads it rather than the next watch's
  // start draining it away.
  Watches& w = Shared();
  {
    base::MutexLock lock(w.mu);
    RestoreHandlers(w);
    pipeHeld = false;
  }
  stopping_ = true;
  // A pipe too full to take the byte wakes the thread all the same.
  const int fd = signalWrite.load();
  if (fd >= 0) {
    const unsigned char c = kStopByte;
    [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
  }
  // Not under the lock: the cancel's callbacks may reach what takes it.
  thread_.join();
  base::MutexLock lock(w.mu);
  w.alive = false;
}

bool HungUp() { return hungUp.load(); }

bool TerminalGone(int fd) { return (fd == 1 || fd == 2) && hungUp.load() && terminal[fd].load(); }

bool BrokenPipeHeld() { return pipeHeld.load(); }

void EndAtBrokenPipe() {
  {
    // The handling from before the watch: when it ignored the signal, the
    // write's error is the end.
    Watches& w = Shared();
    base::MutexLock lock(w.mu);
    if ((w.replacedPipe.sa_flags & SA_SIGINFO) != 0 || w.replacedPipe.sa_handler != SIG_DFL) return;
    ::signal(SIGPIPE, SIG_DFL);
  }
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  ::raise(SIGPIPE);
}

base::Error WithoutPipeSignal(const std::function<base::Error()>& write) {
  sigset_t pipe, before;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
  base::Error err = write();
  // The signal that a failed write raised is taken before the mask comes
  // back, so that it never arrives.
  sigset_t pending;
  if (sigismember(&before, SIGPIPE) == 0 && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
    const timespec now{0, 0};
    while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return err;
}

void WatchResizes() {
  ResizeWatchers& r = Resize();
  base::MutexLock lock(r.mu);
  if (r.count++ > 0) return;
  // Transfers' reads and writes go on undisturbed.
  Install(SIGWINCH, SA_RESTART, &r.previous);
}

void UnwatchResizes() {
  ResizeWatchers& r = Resize();
  base::MutexLock lock(r.mu);
  if (--r.count > 0) return;
  ::sigaction(SIGWINCH, &r.previous, nullptr);
}

unsigned Resizes() { return resizes.load(std::memory_order_relaxed); }

const base::Error& UserCancel() {
  static const base::Error e = base::Error::New("User cancel");
  return e;
}

}  // namespace cav::cli::interrupt

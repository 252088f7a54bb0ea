#include "cli/interrupt/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace cav::cli::interrupt {

namespace {
int& SignalFd() {
  static int fd = -1;
  return fd;
}
void OnSignal(int) {
  int fd = SignalFd();
  if (fd >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
  }
}
struct SignalPipe {
  int fds[2] = {-1, -1};
  SignalPipe() {
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) SignalFd() = fds[1];
  }
};
SignalPipe& Pipe() {
  static SignalPipe p;
  return p;
}
struct sigaction& OldInt() {
  static struct sigaction s;
  return s;
}
struct sigaction& OldTerm() {
  static struct sigaction s;
  return s;
}
}  // namespace

SignalWatch::SignalWatch(base::Cancel& cancel) : cancel_(cancel) {
  int readFd = Pipe().fds[0];
  char drain[64];
  while (readFd >= 0 && ::read(readFd, drain, sizeof drain) > 0) {
  }
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &OldInt());
  sigaction(SIGTERM, &sa, &OldTerm());
  thread_ = std::thread([this, readFd] {
    pollfd fds[2] = {{readFd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
      int r = ::poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (fds[1].revents & (POLLIN | POLLHUP)) != 0) return;
      if ((fds[0].revents & POLLIN) != 0) {
        char c[64];
        while (::read(readFd, c, sizeof c) > 0) {
        }
        fired_ = true;
        cancel_.Trigger();
      }
    }
  });
}

void SignalWatch::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (stopPipe_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  sigaction(SIGINT, &OldInt(), nullptr);
  sigaction(SIGTERM, &OldTerm(), nullptr);
  for (int& fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

const base::Error& UserCancel() {
  static const base::Error e = base::Error::New("User cancel");
  return e;
}

}  // namespace cav::cli::interrupt

#include "commands/external/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/os.h"
#include "base/utf8.h"

extern char** environ;

namespace cav::commands::external {
namespace {

using base::Error;

// The longest pause between two looks at a child that has not answered yet:
// short enough that help text arrives without a noticeable delay.
constexpr std::chrono::milliseconds kPollInterval{2};

using base::ErrnoText;

// The spawn attributes both runs share: the signals whose actions the child
// must not inherit from this program are reset, and no signal is blocked.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool ownProcessGroup) {
    ::posix_spawnattr_init(&attr_);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownProcessGroup) {
      flags |= POSIX_SPAWN_SETPGROUP;
      ::posix_spawnattr_setpgroup(&attr_, 0);
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&defaults, s);
    ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    ::posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// argv for path and args; the pointers live as long as the strings.
std::vector<char*> ArgumentVector(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Waits for pid, retrying when a signal interrupts the wait.
base::Result<int> Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error::New("cannot wait for the command: " + ErrnoText(errno));
  }
  return status;
}

// Kills the child's whole process group and reaps the child.
void KillGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  (void)Reap(pid);
}

// Restores the actions of the interrupt and quit signals when it goes away.
class IgnoredInterrupts {
 public:
  IgnoredInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &oldInt_);
    ::sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  ~IgnoredInterrupts() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGQUIT, &oldQuit_, nullptr);
  }
  IgnoredInterrupts(const IgnoredInterrupts&) = delete;
  IgnoredInterrupts& operator=(const IgnoredInterrupts&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

}  // namespace

base::Result<Captured> CaptureOutput(const std::string& path, const std::string& arg,
                                     const CaptureLimits& limits, base::Env& env) {
  const auto deadline = env.Steady() + limits.timeout;
  // The time left before the deadline, or nothing once it has passed.
  auto left = [&]() -> std::chrono::nanoseconds {
    return std::max(std::chrono::nanoseconds(0), deadline - env.Steady());
  };
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error::New("cannot make a pipe: " + ErrnoText(errno));
  pid_t pid = 0;
  int rc = 0;
  {
    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), fds[1], STDERR_FILENO);
    SpawnAttributes attributes(true);
    std::vector<std::string> args{arg};
    std::vector<char*> argv = ArgumentVector(path, args);
    rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  }
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return Error::New("cannot start " + base::Quote(path) + ": " + ErrnoText(rc));
  }

  // Somewhat more than the limit is kept, so that the cut can fall on a
  // character boundary.
  const std::size_t keep = limits.maxBytes + 4;
  Captured captured;
  bool overflowed = false;
  bool timedOut = false;
  char buffer[16384];
  for (;;) {
    if (left().count() == 0) {
      timedOut = true;
      break;
    }
    // The pipe is only looked at here; the waiting is env's, so that the
    // clock the limit is read on is the clock that the waits move.
    struct pollfd p {fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      env.Sleep(std::min<std::chrono::nanoseconds>(kPollInterval, left()));
      continue;
    }
    if (ready < 0) break;
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // end of output (or an unreadable pipe: treated alike)
    std::size_t room = keep - std::min(keep, captured.output.size());
    std::size_t take = std::min(room, static_cast<std::size_t>(n));
    captured.output.append(buffer, take);
    if (take < static_cast<std::size_t>(n)) overflowed = true;
  }
  ::close(fds[0]);

  // The output is closed; the child usually ends right away, but it may not.
  int status = 0;
  while (!timedOut) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return Error::New("cannot wait for " + base::Quote(path) + ": " + ErrnoText(errno));
    if (left().count() == 0) {
      timedOut = true;
      break;
    }
    env.Sleep(std::min<std::chrono::nanoseconds>(kPollInterval, left()));
  }
  if (timedOut) {
    KillGroup(pid);
    return Error::New(base::Quote(path) + " did not end within " + std::to_string(limits.timeout.count()) + " ms");
  }

  if (overflowed || captured.output.size() > limits.maxBytes) {
    captured.output.resize(base::utf8::BoundaryAtOrBefore(captured.output, limits.maxBytes));
  }
  captured.exitedOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return captured;
}

base::Result<int> RunInForeground(const std::string& path, const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment) {
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv = ArgumentVector(path, args);

  IgnoredInterrupts ignored;
  SpawnAttributes attributes(false);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), nullptr, attributes.get(), argv.data(), envp.data());
  if (rc != 0) return Error::New("cannot start " + base::Quote(path) + ": " + ErrnoText(rc));
  CAV_ASSIGN_OR_RETURN(int status, Reap(pid));
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return Error::New(base::Quote(path) + " ended without an exit status");
}

}  // namespace cav::commands::external

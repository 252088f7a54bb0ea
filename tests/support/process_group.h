// Ends a peer that a test started as the leader of a process group of its
// own (a node server and its children).
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace cav::testing {

// Asks the group of pid to end (SIGTERM), gives its leader grace to do so,
// then kills the group; the leader is reaped either way.
inline void StopProcessGroup(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2500)) {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
    ::usleep(20 * 1000);
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

}  // namespace cav::testing

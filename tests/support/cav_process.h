// Running the cav binary from tests as a child process: a home folder of its
// own (HOME and working folder, where its standard streams are kept in
// files), no connection, trace or completion settings inherited from the test
// run, and TZ=UTC. Every wait for it has a limit: a cav still running then is
// killed, so that a test fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"

namespace cav::testing {

struct CavOutcome {
  int status = -1;  // the exit status; minus the signal number when one ended cav
  std::string out, err;
};

inline std::string ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The standard output of sh running command; empty when sh cannot start.
inline std::string ShellOutput(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Starts binary with args in home; env is set after HOME and TZ, and
// standard input is stdinText when given, else inherited. The descriptors in
// closed are shut before cav starts (cav then finds them closed, its output
// going nowhere). WaitCav or WaitCavWithin collects the outcome.
inline pid_t StartCav(const std::string& binary, const std::filesystem::path& home,
                      const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                      const std::optional<std::string>& stdinText = std::nullopt,
                      const std::vector<int>& closed = {}) {
  namespace fs = std::filesystem;
  const fs::path outPath = home / "stdout", errPath = home / "stderr", inPath = home / "stdin";
  // Gone before the child starts, so that nothing of an earlier run is read
  // as this run's output.
  fs::remove(outPath);
  fs::remove(errPath);
  if (stdinText) std::ofstream(inPath, std::ios::binary) << *stdinText;
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const char* v : {"CARTAVO_API_SERVER", "CARTAVO_ACCESS_TOKEN", "CARTAVO_DEBUG_TRACE", "VORLIN_COMPLETION",
                          "CARTAVO_V1PRE3_ENABLED"}) {
      ::unsetenv(v);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    // Moves fd onto target, leaving cav no other descriptor of the file.
    auto onto = [](int fd, int target) {
      if (fd < 0 || fd == target) return;
      ::dup2(fd, target);
      ::close(fd);
    };
    if (stdinText) onto(::open(inPath.c_str(), O_RDONLY), 0);
    onto(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    onto(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    for (int fd : closed) ::close(fd);
    if (::chdir(home.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits, without a limit, for cav to end: only for WaitCavWithin, which
// bounds it.
inline CavOutcome ReapCav(pid_t pid, const std::filesystem::path& home) {
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  CavOutcome r;
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -WTERMSIG(ws);
  r.out = ReadWholeFile(home / "stdout");
  r.err = ReadWholeFile(home / "stderr");
  return r;
}

// How cav ended when waited for with a limit, and how long after a moment.
struct TimedCavOutcome {
  CavOutcome outcome;
  bool ended = false;  // false: still running at the limit, then killed
  double seconds = 0;  // from the moment given to the end of cav
};

// Waits at most limit for cav, started by StartCav in home, to end; a cav
// still running then is killed, so that the test fails instead of hanging.
inline TimedCavOutcome WaitCavWithin(pid_t pid, const std::filesystem::path& home,
                                     std::chrono::steady_clock::time_point from, std::chrono::seconds limit) {
  TimedCavOutcome timed;
  std::chrono::steady_clock::time_point at;
  base::Event exited;
  std::thread waiter([&] {
    timed.outcome = ReapCav(pid, home);
    at = std::chrono::steady_clock::now();
    exited.Set();
  });
  timed.ended = exited.WaitFor(limit);
  if (!timed.ended) ::kill(pid, SIGKILL);
  waiter.join();
  timed.seconds = std::chrono::duration<double>(at - from).count();
  return timed;
}

// How long a test lets cav run when it sets no limit of its own; only a
// hang reaches it.
inline constexpr std::chrono::seconds kCavRunLimit{300};

// Waits for cav, started by StartCav in home, to end. A cav still running
// after kCavRunLimit is killed, and the test fails.
inline CavOutcome WaitCav(pid_t pid, const std::filesystem::path& home) {
  TimedCavOutcome timed = WaitCavWithin(pid, home, std::chrono::steady_clock::now(), kCavRunLimit);
  if (!timed.ended) {
    ADD_FAILURE() << "cav was still running after " << kCavRunLimit.count() << " s and was killed; its errors:\n"
                  << timed.outcome.err;
  }
  return timed.outcome;
}

inline CavOutcome RunCav(const std::string& binary, const std::filesystem::path& home,
                         const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                         const std::optional<std::string>& stdinText = std::nullopt) {
  return WaitCav(StartCav(binary, home, args, env, stdinText), home);
}

}  // namespace cav::testing

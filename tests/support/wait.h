// Bounded waits for what a test cannot be told of by an event of its own: a
// state it can only look at (a server's accept loop running, a count of
// threads inside a call). Each wait has a limit that only a hang reaches, and
// passing it fails the running test with what was awaited, rather than
// leaving the test to ctest's limit.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace cav::testing {

// How long a test waits for a peer it starts to be ready: a loopback server's
// accept loop, a node process. Only a peer that never starts meets it: on a
// machine busy on every core, node alone can take most of a minute to come up.
inline constexpr std::chrono::seconds kPeerStartLimit{120};

// How long a test waits for a state that comes within milliseconds on an idle
// machine.
inline constexpr std::chrono::seconds kStateLimit{60};

// Looks at done every millisecond (every `every`: a look that costs a
// peer something, such as a connection) until it holds; true then. Once
// limit has passed without it, records a failure naming what and returns
// false.
template <class Done>
bool WaitUntil(std::string_view what, Done done, std::chrono::milliseconds limit = kStateLimit,
               std::chrono::milliseconds every = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "gave up waiting, after " << std::chrono::duration<double>(limit).count() << " s, for " << what;
      return false;
    }
    std::this_thread::sleep_for(every);
  }
  return true;
}

// Looks with look every 50 ms until done holds for what it saw, or within has
// passed; what it saw last, for the caller to check and show. For a state
// seen only from outside, such as a terminal's screen.
template <class Look, class Done>
auto LookUntil(Look look, Done done, std::chrono::milliseconds within = kStateLimit) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  auto seen = look();
  while (!done(seen) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = look();
  }
  return seen;
}

// The scheduler state of one of this process's threads (gettid()): 'S' while
// it sleeps in the kernel, as in a wait on a condition; '?' once it is gone.
// A thread that sleeps nowhere on its way into a wait is in that wait once
// this says 'S'.
inline char ThreadState(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(f, line);
  size_t end = line.rfind(')');
  return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

}  // namespace cav::testing

// An Env whose waits are held until their cancel fires: a test of code that
// must end its retry waits at a cancel sees every wait that went on after it.
// A wait that nothing ends is held for a minute, that only a hang reaches; it
// then counts as outlived and ends as cancelled, so that the test ends. The
// clock, the environment and the real clock's time are the process's own;
// every jitter draw is 0.5.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "base/env.h"
#include "base/event.h"

namespace cav::testing {

class HeldWaits : public base::Env {
 public:
  Clock::time_point Now() override { return base::Env::Default().Now(); }
  std::chrono::steady_clock::time_point Steady() override { return base::Env::Default().Steady(); }
  double Random() override { return 0.5; }
  std::optional<std::string> GetEnv(const std::string& name) override { return base::Env::Default().GetEnv(name); }
  bool Sleep(std::chrono::nanoseconds, const base::Cancel* cancel) override {
    begun.Set();
    if (cancel == nullptr || !cancel->WaitFor(std::chrono::seconds(60))) ++outlived;
    return false;
  }

  base::Event begun;  // set when the first wait begins
  std::atomic<int> outlived{0};
};

}  // namespace cav::testing

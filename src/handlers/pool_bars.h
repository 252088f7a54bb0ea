// Progress bars of the transfer pools: one multi-bar display per process,
// drawn on the process's own standard output, started by the first bar and
// stopped once per start through two resettable run-once guards that the
// download and upload pools share.
//
// Threads: bars are advanced from transfer workers (atomics); the display
// redraws from its own thread, which Stop joins. The guards and the current
// display are guarded by one process-wide mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace cav::handlers {

class ProgressBar {
 public:
  // total in units (bytes, or files); bytes shows sizes in byte units.
  ProgressBar(std::string prefix, std::int64_t total, bool bytes, bool speed);
  void Add(std::int64_t n) { current_.fetch_add(n, std::memory_order_relaxed); }
  void Finish() { finished_ = true; }
  bool finished() const { return finished_; }
  std::int64_t current() const { return current_.load(std::memory_order_relaxed); }
  // One line of at most width columns.
  std::string Render(int width, std::chrono::steady_clock::time_point now) const;

 private:
  std::string prefix_;
  std::int64_t total_;
  bool bytes_;
  bool speed_;
  std::chrono::steady_clock::time_point started_;
  std::atomic<std::int64_t> current_{0};
  std::atomic<bool> finished_{false};
};
using ProgressBarPtr = std::shared_ptr<ProgressBar>;

// Writes its bars every refresh period and once more when stopped.
class BarDisplay {
 public:
  explicit BarDisplay(std::chrono::milliseconds refresh = std::chrono::seconds(1), int width = 140);
  ~BarDisplay();
  void Add(ProgressBarPtr bar);
  void Start();
  void Stop();

 private:
  void Draw(bool final);
  std::chrono::milliseconds refresh_;
  int width_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ProgressBarPtr> bars_;
  int drawnLines_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// A run-once guard that can be reset.
class ResettableOnce {
 public:
  // Runs fn unless it ran since the last Reset; true when it ran now.
  bool Do(const std::function<void()>& fn);
  void Reset();

 private:
  std::mutex mu_;
  bool done_ = false;
};

ResettableOnce& startBarsOnce();
ResettableOnce& stopBarsOnce();

// Adds a per-file bar: the first since the last stop logs "Disabling console
// logging to show progress bars...", detaches console logging and starts the
// display with it; later ones join the running display.
void AddProgressBar(ProgressBarPtr bar);
// Stops the display once per start, attaches console logging again and logs
// reenabled (the pools word it differently).
void StopProgressBars(const std::string& reenabled);
// Whether a display is running now.
bool BarsRunning();

// The process's standard output is a terminal.
bool StdoutIsTerminal();

// "User cancel": what a pool returns when the user interrupts it.
const base::Error& UserCancel();

}  // namespace cav::handlers

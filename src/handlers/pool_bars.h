// Progress bars of the transfer pools: one multi-bar display per process,
// drawn on the process's own standard output, started by the first bar and
// stopped once per start through two resettable run-once guards that the
// download and upload pools share.
//
// The display redraws its lines in place and never moves the cursor above
// its own first line: when the bars do not fit in the terminal's rows, the
// finished ones are collapsed into one line that counts them and only the
// bars still running are drawn. Lines are measured and cut in display
// columns; a bar shortens its name before it gives up a figure. The
// terminal's size is read when the display first draws and again after the
// terminal reports a resize (SIGWINCH).
//
// Threads: bars are advanced from transfer workers (atomics); the display
// redraws from its own thread, which Stop joins; Start and Stop are called
// by one thread at a time. The lock of each shared member is marked beside
// it; the current display has one process-wide lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/thread_annotations.h"
#include "base/thread_annotations.h"

namespace cav::handlers {

class ProgressBar {
 public:
  // prefix: the label, normally a file name and one blank; control
  // characters in it are shown escaped. total in units (bytes, or files);
  // bytes shows sizes in byte units, speed adds the rate and time left.
  ProgressBar(std::string prefix, std::int64_t total, bool bytes, bool speed);
  void Add(std::int64_t n) { current_.fetch_add(n, std::memory_order_relaxed); }
  // Ends the bar: its rate is taken over the time until now from then on.
  void Finish();
  bool finished() const { return finished_; }
  // Finished, or every unit counted: no longer in progress.
  bool done() const { return finished_ || current() >= total_; }
  std::int64_t current() const { return current_.load(std::memory_order_relaxed); }
  // One line of at most width display columns.
  std::string Render(int width, std::chrono::steady_clock::time_point now) const;

 private:
  std::string label_;  // escaped, without the separating blank
  std::int64_t total_;
  bool bytes_;
  bool speed_;
  std::chrono::steady_clock::time_point started_;
  std::atomic<std::int64_t> current_{0};
  std::atomic<bool> finished_{false};
  std::atomic<std::chrono::steady_clock::rep> finishedAt_{0};  // since started_
};
using ProgressBarPtr = std::shared_ptr<ProgressBar>;

// Where a display draws.
class BarTerminal {
 public:
  struct Size {
    int columns = 0;  // 0: unknown
    int rows = 0;     // 0: unknown
  };
  virtual ~BarTerminal() = default;
  virtual Size GetSize() = 0;
  virtual void Write(std::string_view bytes) = 0;
};
// The process's standard output, sized by the terminal behind it.
std::shared_ptr<BarTerminal> StdoutTerminal();

// Draws its bars every refresh period and once more when stopped; the final
// drawing lists every bar, one line each, below whatever came before.
class BarDisplay {
 public:
  explicit BarDisplay(std::shared_ptr<BarTerminal> terminal = StdoutTerminal(),
                      std::chrono::milliseconds refresh = std::chrono::seconds(1), int width = 140);
  ~BarDisplay();
  void Add(ProgressBarPtr bar) CAV_EXCLUDES(mu_);
  // Starts the redraw thread and watches for resizes until Stop.
  void Start() CAV_EXCLUDES(mu_);
  void Stop() CAV_EXCLUDES(mu_);
  // Draws once now (the redraw thread calls it every refresh period).
  void Refresh() { Draw(false); }

 private:
  void Draw(bool final) CAV_EXCLUDES(mu_, drawMu_);
  // The redraw thread: draws every refresh period until stopped.
  void Redraw() CAV_EXCLUDES(mu_, drawMu_);
  std::vector<std::string> Layout(const std::vector<ProgressBarPtr>& bars, int width, int maxLines, bool final) const;

  std::shared_ptr<BarTerminal> terminal_;
  std::chrono::milliseconds refresh_;
  int width_;

  base::Mutex mu_;
  std::condition_variable_any cv_;
  std::vector<ProgressBarPtr> bars_ CAV_GUARDED_BY(mu_);
  bool stop_ CAV_GUARDED_BY(mu_) = false;
  bool watchingResizes_ CAV_GUARDED_BY(mu_) = false;
  std::thread thread_;  // started by Start under mu_, joined by Stop

  base::Mutex drawMu_;
  int drawnLines_ CAV_GUARDED_BY(drawMu_) = 0;  // lines between the display's first line and the cursor
  bool sized_ CAV_GUARDED_BY(drawMu_) = false;
  unsigned seenResizes_ CAV_GUARDED_BY(drawMu_) = 0;
  BarTerminal::Size size_ CAV_GUARDED_BY(drawMu_);
};

// A run-once guard that can be reset.
class ResettableOnce {
 public:
  // Runs fn unless it ran since the last Reset; true when it ran now.
  bool Do(const std::function<void()>& fn) CAV_EXCLUDES(mu_);
  void Reset() CAV_EXCLUDES(mu_);

 private:
  base::Mutex mu_;
  bool done_ CAV_GUARDED_BY(mu_) = false;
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

// Whether the process's standard output is a terminal: the switch of the
// upload and download progress bars. Tests replace it to take either path.
extern bool (*StdoutIsTerminal)();

// "User cancel": what a pool returns when the user interrupts it.
const base::Error& UserCancel();

}  // namespace cav::handlers

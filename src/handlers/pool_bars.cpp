#include "handlers/pool_bars.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "cli/logger/logger.h"

namespace cav::handlers {

namespace {

std::string Size(std::int64_t n) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(n);
  int u = 0;
  while (v >= 1024 && u < 4) {
    v /= 1024;
    ++u;
  }
  return u == 0 ? fmt::format("{} B", n) : fmt::format("{:.2f} {}", v, units[u]);
}

int TerminalWidth(int fallback) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return fallback;
}

void WriteOut(const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(STDOUT_FILENO, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

struct Shared {
  std::mutex mu;
  std::shared_ptr<BarDisplay> display;
};
Shared& Bars() {
  static Shared s;
  return s;
}

}  // namespace

ProgressBar::ProgressBar(std::string prefix, std::int64_t total, bool bytes, bool speed)
    : prefix_(std::move(prefix)), total_(total), bytes_(bytes), speed_(speed), started_(std::chrono::steady_clock::now()) {}

std::string ProgressBar::Render(int width, std::chrono::steady_clock::time_point now) const {
  std::int64_t cur = std::min(current(), std::max<std::int64_t>(total_, current()));
  double frac = total_ > 0 ? std::min(1.0, static_cast<double>(cur) / static_cast<double>(total_)) : (finished_ ? 1.0 : 0.0);
  std::string counts = bytes_ ? fmt::format("{} / {}", Size(cur), Size(total_)) : fmt::format("{} / {}", cur, total_);
  std::string tail = fmt::format(" {} {:3.0f}%", counts, frac * 100);
  if (speed_) {
    double secs = std::chrono::duration<double>(now - started_).count();
    double rate = secs > 0 ? static_cast<double>(cur) / secs : 0;
    tail += fmt::format(" {}/s", Size(static_cast<std::int64_t>(rate)));
    if (rate > 0 && total_ > cur) tail += fmt::format(" {:.0f}s", static_cast<double>(total_ - cur) / rate);
  }
  int barWidth = width - static_cast<int>(prefix_.size()) - static_cast<int>(tail.size()) - 2;
  std::string line = prefix_;
  if (barWidth >= 10) {
    int filled = static_cast<int>(frac * barWidth);
    line += "[" + std::string(static_cast<size_t>(filled), '=') + std::string(static_cast<size_t>(barWidth - filled), ' ') + "]";
  }
  line += tail;
  if (static_cast<int>(line.size()) > width) line.resize(static_cast<size_t>(std::max(width, 0)));
  return line;
}

BarDisplay::BarDisplay(std::chrono::milliseconds refresh, int width) : refresh_(refresh), width_(width) {}

BarDisplay::~BarDisplay() { Stop(); }

void BarDisplay::Add(ProgressBarPtr bar) {
  std::lock_guard lock(mu_);
  bars_.push_back(std::move(bar));
}

void BarDisplay::Start() {
  std::lock_guard lock(mu_);
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] {
    std::unique_lock lock(mu_);
    while (!stop_) {
      lock.unlock();
      Draw(false);
      lock.lock();
      cv_.wait_for(lock, refresh_, [this] { return stop_; });
    }
  });
}

void BarDisplay::Stop() {
  {
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) return;
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
  Draw(true);
}

void BarDisplay::Draw(bool final) {
  std::vector<ProgressBarPtr> bars;
  {
    std::lock_guard lock(mu_);
    bars = bars_;
  }
  int width = std::min(width_, TerminalWidth(width_));
  auto now = std::chrono::steady_clock::now();
  std::string out;
  if (drawnLines_ > 0) out += fmt::format("\x1b[{}A", drawnLines_);
  for (const auto& b : bars) out += "\r\x1b[2K" + b->Render(width, now) + "\n";
  drawnLines_ = static_cast<int>(bars.size());
  if (final) drawnLines_ = 0;
  WriteOut(out);
}

bool ResettableOnce::Do(const std::function<void()>& fn) {
  std::lock_guard lock(mu_);
  if (done_) return false;
  done_ = true;
  fn();
  return true;
}

void ResettableOnce::Reset() {
  std::lock_guard lock(mu_);
  done_ = false;
}

ResettableOnce& startBarsOnce() {
  static ResettableOnce o;
  return o;
}

ResettableOnce& stopBarsOnce() {
  static ResettableOnce o;
  return o;
}

void AddProgressBar(ProgressBarPtr bar) {
  bool started = startBarsOnce().Do([&] {
    cli::logger::Log().Info("Disabling console logging to show progress bars...");
    cli::logger::Log().DetachConsoleLogging();
    auto display = std::make_shared<BarDisplay>();
    display->Add(bar);
    display->Start();
    {
      std::lock_guard lock(Bars().mu);
      Bars().display = display;
    }
    stopBarsOnce().Reset();
  });
  if (started) return;
  std::lock_guard lock(Bars().mu);
  if (Bars().display) Bars().display->Add(std::move(bar));
}

void StopProgressBars(const std::string& reenabled) {
  stopBarsOnce().Do([&] {
    std::shared_ptr<BarDisplay> display;
    {
      std::lock_guard lock(Bars().mu);
      display = std::move(Bars().display);
    }
    if (display) display->Stop();
    startBarsOnce().Reset();
    cli::logger::Log().ReattachConsoleLogging();
    cli::logger::Log().Info(reenabled);
  });
}

bool BarsRunning() {
  std::lock_guard lock(Bars().mu);
  return Bars().display != nullptr;
}

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

const base::Error& UserCancel() {
  static const base::Error e = base::Error::New("User cancel");
  return e;
}

}  // namespace cav::handlers

#include "handlers/pool_bars.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "base/utf8.h"
#include "cli/logger/logger.h"

namespace cav::handlers {

namespace {

namespace utf8 = base::utf8;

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

// A name shortened to at most columns display columns by replacing its
// middle with "...": both ends tell files apart (a sample's start, its read
// number and extension at the end). Cuts fall on character boundaries.
std::string Elide(std::string_view name, std::size_t columns) {
  if (utf8::DisplayWidth(name) <= columns) return std::string(name);
  constexpr std::string_view kDots = "...";
  if (columns <= kDots.size()) return std::string(utf8::CutToWidth(name, columns));
  std::size_t room = columns - kDots.size();
  std::string_view head = utf8::CutToWidth(name, room / 2);
  std::size_t tailRoom = room - utf8::DisplayWidth(head);
  std::size_t from = name.size();
  while (from > head.size()) {
    std::size_t prev = utf8::BoundaryAtOrBefore(name, from - 1);
    if (utf8::DisplayWidth(name.substr(prev)) > tailRoom) break;
    from = prev;
  }
  std::string out(head);
  out += kDots;
  out += name.substr(from);
  return out;
}

// SIGWINCH counts resizes; a display compares the count with the one it saw.
std::atomic<unsigned> resizes{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

struct ResizeWatch {
  base::Mutex mu;
  int watchers CAV_GUARDED_BY(mu) = 0;
  // Set by the first watcher under mu; read by the handler it installs.
  struct sigaction previous {};
};
ResizeWatch& Watch() {
  static ResizeWatch w;
  return w;
}

void OnResize(int sig) {
  resizes.fetch_add(1, std::memory_order_relaxed);
  // Someone else's handler still hears about the resize.
  const struct sigaction& prev = Watch().previous;
  if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN &&
      prev.sa_handler != nullptr) {
    prev.sa_handler(sig);
  }
}

void WatchResizes() {
  ResizeWatch& watch = Watch();
  base::MutexLock lock(watch.mu);
  if (watch.watchers++ > 0) return;
  struct sigaction sa {};
  sa.sa_handler = &OnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // transfers' reads and writes go on undisturbed
  ::sigaction(SIGWINCH, &sa, &watch.previous);
}

void UnwatchResizes() {
  ResizeWatch& watch = Watch();
  base::MutexLock lock(watch.mu);
  if (--watch.watchers > 0) return;
  ::sigaction(SIGWINCH, &watch.previous, nullptr);
}

class Stdout : public BarTerminal {
 public:
  Size GetSize() override {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return {};
    return {ws.ws_col, ws.ws_row};
  }
  void Write(std::string_view s) override {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::write(STDOUT_FILENO, s.data() + off, s.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
};

struct Shared {
  base::Mutex mu;
  std::shared_ptr<BarDisplay> display CAV_GUARDED_BY(mu);
};
Shared& Bars() {
  static Shared s;
  return s;
}

}  // namespace

std::shared_ptr<BarTerminal> StdoutTerminal() { return std::make_shared<Stdout>(); }

ProgressBar::ProgressBar(std::string prefix, std::int64_t total, bool bytes, bool speed)
    : total_(total), bytes_(bytes), speed_(speed), started_(std::chrono::steady_clock::now()) {
  // The callers' prefix ends with the blank that separates it from the bar.
  if (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
  label_ = base::ForTerminal(prefix, base::LineBreaks::kEscape);
  // A tab would move the cursor by an amount no measure can know.
  for (size_t at = label_.find('\t'); at != std::string::npos; at = label_.find('\t', at)) label_.replace(at, 1, "\\x09");
}

void ProgressBar::Finish() {
  if (finished_) return;
  finishedAt_ = (std::chrono::steady_clock::now() - started_).count();
  finished_ = true;  // after the time, which Render reads once it sees this
}

std::string ProgressBar::Render(int width, std::chrono::steady_clock::time_point now) const {
  std::size_t cols = static_cast<std::size_t>(std::max(width, 1));
  std::int64_t cur = current();
  double frac = total_ > 0 ? std::min(1.0, static_cast<double>(cur) / static_cast<double>(total_)) : (finished_ ? 1.0 : 0.0);
  std::string counts = bytes_ ? fmt::format("{} / {}", Size(cur), Size(total_)) : fmt::format("{} / {}", cur, total_);
  std::string figures = fmt::format(" {} {:3.0f}%", counts, frac * 100);
  std::string rate;
  if (speed_) {
    auto elapsed = now - started_;
    if (finished_) elapsed = std::min(elapsed, std::chrono::steady_clock::duration(finishedAt_.load()));
    double secs = std::chrono::duration<double>(elapsed).count();
    double perSecond = secs > 0 ? static_cast<double>(cur) / secs : 0;
    rate = fmt::format(" {}/s", Size(static_cast<std::int64_t>(perSecond)));
    if (perSecond > 0 && total_ > cur) rate += fmt::format(" {:.0f}s", static_cast<double>(total_ - cur) / perSecond);
  }
  std::size_t nameWidth = utf8::DisplayWidth(label_);
  // Room permitting: name, blank, bar, figures. Then, as the room shrinks,
  // the bar goes first and the name is shortened; the rate goes before the
  // name gets too short to tell files apart, the sizes and the percentage
  // only when the terminal is too narrow for them and a short name.
  constexpr std::size_t kDistinctName = 24, kShortestName = 8;
  struct Try {
    std::string tail;
    std::size_t shortestName;
  };
  for (const Try& t : {Try{figures + rate, std::min(nameWidth, kDistinctName)}, Try{figures, kShortestName}}) {
    std::size_t tailWidth = utf8::DisplayWidth(t.tail);
    if (nameWidth + 1 + 2 + 10 + tailWidth <= cols) {
      std::size_t barWidth = cols - nameWidth - 1 - 2 - tailWidth;
      std::size_t filled = static_cast<std::size_t>(frac * static_cast<double>(barWidth));
      return label_ + " [" + std::string(filled, '=') + std::string(barWidth - filled, ' ') + "]" + t.tail;
    }
    if (nameWidth + tailWidth <= cols) return label_ + t.tail;
    if (tailWidth + t.shortestName <= cols) return Elide(label_, cols - tailWidth) + t.tail;
  }
  return std::string(utf8::CutToWidth(Elide(label_, std::min(nameWidth, kShortestName)) + figures, cols));
}

BarDisplay::BarDisplay(std::shared_ptr<BarTerminal> terminal, std::chrono::milliseconds refresh, int width)
    : terminal_(std::move(terminal)), refresh_(refresh), width_(width) {}

BarDisplay::~BarDisplay() { Stop(); }

void BarDisplay::Add(ProgressBarPtr bar) {
  base::MutexLock lock(mu_);
  bars_.push_back(std::move(bar));
}

void BarDisplay::Start() {
  base::MutexLock lock(mu_);
  if (thread_.joinable()) return;
  stop_ = false;
  if (!watchingResizes_) {
    WatchResizes();
    watchingResizes_ = true;
  }
  thread_ = std::thread([this] { Redraw(); });
}

void BarDisplay::Redraw() {
  base::MutexLock lock(mu_);
  while (!stop_) {
    lock.Unlock();
    Draw(false);
    lock.Lock();
    auto next = std::chrono::steady_clock::now() + refresh_;
    while (!stop_ && lock.WaitUntil(cv_, next)) {
    }
  }
}

void BarDisplay::Stop() {
  {
    base::MutexLock lock(mu_);
    if (!thread_.joinable()) return;
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
  Draw(true);
  base::MutexLock lock(mu_);
  if (watchingResizes_) {
    UnwatchResizes();
    watchingResizes_ = false;
  }
}

std::vector<std::string> BarDisplay::Layout(const std::vector<ProgressBarPtr>& bars, int width, int maxLines,
                                            bool final) const {
  auto now = std::chrono::steady_clock::now();
  std::vector<std::string> lines;
  if (final || maxLines <= 0 || static_cast<int>(bars.size()) <= maxLines) {
    for (const auto& b : bars) lines.push_back(b->Render(width, now));
    return lines;
  }
  std::vector<const ProgressBar*> running;
  for (const auto& b : bars) {
    if (!b->done()) running.push_back(b.get());
  }
  std::size_t finished = bars.size() - running.size();
  std::size_t shown = std::min(running.size(), static_cast<std::size_t>(std::max(maxLines - 1, 0)));
  std::string count = fmt::format("{} {} finished", finished, finished == 1 ? "file" : "files");
  if (shown < running.size()) count += fmt::format(", {} more in progress", running.size() - shown);
  lines.push_back(std::string(utf8::CutToWidth(count, static_cast<std::size_t>(std::max(width, 1)))));
  for (std::size_t i = 0; i < shown; ++i) lines.push_back(running[i]->Render(width, now));
  return lines;
}

void BarDisplay::Draw(bool final) {
  std::vector<ProgressBarPtr> bars;
  {
    base::MutexLock lock(mu_);
    bars = bars_;
  }
  base::MutexLock lock(drawMu_);
  unsigned seen = resizes.load(std::memory_order_relaxed);
  if (!sized_ || seen != seenResizes_) {
    size_ = terminal_->GetSize();
    sized_ = true;
    seenResizes_ = seen;
  }
  // The last column stays free: a line that fills it wraps early on some
  // terminals, and the count of lines to move up would be off by one.
  int width = size_.columns > 0 ? std::max(1, std::min(width_, size_.columns - 1)) : width_;
  // One row is the cursor's, below the last line.
  int maxLines = size_.rows > 0 ? std::max(1, size_.rows - 1) : 0;
  std::vector<std::string> lines = Layout(bars, width, maxLines, final);

  std::string out;
  // Back to the display's first line. A terminal made shorter since keeps
  // fewer of its lines on screen: never further up than its top row.
  int up = size_.rows > 0 ? std::min(drawnLines_, size_.rows - 1) : drawnLines_;
  if (up > 0) out += fmt::format("\r\x1b[{}A", up);
  for (const auto& line : lines) out += "\r\x1b[2K" + line + "\n";
  out += "\r\x1b[J";  // what an earlier, longer drawing left below
  drawnLines_ = final ? 0 : static_cast<int>(lines.size());
  terminal_->Write(out);
}

bool ResettableOnce::Do(const std::function<void()>& fn) {
  base::MutexLock lock(mu_);
  if (done_) return false;
  done_ = true;
  fn();
  return true;
}

void ResettableOnce::Reset() {
  base::MutexLock lock(mu_);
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
      Shared& shared = Bars();
      base::MutexLock lock(shared.mu);
      shared.display = display;
    }
    stopBarsOnce().Reset();
  });
  if (started) return;
  Shared& shared = Bars();
  base::MutexLock lock(shared.mu);
  if (shared.display) shared.display->Add(std::move(bar));
}

void StopProgressBars(const std::string& reenabled) {
  stopBarsOnce().Do([&] {
    std::shared_ptr<BarDisplay> display;
    {
      Shared& shared = Bars();
      base::MutexLock lock(shared.mu);
      display = std::move(shared.display);
    }
    if (display) display->Stop();
    startBarsOnce().Reset();
    cli::logger::Log().ReattachConsoleLogging();
    cli::logger::Log().Info(reenabled);
  });
}

bool BarsRunning() {
  Shared& shared = Bars();
  base::MutexLock lock(shared.mu);
  return shared.display != nullptr;
}

bool (*StdoutIsTerminal)() = [] { return ::isatty(STDOUT_FILENO) == 1; };

const base::Error& UserCancel() {
  static const base::Error e = base::Error::New("User cancel");
  return e;
}

}  // namespace cav::handlers

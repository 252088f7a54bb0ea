#include "handlers/pool_bars.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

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

// Writes all of s to fd.
void WriteAll(int fd, std::string_view s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

// The terminal behind fd, or 0 when fd is not one.
dev_t TerminalOf(int fd) {
  struct stat st {};
  if (::isatty(fd) != 1 || ::fstat(fd, &st) != 0) return 0;
  return st.st_rdev;
}

class Stdout : public BarTerminal {
 public:
  ~Stdout() override { Release(); }

  Size GetSize() override {
    winsize ws{};
    if (ioctl(fd_.load(), TIOCGWINSZ, &ws) != 0) return {};
    return {ws.ws_col, ws.ws_row};
  }
  void Write(std::string_view s) override { WriteAll(fd_.load(), s); }

  void Capture(Sink sink) override {
    if (reader_.joinable()) return;
    dev_t terminal = TerminalOf(STDOUT_FILENO);
    if (terminal == 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    int savedOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int savedErr = TerminalOf(STDERR_FILENO) == terminal ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    if (savedOut < 0) {
      for (int fd : {fds[0], fds[1], savedErr}) {
        if (fd >= 0) ::close(fd);
      }
      return;
    }
    // Buffered output written before belongs above the display.
    std::fflush(stdout);
    std::fflush(stderr);
    fd_ = savedOut;
    savedOut_ = savedOut;
    savedErr_ = savedErr;
    ::dup2(fds[1], STDOUT_FILENO);
    if (savedErr_ >= 0) ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    pipe_ = fds[0];
    reader_ = std::thread([this, sink = std::move(sink)] {
      char buf[4096];
      for (;;) {
        ssize_t n = ::read(pipe_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // The end: every writer of the pipe is gone.
        if (n <= 0) return;
        sink(std::string_view(buf, static_cast<size_t>(n)));
      }
    });
  }

  void Release() override {
    if (!reader_.joinable()) return;
    std::fflush(stdout);
    std::fflush(stderr);
    // The standard descriptors go back to the terminal; a write still under
    // way on the pipe ends before the reader sees the pipe's end.
    ::dup2(savedOut_, STDOUT_FILENO);
    if (savedErr_ >= 0) ::dup2(savedErr_, STDERR_FILENO);
    reader_.join();
    fd_ = STDOUT_FILENO;
    for (int* fd : {&savedOut_, &savedErr_, &pipe_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

 private:
  std::atomic<int> fd_{STDOUT_FILENO};  // where bars are drawn
  // While captured: the terminal's own descriptors, and the pipe's end
  // that the reader drains. Set and cleared by Capture and Release, which
  // one thread calls at a time.
  int savedOut_ = -1, savedErr_ = -1, pipe_ = -1;
  std::thread reader_;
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

ProgressBar::ProgressBar(std::string prefix, std::int64_t total, bool bytes, bool speed, base::Env& env)
    : total_(total), bytes_(bytes), speed_(speed), env_(env), started_(env.Steady()) {
  // The callers' prefix ends with the blank that separates it from the bar.
  if (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
  label_ = base::ForTerminal(prefix, base::LineBreaks::kEscape);
  // A tab would move the cursor by an amount no measure can know.
  for (size_t at = label_.find('\t'); at != std::string::npos; at = label_.find('\t', at)) label_.replace(at, 1, "\\x09");
}

void ProgressBar::EndAs(Ending how) {
  if (finished()) return;
  finishedAt_ = (env_.Steady() - started_).count();
  // After the time, which Render reads once it sees the end.
  Ending running = Ending::kRunning;
  ending_.compare_exchange_strong(running, how);
}

double ProgressBar::Rate(std::chrono::steady_clock::time_point now, std::int64_t count) const {
  using Duration = std::chrono::steady_clock::duration;
  if (ending() == Ending::kDone) {
    double secs = std::chrono::duration<double>(std::min(now - started_, Duration(finishedAt_.load()))).count();
    return secs > 0 ? static_cast<double>(count) / secs : 0;
  }
  // Samples closer together than this add nothing to the window but length.
  constexpr auto kSpacing = std::chrono::milliseconds(200);
  base::MutexLock lock(samplesMu_);
  if (samples_.empty()) samples_.push_back({started_, 0});
  if (now - samples_.back().at >= kSpacing) samples_.push_back({now, count});
  auto from = now - kRateWindow;
  // The base stays the newest sample at or before the window's start.
  std::size_t drop = 0;
  while (drop + 1 < samples_.size() && samples_[drop + 1].at <= from) ++drop;
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(drop));
  const Sample& base = samples_.front();
  double secs = std::chrono::duration<double>(now - base.at).count();
  return secs > 0 ? std::max(0.0, static_cast<double>(count - base.count) / secs) : 0;
}

std::string ProgressBar::Render(int width, std::chrono::steady_clock::time_point now) const {
  std::size_t cols = static_cast<std::size_t>(std::max(width, 1));
  std::int64_t cur = current();
  Ending how = ending();
  double frac = total_ > 0 ? std::clamp(static_cast<double>(cur) / static_cast<double>(total_), 0.0, 1.0)
                           : (how == Ending::kDone ? 1.0 : 0.0);
  std::string counts = bytes_ ? fmt::format("{} / {}", Size(cur), Size(total_)) : fmt::format("{} / {}", cur, total_);
  std::string figures = fmt::format(" {} {:3.0f}%", counts, frac * 100);
  // A bar that did not end well says so before anything else is given up.
  if (how == Ending::kFailed) figures += " failed";
  if (how == Ending::kCancelled) figures += " cancelled";
  std::string rate;
  if (speed_ && (how == Ending::kRunning || how == Ending::kDone)) {
    double perSecond = Rate(now, cur);
    rate = fmt::format(" {}/s", Size(static_cast<std::int64_t>(perSecond)));
    if (perSecond > 0 && total_ > cur && how == Ending::kRunning) {
      rate += fmt::format(" {:.0f}s", static_cast<double>(total_ - cur) / perSecond);
    }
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
  if (!capturing_) {
    terminal_->Capture([this](std::string_view text) { Print(text); });
    capturing_ = true;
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
  bool release = false;
  {
    base::MutexLock lock(mu_);
    if (!thread_.joinable()) return;
    stop_ = true;
    release = capturing_;
    capturing_ = false;
  }
  cv_.notify_all();
  thread_.join();
  // What was written before the stop is shown above the final drawing.
  if (release) terminal_->Release();
  Draw(true);
  base::MutexLock lock(mu_);
  if (watchingResizes_) {
    UnwatchResizes();
    watchingResizes_ = false;
  }
}

void BarDisplay::Print(std::string_view text) {
  base::MutexLock lock(drawMu_);
  pending_.append(text);
  std::size_t end = pending_.rfind('\n');
  if (end == std::string::npos) return;
  std::string lines = pending_.substr(0, end + 1);
  pending_.erase(0, end + 1);
  terminal_->Write(Compose(lines, false));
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
  base::MutexLock lock(drawMu_);
  std::string text;
  // The final drawing closes a line left open above it.
  if (final && !pending_.empty()) {
    text = std::move(pending_) + "\n";
    pending_.clear();
  }
  terminal_->Write(Compose(text, final));
}

std::string BarDisplay::Compose(const std::string& text, bool final) {
  std::vector<ProgressBarPtr> bars;
  {
    base::MutexLock lock(mu_);
    bars = bars_;
  }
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
  if (!text.empty()) {
    // The text takes the display's place; the bars follow on the line after it.
    out += "\r\x1b[J";
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
  }
  for (const auto& line : lines) out += "\r\x1b[2K" + line + "\n";
  out += "\r\x1b[J";  // what an earlier, longer drawing left below
  drawnLines_ = final ? 0 : static_cast<int>(lines.size());
  return out;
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

ResettableOnce& StartBarsOnce() {
  static ResettableOnce o;
  return o;
}

ResettableOnce& StopBarsOnce() {
  static ResettableOnce o;
  return o;
}

void AddProgressBar(ProgressBarPtr bar) {
  bool started = StartBarsOnce().Do([&] {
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
    StopBarsOnce().Reset();
  });
  if (started) return;
  Shared& shared = Bars();
  base::MutexLock lock(shared.mu);
  if (shared.display) shared.display->Add(std::move(bar));
}

void StopProgressBars(const std::string& reenabled) {
  StopBarsOnce().Do([&] {
    std::shared_ptr<BarDisplay> display;
    {
      Shared& shared = Bars();
      base::MutexLock lock(shared.mu);
      display = std::move(shared.display);
    }
    if (display) display->Stop();
    StartBarsOnce().Reset();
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

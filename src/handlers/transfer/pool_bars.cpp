#include "handlers/transfer/pool_bars.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

#include "base/os.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "cli/interrupt/interrupt.h"
#include "cli/logger/logger.h"

namespace cav::handlers::transfer {

namespace {

namespace utf8 = base::utf8;

// n in the unit that Size gives of: the largest in which of is at least 1.
std::string SizeIn(std::int64_t n, std::int64_t of) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double scale = 1;
  int u = 0;
  for (double v = static_cast<double>(std::max<std::int64_t>(of, 0)); v >= 1024 && u < 4; v /= 1024) {
    scale *= 1024;
    ++u;
  }
  return u == 0 ? fmt::format("{} B", n) : fmt::format("{:.2f} {}", static_cast<double>(n) / scale, kUnits[u]);
}

std::string Size(std::int64_t n) { return SizeIn(n, n); }

std::string Count(std::int64_t n, bool bytes) { return bytes ? Size(n) : std::to_string(n); }

// n in the unit of its total: a count below its total is never wider than
// the total ("0.98 MiB" below "6.06 MiB", not "1000.00 KiB").
std::string CountIn(std::int64_t n, std::int64_t total, bool bytes) {
  return bytes ? SizeIn(n, total) : std::to_string(n);
}

std::size_t Columns(std::string_view s) { return utf8::DisplayWidth(s); }

// text and blanks after it, w display columns in all (text wider stays whole).
std::string PadRight(const std::string& text, std::size_t w) {
  std::size_t has = Columns(text);
  return has >= w ? text : text + std::string(w - has, ' ');
}

// Blanks and text, w display columns in all (text wider stays whole).
std::string PadLeft(const std::string& text, std::size_t w) {
  std::size_t has = Columns(text);
  return has >= w ? text : std::string(w - has, ' ') + text;
}

// The widest count from 0 to total: sizes shorter than the total in a
// smaller unit ("1023.99 KiB" below "2.00 MiB") take more columns.
std::size_t WidestCountUpTo(std::int64_t total, bool bytes) {
  total = std::max<std::int64_t>(total, 0);
  if (!bytes) return Columns(std::to_string(total));
  std::size_t widest = std::max(Columns(Size(total)), Columns(Size(std::min<std::int64_t>(total, 1023))));
  for (std::int64_t unit = 1024; unit <= total && unit <= (std::int64_t{1} << 40); unit *= 1024) {
    widest = std::max(widest, Columns(Size(std::min(total, unit * 1024 - 1))));
  }
  return widest;
}

// The widths of a bar line's parts, in display columns. A line is the name,
// the bar between " [" and "]", and a tail of figures whose fullest form is
//   " 1.50 MiB / 3.00 MiB  50% 1023.99 KiB/s 9999s"
// with "failed" or "cancelled" in place of the rate and time left.
constexpr std::size_t kRateRoom = 13;     // "1023.99 KiB/s"
constexpr std::size_t kLeftRoom = 5;      // "9999s"
constexpr std::size_t kPercentRoom = 4;   // "100%"
constexpr std::size_t kMarkRoom = 1;      // "f", "c": an ending word's first letter
constexpr std::size_t kBarFrame = 3;      // " [" and "]"
constexpr std::size_t kShortestBar = 10;  // a bar narrower than this is left out
// Names are shortened no further than this while any figure or the bar is
// shown.
constexpr std::size_t kShortestName = 8;

// How much of a bar's tail a drawing keeps, from the fullest to the barest:
// a drawing takes the first level whose lines all fit. A bar that did not
// end well says so before anything else is given up.
enum class TailLevel {
  kFiguresAndSpeed,  // counts, percentage, rate and time left (or the ending word)
  kFigures,          // counts, percentage, the ending word
  kPercent,          // percentage, the ending word
  kPercentOrWord,    // the ending word in place of the percentage
  kMark,             // the ending word's first letter, nothing for the others
};
constexpr TailLevel kTailLevels[] = {TailLevel::kFiguresAndSpeed, TailLevel::kFigures, TailLevel::kPercent,
                                     TailLevel::kPercentOrWord, TailLevel::kMark};

// The shortest a name may get beside a bar or a figure, names being nameW
// wide in full and kept apart in distinctW.
std::size_t ShortestName(std::size_t nameW, std::size_t distinctW) {
  return std::min(nameW, std::max(kShortestName, distinctW));
}

// How a bar that did not end well says so; empty for the others.
std::string EndingWord(ProgressBar::Ending how) {
  switch (how) {
    case ProgressBar::Ending::kFailed:
      return "failed";
    case ProgressBar::Ending::kCancelled:
      return "cancelled";
    default:
      return "";
  }
}

constexpr std::string_view kDots = "...";
// What separates the words of a name.
constexpr std::string_view kSeparators = "_-./ ";
// The narrowest name that keeps the start of its differing tail between two
// "...": four columns of it.
constexpr std::size_t kShortestDifferingCut = 2 * kDots.size() + 4;

// What tells a name from the other names of a drawing.
struct Differing {
  std::size_t from;  // the start of the word that holds `at`; the name's size: nothing to tell
  std::size_t at;    // the start of the character that differs last
  std::size_t head;  // the bytes of the head up to the first character that differs
  // The words from the first character that differs to the last: [span, spanEnd).
  std::size_t span, spanEnd;
};

bool IsSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

// text without the separators at its end, one character left at least: a
// separator before the dots would read as one more dot.
std::string_view WithoutTrailingSeparators(std::string_view text) {
  while (text.size() > 1 && IsSeparator(text.back())) text.remove_suffix(1);
  return text;
}

// A name shortened to at most columns display columns, keeping what sets
// it apart (differ). The name's middle gives way to "...": the tail from
// differ.from is kept, at least half of what is kept, and the head takes the
// rest. A tail too long for that gives way to the head and "..." when the
// head tells the name apart, else to the words where it differs between two
// "..." (as much after them as fits), or after one "..." when the second
// does not fit. Narrower still, the name keeps the start of those words, up
// to the character that differs last, between two "..."; a name too short
// even for that keeps both ends as a single name does. Cuts fall on
// character boundaries.
std::string Elide(std::string_view name, std::size_t columns, Differing differ) {
  if (utf8::DisplayWidth(name) <= columns) return std::string(name);
  if (columns <= kDots.size()) return std::string(utf8::CutToWidth(name, columns));
  const std::size_t room = columns - kDots.size();
  const std::size_t from = std::min(differ.from, name.size());
  std::string_view differing = name.substr(from);
  std::size_t tailRoom = room - room / 2;
  if (utf8::DisplayWidth(differing) > room) {
    if (utf8::DisplayWidth(name.substr(0, std::min(differ.head, name.size()))) <= room) {
      return std::string(utf8::CutToWidth(name, room)) + std::string(kDots);
    }
    const std::size_t span = std::min(differ.span, name.size());
    const std::size_t spanWidth = utf8::DisplayWidth(name.substr(span, differ.spanEnd - span));
    // The words from the span on that fit in columns, whole past the span.
    auto words = [&](std::size_t columns) {
      std::string_view kept = utf8::CutToWidth(name.substr(span), columns);
      if (span + kept.size() < name.size() && !IsSeparator(name[span + kept.size()])) {
        std::size_t end = kept.size();
        while (end > differ.spanEnd - span && !IsSeparator(kept[end - 1])) --end;
        kept = kept.substr(0, end);
      }
      return std::string(WithoutTrailingSeparators(kept));
    };
    if (span > 0 && spanWidth + 2 * kDots.size() <= columns) {
      return std::string(kDots) + words(columns - 2 * kDots.size()) + std::string(kDots);
    }
    if (span > 0 && spanWidth <= room) return std::string(kDots) + words(room);
    if (columns >= kShortestDifferingCut) {
      // The differing character stays in what is kept: the kept part starts
      // later when the word before it is too long.
      const std::size_t keep = columns - 2 * kDots.size();
      const std::size_t end = differ.at + std::max<std::size_t>(1, utf8::Decode(name.substr(differ.at)).second);
      std::size_t start = from;
      while (start < differ.at && utf8::DisplayWidth(name.substr(start, end - start)) > keep) {
        start += std::max<std::size_t>(1, utf8::Decode(name.substr(start)).second);
      }
      std::string_view kept = WithoutTrailingSeparators(utf8::CutToWidth(name.substr(start), keep));
      return std::string(kDots) + std::string(kept) + std::string(kDots);
    }
  } else {
    tailRoom = std::max(tailRoom, utf8::DisplayWidth(differing));
  }
  std::size_t at = name.size();
  while (at > 0) {
    std::size_t prev = utf8::BoundaryAtOrBefore(name, at - 1);
    if (utf8::DisplayWidth(name.substr(prev)) > tailRoom) break;
    at = prev;
  }
  std::string_view tail = name.substr(at);
  std::string_view head = utf8::CutToWidth(name.substr(0, at), room - utf8::DisplayWidth(tail));
  std::string out(head);
  out += kDots;
  out += tail;
  return out;
}

// The fewest columns in which Elide keeps what tells name apart from the
// other names (differ): 0 when nothing does, the name's width at most.
std::size_t DistinctWidth(std::string_view name, Differing differ) {
  const std::size_t whole = utf8::DisplayWidth(name);
  if (differ.from >= name.size()) return 0;
  std::size_t fewest = std::min(whole, kDots.size() + utf8::DisplayWidth(name.substr(differ.from)));
  fewest = std::min(fewest, kDots.size() + utf8::DisplayWidth(name.substr(0, std::min(differ.head, name.size()))));
  if (differ.span > 0 && differ.span < name.size()) {
    fewest = std::min(fewest, kDots.size() + utf8::DisplayWidth(name.substr(differ.span, differ.spanEnd - differ.span)));
  }
  return fewest;
}

// For each of keys, the longest start it shares with another key unequal
// to it, or npos when there is none. Sorted, the key sharing the longest
// start with a key is its nearest unequal neighbour on one side.
std::vector<std::size_t> LongestSharedStarts(const std::vector<std::string>& keys) {
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::size_t> shared(keys.size(), std::string::npos);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::string& key = keys[order[k]];
    std::size_t below = k, above = k;
    while (below > 0 && keys[order[below - 1]] == key) --below;
    while (above + 1 < order.size() && keys[order[above + 1]] == key) ++above;
    for (std::size_t j : {below - 1, above + 1}) {
      if (j >= order.size()) continue;  // below - 1 wraps past the start
      const std::string& other = keys[order[j]];
      std::size_t n = 0;
      while (n < key.size() && n < other.size() && key[n] == other[n]) ++n;
      shared[order[k]] = shared[order[k]] == std::string::npos ? n : std::max(shared[order[k]], n);
    }
  }
  return shared;
}

// What tells each of labels from the others: from its end, the word
// (after '_', '-', '.', '/' or a blank) that holds its last character unlike
// the same character from the end of every other label, so that mates
// (_R1_, _R2_), lanes (L001, L002) and numbered parts keep what sets them
// apart; from its start, its first character unlike all others; and the
// words between those two characters, which no other label has at their
// place ("L001_R1_005" among lanes, mates and parts). Equal labels tell
// nothing apart: for them, and for a label alone, its size.
std::vector<Differing> DifferingTails(const std::vector<std::string_view>& labels) {
  std::vector<std::string> forward, reversed;
  for (std::string_view l : labels) {
    forward.emplace_back(l);
    reversed.emplace_back(l.rbegin(), l.rend());
  }
  std::vector<std::size_t> starts = LongestSharedStarts(forward), ends = LongestSharedStarts(reversed);
  std::vector<Differing> out(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    std::string_view label = labels[i];
    const std::size_t size = label.size();
    if (ends[i] == std::string::npos) {
      out[i] = {size, size, size, size, size};
      continue;
    }
    auto wordStart = [&](std::size_t at) {
      while (at > 0 && !IsSeparator(label[at - 1])) --at;
      return at;
    };
    auto charEnd = [&](std::size_t at) { return at + std::max<std::size_t>(1, utf8::Decode(label.substr(at)).second); };
    const std::size_t at = ends[i] >= size ? 0 : utf8::BoundaryAtOrBefore(label, size - ends[i] - 1);
    std::size_t head = size;
    std::size_t first = at;  // a name that starts another tells nothing apart by its head
    if (starts[i] < size) {
      first = utf8::BoundaryAtOrBefore(label, starts[i]);
      head = charEnd(first);
    }
    // A differing separator ends the span: the word before it is what
    // differs ("S1" against "S10").
    std::size_t spanEnd = charEnd(std::max(first, at));
    if (!IsSeparator(label[std::max(first, at)])) {
      while (spanEnd < size && !IsSeparator(label[spanEnd])) ++spanEnd;
    }
    out[i] = {wordStart(at), at, head, wordStart(std::min(first, at)), spanEnd};
  }
  return out;
}

// The line that stands for the bars a drawing leaves out: how many finished
// and, when not every running one fits, how many more run. As the width
// shrinks, words give way to shorter ones; a figure is never cut, and a line
// too narrow for the shortest wording stays empty.
std::string HiddenCount(std::size_t finished, std::size_t more, std::size_t width) {
  std::vector<std::string> wordings{fmt::format("{} {} finished", finished, finished == 1 ? "file" : "files")};
  if (more > 0) {
    wordings.back() += fmt::format(", {} more in progress", more);
    wordings.push_back(fmt::format("{} finished, {} more in progress", finished, more));
    wordings.push_back(fmt::format("{} done, {} more", finished, more));
  } else {
    wordings.push_back(fmt::format("{} finished", finished));
  }
  wordings.push_back(fmt::format("{} done", finished));
  for (const std::string& w : wordings) {
    if (Columns(w) <= width) return w;
  }
  return "";
}

// text with a carriage return before each line feed, so that every line
// starts at the left edge whatever the terminal does with line feeds.
std::string AtLineStarts(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

using cli::interrupt::UnwatchResizes;
using cli::interrupt::WatchResizes;

// Writes s to fd. A write that fails, or that would wait on a descriptor
// set never to block, ends it: the rest is dropped, never tried again.
BarTerminal::Wrote WriteAll(int fd, std::string_view s) {
  using Wrote = BarTerminal::Wrote;
  size_t written = 0;
  const int err = base::WriteAll(fd, s, &written);
  if (err == 0) return Wrote::kAll;
  if (err == EAGAIN || err == EWOULDBLOCK) return written == 0 ? Wrote::kNone : Wrote::kPart;
  return Wrote::kGone;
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

  Size WindowSize() override {
    winsize ws{};
    if (ioctl(fd_.load(), TIOCGWINSZ, &ws) != 0) return {};
    return {ws.ws_col, ws.ws_row};
  }
  Wrote Write(std::string_view s) override {
    // After a hangup nothing is tried: a write could wait on what is left.
    if (gone_ || cli::interrupt::TerminalGone(STDOUT_FILENO)) return Wrote::kGone;
    Wrote wrote = WriteAll(fd_.load(), s);
    if (wrote == Wrote::kGone) gone_ = true;
    return wrote;
  }

  base::Error Capture(Sink sink) override {
    if (reader_.joinable()) return base::Error();
    dev_t terminal = TerminalOf(STDOUT_FILENO);
    if (terminal == 0) return base::Error();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return base::Errorf("cannot capture the terminal: {}", base::ErrnoText(errno));
    int savedOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (savedOut < 0) {
      const int err = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return base::Errorf("cannot capture the terminal: {}", base::ErrnoText(err));
    }
    int savedErr = TerminalOf(STDERR_FILENO) == terminal ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    auto closeAll = [&] {
      for (int fd : {fds[0], fds[1], savedOut, savedErr}) {
        if (fd >= 0) ::close(fd);
      }
    };
    pipe_ = fds[0];
    // The reader waits in poll and never blocks in a read, where it would
    // hold mu_ (see ReadPipe).
    ::fcntl(pipe_, F_SETFL, ::fcntl(pipe_, F_GETFL) | O_NONBLOCK);
    sink_ = std::move(sink);
    {
      base::MutexLock lock(mu_);
      held_ = giving_ = false;
    }
    // The reader runs before anything is redirected: without it nothing
    // would read the pipe, and the run's output would be lost. Until the
    // redirection the pipe's writing end is ours, so it sees no end.
    auto reader = base::Thread::Start("the progress bars' output reader", [this] { ReadPipe(); });
    if (!reader.ok()) {
      closeAll();
      pipe_ = -1;
      sink_ = nullptr;
      return reader.error();
    }
    reader_ = std::move(reader).value();
    // Buffered output written before belongs above the display.
    std::fflush(stdout);
    std::fflush(stderr);
    fd_ = savedOut;
    savedOut_ = savedOut;
    savedErr_ = savedErr;
    ::dup2(fds[1], STDOUT_FILENO);
    if (savedErr_ >= 0) ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    return base::Error();
  }

  void Drain() override {
    if (!reader_.joinable()) return;
    std::fflush(stdout);
    std::fflush(stderr);
    std::string waiting;
    {
      base::MutexLock lock(mu_);
      // The reader stops taking, and gives what it took.
      held_ = true;
      while (giving_) lock.Wait(readerCv_);
      // Every write made before is in the pipe now, whole (a write of up to
      // a pipe's atomic size is never split): these bytes and no more, so
      // that what is given ends where a write ended.
      int bytes = 0;
      if (::ioctl(pipe_, FIONREAD, &bytes) != 0) bytes = 0;
      waiting.resize(static_cast<size_t>(std::max(bytes, 0)));
      size_t got = 0;
      while (got < waiting.size()) {
        ssize_t n = ::read(pipe_, waiting.data() + got, waiting.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      waiting.resize(got);
    }
    // The reader waits on until Release: what is written from now on is
    // given after whatever the caller draws next.
    if (!waiting.empty()) sink_(waiting);
  }

  void Release() override {
    if (!reader_.joinable()) return;
    std::fflush(stdout);
    std::fflush(stderr);
    // The standard descriptors go back to the terminal; a write still under
    // way on the pipe ends before the reader sees the pipe's end.
    ::dup2(savedOut_, STDOUT_FILENO);
    if (savedErr_ >= 0) ::dup2(savedErr_, STDERR_FILENO);
    {
      base::MutexLock lock(mu_);
      held_ = false;
    }
    readerCv_.notify_all();
    reader_.join();
    sink_ = nullptr;
    fd_ = STDOUT_FILENO;
    for (int* fd : {&savedOut_, &savedErr_, &pipe_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

 private:
  std::atomic<int> fd_{STDOUT_FILENO};  // where bars are drawn
  std::atomic<bool> gone_{false};       // a write failed: the terminal is gone
  // While captured: the terminal's own descriptors, and the pipe's end
  // that the reader drains. Set and cleared by Capture and Release, which
  // one thread calls at a time.
  int savedOut_ = -1, savedErr_ = -1, pipe_ = -1;
  base::Thread reader_;
  Sink sink_;  // set by Capture before the reader starts
  base::Mutex mu_;
  std::condition_variable_any readerCv_;
  bool held_ CAV_GUARDED_BY(mu_) = false;      // from Drain to Release: the reader takes nothing
  bool giving_ CAV_GUARDED_BY(mu_) = false;    // the reader gives the sink what it took

  // The reader: waits for the pipe, takes what it holds under mu_ and gives
  // it to the sink, until every writer of the pipe is gone.
  void ReadPipe() CAV_EXCLUDES(mu_) {
    char buf[4096];
    for (;;) {
      pollfd ready{pipe_, POLLIN, 0};
      int r = ::poll(&ready, 1, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return;
      ssize_t n;
      {
        base::MutexLock lock(mu_);
        while (held_) lock.Wait(readerCv_);
        n = ::read(pipe_, buf, sizeof buf);
        // Drain may have taken it all; EINTR: again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        // The end: every writer of the pipe is gone.
        if (n <= 0) return;
        giving_ = true;
      }
      sink_(std::string_view(buf, static_cast<size_t>(n)));
      base::MutexLock lock(mu_);
      giving_ = false;
      readerCv_.notify_all();
    }
  }
};

// The process's display. Starting and stopping it hold mu, so that a bar
// added meanwhile waits and then joins the display or, once it is closed,
// is not shown.
struct Shared {
  base::Mutex mu;
  std::shared_ptr<BarDisplay> display CAV_GUARDED_BY(mu);
  bool closed CAV_GUARDED_BY(mu) = false;  // the run's display was closed: no bar is shown until the next run
  std::shared_ptr<BarTerminal> terminal CAV_GUARDED_BY(mu);  // null: standard output
};
Shared& Bars() {
  static Shared s;
  return s;
}

}  // namespace

std::shared_ptr<BarTerminal> StdoutTerminal() { return std::make_shared<Stdout>(); }

ProgressBar::ProgressBar(std::string prefix, std::int64_t total, Options options, base::Env& env)
    : total_(total),
      bytes_(options.bytes),
      speed_(options.speed),
      full_(options.full),
      env_(env),
      started_(env.Steady()) {
  // The callers' prefix ends with the blank that separates it from the bar.
  if (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
  label_ = base::ForTerminal(prefix, base::LineBreaks::kEscape);
  // A tab would move the cursor by an amount no measure can know.
  for (size_t at = label_.find('\t'); at != std::string::npos; at = label_.find('\t', at)) label_.replace(at, 1, "\\x09");
}

void ProgressBar::EndAs(Ending how) {
  if (finished()) return;
  finishedAt_ = (env_.Steady() - started_).count();
  // After the time, which RenderAll reads once it sees the end.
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

struct ProgressBar::Cells {
  std::string current;  // the count so far, in the bar's unit
  std::string compact;  // the same in its total's unit
  std::string percent;  // three digits wide
  std::string rate;     // speed bars that run or are done
  std::string left;     // time left: a running bar with a rate
  Ending how = Ending::kRunning;
  double frac = 0;
};

ProgressBar::Cells ProgressBar::Measure(std::chrono::steady_clock::time_point now) const {
  Cells c;
  std::int64_t cur = current();
  c.how = ending();
  c.frac = total_ > 0 ? std::clamp(static_cast<double>(cur) / static_cast<double>(total_), 0.0, 1.0)
                      : (c.how == Ending::kDone ? 1.0 : 0.0);
  // Short of full, in the bar and in the rounded percentage, until it is
  // finished; for good when it ended badly, whatever it counted.
  constexpr double kBelowFull = 0.99;
  if ((full_ == Full::kFinished && c.how == Ending::kRunning) || c.how == Ending::kFailed ||
      c.how == Ending::kCancelled) {
    c.frac = std::min(c.frac, kBelowFull);
  }
  c.current = Count(cur, bytes_);
  c.compact = CountIn(cur, total_, bytes_);
  c.percent = fmt::format("{:3.0f}%", c.frac * 100);
  if (speed_ && (c.how == Ending::kRunning || c.how == Ending::kDone)) {
    double perSecond = Rate(now, cur);
    c.rate = fmt::format("{}/s", Size(static_cast<std::int64_t>(perSecond)));
    if (perSecond > 0 && total_ > cur && c.how == Ending::kRunning) {
      c.left = fmt::format("{:.0f}s", static_cast<double>(total_ - cur) / perSecond);
    }
  }
  return c;
}

std::vector<std::string> ProgressBar::RenderAll(const std::vector<const ProgressBar*>& shown,
                                                const std::vector<const ProgressBar*>& all, int width,
                                                std::chrono::steady_clock::time_point now) {
  const std::size_t cols = static_cast<std::size_t>(std::max(width, 1));
  std::vector<Cells> cells;
  for (const ProgressBar* b : shown) cells.push_back(b->Measure(now));

  // Columns that do not follow progress: the names, the counts up to the
  // totals (in finer units, and in the totals' own), and the room of the
  // rate and time left of the bars that can show them.
  std::size_t nameW = 0, currentW = 0, compactW = 0, totalW = 0, speedW = 0;
  std::vector<std::string_view> labels;
  for (const auto* list : {&all, &shown}) {
    for (const ProgressBar* b : *list) {
      nameW = std::max(nameW, Columns(b->label_));
      currentW = std::max(currentW, WidestCountUpTo(b->total_, b->bytes_));
      totalW = std::max(totalW, Columns(Count(b->total_, b->bytes_)));
      compactW = std::max(compactW, totalW);
      if (b->speed_ && EndingWord(b->ending()).empty()) speedW = std::max(speedW, kRateRoom + 1 + kLeftRoom);
      if (list == &all || std::find(all.begin(), all.end(), b) == all.end()) labels.push_back(b->label_);
    }
  }
  // Where each shown name starts to differ from the others, and the
  // columns that keep every name apart (taken over all, as the names' own).
  std::vector<Differing> differing(shown.size());
  std::size_t distinctW = 0;
  {
    std::vector<Differing> from = DifferingTails(labels);
    for (std::size_t i = 0; i < labels.size(); ++i) distinctW = std::max(distinctW, DistinctWidth(labels[i], from[i]));
    for (std::size_t i = 0; i < shown.size(); ++i) {
      auto at = std::find(labels.begin(), labels.end(), std::string_view(shown[i]->label_));
      differing[i] = from[static_cast<std::size_t>(at - labels.begin())];
    }
  }
  // And those that do: a count past its total, a long time left, the endings.
  std::size_t endingW = 0;
  for (const Cells& c : cells) {
    currentW = std::max(currentW, Columns(c.current));
    compactW = std::max(compactW, Columns(c.compact));
    if (!c.rate.empty()) speedW = std::max(speedW, Columns(c.rate) + (c.left.empty() ? 0 : 1 + Columns(c.left)));
    endingW = std::max(endingW, Columns(EndingWord(c.how)));
  }
  auto figures = [&](const ProgressBar& b, const Cells& c, bool compact) {
    return " " + (compact ? PadLeft(c.compact, compactW) : PadLeft(c.current, currentW)) + " / " +
           PadLeft(Count(b.total_, b.bytes_), totalW) + " " + c.percent;
  };
  auto column = [](const std::string& text, std::size_t w) { return w == 0 ? std::string() : " " + PadRight(text, w); };
  auto tail = [&](TailLevel level, const ProgressBar& b, const Cells& c, bool compact) {
    std::string word = EndingWord(c.how);
    switch (level) {
      case TailLevel::kFiguresAndSpeed:
        return figures(b, c, compact) +
               column(word.empty() ? c.rate + (c.left.empty() ? "" : " " + c.left) : word, std::max(speedW, endingW));
      case TailLevel::kFigures:
        return figures(b, c, compact) + column(word, endingW);
      case TailLevel::kPercent:
        return " " + c.percent + column(word, endingW);
      case TailLevel::kPercentOrWord:
        return endingW == 0 ? " " + c.percent : column(word.empty() ? c.percent : word, std::max(endingW, kPercentRoom));
      case TailLevel::kMark:
        return column(word.substr(0, kMarkRoom), endingW == 0 ? 0 : kMarkRoom);
    }
    return std::string();
  };

  std::vector<std::string> lines;
  for (TailLevel level : kTailLevels) {
    // The tails with counts in finer units, then in their totals' units.
    std::vector<std::string> tails[2];
    std::size_t tailW[2] = {0, 0};
    for (int compact : {0, 1}) {
      for (std::size_t i = 0; i < shown.size(); ++i) {
        tails[compact].push_back(tail(level, *shown[i], cells[i], compact == 1));
        tailW[compact] = std::max(tailW[compact], Columns(tails[compact].back()));
      }
    }
    // Room permitting: the whole names and a bar; then the same with the
    // counts in their totals' units; then names shortened as far as it
    // takes to keep the bar; then, the bar given up, the whole names or
    // names shortened to what is left. A figure goes only when the shortest
    // names, those that still tell every name apart, leave no room for it.
    // The bar comes back on a narrower level only where the names keep as
    // much as beside a figure.
    const std::size_t shortest = ShortestName(nameW, distinctW);
    const std::size_t shortestAlone = level == TailLevel::kMark ? 1 : shortest;
    const int compact = nameW + kBarFrame + kShortestBar + tailW[0] <= cols ? 0 : 1;
    const std::size_t tailCol = tailW[compact];
    std::size_t nameCol = nameW;
    std::size_t barW = 0;
    if (nameW + kBarFrame + kShortestBar + tailCol <= cols) {
      barW = cols - nameW - kBarFrame - tailCol;
    } else if (shortest + kBarFrame + kShortestBar + tailCol <= cols) {
      barW = kShortestBar;
      nameCol = cols - kBarFrame - kShortestBar - tailCol;
    } else if (nameW + tailCol > cols) {
      if (shortestAlone + tailCol > cols) continue;
      nameCol = cols - tailCol;
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
      std::string line = PadRight(Elide(shown[i]->label_, nameCol, differing[i]), nameCol);
      if (barW > 0) {
        std::size_t filled = static_cast<std::size_t>(cells[i].frac * static_cast<double>(barW));
        line += " [" + std::string(filled, '=') + std::string(barW - filled, ' ') + "]";
      }
      line += PadRight(tails[compact][i], tailCol);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(std::move(line));
    }
    return lines;
  }
  // Narrower than a mark and its blank: the mark alone, else the name cut.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    std::string word = EndingWord(cells[i].how);
    lines.push_back(std::string(utf8::CutToWidth(word.empty() ? shown[i]->label_ : word.substr(0, kMarkRoom), cols)));
  }
  return lines;
}

BarDisplay::BarDisplay(std::shared_ptr<BarTerminal> terminal, std::chrono::milliseconds refresh, int width,
                       base::Env& env)
    : terminal_(std::move(terminal)), refresh_(refresh), width_(width), env_(env) {}

BarDisplay::~BarDisplay() { Stop(); }

void BarDisplay::Add(ProgressBarPtr bar) {
  base::MutexLock lock(mu_);
  bars_.push_back(std::move(bar));
}

base::Error BarDisplay::Start() {
  {
    base::MutexLock lock(drawMu_);
    ended_ = gone_;
  }
  bool release = false, unwatch = false;
  base::Error err;
  {
    base::MutexLock lock(mu_);
    if (thread_.joinable()) return base::Error();
    stop_ = false;
    if (!watchingResizes_) {
      WatchResizes();
      watchingResizes_ = unwatch = true;
    }
    if (!capturing_) {
      err = terminal_->Capture([this](std::string_view text) { Print(text); });
      if (!err) capturing_ = release = true;
    }
    if (!err) {
      auto redraw = base::Thread::Start("the progress bars' redraw", [this] { Redraw(); });
      if (redraw.ok()) {
        thread_ = std::move(redraw).value();
        return base::Error();
      }
      err = redraw.error();
    }
    if (release) capturing_ = false;
    if (unwatch) watchingResizes_ = false;
  }
  // Outside mu_: the capture's reader may be printing, which takes it.
  if (release) terminal_->Release();
  if (unwatch) UnwatchResizes();
  return err;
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
  bool captured = false;
  {
    base::MutexLock lock(mu_);
    if (!thread_.joinable()) return;
    stop_ = true;
    captured = capturing_;
    capturing_ = false;
  }
  cv_.notify_all();
  thread_.join();
  // What was written before the stop is shown above the final drawing.
  if (captured) terminal_->Drain();
  // Drawn while the terminal is still captured: nothing another thread
  // writes can come between the last drawing and the final one, where the
  // final one would draw over it.
  Draw(true);
  // What was written since is printed below the final drawing as the
  // terminal is handed back; a line left open stays open for what follows.
  if (captured) terminal_->Release();
  {
    base::MutexLock lock(drawMu_);
    std::string rest = std::exchange(pending_, std::string());
    if (!rest.empty() && !gone_) Show(std::string(afresh_ ? "\r\n" : "") + rest, drawnLines_);
  }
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
  if (gone_) return;
  const int before = drawnLines_;
  Show(ended_ ? std::string(afresh_ ? "\r\n" : "") + AtLineStarts(lines) : Compose(lines, false), before);
}

void BarDisplay::Show(const std::string& bytes, int before) {
  switch (terminal_->Write(bytes)) {
    case BarTerminal::Wrote::kAll:
      afresh_ = false;
      return;
    case BarTerminal::Wrote::kNone:
      // The screen still holds what was there.
      drawnLines_ = before;
      return;
    case BarTerminal::Wrote::kPart:
      drawnLines_ = 0;
      afresh_ = true;
      return;
    case BarTerminal::Wrote::kGone:
      // No final drawing either: nothing is drawn or printed there again.
      gone_ = true;
      ended_ = true;
      return;
  }
}

std::vector<std::string> BarDisplay::Layout(const std::vector<ProgressBarPtr>& bars, int width, int maxLines,
                                            bool final) const {
  auto now = env_.Steady();
  std::vector<const ProgressBar*> all;
  for (const auto& b : bars) all.push_back(b.get());
  if (final || maxLines <= 0 || static_cast<int>(bars.size()) <= maxLines) {
    return ProgressBar::RenderAll(all, all, width, now);
  }
  std::vector<const ProgressBar*> running;
  for (const ProgressBar* b : all) {
    if (!b->done()) running.push_back(b);
  }
  std::size_t finished = bars.size() - running.size();
  std::size_t shown = std::min(running.size(), static_cast<std::size_t>(std::max(maxLines - 1, 0)));
  std::vector<std::string> lines{
      HiddenCount(finished, running.size() - shown, static_cast<std::size_t>(std::max(width, 1)))};
  running.resize(shown);
  for (auto& line : ProgressBar::RenderAll(running, all, width, now)) lines.push_back(std::move(line));
  return lines;
}

void BarDisplay::Draw(bool final) {
  base::MutexLock lock(drawMu_);
  // After the final drawing only text is shown.
  if (ended_) return;
  ended_ = final;
  std::string text;
  // The final drawing closes a line left open above it.
  if (final && !pending_.empty()) {
    text = std::move(pending_) + "\n";
    pending_.clear();
  }
  const int before = drawnLines_;
  Show(Compose(text, final), before);
}

std::string BarDisplay::Compose(const std::string& text, bool final) {
  std::vector<ProgressBarPtr> bars;
  {
    base::MutexLock lock(mu_);
    bars = bars_;
  }
  unsigned seen = cli::interrupt::Resizes();
  if (!sized_ || seen != seenResizes_) {
    size_ = terminal_->WindowSize();
    sized_ = true;
    seenResizes_ = seen;
  }
  // The last column stays free: a line that fills it wraps early on some
  // terminals, and the count of lines to move up would be off by one.
  int width = size_.columns > 0 ? std::max(1, std::min(width_, size_.columns - 1)) : width_;
  // One row is the cursor's, below the last line.
  int maxLines = size_.rows > 0 ? std::max(1, size_.rows - 1) : 0;
  std::vector<std::string> lines = Layout(bars, width, maxLines, final);

  // Lines are erased one at a time: an erase of all below from the
  // screen's top-left cell is a clear of the screen to some terminals,
  // which keep what it clears in their history. After a drawing cut short
  // the cursor's row is not known: the display starts again below it.
  std::string out = afresh_ ? "\r\n" : "\r";
  // Back to the display's first line. A terminal made shorter since keeps
  // fewer of its lines on screen: never further up than its top row.
  int up = size_.rows > 0 ? std::min(drawnLines_, size_.rows - 1) : drawnLines_;
  int below = 0;  // rows of the earlier drawing left below the new one
  if (!text.empty()) {
    // The text takes the display's place and may wrap: the earlier drawing
    // goes first, from the cursor's row up to the display's first line; the
    // bars follow on the line after the text.
    out += "\x1b[2K";
    for (int i = 0; i < up; ++i) out += "\x1b[A\x1b[2K";
    out += AtLineStarts(text);
  } else {
    if (up > 0) out += fmt::format("\x1b[{}A", up);
    below = up - static_cast<int>(lines.size());
  }
  for (const auto& line : lines) out += "\r\x1b[2K" + line + "\n";
  // The cursor's row, and what an earlier, longer drawing left below it.
  out += "\r\x1b[2K";
  for (int i = 0; i < below; ++i) out += "\x1b[B\x1b[2K";
  if (below > 0) out += fmt::format("\x1b[{}A", below);
  drawnLines_ = final ? 0 : static_cast<int>(lines.size());
  return out;
}

void BeginProgressBars() {
  Shared& shared = Bars();
  base::MutexLock lock(shared.mu);
  if (!shared.display) shared.closed = false;
}

void AddProgressBar(ProgressBarPtr bar) {
  Shared& shared = Bars();
  base::MutexLock lock(shared.mu);
  if (shared.closed) return;
  if (shared.display) {
    shared.display->Add(std::move(bar));
    return;
  }
  cli::logger::Log().Info("Disabling console logging to show progress bars...");
  cli::logger::Log().DetachConsoleLogging();
  auto display = std::make_shared<BarDisplay>(shared.terminal ? shared.terminal : StdoutTerminal(),
                                              std::chrono::seconds(1), 140, bar->env());
  display->Add(std::move(bar));
  if (base::Error err = display->Start()) {
    shared.closed = true;
    cli::logger::Log().ReattachConsoleLogging();
    cli::logger::Log().Warnf("{}: going on without progress bars", err.message());
    return;
  }
  shared.display = std::move(display);
}

void StopProgressBars(const std::string& reenabled) {
  Shared& shared = Bars();
  base::MutexLock lock(shared.mu);
  shared.closed = true;
  if (!shared.display) return;
  std::exchange(shared.display, nullptr)->Stop();
  cli::logger::Log().ReattachConsoleLogging();
  cli::logger::Log().Info(reenabled);
}

bool BarsRunning() {
  Shared& shared = Bars();
  base::MutexLock lock(shared.mu);
  return shared.display != nullptr;
}

void SetBarsTerminal(std::shared_ptr<BarTerminal> terminal) {
  Shared& shared = Bars();
  base::MutexLock lock(shared.mu);
  shared.terminal = std::move(terminal);
}

}  // namespace cav::handlers::transfer

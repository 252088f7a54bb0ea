// Progress bars of the transfer pools: one multi-bar display per process,
// drawn on the process's own standard output. A transfer run begins its
// bars (BeginProgressBars), its first bar starts the display, and the run
// closes it once (StopProgressBars); a closed display never starts again
// until the next run begins, so a worker that starts a file after the close
// draws nothing.
//
// The display redraws its lines in place and never moves the cursor above
// its own first line: when the bars do not fit in the terminal's rows, the
// finished ones are collapsed into one line that counts them and only the
// bars still running are drawn. Whatever the program writes to the terminal
// while the display runs (messages, warnings) is printed above the bars,
// which are drawn again below it, so the display always knows where its
// first line is; the final drawing starts there and lists every bar once,
// with how it ended. The final drawing is made while the display still
// holds the terminal; what the program writes from then on follows it.
// Lines are erased one by one, never by one erase of all below from the
// screen's top-left cell, which some terminals take for a clear of the
// screen and keep in their history.
//
// Once the terminal is gone (a hangup: a write fails, or the signal watch
// heard it) nothing more is drawn or shown there, the final drawing included, and
// nothing waits on it; the display stops as usual and what the program logs
// still reaches its log file. A write that would wait on a terminal set
// never to block is dropped, never tried again: the next drawing starts
// afresh below what reached the screen.
//
// Lines are measured and cut in display columns. The bars of one drawing
// share their columns: names, bars and each figure are as wide on every
// line, and the widths that do not follow a bar's progress (names, sizes up
// to the total, the rate's room) hold from one redraw to the next. The room
// of the rate and time left is kept only while a bar can show them (it runs
// or ended done). As the width shrinks, a drawing gives up, in this order:
//   1. the bar's length, down to its shortest;
//   2. the finer units of counts below their total ("1023.99 KiB" below
//      "6.06 MiB"): counts are shown in their total's unit, so their column
//      is no wider than the totals;
//   3. the name's head: a cut name keeps its tail from the word where it
//      last differs from the other names (mates' _R1_/_R2_, lanes, numbered
//      parts), at least half of what it keeps, and as much of its head as
//      fits. Without room for that tail it keeps its head and "..." when the
//      head tells it apart, else the words from where it first differs to
//      where it last differs ("...L001_R1_005...", the last "..." given up
//      first);
//   4. the bar, the name whole again or cut to what is left;
//   5. the rate and time left;
//   6. the counts;
//   7. the percentage of a bar that ended badly: its ending word stays;
//   8. the ending word but its first letter, and the name below what tells
//      it apart: from 10 columns the start of the words where it differs
//      between two "...", down to one column; a name alone, or cut
//      narrower, keeps both ends around "...".
// So while any figure or the bar is shown, names are cut no shorter than 8
// columns nor than what tells them apart. A bar that did not end well keeps saying
// so when every figure is given up, and never reads 100 %. The terminal's
// size is read when the display first draws and again after the terminal
// reports a resize (SIGWINCH).
//
// Threads: bars are advanced and ended from transfer workers (atomics; the
// rate's samples have a lock of their own); the display redraws from its
// own thread, which Stop joins, and prints what it captures from the
// terminal's reader thread, which Stop also joins; Start and Stop are
// called by one thread at a time. The lock of each shared member is marked beside
// it; the process's display, and whether its run is closed, have one
// process-wide lock, which starting and stopping the display hold.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/thread.h"
#include "base/thread_annotations.h"

namespace cav::handlers::transfer {

class ProgressBar {
 public:
  // How a bar ended, shown in its line.
  enum class Ending { kRunning, kDone, kFailed, kCancelled };

  // When a bar is full and no longer in progress.
  enum class Full {
    kCounted,   // once every unit is counted (a download's written bytes)
    kFinished,  // only once Finish ends it: until then it stays below 100 %
                // whatever it counted (an upload's file, which is whole only
                // once the store has completed it)
  };

  // What a bar shows besides its name, counts and percentage.
  struct Options {
    bool bytes = false;  // counts as sizes in byte units ("1.50 MiB"), else as plain numbers
    bool speed = false;  // the rate and time left
    Full full = Full::kCounted;
  };

  // prefix: the label, normally a file name and one blank; control
  // characters in it are shown escaped. total in units (bytes, or files).
  // env gives the start and end times; RenderAll is given the time it draws at.
  ProgressBar(std::string prefix, std::int64_t total, Options options, base::Env& env = base::Env::Default());
  // n may be negative: a transfer takes back bytes it receives again.
  void Add(std::int64_t n) { current_.fetch_add(n, std::memory_order_relaxed); }
  // Ends the bar as done: its rate is the average over its whole run.
  void Finish() { EndAs(Ending::kDone); }
  // Ends the bar as failed, or as given up with the run; its line says so
  // in place of the rate.
  void Fail() { EndAs(Ending::kFailed); }
  void Cancel() { EndAs(Ending::kCancelled); }
  bool finished() const { return ending() != Ending::kRunning; }
  Ending ending() const { return ending_.load(); }
  // Ended, or (kCounted) every unit counted: no longer in progress.
  bool done() const { return finished() || (full_ == Full::kCounted && current() >= total_); }
  std::int64_t current() const { return current_.load(std::memory_order_relaxed); }
  // The clock the bar was made with.
  base::Env& env() const { return env_; }
  // The lines of one drawing, one for each of shown, at most width display
  // columns each, in columns shared by every line: each bar starts and ends
  // in the same columns. A running bar's rate and time left are those of
  // the last few seconds (the counts seen by the drawings in that window),
  // so they follow what the transfer does now. The widths that do not follow progress are taken
  // over all (the display's bars, shown or not), so that they hold from one
  // drawing to the next.
  static std::vector<std::string> RenderAll(const std::vector<const ProgressBar*>& shown,
                                            const std::vector<const ProgressBar*>& all, int width,
                                            std::chrono::steady_clock::time_point now);

  // The span the running rate is taken over.
  static constexpr std::chrono::seconds kRateWindow{5};

 private:
  struct Sample {
    std::chrono::steady_clock::time_point at;
    std::int64_t count;
  };
  struct Cells;
  // What the bar shows now, measured; a running bar's rate takes a sample.
  Cells Measure(std::chrono::steady_clock::time_point now) const CAV_EXCLUDES(samplesMu_);
  // The first end wins; later ones are ignored.
  void EndAs(Ending how);
  // Bytes per second: over the whole run once done, else over the window.
  double Rate(std::chrono::steady_clock::time_point now, std::int64_t count) const CAV_EXCLUDES(samplesMu_);

  std::string label_;  // escaped, without the separating blank
  std::int64_t total_;
  bool bytes_;
  bool speed_;
  Full full_;
  base::Env& env_;
  std::chrono::steady_clock::time_point started_;
  std::atomic<std::int64_t> current_{0};
  std::atomic<Ending> ending_{Ending::kRunning};
  std::atomic<std::chrono::steady_clock::rep> finishedAt_{0};  // since started_, set before ending_
  mutable base::Mutex samplesMu_;
  // Counts seen by RenderAll, oldest first: the newest one at or before the
  // window's start, and those inside it.
  mutable std::vector<Sample> samples_ CAV_GUARDED_BY(samplesMu_);
};
using ProgressBarPtr = std::shared_ptr<ProgressBar>;

// Where a display draws.
class BarTerminal {
 public:
  struct Size {
    int columns = 0;  // 0: unknown
    int rows = 0;     // 0: unknown
  };
  // What became of a write. What a terminal does not take is dropped,
  // never sent again.
  enum class Wrote {
    kAll,
    kNone,  // dropped whole: the terminal would have made the writer wait
    kPart,  // cut short for the same reason: the screen holds only its start
    kGone,  // the terminal is gone (hung up, closed): nothing is written to it again
  };
  virtual ~BarTerminal() = default;
  virtual Size WindowSize() = 0;
  virtual Wrote Write(std::string_view bytes) = 0;
  // From now on, what the program writes to this terminal by other ways
  // than Write goes to sink instead, from a thread of the terminal's own.
  // Release ends that and returns once sink was given everything written
  // before; then sink is never called again. A terminal that cannot tell
  // other writes apart does nothing. A failure (no descriptor or thread
  // left) leaves the terminal as it was, not captured.
  using Sink = std::function<void(std::string_view text)>;
  virtual base::Error Capture(Sink sink) {
    (void)sink;
    return base::Error();
  }
  // While captured: returns once sink was given everything written before;
  // what is written from then on is given to sink when Release comes.
  virtual void Drain() {}
  virtual void Release() {}
};
// The process's standard output, sized by the terminal behind it. While
// captured, the process's standard output, and its standard error when
// that is the same terminal, are a pipe whose text goes to the sink, and
// bars are drawn on a copy of the terminal's descriptor; a standard output
// that is not a terminal is never captured. A write that fails, for
// another reason than a full terminal set never to block, counts as the
// terminal gone, and so does a hangup that the signal watch heard
// (cli::interrupt::TerminalGone): nothing is written to it from then on.
std::shared_ptr<BarTerminal> StdoutTerminal();

// Draws its bars every refresh period and once more when stopped; the final
// drawing lists every bar, one line each, below whatever came before. While
// it runs it captures the terminal: what the program writes there is shown
// above the bars. Stop draws the final state while the terminal is still
// captured and only then hands it back: what was written before the stop
// is above the final drawing, what is written while it stops follows it,
// and nothing is drawn over. A drawing the terminal drops is not made
// again (the next one is the screen's), and once the terminal is gone
// nothing is drawn or printed there again.
class BarDisplay {
 public:
  // env is the clock the bars' rates and times left are read at: the one
  // the bars were made with.
  explicit BarDisplay(std::shared_ptr<BarTerminal> terminal = StdoutTerminal(),
                      std::chrono::milliseconds refresh = std::chrono::seconds(1), int width = 140,
                      base::Env& env = base::Env::Default());
  ~BarDisplay();
  void Add(ProgressBarPtr bar) CAV_EXCLUDES(mu_);
  // Starts the redraw thread and watches for resizes until Stop. When the
  // terminal cannot be captured or the thread cannot start, nothing is left
  // started (no capture, no watch) and the display is as before.
  base::Error Start() CAV_EXCLUDES(mu_);
  void Stop() CAV_EXCLUDES(mu_);
  // Draws once now, as the redraw thread does every refresh period: the
  // tests' hook for drawing at a moment of their choosing, without waiting
  // for the period.
  void Refresh() { Draw(false); }
  // Shows text above the bars, which are drawn again below it; once the
  // final drawing is made, below it. Text is shown by whole lines; the rest
  // waits for its line's end, or for Stop.
  void Print(std::string_view text) CAV_EXCLUDES(mu_, drawMu_);

 private:
  void Draw(bool final) CAV_EXCLUDES(mu_, drawMu_);
  // What draws the bars from the display's first line, with text (whole
  // lines) above them; the display's first line is then below the text.
  std::string Compose(const std::string& text, bool final) CAV_EXCLUDES(mu_) CAV_REQUIRES(drawMu_);
  // Writes what Compose made, which found drawnLines_ at before, and keeps
  // account of what reached the screen.
  void Show(const std::string& bytes, int before) CAV_REQUIRES(drawMu_);
  // The redraw thread: draws every refresh period until stopped.
  void Redraw() CAV_EXCLUDES(mu_, drawMu_);
  std::vector<std::string> Layout(const std::vector<ProgressBarPtr>& bars, int width, int maxLines, bool final) const;

  std::shared_ptr<BarTerminal> terminal_;
  std::chrono::milliseconds refresh_;
  int width_;
  base::Env& env_;

  base::Mutex mu_;
  std::condition_variable_any cv_;
  std::vector<ProgressBarPtr> bars_ CAV_GUARDED_BY(mu_);
  bool stop_ CAV_GUARDED_BY(mu_) = false;
  bool watchingResizes_ CAV_GUARDED_BY(mu_) = false;
  bool capturing_ CAV_GUARDED_BY(mu_) = false;
  base::Thread thread_;  // started by Start under mu_, joined by Stop

  base::Mutex drawMu_;
  int drawnLines_ CAV_GUARDED_BY(drawMu_) = 0;  // lines between the display's first line and the cursor
  bool sized_ CAV_GUARDED_BY(drawMu_) = false;
  unsigned seenResizes_ CAV_GUARDED_BY(drawMu_) = 0;
  BarTerminal::Size size_ CAV_GUARDED_BY(drawMu_);
  std::string pending_ CAV_GUARDED_BY(drawMu_);  // printed text short of its line's end
  bool ended_ CAV_GUARDED_BY(drawMu_) = false;   // the final drawing is made: text goes below it
  // A drawing was cut short: the cursor is somewhere inside it, and the
  // next drawing starts on a line of its own below.
  bool afresh_ CAV_GUARDED_BY(drawMu_) = false;
  bool gone_ CAV_GUARDED_BY(drawMu_) = false;  // the terminal is gone: nothing is written to it
};

// Begins a transfer run's bars: the first bar added from now on starts the
// display. A run that is still showing its bars keeps them. Called by the
// run before its workers start, once the previous run's workers have ended.
void BeginProgressBars();
// Adds a per-file bar: the first of a run logs "Disabling console logging
// to show progress bars...", detaches console logging and starts the
// display with it (drawn with the bar's clock); later ones join the running
// display. Once the run's display is closed, the bar is not shown. A
// display that cannot start (no thread or descriptor left) leaves the run
// without bars: console logging is attached again, a warning names what
// could not start, and no later bar of the run is shown; the transfer goes
// on as without bars.
void AddProgressBar(ProgressBarPtr bar);
// Closes the run's display: stops it, attaches console logging again and
// logs reenabled (the pools word it differently), once per display started;
// from then on no bar of the run is shown.
void StopProgressBars(const std::string& reenabled);
// Whether a display is running now.
bool BarsRunning();
// Where the displays of the runs that begin from now on draw: the
// process's standard output (StdoutTerminal), or, for a test, terminal;
// null gives standard output back.
void SetBarsTerminal(std::shared_ptr<BarTerminal> terminal);

}  // namespace cav::handlers::transfer

// Shows a run's bars on its standard output, which the test makes a
// pseudo-terminal, and logs to a file as the log option does. Once the
// terminal is gone (MODE "closed": the test closes its side, a hangup that
// the driver takes itself) or the signal watch heard a hangup (MODE
// "watched": the terminal left in place), it logs more lines while the bars
// go on, finishes them and closes the run; then it logs how many writes its
// display tried on the terminal after the first that failed, and ends.
//
//   bar_hangup_driver MODE LOG
#include <fcntl.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/interrupt/interrupt.h"
#include "cli/logger/logger.h"
#include "cli/streams/streams.h"
#include "handlers/transfer/pool_bars.h"

using namespace cav;
using namespace cav::handlers::transfer;

namespace {

// The process's terminal, with a count of the writes tried once one failed.
class Watched : public BarTerminal {
 public:
  explicit Watched(std::shared_ptr<BarTerminal> inner) : inner_(std::move(inner)) {}
  Size WindowSize() override { return inner_->WindowSize(); }
  Wrote Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    if (failed_) ++afterFailure_;
    Wrote wrote = inner_->Write(bytes);
    if (wrote == Wrote::kGone) failed_ = true;
    return wrote;
  }
  base::Error Capture(Sink sink) override { return inner_->Capture(std::move(sink)); }
  void Drain() override { inner_->Drain(); }
  void Release() override { inner_->Release(); }
  int afterFailure() {
    std::lock_guard lock(mu_);
    return afterFailure_;
  }

 private:
  std::shared_ptr<BarTerminal> inner_;
  std::mutex mu_;
  bool failed_ = false;
  int afterFailure_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  // Closed: taken below by this thread alone, every thread started later
  // having it blocked. Watched: the watch's.
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  base::Cancel cancel;
  std::unique_ptr<cli::interrupt::SignalWatch> watch;
  if (mode == "watched") {
    auto started = cli::interrupt::SignalWatch::Start(cancel);
    if (!started.ok()) return 2;
    watch = std::move(started).value();
  } else {
    pthread_sigmask(SIG_BLOCK, &hangup, nullptr);
  }
  auto log = cli::streams::OpenFile(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!log.ok()) return 2;
  if (cli::logger::Log().Start(cli::streams::ProcessStdout(), cli::streams::ProcessStderr(), *log, 2)) return 2;

  auto terminal = std::make_shared<Watched>(StdoutTerminal());
  SetBarsTerminal(terminal);
  BeginProgressBars();
  std::vector<ProgressBarPtr> bars;
  for (int i = 0; i < 6; ++i) {
    bars.push_back(std::make_shared<ProgressBar>("hangup_sample_" + std::to_string(i) + ".fastq.gz ", 1000,
                                                 ProgressBar::Options{.bytes = true}));
    bars.back()->Add(100);
    AddProgressBar(bars.back());
  }
  // The test ends the terminal, or signals, once it has seen the bars.
  if (watch) {
    if (!cancel.WaitFor(std::chrono::seconds(60)) || !cli::interrupt::HungUp()) return 3;
  } else {
    const timespec limit{60, 0};
    if (sigtimedwait(&hangup, nullptr, &limit) != SIGHUP) return 3;
  }
  for (int i = 0; i < 200; ++i) {
    for (auto& b : bars) b->Add(4);
    cli::logger::Log().Infof("after the hangup {}", i);
  }
  for (auto& b : bars) {
    b->Add(1000 - b->current());
    b->Finish();
  }
  StopProgressBars("console logging re-enabled...");
  cli::logger::Log().Infof("display writes after the first that failed: {}", terminal->afterFailure());
  if (watch) watch->Stop();
  return 0;
}

// Runs a bar display on its standard output, which the test makes a
// pseudo-terminal, while other threads write lines: some before the display
// stops, one at each step of the stop (after the captured output is drained,
// before and after the terminal is handed back, the moments a hook of the
// terminal picks), and a stream of lines all along; then one line after it.
// The test reads the terminal and finds every line once.
//
//   bar_stop_driver
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "handlers/transfer/pool_bars.h"

using namespace cav;
using namespace cav::handlers::transfer;

namespace {

// Writes a line on the standard output the moment it is asked to, from a
// thread of its own, and returns once it is written.
class Writer {
 public:
  Writer()
      : thread_([this] {
          std::unique_lock lock(mu_);
          for (;;) {
            cv_.wait(lock, [&] { return done_ || written_ < asked_.size(); });
            if (written_ == asked_.size()) return;
            std::string line = asked_[written_];
            lock.unlock();
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            lock.lock();
            ++written_;
            cv_.notify_all();
          }
        }) {}
  ~Writer() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Write(const std::string& line) {
    std::unique_lock lock(mu_);
    asked_.push_back(line);
    cv_.notify_all();
    cv_.wait(lock, [&] { return written_ == asked_.size(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> asked_;
  size_t written_ = 0;
  bool done_ = false;
  std::thread thread_;
};

// The process's terminal, with a line written at each step of the stop.
class Hooked : public BarTerminal {
 public:
  Hooked(std::shared_ptr<BarTerminal> inner, Writer& writer) : inner_(std::move(inner)), writer_(writer) {}
  Size WindowSize() override { return inner_->WindowSize(); }
  Wrote Write(std::string_view bytes) override { return inner_->Write(bytes); }
  base::Error Capture(Sink sink) override { return inner_->Capture(std::move(sink)); }
  void Drain() override {
    inner_->Drain();
    writer_.Write("while stopping: drained");
  }
  void Release() override {
    writer_.Write("while stopping: before release");
    inner_->Release();
    writer_.Write("while stopping: after release");
  }

 private:
  std::shared_ptr<BarTerminal> inner_;
  Writer& writer_;
};

}  // namespace

int main() {
  Writer writer;
  auto terminal = std::make_shared<Hooked>(StdoutTerminal(), writer);
  {
    BarDisplay display(terminal, std::chrono::milliseconds(20));
    std::vector<ProgressBarPtr> bars;
    for (int i = 0; i < 8; ++i) {
      bars.push_back(std::make_shared<ProgressBar>("sample_" + std::to_string(i) + "_R1.fastq.gz ", 1000, ProgressBar::Options{.bytes = true}));
      display.Add(bars.back());
    }
    if (base::Error err = display.Start()) {
      std::fprintf(stderr, "%s\n", err.message().c_str());
      return 2;
    }
    for (int i = 0; i < 5; ++i) {
      for (auto& b : bars) b->Add(200);
      writer.Write("before the stop " + std::to_string(i));
      display.Refresh();
    }
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
      // Less than a pipe holds: the capture's pipe, not read from while the
      // final drawing is made, never makes the stream wait.
      for (int i = 0; i < 1500 && (streaming || i < 20); ++i) {
        std::printf("streamed %d\n", i);
        std::fflush(stdout);
        std::this_thread::yield();
      }
      std::printf("streamed end\n");
      std::fflush(stdout);
    });
    for (auto& b : bars) b->Finish();
    display.Stop();
    streaming = false;
    stream.join();
  }
  writer.Write("after the stop");
  return 0;
}

// The logger's output kept in memory, for tests that read what a run said.
//
// Threads: a LogCapture may be written from any thread while a test reads
// it or waits for a text; its lock guards the text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/logger/logger.h"
#include "cli/streams/streams.h"

namespace cav::testing {

// What the logger writes, kept; a test waits for a text to come.
class LogCapture : public cli::streams::WriteCloser {
 public:
  base::Result<size_t> Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    text_.append(data);
    cv_.notify_all();
    return data.size();
  }
  base::Error Close() override { return base::Error(); }
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  // False when needle was not written within limit.
  bool AwaitText(const std::string& needle, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return text_.find(needle) != std::string::npos; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
};

// The logger writes into captures while it lives, at debug level: its
// streams, and a log file, which also gets the lines printed on standard
// output.
class CapturedLog {
 public:
  CapturedLog() { EXPECT_FALSE(cli::logger::Log().Start(out, err, file, 3)); }
  ~CapturedLog() { (void)cli::logger::Log().Start(cli::streams::Discard(), cli::streams::Discard(), nullptr, 1); }
  std::shared_ptr<LogCapture> out = std::make_shared<LogCapture>(), err = std::make_shared<LogCapture>(),
                              file = std::make_shared<LogCapture>();
};

}  // namespace cav::testing

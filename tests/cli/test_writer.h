// A WriteCloser that keeps what it is given, for tests of the logger.
#pragma once

#include <mutex>
#include <string>

#include "cli/streams/streams.h"

namespace cav::cli::testing {

// Gathers everything written into one string behind a mutex, so a test may read while another
// thread writes. The public switches make writes or closes fail, or make writes fall short. A
// failed write leaves text and count as they were, while a failed close is still counted.
class MemoryWriter : public streams::WriteCloser {
 public:
  base::Result<size_t> Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    if (failWrites) return base::Error::New("disk full");
    // With shortBy 3, ten bytes keep the first seven; data shorter than shortBy is kept whole.
    size_t n = shortBy > 0 && data.size() >= shortBy ? data.size() - shortBy : data.size();
    text_.append(data.substr(0, n));
    ++writes_;
    return n;
  }
  base::Error Close() override {
    std::lock_guard lock(mu_);
    ++closes_;
    if (failClose) return base::Error::New("close failed");
    return {};
  }
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    text_.clear();
  }
  int writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }
  int closes() const {
    std::lock_guard lock(mu_);
    return closes_;
  }
  bool failWrites = false;
  bool failClose = false;
  size_t shortBy = 0;

 private:
  mutable std::mutex mu_;
  std::string text_;
  int writes_ = 0;
  int closes_ = 0;
};

}  // namespace cav::cli::testing

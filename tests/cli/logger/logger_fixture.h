// A logger of the test's own on three writers the test reads: the standard
// output, the console (standard error) and the log file. Each test starts
// with the process-wide trace hooks cleared.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "cli/logger/logger.h"
#include "cli/test_writer.h"

namespace cav::cli::logger {

class LoggerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRequestHook({});
    SetResponseHook({});
    SetObjectStoreLog({});
  }
  // Starts the logger at verbosity; withLog gives it the log-file writer.
  void Start(unsigned verbosity, bool withLog) {
    ASSERT_FALSE(logger_.Start(out_, err_, withLog ? log_ : nullptr, verbosity));
  }
  // Empties the three writers before the next case of a table.
  void ClearWriters() {
    out_->clear();
    err_->clear();
    log_->clear();
  }

  Logger logger_;
  std::shared_ptr<cli::testing::MemoryWriter> out_ = std::make_shared<cli::testing::MemoryWriter>();
  std::shared_ptr<cli::testing::MemoryWriter> err_ = std::make_shared<cli::testing::MemoryWriter>();
  std::shared_ptr<cli::testing::MemoryWriter> log_ = std::make_shared<cli::testing::MemoryWriter>();
};

}  // namespace cav::cli::logger

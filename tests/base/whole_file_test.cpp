#include "base/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace cav::base {
namespace {

namespace fs = std::filesystem;

class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cav-whole-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(WholeFileTest, ARegularFileOrALinkToOneIsReadWhole) {
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(dir_ / "f", std::ios::binary) << bytes;
  fs::create_symlink(dir_ / "f", dir_ / "link");
  for (const char* name : {"f", "link"}) {
    auto got = ReadWholeFile((dir_ / name).string());
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_TRUE(*got == bytes) << name;
  }
  auto exact = ReadWholeFile((dir_ / "f").string(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_TRUE(exact.ok());
}

// Each refusal comes before anything waits: a named pipe without a writer
// would block an open, a device would never end.
TEST_F(WholeFileTest, WhatIsNotARegularFileOfBoundedSizeIsRefusedNamingIt) {
  const std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::ofstream(dir_ / "big", std::ios::binary) << std::string(11, 'b');
  const std::string missing = (dir_ / "none").string();
  fs::create_symlink(dir_ / "loop", dir_ / "loop");
  struct Case {
    std::string path;
    std::int64_t limit;
    std::string error;
  };
  const std::vector<Case> cases = {
      {fifo, kMaxWholeFileSize, "refusing to read " + fifo + ": it is a named pipe, not a regular file"},
      {"/dev/zero", kMaxWholeFileSize, "refusing to read /dev/zero: it is a character device, not a regular file"},
      {dir_.string(), kMaxWholeFileSize, dir_.string() + " is a directory"},
      {(dir_ / "big").string(), 10, "refusing to read " + (dir_ / "big").string() + ": it holds 11 bytes, more than 10 bytes"},
      {missing, kMaxWholeFileSize, "open " + missing + ": No such file or directory"},
      {(dir_ / "loop").string(), kMaxWholeFileSize,
       "open " + (dir_ / "loop").string() + ": Too many levels of symbolic links"},
      // A file that reports no size and holds more: the bound holds while
      // it is read.
      {"/proc/self/status", 16, "refusing to read /proc/self/status: it grew past 16 bytes while it was read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = ReadWholeFile(c.path, c.limit);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.error);
  }
}

}  // namespace
}  // namespace cav::base

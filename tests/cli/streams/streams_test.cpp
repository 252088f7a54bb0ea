#include "cli/streams/streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/test_writer.h"
#include "support/test_dir.h"

namespace cav::cli::streams {
namespace {

namespace fs = std::filesystem;
using cli::testing::MemoryWriter;

class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = cav::testing::FreshTestDir("cav_streams_");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

TEST_F(StreamsTest, DashIsTheProcessStream) {
  OutputHandler h;
  auto out = h.StdOut();
  auto err = h.StdErr();
  ASSERT_TRUE(out.ok() && err.ok());
  EXPECT_EQ(*out, ProcessStdout());
  EXPECT_EQ(*err, ProcessStderr());
  // Closing the process's own stream leaves it usable for the final report.
  EXPECT_FALSE((*err)->Close());
  EXPECT_TRUE((*err)->Write("").ok());
}

TEST_F(StreamsTest, DestinationFileIsCreatedOrTruncated) {
  auto path = dir_ / "out.txt";
  {
    std::ofstream(path) << "old content that is longer";
  }
  OutputHandler h;
  h.Output = path.string();
  h.Error = (dir_ / "err.txt").string();
  auto out = h.StdOut();
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_TRUE((*out)->Write("new\n").ok());
  EXPECT_FALSE((*out)->Close());
  EXPECT_EQ(Read(path), "new\n");
  auto err = h.StdErr();
  ASSERT_TRUE(err.ok());
  EXPECT_FALSE((*err)->Close());
  EXPECT_TRUE(fs::exists(dir_ / "err.txt"));
  // A second close reports the misuse instead of closing a reused descriptor.
  EXPECT_TRUE((*out)->Close());
}

TEST_F(StreamsTest, OpenFailureNamesThePath) {
  OutputHandler h;
  h.Output = (dir_ / "missing" / "out.txt").string();
  auto out = h.StdOut();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(), "open " + h.Output + ": No such file or directory");
}

TEST_F(StreamsTest, MultiWriterWritesEachInTurnAndStopsAtFirstFailure) {
  auto a = std::make_shared<MemoryWriter>();
  auto b = std::make_shared<MemoryWriter>();
  auto c = std::make_shared<MemoryWriter>();
  MultiWriteCloser m({a, b, c});
  auto n = m.Write("hello");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 5u);
  EXPECT_EQ(a->text() + b->text() + c->text(), "hellohellohello");

  b->failWrites = true;
  EXPECT_EQ(m.Write("x").error().message(), "disk full");
  EXPECT_EQ(c->text(), "hello");  // not reached
  b->failWrites = false;
  b->shortBy = 1;
  EXPECT_EQ(m.Write("xy").error().message(), "short write");

  b->failClose = true;
  EXPECT_EQ(m.Close().message(), "close failed");
  EXPECT_EQ(a->closes(), 1);
  EXPECT_EQ(c->closes(), 0);
}

TEST_F(StreamsTest, RemoveEntryRemovesEveryCopyAndKeepsOrder) {
  auto a = std::make_shared<MemoryWriter>();
  auto b = std::make_shared<MemoryWriter>();
  auto c = std::make_shared<MemoryWriter>();
  MultiWriteCloser m({a, b, c});
  m.AddEntry(b);
  m.RemoveEntry(b);
  ASSERT_EQ(m.writers().size(), 2u);
  EXPECT_EQ(m.writers()[0], a);
  EXPECT_EQ(m.writers()[1], c);
}

TEST_F(StreamsTest, InputHandlerReadsFileOrReportsOpenError) {
  auto path = dir_ / "in.txt";
  {
    std::ofstream(path) << "abc";
  }
  InputHandler h{path.string()};
  auto r = h.FD();
  ASSERT_TRUE(r.ok());
  char buf[8];
  auto n = (*r)->Read(buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "abc");
  EXPECT_FALSE((*r)->Close());

  InputHandler missing{(dir_ / "nope").string()};
  EXPECT_FALSE(missing.FD().ok());
}

}  // namespace
}  // namespace cav::cli::streams

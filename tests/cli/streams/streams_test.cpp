#include "cli/streams/streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/outside.h"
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

TEST_F(StreamsTest, TheLineGateShowsEveryLineAndKeepsItsLineFeeds) {
  struct Case {
    const char* what;
    std::string given, shown;
  } cases[] = {
      {"program text", "Usage:\n  cav [OPTIONS] <command>\n\tindented\n", "Usage:\n  cav [OPTIONS] <command>\n\tindented\n"},
      {"a title, a clear, a return and a backspace", "help \x1b]0;PWN\x07\x1b[2J\r\b end\n",
       "help \\x1b]0;PWN\\x07\\x1b[2J\\x0d\\x08 end\n"},
      {"a C1 character, DEL and an invalid byte", "a\xc2\x9b" "31m\x7f\xff\n", "a\\u009b31m\\x7f\\xff\n"},
      {"a part of a line", "no end \x1b[2J", "no end \\x1b[2J"},
      {"empty lines", "\n\n", "\n\n"},
      {"text shown already", "\\x1b]0;PWN\\x07\n", "\\x1b]0;PWN\\x07\n"},
      {"valid UTF-8", "Gr\xc3\xbc\xc3\x9f \xe2\x9c\x93\n", "Gr\xc3\xbc\xc3\x9f \xe2\x9c\x93\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto to = std::make_shared<MemoryWriter>();
    auto gated = LineGated(to);
    auto n = gated->Write(c.given);
    ASSERT_TRUE(n.ok()) << n.error().message();
    // The caller's bytes are taken whole, in one write to the destination.
    EXPECT_EQ(*n, c.given.size());
    EXPECT_EQ(to->writes(), 1);
    EXPECT_EQ(to->text(), c.shown);
  }
  // A line too long for a console is cut, its end kept.
  auto to = std::make_shared<MemoryWriter>();
  ASSERT_TRUE(LineGated(to)->Write(std::string(100'000, 'x') + " the reason\nnext\n").ok());
  const std::string text = to->text();
  EXPECT_LT(text.size(), 2 * base::kShownLineLimit);
  EXPECT_NE(text.find(" more bytes left out) ... "), std::string::npos);
  EXPECT_TRUE(text.ends_with(" the reason\nnext\n")) << text.substr(text.size() - 40);
}

TEST_F(StreamsTest, TheLineGateReportsTheFailuresOfItsDestination) {
  auto failing = std::make_shared<MemoryWriter>();
  failing->failWrites = true;
  auto n = LineGated(failing)->Write("line\n");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "disk full");
  auto cut = std::make_shared<MemoryWriter>();
  cut->shortBy = 1;
  EXPECT_FALSE(LineGated(cut)->Write("line\n").ok());
  auto closing = std::make_shared<MemoryWriter>();
  EXPECT_FALSE(LineGated(closing)->Close());
  EXPECT_EQ(closing->closes(), 1);
}

TEST_F(StreamsTest, TheConsoleStreamsAreGatedAndTheProcessStreamsAreNot) {
  EXPECT_NE(ConsoleStdout(), ProcessStdout());
  EXPECT_NE(ConsoleStderr(), ProcessStderr());
  EXPECT_EQ(ConsoleStdout(), ConsoleStdout());
}

TEST_F(StreamsTest, AWriterStreamHandsOnWholeLines) {
  auto to = std::make_shared<MemoryWriter>();
  {
    WriterStream out(LineGated(to));
    out << "unknown flag `" << "\x1b[2J" << "'";
    // Nothing of the line is written before its end arrives.
    EXPECT_EQ(to->writes(), 0);
    out << "\n";
    EXPECT_EQ(to->text(), "unknown flag `\\x1b[2J'\n");
    EXPECT_EQ(to->writes(), 1);
    // A multi-byte character given a byte at a time stays one character.
    for (char c : std::string("\xc3\xbc\n")) out.put(c);
    EXPECT_EQ(to->text(), "unknown flag `\\x1b[2J'\n\xc3\xbc\n");
    out << "two\nlines\nand a rest";
    EXPECT_EQ(to->text(), "unknown flag `\\x1b[2J'\n\xc3\xbc\ntwo\nlines\n");
    out.flush();
    EXPECT_EQ(to->text(), "unknown flag `\\x1b[2J'\n\xc3\xbc\ntwo\nlines\nand a rest");
    out << "\x07 at the end";
  }
  // What was left is written when the stream goes away.
  EXPECT_EQ(to->text(), "unknown flag `\\x1b[2J'\n\xc3\xbc\ntwo\nlines\nand a rest\\x07 at the end");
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

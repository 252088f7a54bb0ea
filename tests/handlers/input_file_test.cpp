/*
 * Exercises the reading of handler input from a descriptor standing in for standard input and from
 * a path. For the descriptor, a Stream's thread feeds one end of a socket pair while the test
 * reads the other, so the reader meets both input that ends and input that goes on until it hangs
 * up. For the path, a fresh directory holds files, links and a pipe, and results are compared down
 * to the exact message.
 */
#include "handlers/input_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/test_dir.h"

namespace cav::handlers {
namespace {

namespace fs = std::filesystem;

// A stream whose writer sends text and then, when endless, the same line
// again and again until the reader closes its end.
class Stream {
 public:
  // The writing end belongs to the thread, which closes it when done; for a stream that isn't
  // endless, that close is the end of input the reader sees.
  Stream(std::string text, bool endless) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    reader_ = fds[0];
    // Writing needs its own thread: a send blocks once the socket buffer is full, so an endless
    // writer on the test's thread would never let the read begin.
    writer_ = std::thread([fd = fds[1], text = std::move(text), endless] {
      auto send = [fd](std::string_view s) {
        while (!s.empty()) {
          // MSG_NOSIGNAL turns a write to a closed reader into a failed send. Without it SIGPIPE
          // would end the whole test process.
          ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
          if (n <= 0) return false;
          // A send may take only part of the text, so the rest goes round again.
          s.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
      };
      if (send(text)) {
        while (endless && send("y\ny\ny\ny\n")) {
        }
      }
      ::close(fd);
    });
  }
  ~Stream() {
    // The reader must close before the join. That close makes the pending send fail and ends the
    // endless loop; joining first would wait forever.
    if (reader_ >= 0) ::close(reader_);
    writer_.join();
  }
  int fd() const { return reader_; }

 private:
  int reader_ = -1;
  std::thread writer_;
};

// Standard input given for a JSON file is read up to the end of its first
// value, whatever follows, even without end.
TEST(StandardInputTest, JsonIsReadToTheEndOfItsFirstValue) {
  // In the second case the string holds }]"[, so brackets inside strings must not count as nesting
  // and an escaped quote must not end the string. Leading blanks are kept, while the newline after
  // the value is dropped. A bare word or number has no closing mark of its own: true ends at the ]
  // that follows it.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"[]", "[]"},
      {" \n[{\"a\": [1, {\"b\": \"}]\\\"[\"}]}, 2]\n", " \n[{\"a\": [1, {\"b\": \"}]\\\"[\"}]}, 2]"},
      {"{\"k\": \"v\"}{\"second\": 1}", "{\"k\": \"v\"}"},
      {"\"a \\\"quoted\\\" text\" rest", "\"a \\\"quoted\\\" text\""},
      {"42\n", "42"},
      {"true]", "true"},
  };
  for (const auto& c : cases) {
    // The endless run would hang if the reader waited for end of input instead of stopping at the
    // value's end.
    for (bool endless : {false, true}) {
      Stream in(c.text, endless);
      auto got = ReadStandardInput(InputForm::kJson, kInputFileLimit, in.fd());
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.text << (endless ? " (endless)" : "");
    }
  }
  // A value cut short is handed on as it came, for the parser to refuse.
  Stream cut("[1, {\"a\": ", false);
  auto got = ReadStandardInput(InputForm::kJson, kInputFileLimit, cut.fd());
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "[1, {\"a\": ");
}

TEST(StandardInputTest, MoreThanTheLimitIsRefused) {
  // The JSON cases spend 4 bytes on brackets and quotes, so 1020 x's make exactly 1024 bytes and
  // pass even with more input behind them, while 1021 make 1025 and fail. The lone [ is followed
  // by y's that never close it, so the limit is what stops that read.
  const std::size_t limit = 1024;
  struct Case {
    InputForm form;
    std::string text;
    bool endless;
    std::string want;  // empty: the text itself is read
  } cases[] = {
      {InputForm::kText, std::string(limit, 'x'), false, ""},
      {InputForm::kText, std::string(limit + 1, 'x'), false,
       "refusing to read standard input: it holds more than an input file may (1024 bytes)"},
      {InputForm::kText, "a,b\n", true,
       "refusing to read standard input: it holds more than an input file may (1024 bytes)"},
      {InputForm::kJson, "[\"" + std::string(limit - 4, 'x') + "\"]", true, ""},
      {InputForm::kJson, "[\"" + std::string(limit - 3, 'x') + "\"]", false,
       "refusing to read standard input: its first JSON value goes on past 1024 bytes, more than an input file may "
       "hold"},
      {InputForm::kJson, "[", true,
       "refusing to read standard input: its first JSON value goes on past 1024 bytes, more than an input file may "
       "hold"},
  };
  for (const auto& c : cases) {
    Stream in(c.text, c.endless);
    auto got = ReadStandardInput(c.form, limit, in.fd());
    if (c.want.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.text);
    } else {
      ASSERT_FALSE(got.ok()) << c.text.substr(0, 20);
      EXPECT_EQ(got.error().message(), c.want);
    }
  }
}

// Only a regular file of at most the limit is read; anything else is
// refused before it is opened, so nothing waits on a named pipe.
TEST(InputFileTest, OnlyRegularFilesOfAtMostTheLimitAreRead) {
  const fs::path dir = cav::testing::FreshTestDir("input_file_");
  const std::size_t limit = 64;
  // The temporary stream is closed at the end of the statement, so the full size is on disk before
  // anything reads it.
  std::ofstream(dir / "fits.csv", std::ios::binary) << std::string(limit, 'f');
  std::ofstream(dir / "large.csv", std::ios::binary) << std::string(limit + 1, 'l');
  fs::create_directories(dir / "folder");
  // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang the
  // test rather than fail it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Links are judged by what they lead to: this one reads like its target, the one to the pipe is
  // refused like the pipe.
  fs::create_symlink(dir / "fits.csv", dir / "link.csv");
  fs::create_symlink(dir / "pipe", dir / "link-to-pipe");

  auto fits = ReadInputFile((dir / "fits.csv").string(), limit);
  ASSERT_TRUE(fits.ok()) << fits.error().message();
  EXPECT_EQ(*fits, std::string(limit, 'f'));
  auto linked = ReadInputFile((dir / "link.csv").string(), limit);
  ASSERT_TRUE(linked.ok()) << linked.error().message();
  EXPECT_EQ(*linked, *fits);

  struct Case {
    std::string name, want;
  } cases[] = {
      {"large.csv", "it holds 65 bytes, more than an input file may (64 bytes)"},
      {"folder", "it is a directory, not a regular file"},
      {"pipe", "it is a named pipe, not a regular file"},
      {"link-to-pipe", "it is a named pipe, not a regular file"},
  };
  for (const auto& c : cases) {
    const std::string path = (dir / c.name).string();
    auto got = ReadInputFile(path, limit);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().message(), "refusing to read " + path + ": " + c.want);
    // The error carries a type besides its text, so a caller can recognise input that was never
    // opened without comparing messages.
    EXPECT_NE(got.error().As<UnopenedInput>(), nullptr) << c.name;
  }
  // A missing file is reported as a failed open rather than a refusal, yet has the same error type
  // as the refusals above.
  auto missing = ReadInputFile((dir / "missing.json").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open " + (dir / "missing.json").string() + ": No such file or directory");
  EXPECT_NE(missing.error().As<UnopenedInput>(), nullptr);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cav::handlers

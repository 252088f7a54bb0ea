/*
 * Checks the logger from its parts up: the line formatter, the handler that turns verbosity flags
 * and a log path into settings and a stream, then the whole logger. The LoggerTest cases start the
 * fixture's logger on memory writers, send messages or raw results through it, and compare what
 * each writer received. One logger is started again for every row of a table, so the writers are
 * emptied between rows. Results are copied to the log line by line, so a test whose last line may
 * lack a line feed calls EndResults before it reads the log.
 */
#include "cli/logger/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include <filesystem>
#include <thread>

#include "cli/logger/logger_fixture.h"

namespace cav::cli::logger {
namespace {

// Formats one message with the default layout. That layout prints no time, so the current time in
// the entry does not make the expected strings vary.
std::string Console(Level level, const std::string& msg) {
  Entry e{level, std::chrono::system_clock::now(), msg, {}};
  return *Formatter{}.Format(e);
}

// Three things vary by level: the colour of the name, the marks around the text, and bold or dim.
// Trace has no colour yet still ends in a reset, and a value outside the enum, 42 here, prints as
// UNKNOWN instead of failing.
TEST(FormatterTest, ConsoleLinesCarryColourAndDecoration) {
  struct Case {
    Level level;
    std::string want;
  } cases[] = {
      {Level::Error, "\x1b[31mERROR\x1b[0m: \x1b[1m*** boom ***\x1b[21m\x1b[0m\n"},
      {Level::Panic, "\x1b[31mPANIC\x1b[0m: \x1b[1m*** boom ***\x1b[21m\x1b[0m\n"},
      {Level::Fatal, "\x1b[31mFATAL\x1b[0m: \x1b[1m*** boom ***\x1b[21m\x1b[0m\n"},
      {Level::Warning, "\x1b[33mWARNING\x1b[0m: \x1b[1mboom !\x1b[21m\x1b[0m\n"},
      {Level::Info, "\x1b[32mINFO\x1b[0m: boom\x1b[0m\n"},
      {Level::Debug, "\x1b[34mDEBUG\x1b[0m: \x1b[2m## boom\x1b[22m\x1b[0m\n"},
      {Level::Trace, "TRACE\x1b[0m: boom\x1b[0m\n"},
      {static_cast<Level>(42), "UNKNOWN\x1b[0m: boom\x1b[0m\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Console(c.level, "boom"), c.want);
}

// A single line feed at the end of a message is dropped, while one inside it becomes \x0a. The NUL
// case passes its length, 3 + 1 + 4 = 8, because a plain literal would end at the NUL.
TEST(FormatterTest, ConsoleShowsControlCharactersOfMessagesAsEscapes) {
  struct Case {
    std::string message;
    std::string shown;
  } cases[] = {
      {"name \x1b]0;title\x07 and \x1b[2J", "name \\x1b]0;title\\x07 and \\x1b[2J"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"two\nlines\r\nINFO: forged", "two\\x0alines\\x0d\\x0aINFO: forged"},
      {"csi \u009b31m", "csi \\u009b31m"},
      {"bad \xff byte", "bad \\xff byte"},
      {"tab\tstays, so does \u00e9", "tab\tstays, so does \u00e9"},
      {"our own line end\n", "our own line end"},
  };
  for (const auto& c : cases) {
    // The colours around the text stay raw while the text is escaped, so escaping has to happen
    // before the decoration is added. ForConsole must give the same escaped text by itself.
    EXPECT_EQ(Console(Level::Error, c.message), "\x1b[31mERROR\x1b[0m: \x1b[1m*** " + c.shown + " ***\x1b[21m\x1b[0m\n");
    EXPECT_EQ(ForConsole(c.message), c.shown);
  }
}

TEST(FormatterTest, LogFileLineHasLocalTimeAndPaddedLevel) {
  Formatter f{std::string(kLogFileLayout)};
  std::tm tm{};
  // tm counts years from 1900 and months from zero, so 124 and 2 mean March 2024.
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 1;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  // A negative value lets mktime work out whether daylight saving applies. The formatter prints
  // local time, so the hour comes back as 14 in whatever zone the test runs.
  tm.tm_isdst = -1;
  auto t = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(*f.Format({Level::Info, t, "Completed in 1.2s.", {}}),
            "2024-03-01 | 14:05:09 [ INFO    ] Completed in 1.2s.\n");
  // WARNING fills the seven columns of the level field; INFO above needs three spaces to reach the
  // same width.
  EXPECT_EQ(*f.Format({Level::Warning, t, "w", {}}), "2024-03-01 | 14:05:09 [ WARNING ] w\n");
}

// Verbosity is one more than the number of verbose flags, so three flags give 4. Quiet wins over
// any count: two flags with quiet give 0.
TEST(LogHandlerTest, VerbosityCountsVerboseUnlessQuiet) {
  struct Case {
    int verbose;
    bool quiet;
    unsigned want;
  } cases[] = {{0, false, 1}, {1, false, 2}, {3, false, 4}, {2, true, 0}, {0, true, 0}};
  for (const auto& c : cases) {
    LogHandler h;
    h.Verbose.assign(c.verbose, true);
    h.Quiet = c.quiet;
    EXPECT_EQ(h.Verbosity(), c.want) << c.verbose << " " << c.quiet;
  }
}

TEST(LogHandlerTest, OnlyThreeStreamsExist) {
  LogHandler h;
  auto r = h.FD(4);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Cannot use file descriptor #4 as output stream");
  // With no log path set, stream 3 is a success that holds a null pointer, so a caller must test
  // the pointer as well as the result.
  auto none = h.FD(3);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, nullptr);
}

// The path is escaped inside the quotes of the outer message, but the system error after it
// repeats the path as it was given.
TEST(LogHandlerTest, LogFileOpenFailureIsQuoted) {
  LogHandler h;
  h.LogFile = "/nonexistent-dir/x\"y.log";
  auto r = h.FD(3);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "cannot open file \"/nonexistent-dir/x\\\"y.log\" for writing logs: "
            "open /nonexistent-dir/x\"y.log: No such file or directory");
}

TEST(LogHandlerTest, ALogPathThatIsNotAFileIsRefusedWithoutBlocking) {
  // A pipe nobody reads would stop the run at the first full buffer.
  char tmpl[] = "/tmp/cav-log-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string fifo = dir + "/log.fifo";
  // Opening a named pipe for writing normally waits for a reader. None exists here, so a handler
  // that simply opened the path would hang this test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string want;  // empty: opened
  } cases[] = {
      {fifo, "cannot open file \"" + fifo + "\" for writing logs: it is a named pipe, not a regular file"},
      {dir, "cannot open file \"" + dir + "\" for writing logs: it is a directory, not a regular file"},
      {"/dev/null", ""},
      {dir + "/new.log", ""},
  };
  // The null device is accepted though it is not a regular file, so the check cannot be narrowed
  // to regular files alone. The last path does not exist yet and must be created.
  for (const auto& tc : cases) {
    LogHandler h;
    h.LogFile = tc.path;
    auto r = h.FD(3);
    if (tc.want.empty()) {
      ASSERT_TRUE(r.ok()) << tc.path << ": " << r.error().message();
      ASSERT_TRUE((*r)->Write("line\n").ok()) << tc.path;
      EXPECT_FALSE((*r)->Close()) << tc.path;
    } else {
      ASSERT_FALSE(r.ok()) << tc.path;
      EXPECT_EQ(r.error().message(), tc.want);
    }
  }
  std::filesystem::remove_all(dir);
}

class LoggerTest : public LoggerFixture {
 protected:
  // Which of the four level operations reached the writer, as "EWID".
  static std::string Seen(const std::string& text) {
    // Letters are added in a fixed order, once each, so the result tells which messages arrived
    // but not their order or number.
    std::string s;
    if (text.find("e-msg") != std::string::npos) s += "E";
    if (text.find("w-msg") != std::string::npos) s += "W";
    if (text.find("i-msg") != std::string::npos) s += "I";
    if (text.find("d-msg") != std::string::npos) s += "D";
    return s;
  }
  void LogAll() {
    logger_.Error("e-msg");
    logger_.Warnf("w-{}", "msg");
    logger_.Info("i-msg");
    logger_.Debugf("d-{}", "msg");
  }
};

TEST_F(LoggerTest, LevelsShownByVerbosityOnConsoleAndLogFile) {
  struct Case {
    unsigned verbosity;
    std::string console, logfile;
  } cases[] = {{0, "E", "EW"}, {1, "EW", "EWI"}, {2, "EWI", "EWID"}, {3, "EWID", "EWID"}};
  // The log file shows one level more than the console until all four are shown: at verbosity 1
  // the console has errors and warnings, and the file adds info.
  for (const auto& c : cases) {
    ClearWriters();
    Start(c.verbosity, true);
    LogAll();
    EXPECT_EQ(Seen(err_->text()), c.console) << c.verbosity;
    EXPECT_EQ(Seen(log_->text()), c.logfile) << c.verbosity;
    EXPECT_EQ(out_->text(), "") << "the standard-output destination takes no messages";
  }
}

TEST_F(LoggerTest, LogFileLinesAreTimestampedAndUncoloured) {
  Start(1, true);
  logger_.Info("Completed in 850ms");
  const RE2 line(R"(\d{4}-\d{2}-\d{2} \| \d{2}:\d{2}:\d{2} \[ INFO    \] Completed in 850ms\n)");
  EXPECT_TRUE(RE2::FullMatch(log_->text(), line)) << log_->text();
  EXPECT_EQ(err_->text(), "");
}

// A result reaches its destination with its bytes; in the log file each of
// its lines is an entry, timestamped and escaped like every other (C1 and
// invalid bytes included), at any level of the file.
TEST_F(LoggerTest, OutCopiesResultsToTheLogFileAsEntries) {
  struct Case {
    unsigned verbosity;
    std::string result;
    // The expected entries show two treatments of a carriage return: just before the line feed it
    // is dropped with the line end, elsewhere in a line it appears as \x0d.
    std::vector<std::string> logged;
  } cases[] = {
      {1, "Id  Name\n", {"Id  Name"}},
      {0, "{\n  \"Name\": \"a\tb\"\n}\n", {"{", "  \"Name\": \"a\tb\"", "}"}},
      {1, "- Name: \"x\xc2\x9b" "31m \x1b]0;PWN\x07\x1b[2J\r\bok\xff\"\n",
       {"- Name: \"x\\u009b31m \\x1b]0;PWN\\x07\\x1b[2J\\x0d\\x08ok\\xff\""}},
      // A line break inside a field starts an entry of its own, which the
      // text after it cannot pass for.
      {1, "\"a\n2026-12-17 | 10:00:00 [ INFO    ] forged\",1\r\n", {"\"a", "2026-12-17 | 10:00:00 [ INFO    ] forged\",1"}},
      {1, "no line end", {"no line end"}},
  };
  const RE2 entry(R"((\d{4}-\d{2}-\d{2} \| \d{2}:\d{2}:\d{2}) \[ INFO    \] ([^\n]*)\n)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    out_->clear();
    log_->clear();
    Start(c.verbosity, true);
    auto written = logger_.Out->Write(c.result);
    ASSERT_TRUE(written.ok());
    // The count returned is that of the result's own bytes, not of the escaped and stamped copy,
    // which is longer.
    EXPECT_EQ(*written, c.result.size());
    EXPECT_FALSE(logger_.EndResults());
    EXPECT_EQ(out_->text(), c.result);
    std::vector<std::string> logged;
    const std::string text = log_->text();
    // This is a view into text, so text has to outlive it. Consume matches at the front and moves
    // past each entry, so anything left over is a line that is not a proper entry.
    re2::StringPiece rest(text);
    std::string stamp, message;
    while (RE2::Consume(&rest, entry, &stamp, &message)) logged.push_back(message);
    EXPECT_TRUE(rest.empty()) << text;
    EXPECT_EQ(logged, c.logged) << log_->text();
  }
  err_->clear();
  log_->clear();
  ASSERT_TRUE(logger_.Err->Write("e\x1b[2J").ok());
  EXPECT_EQ(err_->text(), "e\x1b[2J");
  // The text written to Err has no line feed, so its log entry is due only once the results are
  // ended.
  EXPECT_FALSE(logger_.EndResults());
  EXPECT_TRUE(log_->text().ends_with(" [ INFO    ] e\\x1b[2J\n")) << log_->text();
}

// The messages of the log file, in order, after their prefixes.
std::vector<std::string> LoggedMessages(const std::string& text) {
  // Accepts info and warning entries only; one of another level stops the loop and is reported as
  // a failure below.
  const RE2 entry(R"(\d{4}-\d{2}-\d{2} \| \d{2}:\d{2}:\d{2} \[ (?:INFO   |WARNING) \] ([^\n]*)\n)");
  std::vector<std::string> logged;
  re2::StringPiece rest(text);
  std::string message;
  while (RE2::Consume(&rest, entry, &message)) logged.push_back(message);
  if (!rest.empty()) ADD_FAILURE() << "not entries: " << std::string(rest.substr(0, 200));
  return logged;
}

// A result's line is one entry of the log whatever writes carry it: a line
// cut between writes waits for its line feed, and the end of the result
// writes a last line without one. A line longer than any console line is
// copied whole, escaped. The copies of the two outputs keep their lines
// apart.
TEST_F(LoggerTest, EachLineOfAResultIsOneWholeEntryWhateverWritesCarryIt) {
  const std::string longLine = std::string(129336, 'v');
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::string> logged;
  } cases[] = {
      {"a record cut after its brace", {"  {\n    \"Id\": \"1\"\n  }", ",\n  {\n", "  }\n]\n"},
       {"  {", "    \"Id\": \"1\"", "  },", "  {", "  }", "]"}},
      {"a byte at a time", {"a", "b", "\n", "c"}, {"ab", "c"}},
      {"a long property value", {"\"", longLine, "\"\n"}, {"\"" + longLine + "\""}},
      {"a long line escaped, never cut", {std::string(9000, 't') + "\x1b\n"}, {std::string(9000, 't') + "\\x1b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearWriters();
    Start(1, true);
    std::string whole;
    // In the first case the closing brace ends one write without a line feed. It is held until the
    // next write brings the comma and line feed, giving the single entry "  },".
    for (const auto& w : c.writes) {
      ASSERT_TRUE(logger_.Out->Write(w).ok());
      whole += w;
    }
    EXPECT_FALSE(logger_.EndResults());
    EXPECT_EQ(out_->text(), whole);
    EXPECT_EQ(LoggedMessages(log_->text()), c.logged);
  }
  // A line of each output under way at once: neither takes the other's text.
  ClearWriters();
  Start(1, true);
  ASSERT_TRUE(logger_.Out->Write("out ").ok());
  ASSERT_TRUE(logger_.Err->Write("err ").ok());
  // The warning is logged first because both result lines are still waiting for their line feeds.
  // They follow in the order in which they are completed.
  logger_.Warn("between");
  ASSERT_TRUE(logger_.Out->Write("line\n").ok());
  ASSERT_TRUE(logger_.Err->Write("line\n").ok());
  EXPECT_EQ(LoggedMessages(log_->text()), (std::vector<std::string>{"between", "out line", "err line"}));
}

// The process-wide logger's entries (a retry warning) reach the log file as
// they are made, once a copy is set; none after it is taken away.
TEST_F(LoggerTest, TheProcessLoggerCopiesEachEntryToTheLogFileAtOnce) {
  Start(1, true);
  StructuredLogger process(err_, Formatter{}, Level::Info);
  process.SetCopy(logger_.Logfile);
  EXPECT_TRUE(process.Log(Level::Warning, "request failure [attempt 1]"));
  EXPECT_EQ(LoggedMessages(log_->text()), (std::vector<std::string>{"request failure [attempt 1]"}));
  EXPECT_NE(err_->text().find("request failure [attempt 1]"), std::string::npos);
  process.SetCopy(nullptr);
  process.Log(Level::Warning, "not copied");
  // The count stays at one: the earlier entry remains and the second message adds none.
  EXPECT_EQ(LoggedMessages(log_->text()).size(), 1u);
}

TEST_F(LoggerTest, WithoutLogFileOutAndErrHaveOneWriterEach) {
  Start(1, false);
  EXPECT_EQ(logger_.Logfile, nullptr);
  EXPECT_EQ(logger_.Out->writers().size(), 1u);
  EXPECT_EQ(logger_.Err->writers().size(), 1u);
}

// Printf and Println go to the process's own standard output, not the
// --stdout destination; fd 1 is redirected to a pipe for the test.
TEST_F(LoggerTest, PrintGoesToProcessStdoutAndLogFile) {
  Start(1, true);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Keeps the real standard output so it can be put back before the assertions print anything.
  int saved = ::dup(1);
  ::dup2(fds[1], 1);
  // Both calls must have handed their bytes to descriptor 1 before it is restored. The 22 bytes
  // fit in the pipe, so nothing blocks although the reading starts later.
  logger_.Printf("uploaded {} files\n", 3);
  logger_.Println("done");
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fds[1]);
  char buf[256];
  ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, n), "uploaded 3 files\ndone\n");
  EXPECT_EQ(out_->text(), "");
  const RE2 two(R"([^\n]+\[ INFO    \] uploaded 3 files\n[^\n]+\[ INFO    \] done\n)");
  EXPECT_TRUE(RE2::FullMatch(log_->text(), two)) << log_->text();
}

TEST_F(LoggerTest, ConcurrentMessagesAreWrittenWhole) {
  Start(2, true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) logger_.Infof("worker {} message {} {}", t, i, std::string(100, 'x'));
    });
  }
  // The writer's text is read only after all threads have ended.
  for (auto& th : threads) th.join();
  // Each line must match in full, so two messages mixed together would fail the pattern, and a
  // lost one would miss the total of 8 x 200 = 1600.
  const RE2 line(R"(\x1b\[32mINFO\x1b\[0m: worker \d message \d+ x{100}\x1b\[0m)");
  std::istringstream in(err_->text());
  std::string l;
  int count = 0;
  while (std::getline(in, l)) {
    ++count;
    ASSERT_TRUE(RE2::FullMatch(l, line)) << l;
  }
  EXPECT_EQ(count, 1600);
}

// A failed write must leave the logger usable: once the writer works again, the next message has
// to arrive.
TEST_F(LoggerTest, FailedLogWriteDoesNotStopTheRun) {
  Start(1, false);
  err_->failWrites = true;
  logger_.Error("lost");  // reported on the process's standard error
  err_->failWrites = false;
  logger_.Error("kept");
  EXPECT_NE(err_->text().find("kept"), std::string::npos);
}

}  // namespace
}  // namespace cav::cli::logger

// Runs the real cav binary, and a binary with a small fixed command set, and
// checks exit statuses, where text goes and what the log file holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <re2/re2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/cav_process.h"
#include "support/test_dir.h"

namespace {

namespace fs = std::filesystem;

using Outcome = cav::testing::CavOutcome;
using cav::testing::ReadWholeFile;

// Each test gets its own directory, which is also handed to every run, so log and output files of
// one test cannot reach another.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = cav::testing::FreshTestDir("cav_cli_it_");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs binary with args in dir_; env entries are set on top of a clean
  // connection environment.
  Outcome Run(const std::string& binary, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}) {
    return cav::testing::RunCav(binary, dir_, args, env);
  }
  // Runs the real binary, for checks that hold whatever commands it offers.
  Outcome Cav(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return Run(CAV_BINARY, args, env);
  }
  // Runs the binary with the small fixed command set, whose known messages and results allow whole
  // outputs to be compared.
  Outcome Fixture(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return Run(CLI_FIXTURE, args, env);
  }
  fs::path dir_;
};

// The version number is fixed, while the build date and time may be any digits and the seconds may
// be missing. The pattern includes the newline and is used with FullMatch, so extra output before
// or after the line fails the test.
const RE2 kVersionLine(R"(CartavoCLI 1\.7\.1 -- built on \d{4}-\d{2}-\d{2} at \d{2}:\d{2}(:\d{2})?\n)");

TEST_F(CliTest, NoArgumentsPrintsRootHelpAndExitsTwo) {
  for (const std::string bin : {CAV_BINARY, CLI_FIXTURE}) {
    Outcome r = Run(bin, {});
    // Status 2 sets a bare call apart from --help, which exits 0, and from a parse failure, which
    // exits 3.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Cartavo Moravel CLI tool suite"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_NE(Fixture({}).out.find("Available actions:"), std::string::npos);
}

TEST_F(CliTest, VersionLine) {
  for (const std::string bin : {CAV_BINARY, CLI_FIXTURE}) {
    Outcome r = Run(bin, {"-V"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(RE2::FullMatch(r.out, kVersionLine)) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // Given together with the notices, only the version line is printed.
  Outcome both = Fixture({"--legal-notices", "-V"});
  EXPECT_EQ(both.status, 0);
  EXPECT_TRUE(RE2::FullMatch(both.out, kVersionLine)) << both.out;
}

TEST_F(CliTest, LegalNoticesArePrintedUnchanged) {
  std::string want = ReadWholeFile(fs::path(CAV_SOURCE_DIR) / "src/build/legal_notices.txt");
  // An empty file would let the comparison below pass for a binary that prints nothing.
  ASSERT_FALSE(want.empty());
  for (const std::string bin : {CAV_BINARY, CLI_FIXTURE}) {
    Outcome r = Run(bin, {"--legal-notices"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
  }
  // The notices name every licence they list.
  for (const char* licence : {"Apache-2.0", "BSD-2-Clause", "BSD-3-Clause", "curl", "MIT", "Zlib"})
    EXPECT_NE(want.find(std::string("covered under the ") + licence + " license"), std::string::npos) << licence;
}

TEST_F(CliTest, HelpExitsZero) {
  for (const char* h : {"-h", "--help"}) {
    Outcome r = Cav({h});
    EXPECT_EQ(r.status, 0) << h;
    EXPECT_NE(r.out.find("Logging Options"), std::string::npos);
    EXPECT_NE(r.out.find("Cartavo Connection Options"), std::string::npos);
  }
}

TEST_F(CliTest, HelpOfACommandIsFollowedByItsExtraHelp) {
  Outcome r = Fixture({"run", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--fail"), std::string::npos);
  // The extra text must be the very end of the output, after the generated option list and under
  // its bracketed heading.
  EXPECT_TRUE(r.out.ends_with("\n[additional help for 'run' command]\n\nextra text for run\n")) << r.out;
}

// An option without a command, such as -v, is an error with status 3, unlike a call with no
// arguments at all. "rum" is close enough to "run" for a suggestion, while "xyzzy" gets the list
// of commands instead.
TEST_F(CliTest, ParseFailuresExitThreeOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::string inErr;
  } cases[] = {
      {{"-v"}, "Please specify one command of: "},
      {{"rum"}, "Unknown command `rum', did you mean `run'?"},
      {{"xyzzy"}, "Unknown command `xyzzy'. Please specify one command of: authenticate, project or run"},
      {{"--bogus"}, "bogus"},
      {{"run", "--name"}, "name"},
  };
  for (const auto& c : cases) {
    Outcome r = Fixture(c.args);
    EXPECT_EQ(r.status, 3) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n"));
  }
  // The same rule is checked on the real binary, since the table above runs only the fixture.
  Outcome bogus = Cav({"--bogus"});
  EXPECT_EQ(bogus.status, 3);
  EXPECT_NE(bogus.err.find("bogus"), std::string::npos);
}

TEST_F(CliTest, SuccessfulCommandWritesResultsAndWarnings) {
  Outcome r = Fixture({"run", "--name", "x"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The result and the progress line both go to standard output, and the warning goes to standard
  // error.
  EXPECT_EQ(r.out, "result x\nprogress line\n");
  EXPECT_EQ(r.err, "\x1b[33mWARNING\x1b[0m: \x1b[1mwarning message !\x1b[21m\x1b[0m\n");
}

// The full console form with colour codes and newline, so that an equality check also rules out
// any extra text around it.
const std::string kBoomLine = "\x1b[31mERROR\x1b[0m: \x1b[1m*** boom ***\x1b[21m\x1b[0m\n";
const std::string kWarningLine = "\x1b[33mWARNING\x1b[0m: \x1b[1mwarning message !\x1b[21m\x1b[0m\n";

// Counts matches that do not overlap: the search resumes after the whole match, so "aa" is found
// twice in "aaaa". The part must not be empty, because the position would then never advance and
// the loop would not end.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A failure reaches the console once: the logged line, without a plain copy
// after it.
TEST_F(CliTest, FailedCommandIsShownOnce) {
  Outcome r = Fixture({"run", "--fail"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, kWarningLine + kBoomLine);
  EXPECT_EQ(Count(r.err, "boom"), 1u) << r.err;
}

TEST_F(CliTest, VersionDoesNotHideAFailedCommand) {
  // The version line is added to the output of a failed command, but the failure still decides the
  // status.
  Outcome failed = Fixture({"-V", "run", "--fail"});
  EXPECT_EQ(failed.status, 3);
  EXPECT_NE(failed.out.find("CartavoCLI 1.7.1 -- built on "), std::string::npos);
  EXPECT_TRUE(failed.err.ends_with(kBoomLine)) << failed.err;
  EXPECT_EQ(Count(failed.err, "boom"), 1u) << failed.err;

  // When the command succeeds, -V has no visible effect at all.
  Outcome ok = Fixture({"-V", "run"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out.find("CartavoCLI"), std::string::npos) << "ignored when the command runs";
}

TEST_F(CliTest, VersionOrNoticesDoNotHideAFailedParseOfANamedCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string inErr;
  } cases[] = {
      {{"-V", "run", "--name"}, "expected argument for flag `-n, --name'"},
      {{"-V", "run", "--bogus"}, "unknown flag `bogus'"},
      {{"--legal-notices", "run", "--bogus"}, "unknown flag `bogus'"},
      {{"-V", "project"}, "Please specify the get command"},
  };
  for (const auto& c : cases) {
    Outcome r = Fixture(c.args);
    EXPECT_EQ(r.status, 3) << c.args[1];
    EXPECT_FALSE(r.out.empty()) << "the version line or the notices are still printed";
    // Compared whole, so the parse error must be the only text on standard error even though the
    // version line or notices went to standard output.
    EXPECT_EQ(r.err, c.inErr + "\n");
  }
  // Without a command word they answer the line.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-V"}, {"-V", "--bogus"}, {"-V", "rum"}}) {
    // "rum" is not a command name, so -V answers with status 0 here, while "rum" alone is a parse
    // failure with status 3.
    Outcome r = Fixture(args);
    EXPECT_EQ(r.status, 0) << args.back();
    EXPECT_TRUE(RE2::FullMatch(r.out, kVersionLine)) << r.out;
  }
}

TEST_F(CliTest, ACommandNameAfterDoubleDashIsNotOfferedAsItsOwnCorrection) {
  // After "--" the word is not taken as a command although "project" exists. The message must then
  // list the commands without the "did you mean" part that "rum" gets.
  Outcome r = Fixture({"--", "project", "get"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "Unknown command `project'. Please specify one command of: authenticate, project or run\n");
}

TEST_F(CliTest, HelpNamesEnvironmentDefaultsInThePosixStyle) {
  Outcome r = Cav({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Cartavo API hostname [$CARTAVO_API_SERVER]\n"), std::string::npos) << r.out;
  // Rules out the percent-sign form of variable names anywhere in the help, not just for the
  // hostname.
  EXPECT_EQ(r.out.find("%CARTAVO"), std::string::npos);
}

TEST_F(CliTest, OneFileForStdoutAndStderrKeepsBoth) {
  auto both = dir_ / "both.txt";
  {
    // The old content is longer than the expected output, so any leftover would show if the file
    // were not truncated. The temporary stream closes at the end of the statement, which puts the
    // text on disk before the run starts.
    std::ofstream(both) << std::string(200, 'x') << "\n";
  }
  // Both options name the same file, so results and log lines must follow each other there;
  // writers that each kept their own position from the start would overwrite one another.
  Outcome r = Fixture({"--stdout=" + both.string(), "--stderr=" + both.string(), "run", "--name", "n", "--fail"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(ReadWholeFile(both),
            "result n\n\x1b[33mWARNING\x1b[0m: \x1b[1mwarning message !\x1b[21m\x1b[0m\n"
            "\x1b[31mERROR\x1b[0m: \x1b[1m*** boom ***\x1b[21m\x1b[0m\n");
}

TEST_F(CliTest, LogFileTakesOneLevelMoreAndCopiesResults) {
  auto log = dir_ / "run.log";
  {
    // Seeds the file so that the test can tell appending from truncating.
    std::ofstream(log) << "earlier line\n";
  }
  // No -v is given: the console would show warnings only, yet the log file must hold info lines
  // too, and still no debug lines.
  Outcome r = Fixture({"--log", log.string(), "run"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string text = ReadWholeFile(log);
  EXPECT_TRUE(text.starts_with("earlier line\n")) << "appended, never truncated";
  const std::string ts = R"(\d{4}-\d{2}-\d{2} \| \d{2}:\d{2}:\d{2} )";
  for (const std::string& line : {ts + R"(\[ INFO    \] progress line)", ts + R"(\[ INFO    \] info message)",
                                  ts + R"(\[ WARNING \] warning message)", ts + R"(\[ INFO    \] Completed in \d.*)",
                                  ts + R"(\[ INFO    \] result )"}) {
    // The pattern is tied to a line start and a newline, so each entry must be a complete line.
    // The result line ends in a space because no --name was given.
    EXPECT_TRUE(RE2::PartialMatch(text, "(^|\n)" + line + "\n")) << line << "\n" << text;
  }
  EXPECT_EQ(text.find("debug message"), std::string::npos);
  EXPECT_EQ(text.find("\x1b["), std::string::npos) << "no colours in the log file";
  // Masks out the three execute bits and expects none of them, leaving the read and write bits
  // unchecked.
  EXPECT_EQ(fs::status(log).permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
            fs::perms::none);
}

// One -v adds info lines and a second adds debug lines. With -q even two -v flags bring nothing
// back, so quiet wins over verbosity.
TEST_F(CliTest, VerbosityOnTheConsole) {
  struct Case {
    std::vector<std::string> flags;
    bool warn, info, debug;
  } cases[] = {
      {{"-q"}, false, false, false},
      {{}, true, false, false},
      {{"-v"}, true, true, false},
      {{"-v", "-v"}, true, true, true},
      {{"-q", "-v", "-v"}, false, false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.flags;
    args.push_back("run");
    Outcome r = Fixture(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("warning message") != std::string::npos, c.warn);
    EXPECT_EQ(r.err.find("info message") != std::string::npos, c.info);
    EXPECT_EQ(r.err.find("\x1b[34mDEBUG\x1b[0m: \x1b[2m## debug message") != std::string::npos, c.debug);
    // The timing line is logged at info level, so it appears exactly when the info message does.
    EXPECT_EQ(r.err.find("Completed in") != std::string::npos, c.info);
  }
}

TEST_F(CliTest, StdoutAndStderrDestinations) {
  auto out = dir_ / "out.txt";
  auto err = dir_ / "err.txt";
  {
    // Longer than the expected "result " line, so text left over from the old content would be
    // noticed.
    std::ofstream(out) << "old old old old old\n";
  }
  Outcome r = Fixture({"--stdout", out.string(), "--stderr", err.string(), "run", "--fail"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(ReadWholeFile(out), "result \n") << "truncated, then the results";
  EXPECT_EQ(r.out, "progress line\n") << "plain lines stay on the process's standard output";
  EXPECT_NE(ReadWholeFile(err).find("*** boom ***"), std::string::npos);
  // The logged failure went to the file named by --stderr, so a plain copy is printed on the real
  // standard error. Without that redirection the logged line is already on the console and no copy
  // follows.
  EXPECT_EQ(r.err, "boom\n") << "the final report reaches the console";
}

// With quiet logging the failure's line is still logged, so it is shown
// once; the log file gets its own copy and the console no second one.
TEST_F(CliTest, QuietFailureIsShownOnceWithALogFile) {
  auto log = dir_ / "quiet.log";
  Outcome r = Fixture({"-q", "--log", log.string(), "run", "--fail"});
  EXPECT_EQ(r.status, 3);
  // Quiet mode drops the warning that the fixture also logs but keeps the error, so the error line
  // is the whole of standard error.
  EXPECT_EQ(r.err, kBoomLine);
  EXPECT_EQ(Count(ReadWholeFile(log), "boom"), 1u);
}

TEST_F(CliTest, UnopenableLogFileFailsTheRun) {
  // The directory does not exist, so opening the log fails. The empty standard output checked
  // below shows that the command printed no result.
  Outcome r = Fixture({"--log", "/nonexistent-dir/x.log", "run"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "cannot open file \"/nonexistent-dir/x.log\" for writing logs: "
                   "open /nonexistent-dir/x.log: No such file or directory\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(CliTest, ConnectionOptionsDropOnlyForCommandWords) {
  // Both connection settings come from the environment, so an empty host or token in the output
  // means that the command dropped them.
  std::map<std::string, std::string> env{{"CARTAVO_API_SERVER", "https://env.test"},
                                         {"CARTAVO_ACCESS_TOKEN", "envtok"}};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"project", "get"}, 0, "host=https://env.test token=envtok\n"},
      {{"project", "get", "--name", "config"}, 0, "host=https://env.test token=envtok\n"},
      {{"--api-server", "https://x.test", "projects", "get"}, 0, "host=https://x.test token=envtok\n"},
      {{"auth"}, 0, "host= token=\n"},
      {{"authenticate"}, 0, "host= token=\n"},
      {{"--api-server", "https://x.test", "auth"}, 3, ""},
  };
  // A given --api-server replaces the environment's host while the token still comes from the
  // environment. The authenticate commands see neither setting, and naming a server for them
  // explicitly is an error with status 3 instead of being ignored. The word "config" as a value of
  // --name changes nothing.
  for (const auto& c : cases) {
    Outcome r = Fixture(c.args, env);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
}

}  // namespace

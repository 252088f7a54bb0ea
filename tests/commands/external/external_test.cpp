// External commands: which entries of the search path become commands and
// under which names, their records, the help capture with its limits (tools
// that hang, flood or die by a signal), that nothing is run before help is
// printed, the precedence of built-in commands, and the foreground run's
// status, arguments and environment. The tools are small shell scripts in
// temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/utf8.h"
#include "cli/command.h"
#include "commands/external/external.h"
#include "commands/external/process.h"
#include "support/cav_process.h"
#include "support/test_dir.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
namespace external = cav::commands::external;
using namespace std::chrono_literals;

using cav::testing::ReadWholeFile;

// The command registry and the debug notes are process-wide and outlive a test, so each test
// begins and ends with both emptied and works in a folder of its own. A test that registers
// commands needs no clean-up of its own.
class ExternalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = cav::testing::FreshTestDir("cav_ext_");
    // What an earlier test in the same binary registered would otherwise turn up in the name and
    // note lists compared here. The notes are taken for the effect alone, and the returned list is
    // dropped.
    cav::cli::CommandRegistry().clear();
    (void)cav::cli::TakeDebugNotes();
  }
  void TearDown() override {
    fs::remove_all(root_);
    // Registered tools hold paths into the folder just removed, so they must not stay behind for a
    // later test.
    cav::cli::CommandRegistry().clear();
    (void)cav::cli::TakeDebugNotes();
  }

  // A shell script with the given body and mode in dir (made when missing).
  fs::path Script(const std::string& dir, const std::string& name, const std::string& body, mode_t mode = 0755) {
    // Creating a folder that exists is no error, so several scripts can share one folder through
    // repeated calls.
    fs::path d = root_ / dir;
    fs::create_directories(d);
    fs::path p = d / name;
    // The temporary stream is closed at the end of this statement. The script is then complete on
    // disk, with no writer left open, before anything tries to run it; Linux refuses to execute a
    // file that is still open for writing.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), mode);
    return p;
  }

  // Reduces a discovery to name and path. The map sorts by name, so it says nothing about the
  // order of discovery; a test of that order calls Discover itself. If two entries shared a name,
  // the later path would overwrite the earlier one and the path checks would notice.
  std::map<std::string, std::string> Found(const std::string& searchPath) {
    std::map<std::string, std::string> out;
    for (const auto& c : external::Discover(searchPath)) {
      // The pointer is used unchecked, which relies on each discovered command carrying an
      // ExternalBinaryCommand.
      out[c->Name] = c->As.As<external::ExternalBinaryCommand>()->Path;
    }
    return out;
  }

  fs::path root_;
};

// Eleven entries go into the folder and five come out, so each kind of refusal is shown beside an
// entry that differs from an accepted one in little else.
TEST_F(ExternalTest, DiscoveryTakesExecutableNonDirectoriesNamedWithThePrefix) {
  Script("a", "cav-report", "exit 0");
  Script("a", "cav-tool.sh", "exit 0");           // the extension stays part of the name
  Script("a", "cav-readonly", "exit 0", 0644);    // no execute bit
  Script("a", "cav-group", "exit 0", 0610);       // an execute bit for the group is enough
  Script("a", "cav-others", "exit 0", 0601);
  Script("a", "cav-", "exit 0");                  // no name after the prefix
  Script("a", "report", "exit 0");
  Script("a", "xcav-report", "exit 0");
  // A folder usually has execute bits too, so a test of the mode alone would accept this one. The
  // file type has to be looked at as well.
  fs::create_directories(root_ / "a" / "cav-folder");
  ::chmod((root_ / "a" / "cav-folder").c_str(), 0755);
  // Links are judged by their target but named after themselves: this one becomes "linked", while
  // the dangling one below has no target to examine and is left out.
  fs::create_symlink(root_ / "a" / "cav-report", root_ / "a" / "cav-linked");
  fs::create_symlink(root_ / "a" / "missing", root_ / "a" / "cav-dangling");

  auto found = Found((root_ / "a").string());
  std::vector<std::string> names;
  for (const auto& [name, path] : found) names.push_back(name);
  // The names come out of a map and so stand in byte order, whatever order the folder was read in.
  EXPECT_EQ(names, (std::vector<std::string>{"group", "linked", "others", "report", "tool.sh"}));
  EXPECT_EQ(found["report"], (root_ / "a" / "cav-report").string());
}

TEST_F(ExternalTest, FirstOnTheSearchPathWinsAndUnlistablePiecesAreSkipped) {
  Script("first", "cav-report", "exit 0");
  Script("second", "cav-report", "exit 0");
  Script("second", "cav-other", "exit 0");
  Script("file", "plain", "exit 0");
  // The colons at both ends make an empty piece each. Between them stand a folder that does not
  // exist, a plain file where a folder is expected, and then the two real folders, so the good
  // pieces are reached only if the bad ones do not stop the search.
  const std::string path = ":" + (root_ / "missing").string() + ":" + (root_ / "file" / "plain").string() + ":" +
                           (root_ / "first").string() + ":" + (root_ / "second").string() + ":";
  auto found = Found(path);
  // Three tools lie in the two folders, but two share the name "report", which leaves two
  // commands.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found["report"], (root_ / "first" / "cav-report").string());
  EXPECT_EQ(found["other"], (root_ / "second" / "cav-other").string());

  // Search-path order, then byte order within a directory.
  std::vector<std::string> order;
  for (const auto& c : external::Discover(path)) order.push_back(c->Name);
  // By name alone "other" would come before "report". Getting "report" first shows that the
  // position of the folder ranks above the name.
  EXPECT_EQ(order, (std::vector<std::string>{"report", "other"}));
}

TEST_F(ExternalTest, RegistryEntryOfOneTool) {
  Script("dir", "cav-report", "exit 0");
  // The folder is spelled with ".", ".." and a slash at the end, yet the recorded path must be the
  // short form, since that text is shown in the long help and is what gets run.
  auto c = external::BinaryCommand((root_ / "dir" / "." / ".." / "dir/").string(), "cav-report");
  const std::string path = (root_ / "dir" / "cav-report").string();
  EXPECT_EQ(c->Name, "report");
  EXPECT_TRUE(c->Alias.empty());
  EXPECT_EQ(c->Short, "Provided by $PATH");
  EXPECT_EQ(c->Long, "\"report\" is an external command found in " + path +
                         ".\nWhen the command is executed, the environment variables 'CARTAVO_API_SERVER' and "
                         "'CARTAVO_ACCESS_TOKEN'\nare supplied to the command using the Cartavo Environment option "
                         "group.");
  EXPECT_EQ(c->Type, "external command");
  EXPECT_EQ(c->Extra, "");
  // An assertion that ends the test here, because the next line dereferences the same pointer.
  ASSERT_NE(c->As.As<external::ExternalBinaryCommand>(), nullptr);
  EXPECT_EQ(c->As.As<external::ExternalBinaryCommand>()->Path, path);
}

TEST_F(ExternalTest, NothingRunsUntilTheHelpIsAskedFor) {
  // The tool appends its first argument to this file at each run. No file means no run, and the
  // number of lines is the number of runs.
  const fs::path marker = root_ / "ran";
  Script("dir", "cav-report", "echo \"$1\" >> '" + marker.string() + "'\necho 'report help'");
  auto found = external::Discover((root_ / "dir").string());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(fs::exists(marker)) << "discovery ran the tool";
  // The help text is held as a function to call later; the next line's call is what starts the
  // tool.
  ASSERT_TRUE(found[0]->ExtraSource);
  EXPECT_EQ(found[0]->ExtraSource(), "report help\n");
  // A single line shows one run with --help. Since that run succeeded, -h was not tried, which
  // would have added a second line.
  EXPECT_EQ(ReadWholeFile(marker), "--help\n");
}

// The cases pin down how the two flags are tried. --help goes first and a non-zero exit discards
// its output, so "short" yields the text of -h and nothing of "not this". Standard output and
// standard error are kept as one text in the order written, and output before a fatal signal does
// not count as help.
TEST_F(ExternalTest, HelpCapture) {
  struct Case {
    std::string name, body, help;  // help "": the capture fails
  } cases[] = {
      {"long", "[ \"$1\" = --help ] && { echo out; echo err >&2; exit 0; }; exit 1", "out\nerr\n"},
      {"short", "[ \"$1\" = -h ] && { echo short help; exit 0; }; echo not this; exit 2", "short help\n"},
      {"neither", "echo no help; exit 1", ""},
      {"signal", "echo partial; kill -KILL $$", ""},
      {"quiet", "exit 0", ""},
      {"reads", "read line; echo \"got [$line]\"", "got []\n"},  // standard input is empty
  };
  for (const auto& c : cases) {
    fs::path p = Script("dir", "cav-" + c.name, c.body);
    auto help = external::CommandsHelp(p.string());
    // The branch goes by name and not by an empty help text, because the quiet tool has no output
    // either and still succeeds: exit status 0 is enough.
    if (c.name == "neither" || c.name == "signal") {
      ASSERT_FALSE(help.ok()) << c.name;
      EXPECT_EQ(help.error().message(), "cannot find help for underlying external tool \"" + p.string() + "\"");
    } else {
      ASSERT_TRUE(help.ok()) << c.name << ": " << help.error().message();
      EXPECT_EQ(*help, c.help) << c.name;
    }
  }
}

// A path with a slash in it is still relative and is refused, with the path quoted as it was given
// and not tidied up.
TEST_F(ExternalTest, HelpCaptureRefusesRelativeAndNonExecutablePaths) {
  auto relative = external::CommandsHelp("dir/../cav-report");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().message(), "executable path must be absolute: \"dir/../cav-report\"");

  // The script would print help if it were started, for instance through a shell, so the refusal
  // comes from the absent execute bits.
  fs::path p = Script("dir", "cav-plain", "echo help", 0644);
  auto plain = external::CommandsHelp(p.string());
  ASSERT_FALSE(plain.ok());
  EXPECT_NE(plain.error().message().find("cannot find help"), std::string::npos);
}

// The real environment, whose steady clock stands still until a file
// exists: a limit kept on it starts counting once the tool under test has
// done what it must do before the limit (the file appears at once, renamed
// into place). A file that never comes starts the clock after a bound.
class ClockFromFileEnv : public cav::base::Env {
 public:
  // The file must not exist yet when this is built, or the clock runs from the first reading.
  explicit ClockFromFileEnv(fs::path file) : file_(std::move(file)), held_(real_.Steady()), heldUntil_(held_ + 60s) {}

  // Time goes on from the held value and does not jump. If the file appears two seconds after
  // construction, the first reading that sees it still returns held_, and a reading 300 ms later
  // returns held_ plus 300 ms. The two seconds are not charged to the limit.
  std::chrono::steady_clock::time_point Steady() override {
    if (!started_) {
      auto now = real_.Steady();
      // The start is noticed by a reading of the clock, not by the file's creation, so code that
      // keeps a limit on this clock has to read it repeatedly.
      if (!fs::exists(file_) && now < heldUntil_) return held_;
      started_ = now;
    }
    return held_ + (real_.Steady() - *started_);
  }
  Clock::time_point Now() override { return real_.Now(); }
  // Pauses are real even while the clock is held, so a polling loop rests between looks for the
  // file instead of spinning.
  bool Sleep(std::chrono::nanoseconds d, const cav::base::Cancel* cancel) override { return real_.Sleep(d, cancel); }
  double Random() override { return real_.Random(); }
  std::optional<std::string> GetEnv(const std::string& name) override { return real_.GetEnv(name); }

  // When the clock started, on the real steady clock.
  std::optional<std::chrono::steady_clock::time_point> started() const { return started_; }

 private:
  // Members are initialised in the order declared here: held_ reads real_, and heldUntil_ is
  // computed from held_. Moving a field would make a later one start from an uninitialised value.
  cav::base::Env& real_ = cav::base::Env::Default();
  const fs::path file_;
  const std::chrono::steady_clock::time_point held_;
  const std::chrono::steady_clock::time_point heldUntil_;
  std::optional<std::chrono::steady_clock::time_point> started_;
};

// The tool leaves a child in the background and waits for it, so ending the tool's own process
// would not be enough: the child would live on for 30 seconds.
TEST_F(ExternalTest, AHangingToolIsKilledWithItsChildrenAtTheLimit) {
  const fs::path pidFile = root_ / "sleeper.pid";
  const std::string pidPath = pidFile.string();
  // The tool names its sleeper before it waits for it; the limit counts from there.
  fs::path p = Script("dir", "cav-hang",
                      "sleep 30 &\necho $! > '" + pidPath + ".new'\nmv '" + pidPath + ".new' '" + pidPath +
                          "'\necho started\nwait");
  ClockFromFileEnv env(pidFile);
  auto help = external::CommandsHelp(p.string(), {.timeout = 300ms, .maxBytes = 1024}, env);
  // Taken straight after the call, so that the checks and file reads below do not count towards
  // the measured time.
  const auto end = std::chrono::steady_clock::now();
  EXPECT_FALSE(help.ok());
  ASSERT_TRUE(env.started().has_value());
  // The limit is 300 ms and the sleeper lasts 30 seconds. Three seconds leaves room for a slow
  // machine and still tells a kept limit from a wait for the tool.
  EXPECT_LT(end - *env.started(), 3s) << "the limit holds for both flags together";
  const std::string written = ReadWholeFile(pidFile);
  const std::string sleeper = written.substr(0, written.find('\n'));
  ASSERT_FALSE(sleeper.empty()) << "the tool did not name its sleeper";
  // The text becomes part of a path under /proc, so anything but digits ends the test here.
  ASSERT_EQ(sleeper.find_first_not_of("0123456789"), std::string::npos) << sleeper;
  // The background sleeper went with the tool's process group: gone, or a
  // zombie that nobody has reaped yet.
  auto ended = [&] {
    // The process name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so the last one is searched for. In "4242 (sleep) Z 1" it is at index 11, and the state
    // letter follows two places on, at 13.
    std::string stat = ReadWholeFile("/proc/" + sleeper + "/stat");
    auto paren = stat.rfind(')');
    return stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z");
  };
  // A killed process disappears a little after the signal is sent, so its end is waited for and
  // not checked once.
  EXPECT_TRUE(cav::testing::WaitUntil("the tool's background sleeper to end", ended));
}

TEST_F(ExternalTest, TheDefaultLimitIsKeptOnTheEnvClock) {
  // The tool never answers; the fake clock lets the five seconds pass at
  // once, and the limit is met exactly: the last pause is cut to what is left.
  struct Case {
    std::string name, body;
  };
  // The first tool keeps its output open and says nothing; the second prints, closes its output
  // and stays. With exec the shell itself becomes the sleeper. The limit must hold both while
  // reading and while waiting for the exit.
  for (const Case& c : {Case{"cav-silent", "exec sleep 30"},
                        Case{"cav-stays", "echo help\nexec >&- 2>&-\nexec sleep 30"}}) {
    fs::path p = Script("dir", c.name, c.body);
    cav::base::FakeEnv env;
    const auto start = env.Steady();
    // The empty braces ask for the default limits, whose 5000 ms appear in the message below.
    auto run = external::CaptureOutput(p.string(), "--help", {}, env);
    ASSERT_FALSE(run.ok()) << c.name;
    EXPECT_EQ(run.error().message(), cav::base::Quote(p.string()) + " did not end within 5000 ms");
    // Equality and not a range: a last pause of full length would carry the fake clock past the
    // five seconds.
    EXPECT_EQ(env.Steady() - start, 5s) << c.name;

    // Both help flags share the one limit.
    cav::base::FakeEnv both;
    const auto bothStart = both.Steady();
    auto help = external::CommandsHelp(p.string(), {}, both);
    ASSERT_FALSE(help.ok());
    EXPECT_EQ(help.error().message(),
              "cannot find help for underlying external tool " + cav::base::Quote(p.string()));
    // With a limit for each flag this would be ten seconds, as --help and -h would both run into
    // it.
    EXPECT_EQ(both.Steady() - bothStart, 5s) << c.name;
  }
}

// The end of the output is not the end of the tool. The text "help" has arrived and the pipe is
// closed, but there is no exit status yet, so the capture fails when the limit is reached.
TEST_F(ExternalTest, AToolThatClosesItsOutputButStaysIsNotWaitedForPastTheLimit) {
  fs::path p = Script("dir", "cav-stay", "echo help\nexec >&- 2>&-\nsleep 30");
  const auto start = std::chrono::steady_clock::now();
  auto help = external::CommandsHelp(p.string(), {.timeout = 300ms, .maxBytes = 1024});
  EXPECT_FALSE(help.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(ExternalTest, FloodedHelpIsCutAtTheCapOnACharacterBoundary) {
  // Two-byte characters; the cap falls inside one.
  fs::path p = Script("dir", "cav-flood", "i=0; while [ $i -lt 3000 ]; do printf 'ééééééééééééééééééééééééééééééééééééééé\\n'; i=$((i+1)); done");
  auto help = external::CommandsHelp(p.string(), {.timeout = 5s, .maxBytes = 1001});
  ASSERT_TRUE(help.ok()) << help.error().message();
  // Byte 1001 is the first half of a two-byte character. It is dropped together with its missing
  // half, which leaves 1000 bytes of valid UTF-8.
  EXPECT_EQ(help->size(), 1000u);
  EXPECT_EQ(help->substr(0, 4), "éé");

  // Megabytes, read to the end (the tool is not blocked on a full pipe) and
  // kept to the default cap.
  fs::path big = Script("dir", "cav-big", "head -c 3000000 /dev/zero | tr '\\0' 'x'");
  auto bigHelp = external::CommandsHelp(big.string());
  // Success needs a normal exit, so the surplus has to be read and thrown away. Closing the pipe
  // at the cap would end the writer by SIGPIPE.
  ASSERT_TRUE(bigHelp.ok()) << bigHelp.error().message();
  EXPECT_EQ(bigHelp->size(), 64u * 1024u);
}

TEST_F(ExternalTest, BuiltInCommandsAreNeverReplaced) {
  // The type "action" is what tells these commands from the tools in the comparison of types
  // below.
  auto builtin = [](const std::string& name, std::vector<std::string> aliases = {}) {
    auto c = std::make_shared<cav::cli::Command>();
    c->Name = name;
    c->Alias = std::move(aliases);
    c->Type = "action";
    return c;
  };
  Script("dir", "cav-config", "exit 0");
  Script("dir", "cav-configs", "exit 0");
  Script("dir", "cav-list", "exit 0");
  Script("dir", "cav-auth", "exit 0");
  Script("dir", "cav-report", "exit 0");
  // Built before the tools are found, and after.
  cav::cli::Register(builtin("config", {"configs"}));
  // Both orders are covered. "config" and its alias "configs" are already taken when the tools
  // arrive, while "list" and "auth" are registered as tools first and have to give way afterwards.
  for (auto& c : external::Discover((root_ / "dir").string())) cav::cli::Register(c);
  cav::cli::Register(builtin("list"));
  cav::cli::Register(builtin("authenticate", {"auth"}));

  std::map<std::string, std::string> types;
  for (const auto& [name, c] : cav::cli::CommandRegistry()) types[name] = c->Type;
  // An alias has no entry of its own, so "configs" and "auth" are gone from the registry
  // altogether. "report" clashes with nothing and stays.
  EXPECT_EQ(types, (std::map<std::string, std::string>{{"authenticate", "action"},
                                                       {"config", "action"},
                                                       {"list", "action"},
                                                       {"report", "external command"}}));
  std::vector<std::string> notes = cav::cli::TakeDebugNotes();
  // The notes follow the order of the clashes: the first two arise while the tools are registered,
  // in byte order, and the other two when the later built-in commands push a tool out.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "external command \"config\" is hidden by the built-in command \"config\"",
                       "external command \"configs\" is hidden by the built-in command \"config\"",
                       "external command \"list\" is hidden by the built-in command \"list\"",
                       "external command \"auth\" is hidden by the built-in command \"authenticate\"",
                   }));
}

TEST_F(ExternalTest, ForegroundRunPassesArgumentsEnvironmentAndStatus) {
  const fs::path out = root_ / "out";
  fs::path p = Script("dir", "cav-echo",
                      "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out.string() +
                          "'\nprintf '%s|%s\\n' \"$CARTAVO_API_SERVER\" \"$CARTAVO_ACCESS_TOKEN\" >> '" +
                          out.string() + "'\nexit ${STATUS:-0}");
  // Each of these would change if a shell read the command line again: the space would split, the
  // substitutions would run, the empty argument would vanish and the quotes would be eaten. The
  // tool prints each in brackets, so even the empty one is visible.
  std::vector<std::string> args{"a b", "--flag", "$(touch " + (root_ / "pwned").string() + ")", "`x`", "", "'\"'"};
  auto status = external::RunInForeground(p.string(), args, {"CARTAVO_API_SERVER=http://h", "CARTAVO_ACCESS_TOKEN=t k"});
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(ReadWholeFile(out), "[a b]\n[--flag]\n[$(touch " + (root_ / "pwned").string() + ")]\n[`x`]\n[]\n['\"']\nhttp://h|t k\n");
  // This file would exist only if some shell had carried out the substitution passed as an
  // argument.
  EXPECT_FALSE(fs::exists(root_ / "pwned"));

  // The tool takes its exit status from the environment, so one run shows both that the variable
  // arrived and that a non-zero status is a result and not an error.
  auto seven = external::RunInForeground(p.string(), {}, {"STATUS=7"});
  ASSERT_TRUE(seven.ok());
  EXPECT_EQ(*seven, 7);

  fs::path killer = Script("dir", "cav-killed", "kill -TERM $$");
  auto killed = external::RunInForeground(killer.string(), {}, {});
  ASSERT_TRUE(killed.ok());
  // Death by a signal is reported the way shells do it, as 128 plus the signal number, so SIGTERM
  // (15) gives 143.
  EXPECT_EQ(*killed, 128 + SIGTERM);

  auto missing = external::RunInForeground((root_ / "nothing").string(), {}, {});
  // A tool that cannot be started has no status at all, so this is an error and not a number.
  EXPECT_FALSE(missing.ok());
}

TEST_F(ExternalTest, TheRunRefusesWhatItCannotStart) {
  struct Case {
    std::string path, message;
  } cases[] = {
      {"rel/cav-x", "executable path must be absolute: \"rel/cav-x\""},
      {(root_ / "gone").string(), "cannot access executable \"" + (root_ / "gone").string() + "\": No such file or directory"},
      {Script("dir", "cav-plain", "exit 0", 0644).string(), "file is not executable: \"" + (root_ / "dir" / "cav-plain").string() + "\""},
      {root_.string(), "file is not executable: \"" + root_.string() + "\""},
  };
  for (const auto& c : cases) {
    // Goes through the command object, as a user's call would, with nothing but the path set. The
    // refusals must therefore come before anything else is needed. The last case is a folder,
    // which has execute bits but is no file to run.
    external::ExternalBinaryCommand cmd;
    cmd.Path = c.path;
    auto err = cmd.Execute({});
    ASSERT_TRUE(err) << c.path;
    EXPECT_EQ(err.message(), c.message);
  }
}

}  // namespace

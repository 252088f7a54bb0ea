/*
 * Tests the path from command words to a finished run: the text helpers, the decision whether a
 * command line drops the connection options, the transfer of registered commands into a
 * flags::Parser, and CommandHandler's opening of destinations, execution and error reporting.
 * Registry and handler tests work on process-wide state, namely CommandRegistry(), ExtraHelp() and
 * GlobalArgs(), so their fixtures clear or restore it around each test. Handler tests point the
 * console output, console error and log file into a fresh directory and judge a run by its
 * returned error and the files it leaves.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <system_error>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/main.h"
#include "flags/parser.h"
#include "support/test_dir.h"

namespace cav::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(TextTest, Pluralize) {
  // A final lower-case y becomes ies, a final s in either case leaves the word alone, and other
  // endings get an s. The test for y heeds case while the one for s does not, so DAY gives DAYs
  // but STATUS stays as it is.
  std::pair<std::string, std::string> cases[] = {
      {"category", "categories"}, {"status", "status"}, {"DAY", "DAYs"},     {"entity", "entities"},
      {"action", "actions"},      {"STATUS", "STATUS"}, {"", ""},            {"y", "ies"},
      {"external command", "external commands"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Pluralize(in), want) << in;
}

TEST(TextTest, PrependArticle) {
  // The article goes by the first letter and not by the sound, hence "an user". Case does not
  // matter for the choice, as Entity shows, and the word keeps its own.
  std::pair<std::string, std::string> cases[] = {
      {"appsession", "an appsession"}, {"Run", "a Run"}, {"Entity", "an Entity"},
      {"user", "an user"},             {"", ""},         {"biosample", "a biosample"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PrependArticle(in), want) << in;
}

// Sets only the names and children; tests that need As, Type or other fields fill them in
// afterwards.
std::shared_ptr<Command> Cmd(std::string name, std::vector<std::string> alias = {},
                             std::vector<std::shared_ptr<Command>> children = {}) {
  auto c = std::make_shared<Command>();
  c->Name = std::move(name);
  c->Alias = std::move(alias);
  c->Children = std::move(children);
  return c;
}

TEST(ConnectionOptionsTest, OnlyCommandWordsAndTheNoticesOptionDropThem) {
  Registry reg;
  // The word config is a top-level command and also a child of load and of list, so the cases can
  // tell a command word from the same word in another role. In "list project config" the walk goes
  // from list to its child project, which has no children here, so config is a plain argument and
  // nothing is dropped.
  reg["config"] = Cmd("config", {"configs", "configuration"}, {Cmd("list")});
  reg["authenticate"] = Cmd("authenticate", {"auth"});
  reg["project"] = Cmd("project", {"projects"}, {Cmd("get")});
  reg["load"] = Cmd("load", {}, {Cmd("config")});
  reg["list"] = Cmd("list", {}, {Cmd("config"), Cmd("project")});
  // Whether a word names a command depends on the level reached: "--name auth" drops the options
  // at the top, where auth is a command, but not after "project get", which has no such child. In
  // a cluster such as -qvc the last letter takes the next word as its value, while -cauth already
  // carries its value and leaves the next word to be a command.
  struct Case {
    std::vector<std::string> args;
    bool drops;
  } cases[] = {
      {{"auth"}, true},
      {{"-v", "authenticate"}, true},
      {{"configs", "list"}, true},
      {{"--log", "x.log", "config", "list"}, true},
      {{"load", "config"}, true},
      {{"list", "config"}, true},
      {{"--legal-notices"}, true},
      {{"-v", "--legal-notices", "project", "get"}, true},
      {{"project", "get", "--name", "config"}, false},   // an option value
      {{"project", "get", "auth"}, false},               // a positional argument
      {{"project", "get", "--name=auth"}, false},
      {{"--log", "config"}, false},                      // the log file's name
      {{"-c", "auth", "project", "get"}, false},         // a configuration name
      {{"-vc", "auth", "project"}, false},
      {{"--stdout=config"}, false},
      {{"--", "auth"}, false},
      {{"list", "project", "config"}, false},
      {{"--legal-notices=yes"}, false},
      {{"xauth"}, false},
      {{}, false},
      // Read from the declarations: flags take no value, value options take the next word.
      {{"-q", "auth"}, true},
      {{"--quiet", "config", "list"}, true},
      {{"--retry", "auth"}, true},
      {{"--version", "auth"}, true},
      {{"-h", "auth"}, true},
      {{"--stderr", "auth"}, false},
      {{"--access-token", "config"}, false},
      {{"--api-server", "auth", "project", "get"}, false},
      {{"-qvc", "auth", "project"}, false},
      {{"-cauth", "auth"}, true},          // the value is glued to its letter
      {{"-c=x", "config"}, true},
      // An option of a command may take the next word, unless that word names a command.
      {{"project", "get", "--name", "auth"}, false},
      {{"--name", "auth"}, true},
      {{"project", "--name", "x", "get", "config"}, false},
      {{"-x", "list", "config"}, true},   // an unknown letter may take a value; list names a command
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(DropsConnectionOptions(c.args, reg), c.drops) << joined;
  }
}

// Keeps the arguments it was run with and returns the result a test placed in it; a default
// base::Error counts as success.
struct EchoCommand : flags::Commander {
  std::string Name;
  std::vector<std::string> seen;
  base::Error result;
  base::Error Execute(const std::vector<std::string>& args) override {
    seen = args;
    return result;
  }
  static const flags::FieldTable& FlagFields() {
    static const auto t = flags::Table<EchoCommand>(
        flags::Field("Name", &EchoCommand::Name, R"d(long:"name" description:"A name")d"));
    return t;
  }
};

// The quote opened after long: is never closed, so the tag cannot be read and the command that
// carries it is refused.
struct BadDeclaration {
  bool X = false;
  static const flags::FieldTable& FlagFields() {
    static const auto t = flags::Table<BadDeclaration>(flags::Field("X", &BadDeclaration::X, R"d(long:"x)d"));
    return t;
  }
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CommandRegistry().clear();
    ExtraHelp().clear();
  }
  // ExtraHelp() is keyed by pointers to the parser's commands, and the parser dies with the test
  // body, so the entries must not stay behind for the next test.
  void TearDown() override { SetUp(); }
};

TEST_F(RegistryTest, LaterRegistrationReplacesEarlierAndTypesAreCounted) {
  // Static because the registry still refers to these objects until TearDown, after the locals of
  // the test body are gone.
  static EchoCommand first, second;
  auto a = Cmd("thing", {"things"});
  a->As = flags::Record(&first);
  a->Type = "entity";
  auto b = Cmd("thing");
  b->As = flags::Record(&second);
  b->Type = "action";
  b->Extra = "more about thing";
  b->Hidden = true;
  auto child = Cmd("sub");
  child->Type = "entity";
  b->Add(child);
  Register(a);
  // The same name replaces the whole entry and merges nothing: the alias things and the type
  // entity of the first command must not show up below.
  Register(b);
  ASSERT_EQ(CommandRegistry().size(), 1u);

  flags::Parser parser(flags::Record(static_cast<TopLevelOptions*>(&GlobalArgs())), flags::BuiltinHelp);
  ASSERT_FALSE(InitializeParser(parser));
  EXPECT_EQ(parser.name, "cav");
  EXPECT_EQ(parser.usage, "");
  ASSERT_EQ(parser.Commands().size(), 1u);
  flags::Command* thing = parser.Commands()[0];
  EXPECT_EQ(thing->type, "action");
  EXPECT_TRUE(thing->hidden);
  EXPECT_TRUE(thing->aliases.empty());
  EXPECT_EQ(ExtraHelp()[thing], "more about thing");
  ASSERT_EQ(thing->Commands().size(), 1u);
  EXPECT_EQ(thing->Commands()[0]->type, "entity");
  EXPECT_EQ(parser.allTypes["action"], 1);
  // The replaced command was an entity too, so a zero here also shows that it left no count
  // behind.
  EXPECT_EQ(parser.allTypes.count("entity"), 0u) << "children are not counted";
  EXPECT_EQ(thing->data(), flags::Record(&second));
}

TEST_F(RegistryTest, RefusedCommandStopsTheSetUp) {
  static BadDeclaration bad;
  auto c = Cmd("bad");
  c->As = flags::Record(&bad);
  Register(c);
  flags::Parser parser(flags::Record(static_cast<TopLevelOptions*>(&GlobalArgs())), flags::BuiltinHelp);
  // The unreadable tag surfaces here, when InitializeParser turns the registry into parser
  // commands, and is handed back as an error.
  EXPECT_TRUE(InitializeParser(parser));
}

TEST_F(RegistryTest, HelpPrinterShowsOnlyHelpErrors) {
  flags::Parser parser(flags::Record(static_cast<TopLevelOptions*>(&GlobalArgs())), flags::BuiltinHelp);
  // An error of the flags package that is not a help request is treated just like a plain one:
  // PrintHelp declines it.
  EXPECT_FALSE(PrintHelp(parser, flags::NewError(flags::ErrorType::UnknownFlag, "unknown flag `x'")));
  EXPECT_FALSE(PrintHelp(parser, base::Error::New("plain")));
}

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = cav::testing::FreshTestDir("cav_cli_handler_");
    // The whole logging block is saved before the first change, because the settings are global
    // and TearDown has to put them back for later tests.
    saved_ = GlobalArgs().Logging;
    auto& l = GlobalArgs().Logging;
    l.Console.Output = (dir_ / "out").string();
    l.Console.Error = (dir_ / "err").string();
    l.LogFile = (dir_ / "log").string();
    // With neither -v nor quiet set, errors reach the console but the completion line goes to the
    // log alone; the expectations on err depend on this.
    l.Verbose.clear();
    l.Quiet = false;
  }
  void TearDown() override {
    GlobalArgs().Logging = saved_;
    fs::remove_all(dir_);
  }
  // A file that cannot be opened reads as an empty string, so comparing with "" does not prove
  // that the file exists; use fs::exists where that matters.
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
  logger::LogHandler saved_;
};

TEST_F(HandlerTest, RunsCommandBetweenOpeningAndClosingDestinations) {
  EchoCommand cmd;
  ASSERT_FALSE(CommandHandler(&cmd, {"a", "b"}));
  EXPECT_EQ(cmd.seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(Read("log").find("] Completed in "), std::string::npos) << Read("log");
  EXPECT_EQ(Read("err"), "") << "the completion line needs one -v on the console";
  EXPECT_TRUE(fs::exists(dir_ / "out"));
}

TEST_F(HandlerTest, FailureIsLoggedOnceAndReturned) {
  EchoCommand cmd;
  cmd.result = base::Error::New("it broke");
  base::Error err = CommandHandler(&cmd, {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "it broke");
  // The console form carries terminal codes, red for the word ERROR and bold for the message,
  // while the log has plain text behind a bracketed level. Comparing the whole file also proves
  // that the error was written only once.
  EXPECT_EQ(Read("err"), "\x1b[31mERROR\x1b[0m: \x1b[1m*** it broke ***\x1b[21m\x1b[0m\n");
  EXPECT_NE(Read("log").find("[ ERROR   ] it broke\n"), std::string::npos);
  EXPECT_EQ(Read("log").find("Completed in"), std::string::npos);
}

// Writes a result, then fails, so both destinations receive text.
struct WriteThenFail : flags::Commander {
  base::Error Execute(const std::vector<std::string>&) override {
    (void)logger::Log().Out->Write("result line\n");
    return base::Error::New("it broke");
  }
  static const flags::FieldTable& FlagFields() {
    static const auto t = flags::Table<WriteThenFail>();
    return t;
  }
};

TEST_F(HandlerTest, OneFileForBothDestinationsIsOpenedOnceAndShared) {
  // The same file however it is spelled: neither stream overwrites the other.
  const std::pair<std::string, std::string> spellings[] = {
      {"both", "both"},
      {"both", "./both"},
      {"both", "../" + dir_.filename().string() + "/both"},
  };
  // The relative spellings name the file only from inside the test directory, so the working
  // directory moves there for the loop. The third one climbs out of the directory and comes back
  // in by its name.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  for (const auto& [out, err] : spellings) {
    SCOPED_TRACE(err);
    {
      // Starting from a file with text in it shows that a run replaces the contents: output
      // appended to the old line would fail the exact comparison below.
      std::ofstream(dir_ / "both") << "an older text that is longer than what follows\n";
    }
    auto& l = GlobalArgs().Logging;
    l.Console.Output = out;
    l.Console.Error = err;
    WriteThenFail cmd;
    ASSERT_TRUE(CommandHandler(&cmd, {}));
    // Two independent streams would both start at offset 0, and the 46 bytes of the error line
    // would cover the 12 bytes of the result line. Sharing one stream keeps both, in the order
    // written.
    EXPECT_EQ(Read("both"), "result line\n\x1b[31mERROR\x1b[0m: \x1b[1m*** it broke ***\x1b[21m\x1b[0m\n");
  }
  fs::current_path(cwd);
}

TEST_F(HandlerTest, DistinctFilesStayDistinct) {
  WriteThenFail cmd;
  ASSERT_TRUE(CommandHandler(&cmd, {}));
  EXPECT_EQ(Read("out"), "result line\n");
  EXPECT_EQ(Read("err"), "\x1b[31mERROR\x1b[0m: \x1b[1m*** it broke ***\x1b[21m\x1b[0m\n");
}

// Throws what it holds from Execute.
struct Throwing : flags::Commander {
  std::function<void()> toThrow;
  base::Error Execute(const std::vector<std::string>&) override {
    toThrow();
    return base::Error();
  }
  static const flags::FieldTable& FlagFields() {
    static const auto t = flags::Table<Throwing>();
    return t;
  }
};

// An exception that leaves a command ends it as its failure, and the
// message keeps what the exception says.
TEST_F(HandlerTest, AnExceptionOfTheCommandIsItsFailureWithItsText) {
  // Three routes to a message: std::system_error keeps its what() text, std::bad_alloc is worded
  // as a lack of memory, and a thrown int, which is no std::exception, has no text to give. The
  // wording for EAGAIN comes from the platform's generic category.
  struct Case {
    std::function<void()> toThrow;
    const char* message;
  } cases[] = {
      {[] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); },
       "the command failed unexpectedly: thread: Resource temporarily unavailable"},
      {[] { throw std::bad_alloc(); }, "the command failed unexpectedly: not enough memory"},
      {[] { throw 7; }, "the command failed unexpectedly: an unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Throwing cmd;
    cmd.toThrow = c.toThrow;
    base::Error err = CommandHandler(&cmd, {});
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.message);
    EXPECT_NE(Read("log").find(std::string("[ ERROR   ] ") + c.message), std::string::npos) << Read("log");
  }
}

TEST_F(HandlerTest, UnopenableDestinationStopsBeforeTheCommand) {
  // The parent directory does not exist, so opening the error file fails.
  GlobalArgs().Logging.Console.Error = (dir_ / "missing" / "err").string();
  EchoCommand cmd;
  // A preset value proves that Execute was not called, since a call would have replaced it with x.
  cmd.seen = {"untouched"};
  base::Error err = CommandHandler(&cmd, {"x"});
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("No such file or directory"), std::string::npos);
  EXPECT_EQ(cmd.seen, std::vector<std::string>{"untouched"});
}

}  // namespace
}  // namespace cav::cli

// Help documents in both option styles.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "flags/parser.h"

namespace cav::flags {
namespace {

using testing::Args;
using testing::Pluralize;
using testing::RunRecorder;

// The newlines at both ends matter. The root help drops the leading one, as WrapText does, and
// keeps the trailing one, which is why kRootWindows has two empty lines before "Application
// Options" where kSubcommandPosix has one.
const char* kLong =
    "\nThe Cartavo Moravel CLI tool suite is a set of command-line tools available for interacting with "
    "Cartavo, Norvane's cloud-based sequencing informatics platform.\n\nThere are two types of internal "
    "commands, actions and entity-related, as well as the possibility to plug-in a number of external "
    "commands.\n";

// Stands in for commands whose options do not matter to a test. It is not a Commander, so nothing
// here can be executed.
struct Empty {
  static const FieldTable& FlagFields() {
    static const FieldTable t;
    return t;
  }
};

// The one record here with options of its own, a hidden option, choices and positionals. The exact
// comparison in SubcommandPosixStyle fails if the hidden columns option ever shows up.
struct ListProject : RunRecorder {
  std::string filter;
  std::vector<std::string> columns;
  std::string format = "table";
  // The vector lets the argument repeat, which the usage line writes as [id...]. The name shown
  // comes from positional-arg-name, not from the field name "Ids".
  struct Positional {
    std::vector<std::string> ids;
    static const FieldTable& FlagFields() {
      static const auto t = Table<Positional>(
          Field("Ids", &Positional::ids, R"~(positional-arg-name:"id" description:"Project ids to list, any number of them")~"));
      return t;
    }
  } args;
  static const FieldTable& FlagFields() {
    static const auto t = Table<ListProject>(
        Field("Filter", &ListProject::filter, R"~(short:"f" long:"filter" value-name:"TERM" description:"Only projects whose name contains TERM")~"),
        Field("Columns", &ListProject::columns, R"~(long:"columns" hidden:"yes" description:"hidden")~"),
        Field("Format", &ListProject::format, R"~(long:"format" choice:"table" choice:"csv" description:"Output format" default-mask:"-")~"),
        Field("Args", &ListProject::args, R"~(positional-args:"yes")~"));
    return t;
  }
};

// The records are declared before the parser because members are built in declaration order and
// destroyed in reverse: the parser is handed their addresses, so they must exist before it and
// outlive it.
struct Fixture {
  Args global;
  Empty list, project, whoami, history, secret;
  ListProject listProject;
  Parser parser;
  explicit Fixture(OptionStyle style) : parser(&global, Default, style) {
    parser.name = "cav";
    parser.usage = "";
    parser.shortDescription = "Command Line Interface (CLI) to the Cartavo Moravel.";
    parser.longDescription = kLong;
    parser.pluralHandler = Pluralize;
    // Add returns the command so that aliases can be set afterwards. The help prints aliases
    // behind the description: list shows "(aliases: ls)", while history, which has no description,
    // shows its bare name and no alias.
    Add("list", "List entities", &list, "action")->aliases = {"ls"};
    Add("project", "Project commands", &project, "entity");
    Add("whoami", "Show the logged-in user", &whoami, "");
    Add("history", "", &history, "action")->aliases = {"hist"};
    // Hidden commands must be missing from both the help and the man page. ManPage searches for
    // the word "secret" itself, so that word must not enter any other visible text of this
    // fixture.
    Add("secret", "Hidden", &secret, "action")->hidden = true;
    // This project sits under list and does not clash with the top-level project, since names are
    // looked up per parent command.
    auto c = parser.Find("list")->AddCommand("project", "List projects", "Lists the projects you can see.", &listProject);
    EXPECT_TRUE(c.ok());
  }
  Command* Add(const std::string& name, const std::string& desc, Empty* rec, const std::string& type) {
    auto c = parser.AddCommand(name, desc, "", rec);
    EXPECT_TRUE(c.ok());
    // An untyped command keeps the general heading, so whoami is listed under "Available
    // commands". Registering "action" again for each action command is harmless: the expected help
    // has a single "Available actions" section.
    if (!type.empty()) {
      (*c)->type = type;
      parser.AddType(type);
    }
    return *c;
  }
  // A help request comes back as a failed parse of kind Help whose message is the whole help text,
  // so the error is the value wanted here.
  std::string Help(std::vector<std::string> args) {
    auto r = parser.ParseArgs(args);
    EXPECT_EQ(KindOf(r.error()), ErrorType::Help) << r.error().message();
    return r.error().message();
  }
};

// Compared byte for byte, so blanks and empty lines count. A colon after a name marks an option
// that takes a value. Options without a short name are indented to line up with the other long
// names. Command sections and the names in them are sorted, and names are padded per section:
// "history" is 7 wide, so list gets 5 blanks, while whoami gets 2.
const char* kRootWindows = R"(Usage:
  cav [OPTIONS] <command>

The Cartavo Moravel CLI tool suite is a set of command-line tools available for
interacting with Cartavo, Norvane's cloud-based sequencing informatics platform.

There are two types of internal commands, actions and entity-related, as well
as the possibility to plug-in a number of external commands.


Application Options:
  /V, /version         Display version
      /legal-notices   Display legal notices

Logging Options:
  /v, /verbose         Increase verbosity (additive)
  /q, /quiet           Only print errors (overrides verbosity)
      /log:            Path to standard logging destination (if given, captures
                       both STDOUT and STDERR with timestamps)

Output Options:
      /stdout:         Standard Output destination, "path/to/file" or "-" for
                       system's <STDOUT> (default: -)
      /stderr:         Standard Error destination, "path/to/file" or "-" for
                       system's <STDERR> (default: -)

Cartavo Connection Options:
  /c, /config:         Use this CartavoCLI configuration
      /api-server:     Cartavo API hostname [%CARTAVO_API_SERVER%]
      /access-token:   Manual Cartavo API access token [%CARTAVO_ACCESS_TOKEN%]
      /retry           Retry failed calls 5 times (with backoff). This option
                       is deprecated as retry is now always enabled.

Help Options:
  /?                   Show this help message
  /h, /help            Show this help message

Available actions:
  history
  list     List entities (aliases: ls)

Available commands:
  whoami  Show the logged-in user

Available entities:
  project  Project commands
)";

// The full comparison decides the test; the searches after it narrow down what went wrong. The
// blank counts follow from the description column: "  /V, /version" is 14 wide and 14 + 9 = 23, "
// /log:" is 11 wide and 11 + 12 = 23.
TEST(HelpTest, RootWindowsStyleWorkedExample) {
  Fixture f(OptionStyle::Windows);
  std::string help = f.Help({"/?"});
  EXPECT_EQ(help, kRootWindows);
  // The root help in the slash style: D is 23, descriptions wrap at 57 columns.
  EXPECT_NE(help.find("\n  /V, /version" + std::string(9, ' ') + "Display version\n"), std::string::npos);
  EXPECT_NE(help.find("\n      /log:" + std::string(12, ' ') + "Path to"), std::string::npos);
  EXPECT_NE(help.find("\n" + std::string(23, ' ') + "both STDOUT"), std::string::npos);
  EXPECT_NE(help.find("Cartavo API hostname [%CARTAVO_API_SERVER%]\n"), std::string::npos);
}

// The column stays at 23 although two dashes are wider than one slash: "      --legal-notices"
// ends at 21 and two blanks follow, where the slash spelling ends at 20 and gets three. Values are
// marked with "=" in place of ":".
const char* kRootPosixOptions = R"(Application Options:
  -V, --version        Display version
      --legal-notices  Display legal notices

Logging Options:
  -v, --verbose        Increase verbosity (additive)
  -q, --quiet          Only print errors (overrides verbosity)
      --log=           Path to standard logging destination (if given, captures
                       both STDOUT and STDERR with timestamps)
)";

TEST(HelpTest, RootPosixStyle) {
  Fixture f(OptionStyle::Posix);
  std::string help = f.Help({"--help"});
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(help.rfind("Usage:\n  cav [OPTIONS] <command>\n", 0), 0u);
  EXPECT_NE(help.find(kRootPosixOptions), std::string::npos) << help;
  EXPECT_NE(help.find("  -c, --config=        Use this CartavoCLI configuration\n"), std::string::npos);
  EXPECT_NE(help.find("  -?                   Show this help message\n  -h, --help           Show this help message\n"),
            std::string::npos);
}

// The help of a nested command lists the global groups as well, then its own options, indented
// four more columns. One description column serves the whole document: the widest entry, "
// --format=[table|csv]", is 30 wide and moves it from 23 to 34, which leaves 46 columns for text
// and wraps the logging descriptions earlier than in the root help.
const char* kSubcommandPosix = R"(Usage:
  cav [OPTIONS] list project [project-OPTIONS] [id...]

Lists the projects you can see.

Application Options:
  -V, --version                   Display version
      --legal-notices             Display legal notices

Logging Options:
  -v, --verbose                   Increase verbosity (additive)
  -q, --quiet                     Only print errors (overrides verbosity)
      --log=                      Path to standard logging destination (if
                                  given, captures both STDOUT and STDERR with
                                  timestamps)

Output Options:
      --stdout=                   Standard Output destination, "path/to/file"
                                  or "-" for system's <STDOUT> (default: -)
      --stderr=                   Standard Error destination, "path/to/file" or
                                  "-" for system's <STDERR> (default: -)

Cartavo Connection Options:
  -c, --config=                   Use this CartavoCLI configuration
      --api-server=               Cartavo API hostname [$CARTAVO_API_SERVER]
      --access-token=             Manual Cartavo API access token
                                  [$CARTAVO_ACCESS_TOKEN]
      --retry                     Retry failed calls 5 times (with backoff).
                                  This option is deprecated as retry is now
                                  always enabled.

Help Options:
  -?                              Show this help message
  -h, --help                      Show this help message

[project command options]
      -f, --filter=TERM           Only projects whose name contains TERM
          --format=[table|csv]    Output format (default: table)

[project command arguments]
  id:                             Project ids to list, any number of them
)";

TEST(HelpTest, SubcommandPosixStyle) {
  Fixture f(OptionStyle::Posix);
  std::string help = f.Help({"list", "project", "-h"});
  EXPECT_EQ(help, kSubcommandPosix);
}

// Checks the command's own section only. Both rows reach column 34: "      /f, /filter:TERM" is 22
// wide and takes 12 blanks, "          /format:[table|csv]" is 29 wide and takes 5.
TEST(HelpTest, SubcommandWindowsStyle) {
  Fixture f(OptionStyle::Windows);
  std::string help = f.Help({"list", "project", "/?"});
  EXPECT_NE(help.find("\n[project command options]\n      /f, /filter:TERM            Only projects whose name contains TERM\n"
                      "          /format:[table|csv]     Output format (default: table)\n"),
            std::string::npos)
      << help;
}

// With a single subcommand the usage line names it instead of writing "<command>". The subcommand
// has no type, so it is listed under "Available commands", and that section must be the last thing
// in the text.
TEST(HelpTest, IntermediateCommandAndTypeSections) {
  Fixture f(OptionStyle::Posix);
  std::string help = f.Help({"list", "--help"});
  EXPECT_EQ(help.rfind("Usage:\n  cav [OPTIONS] list <project>\n", 0), 0u) << help;
  const std::string tail = "\n\nAvailable commands:\n  project  List projects\n";
  // The sizes are unsigned: with a shorter help the subtraction below would wrap round and substr
  // would throw, so the test has to stop here.
  ASSERT_GT(help.size(), tail.size());
  EXPECT_EQ(help.substr(help.size() - tail.size()), tail);
}

TEST(HelpTest, RootWithoutArgumentsThroughWriteHelp) {
  Fixture f(OptionStyle::Windows);
  (void)f.parser.ParseArgs({});
  std::ostringstream out;
  // The plural hook is passed explicitly because these calls do not take it from
  // parser.pluralHandler: the fixture sets that member, yet HelpText() without an argument yields
  // "entitys". Help requested through ParseArgs does use the member.
  f.parser.WriteHelp(&out, Pluralize);
  EXPECT_EQ(out.str(), kRootWindows);
  // Nothing is checked about a null stream except that the call returns.
  f.parser.WriteHelp(nullptr);
  // Without a plural hook "s" is appended.
  EXPECT_NE(f.parser.HelpText().find("Available entitys:\n"), std::string::npos);
}

// Up to three visible subcommands are spelled out in the usage line, sorted by name and not by the
// order of adding. From four on it says "<command>".
TEST(HelpTest, UsageLineSubcommandNames) {
  Empty a, b, c, d, hidden;
  Parser p(Record(), Default);
  p.name = "cav";
  ASSERT_TRUE(p.AddCommand("b", "", "", &b).ok());
  ASSERT_TRUE(p.AddCommand("c", "", "", &c).ok());
  ASSERT_TRUE(p.AddCommand("a", "", "", &a).ok());
  auto h = p.AddCommand("zz", "", "", &hidden);
  (*h)->hidden = true;
  // Four commands exist at this point, but the hidden one neither appears nor counts towards the
  // limit, so the names are still listed.
  EXPECT_EQ(p.HelpText().rfind("Usage:\n  cav [OPTIONS] <a | b | c>\n", 0), 0u);
  ASSERT_TRUE(p.AddCommand("d", "", "", &d).ok());
  EXPECT_EQ(p.HelpText().rfind("Usage:\n  cav [OPTIONS] <command>\n", 0), 0u);
}

TEST(HelpTest, WrapText) {
  EXPECT_EQ(WrapText("short", 20, "  "), "short");
  EXPECT_EQ(WrapText("one two three four", 9, ">"), "one two\n>three four");  // width clamped to 10
  // A word longer than the width is cut: 9 letters and a hyphen fill the 10 columns, an empty line
  // follows, and the remaining 6 letters start after the prefix.
  EXPECT_EQ(WrapText("aaaaaaaaaaaaaaa", 10, ">"), "aaaaaaaaa-\n\n>aaaaaa");
  // The leading newline is dropped and the last one kept. The prefix goes before "third" but not
  // on the empty line, so wrapping adds no trailing blanks there.
  EXPECT_EQ(WrapText("\nfirst\n\nthird\n", 20, "  "), "first\n\n  third\n");
  EXPECT_EQ(WrapText("  padded  ", 20, ""), "padded");
  // Cuts never fall inside a UTF-8 sequence.
  std::string word;
  // Each letter takes two bytes, 24 in all, and the width counts bytes. The hyphen leaves room for
  // 9, which would split the fifth letter, so the cut moves back to 8. The pieces are 8, 8 and 8
  // bytes, and the last one needs no hyphen.
  for (int i = 0; i < 12; ++i) word += "\xC3\xA9";
  std::string wrapped = WrapText(word, 10, "");
  EXPECT_EQ(wrapped, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9-\n\n" + word.substr(8, 8) + "-\n\n" + word.substr(16));
  // Empty text gives an empty result without the prefix, even at width 0.
  EXPECT_EQ(WrapText("", 0, "x"), "");
}

TEST(HelpTest, DescriptionWordLongerThanWidth) {
  // A local class may not have static data members, so the table has to live inside the static
  // function. No option here has a short name, so the long name starts at column 2 rather than 6.
  struct R {
    std::string a;
    static const FieldTable& FlagFields() {
      static const auto t = Table<R>(Field("A", &R::a, R"(long:"a" description:"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")"));
      return t;
    }
  } r;
  Parser p(&r, Default, OptionStyle::Posix);
  p.name = "t";
  std::string help = p.HelpText();
  // D = 9, the width 71: 70 characters, "-", an empty line, the rest after 9 blanks.
  EXPECT_NE(help.find("\n  --a=   " + std::string(70, 'x') + "-\n\n" + std::string(9, ' ') + std::string(10, 'x') + "\n"),
            std::string::npos)
      << help;
}

// Covers where the default shown in brackets comes from. Several default tags are joined with
// commas, a value with a tab is quoted and escaped, and without a tag the record's own value is
// used, such as the 5 in n. A mask replaces the real default, and an environment variable is shown
// in square brackets.
TEST(HelpTest, DefaultLiterals) {
  struct R {
    std::vector<std::string> outputs;
    std::string tabbed;
    int n = 5;
    bool flag = false;
    std::optional<int> ref;
    std::string env;
    std::string masked;
    std::string noDesc;
    static const FieldTable& FlagFields() {
      static const auto t = Table<R>(
          Field("O", &R::outputs, R"(long:"o" default:"-" default:"table" description:"outputs")"),
          Field("T", &R::tabbed, R"(long:"t" default:"a	b" description:"tab")"),
          Field("N", &R::n, R"(long:"n" description:"number")"),
          Field("F", &R::flag, R"(long:"flag" description:"flag")"),
          Field("Ref", &R::ref, R"(long:"ref" description:"ref")"),
          Field("Env", &R::env, R"(long:"env" env:"CAV_X" description:"env")"),
          Field("Masked", &R::masked, R"(long:"masked" default:"secret" default-mask:"****" description:"masked")"),
          Field("NoDesc", &R::noDesc, R"(long:"nodesc" env:"CAV_Y" default:"z")"));
      return t;
    }
  } r;
  // Set before the parser sees the record, to show that a switch which is already on still gets no
  // default in the help.
  r.flag = true;
  Parser p(&r, Default, OptionStyle::Posix);
  p.name = "t";
  (void)p.ParseArgs({"--help"});
  std::string help = p.HelpText();
  EXPECT_NE(help.find("outputs (default: -, table)\n"), std::string::npos) << help;
  EXPECT_NE(help.find("tab (default: \"a\\tb\")\n"), std::string::npos) << help;
  EXPECT_NE(help.find("number (default: 5)\n"), std::string::npos);
  EXPECT_NE(help.find("flag\n"), std::string::npos);
  EXPECT_NE(help.find("ref\n"), std::string::npos);
  EXPECT_NE(help.find("env [$CAV_X]\n"), std::string::npos);
  EXPECT_NE(help.find("masked (default: ****)\n"), std::string::npos);
  // Without a description the line ends right after the name: no padding, and neither the variable
  // nor the default is shown.
  EXPECT_NE(help.find("      --nodesc=\n"), std::string::npos);
}

// Looks for fragments, because the rest of the title line is not fixed here. Hyphens in names are
// escaped as roff requires for a literal minus. Nested commands are headed by their full path,
// "list project", and an option with a variable shows that variable as its default.
TEST(HelpTest, ManPage) {
  Fixture f(OptionStyle::Posix);
  std::ostringstream out;
  f.parser.WriteManPage(&out);
  std::string man = out.str();
  EXPECT_EQ(man.rfind(".TH cav 1 \"", 0), 0u);
  EXPECT_NE(man.find(".SH NAME\ncav \\- Command Line Interface (CLI) to the Cartavo Moravel.\n"), std::string::npos);
  EXPECT_NE(man.find("\\fB\\-V\\fR, \\fB\\-\\-version\\fR"), std::string::npos);
  EXPECT_NE(man.find(".SH COMMANDS\n"), std::string::npos);
  EXPECT_NE(man.find(".SS list project\n"), std::string::npos);
  EXPECT_EQ(man.find("secret"), std::string::npos);
  EXPECT_NE(man.find("<default: \\fI$CARTAVO_API_SERVER\\fR>"), std::string::npos) << man;
}

}  // namespace
}  // namespace cav::flags

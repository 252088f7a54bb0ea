// The argument loop with values, defaults and errors.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>

#include "fixtures.h"
#include "flags/number.h"
#include "flags/parser.h"

namespace cav::flags {
namespace {

using testing::RunRecorder;

// Feeds fixed argument lists to the parser and compares the filled fields, the exact error texts
// and kinds, and the command runs with what is expected. Each option record here offers a static
// field table that ties member pointers to tag strings, and the parser writes through it into the
// record it was given. The tree fixture joins a global record and several commands under one
// parser with a fake environment, so a test sets variables first, then parses, then reads the
// records. Values stay in a record after a parse, so table-driven tests build fresh records for
// each case.
struct Global {
  // Each occurrence adds one element, so the size counts how often the option was given: "-vv"
  // leaves two.
  std::vector<bool> verbose;
  bool quiet = false;
  std::string name;
  int count = 0;
  double ratio = 0;
  std::string level;
  // Starts non-empty so that tests can tell a list left alone from one that the command line
  // replaced.
  std::vector<std::string> tags{"initial"};
  std::map<std::string, std::string> kv;
  std::string opt;
  std::chrono::nanoseconds wait{};
  std::string raw;
  // Stays empty until a value is given, which sets "not given" apart from a limit of 0.
  std::optional<std::int64_t> limit;
  std::string fromEnv;
  std::vector<std::string> envList;
  static const FieldTable& FlagFields() {
    // Built on the first call and then shared by all instances. That works because the table holds
    // member pointers and tag text, not the address of any one record. A key may repeat, as choice
    // does for Level, where each occurrence adds one allowed value.
    static const auto t = Table<Global>(
        Field("Verbose", &Global::verbose, R"(short:"v" long:"verbose" description:"more")"),
        Field("Quiet", &Global::quiet, R"(short:"q" long:"quiet")"),
        Field("Name", &Global::name, R"(short:"n" long:"name")"),
        Field("Count", &Global::count, R"(short:"c" long:"count")"),
        Field("Ratio", &Global::ratio, R"(long:"ratio")"),
        Field("Level", &Global::level, R"(long:"level" choice:"low" choice:"medium" choice:"high")"),
        Field("Tags", &Global::tags, R"(short:"t" long:"tag")"),
        Field("KV", &Global::kv, R"(long:"set")"),
        Field("Opt", &Global::opt, R"(short:"o" long:"opt" optional:"yes" optional-value:"auto")"),
        Field("Wait", &Global::wait, R"(long:"wait")"),
        Field("Raw", &Global::raw, R"(long:"raw" unquote:"false")"),
        Field("Limit", &Global::limit, R"(long:"limit")"),
        Field("FromEnv", &Global::fromEnv, R"(long:"from-env" default:"declared" env:"CAV_TEST_VALUE")"),
        Field("EnvList", &Global::envList, R"(long:"env-list" env:"CAV_TEST_LIST" env-delim:",")"));
    return t;
  }
};

// Covers a single positional followed by a list: the first word fills the string and all later
// words go to the list, so nothing is left over for the command's own arguments.
struct ListCmd : RunRecorder {
  std::string filter;
  struct Positional {
    std::string first;
    std::vector<std::string> rest;
    static const FieldTable& FlagFields() {
      static const auto t = Table<Positional>(Field("First", &Positional::first, R"(positional-arg-name:"first")"),
                                              Field("Rest", &Positional::rest, R"(positional-arg-name:"rest")"));
      return t;
    }
  } args;
  static const FieldTable& FlagFields() {
    // The positional-args tag turns the nested struct into the command's word slots. They are
    // filled in table order, so First must stay ahead of Rest.
    static const auto t = Table<ListCmd>(Field("Filter", &ListCmd::filter, R"(short:"f" long:"filter")"),
                                         Field("Args", &ListCmd::args, R"(positional-args:"yes")"));
    return t;
  }
};

// Both options are required, and the tag on Args makes both words required too. The inner fields
// carry no tag text, so error messages call them by their field names, `Name` and `Other`.
struct GetCmd : RunRecorder {
  std::string id;
  std::string mode;
  struct Positional {
    std::string name;
    std::string other;
    static const FieldTable& FlagFields() {
      static const auto t = Table<Positional>(Field("Name", &Positional::name), Field("Other", &Positional::other));
      return t;
    }
  } args;
  static const FieldTable& FlagFields() {
    static const auto t = Table<GetCmd>(Field("Id", &GetCmd::id, R"(long:"id" required:"yes")"),
                                        Field("Mode", &GetCmd::mode, R"(short:"m" long:"mode" required:"1")"),
                                        Field("Args", &GetCmd::args, R"(positional-args:"yes" required:"yes")"));
    return t;
  }
};

struct CountCmd : RunRecorder {
  struct Positional {
    std::vector<std::string> items;
    std::vector<int> numbers;
    static const FieldTable& FlagFields() {
      // The range gives the least and the greatest number of words for the list: one word fails,
      // two or three pass, four fail.
      static const auto t = Table<Positional>(Field("Items", &Positional::items, R"(positional-arg-name:"item" required:"2-3")"));
      return t;
    }
  } args;
  static const FieldTable& FlagFields() {
    static const auto t = Table<CountCmd>(Field("Args", &CountCmd::args, R"(positional-args:"yes")"));
    return t;
  }
};

// The positional is an int, so a word such as "abc" fails in conversion after the command itself
// has been found.
struct NumArgCmd : RunRecorder {
  struct Positional {
    int n = 0;
    static const FieldTable& FlagFields() {
      static const auto t = Table<Positional>(Field("N", &Positional::n));
      return t;
    }
  } args;
  static const FieldTable& FlagFields() {
    static const auto t = Table<NumArgCmd>(Field("Args", &NumArgCmd::args, R"(positional-args:"yes")"));
    return t;
  }
};

// Has no options and is no RunRecorder. It serves as a bare parent for subcommands and as a
// command whose leftover words can be seen only through the command handler.
struct Plain {
  static const FieldTable& FlagFields() {
    static const FieldTable t;
    return t;
  }
};

// The parser works on the addresses of these members, so a Tree has to stay where it was built.
// Tests read results straight from the members after parsing.
struct Tree {
  Global global;
  ListCmd list;
  GetCmd get;
  CountCmd count;
  NumArgCmd num;
  Plain project;
  RunRecorder* none = nullptr;
  RunRecorder create, remove, hidden;
  base::FakeEnv env;
  std::unique_ptr<Parser> parser;
  std::ostringstream echo;

  // The style is passed in, so the POSIX and the Windows spelling can both be tested on one
  // machine. The checks are EXPECT and not ASSERT because a fatal assertion returns from its
  // function, which a constructor does not allow.
  explicit Tree(OptionStyle style, flags::Options options = Default) {
    parser = NewParser(&global, options, style, &env);
    parser->name = "cav";
    // Sends echoed errors to a string, which keeps the test output readable and lets a test
    // compare the echoed text.
    parser->errorOutput = &echo;
    EXPECT_TRUE(parser->AddCommand("list", "List things", "", &list).ok());
    EXPECT_TRUE(parser->AddCommand("get", "Get one", "", &get).ok());
    EXPECT_TRUE(parser->AddCommand("count", "Count", "", &count).ok());
    EXPECT_TRUE(parser->AddCommand("num", "Number", "", &num).ok());
    EXPECT_TRUE(parser->AddCommand("project", "Projects", "", &project).ok());
  }
  // Subcommands with RunRecorder records.
  struct Sub : RunRecorder {
    static const FieldTable& FlagFields() {
      static const FieldTable t;
      return t;
    }
  };
  Sub subCreate, subDelete, subSecret;
  // Kept apart from the constructor because children change how "project" parses: with them it
  // demands a subcommand, without them it accepts plain words. Call it before parsing. It returns
  // void, as the fatal assertions need.
  void AddProjectChildren() {
    Command* p = parser->Find("project");
    ASSERT_TRUE(p->AddCommand("create", "Create one", "", &subCreate).ok());
    ASSERT_TRUE(p->AddCommand("delete", "Delete one", "", &subDelete).ok());
    // A hidden command is left out of the lists in error messages but can still be selected by
    // name.
    auto s = p->AddCommand("secret", "", "", &subSecret);
    (*s)->hidden = true;
  }
  // The arguments start with the first real one. There is no program name in front.
  base::Result<std::vector<std::string>> Parse(std::vector<std::string> args) { return parser->ParseArgs(args); }
};

// Parses and returns the error text ("" on success).
std::string ErrorOf(Tree& t, std::vector<std::string> args) {
  // Folds success and failure into one string, so a table can hold both kinds of case. A test that
  // needs the error kind calls Parse directly instead.
  auto r = t.Parse(std::move(args));
  return r.ok() ? "" : r.error().message();
}

TEST(ParseTest, OptionSyntaxPosix) {
  Tree t(OptionStyle::Posix);
  // Mixes the POSIX spellings in one call. "-vvq" is three short options, adding two elements to
  // verbose and setting quiet. "-nfoo" has its value glued on, and "-c=3" drops the equals sign.
  // "k:v:w" splits at the first colon, giving key "k" and value "v:w".
  ASSERT_EQ(ErrorOf(t, {"-vvq", "-nfoo", "-c=3", "--ratio", "-1.5", "--tag=a", "-t", "b", "--set", "k:v:w",
                        "--wait=1h30m", "--limit", "-4", "list", "-f", "x", "one", "two", "three"}),
            "");
  EXPECT_EQ(t.global.verbose, (std::vector<bool>{true, true}));
  EXPECT_TRUE(t.global.quiet);
  EXPECT_EQ(t.global.name, "foo");
  EXPECT_EQ(t.global.count, 3);
  EXPECT_EQ(t.global.ratio, -1.5);
  EXPECT_EQ(t.global.tags, (std::vector<std::string>{"a", "b"}));  // the command line replaces "initial"
  EXPECT_EQ(t.global.kv.at("k"), "v:w");
  // 1h30m is 60 + 30 = 90 minutes.
  EXPECT_EQ(t.global.wait, std::chrono::minutes(90));
  EXPECT_EQ(*t.global.limit, -4);
  EXPECT_EQ(t.list.filter, "x");
  EXPECT_EQ(t.list.args.first, "one");
  EXPECT_EQ(t.list.args.rest, (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(t.list.runs, 1);
  // The words one, two and three all went into the positional fields, so nothing remains to hand
  // to the command.
  EXPECT_TRUE(t.list.got.empty());
}

// In the POSIX style a leading slash has no special meaning, so even "/v", which matches a short
// option's letter, stays a word and verbose remains empty.
TEST(ParseTest, SlashOptionsArePathsOnPosix) {
  Tree t(OptionStyle::Posix);
  ASSERT_EQ(ErrorOf(t, {"list", "/etc/passwd", "/v"}), "");
  EXPECT_EQ(t.list.args.first, "/etc/passwd");
  EXPECT_EQ(t.list.args.rest, std::vector<std::string>{"/v"});
  EXPECT_TRUE(t.global.verbose.empty());
}

TEST(ParseTest, OptionSyntaxWindows) {
  Tree t(OptionStyle::Windows);
  // Slash options take their value after a colon or as the next argument, and the dash forms work
  // beside them. A lone "/" or "-" names no option, so the two at the end become the positional
  // words of list.
  ASSERT_EQ(ErrorOf(t, {"/v", "/verbose", "/name:foo", "/c", "7", "/tag:x", "/t", "y", "-q", "--ratio=2", "list",
                        "/f", "z", "/", "-"}),
            "");
  EXPECT_EQ(t.global.verbose.size(), 2u);
  EXPECT_EQ(t.global.name, "foo");
  EXPECT_EQ(t.global.count, 7);
  EXPECT_EQ(t.global.tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(t.global.quiet);
  EXPECT_EQ(t.global.ratio, 2);
  EXPECT_EQ(t.list.filter, "z");
  EXPECT_EQ(t.list.args.first, "/");
  EXPECT_EQ(t.list.args.rest, std::vector<std::string>{"-"});
}

// One row of a table test. An empty error means that the arguments must parse.
struct SyntaxCase {
  std::vector<std::string> args;
  std::string error;
};

TEST(ParseTest, SyntaxErrorsWindows) {
  // With a slash, the colon separates the value and "=" does not, so "/n=foo" is looked up whole
  // as `n=foo'. With two dashes it is the other way round. Messages spell options with a slash
  // even when the user typed a dash, as "-q=1" shows.
  const std::vector<SyntaxCase> cases = {
      // "/" with a letter, ":" and a value names the long option of that letter.
      {{"/n:foo"}, "unknown flag `n'"},  // only a short option n exists
      {{"/t:x"}, "unknown flag `t'"},
      {{"/n=foo"}, "unknown flag `n=foo'"},
      {{"/name=foo"}, "unknown flag `name=foo'"},
      {{"--name:foo"}, "unknown flag `name:foo'"},
      {{"/q:1"}, "unknown flag `q'"},  // "/q:1" names the long option q
      {{"-q=1"}, "bool flag `/q, /quiet' cannot have an argument"},
      {{"/quiet:1"}, "bool flag `/q, /quiet' cannot have an argument"},
      {{"/n"}, "expected argument for flag `/n, /name'"},
      {{"/n", "/q"}, "expected argument for flag `/n, /name', but got option `/q'"},
      {{"/n", "--"}, "expected argument for flag `/n, /name', but got double dash `--'"},
      {{"/count", "x"}, "invalid argument for flag `/c, /count' (expected a whole number): parsing \"x\": invalid syntax"},
  };
  for (const auto& c : cases) {
    Tree t(OptionStyle::Windows);
    // The command goes first so that a missing command cannot hide the option error under test.
    // The case's own first argument is then args[1], which names the case when a check fails.
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(ErrorOf(t, args), c.error) << args[1];
  }
}

TEST(ParseTest, SyntaxErrorsPosix) {
  // In a group of short options the letters are read left to right: "-qx" accepts q and fails at
  // x, while "-nq" ends at n, which takes the rest as its value. "--quiet=" fails although the
  // value is empty, because the equals sign alone counts as giving one. Choices are compared with
  // case, so "LOW" is not "low", and 99999999999 is beyond a 32-bit int, whose maximum is
  // 2147483647.
  const std::vector<SyntaxCase> cases = {
      {{"--nope"}, "unknown flag `nope'"},
      {{"--nope=1"}, "unknown flag `nope'"},
      {{"-x"}, "unknown flag `x'"},
      {{"-qx"}, "unknown flag `x'"},
      {{"-qn"}, "expected argument for flag `-n, --name'"},
      {{"-nq"}, ""},  // glued value "q"
      {{"-q=1"}, "bool flag `-q, --quiet' cannot have an argument"},
      {{"--quiet="}, "bool flag `-q, --quiet' cannot have an argument"},
      {{"--name"}, "expected argument for flag `-n, --name'"},
      {{"--name", "-q"}, "expected argument for flag `-n, --name', but got option `-q'"},
      {{"--name", "-5"}, "expected argument for flag `-n, --name', but got option `-5'"},
      {{"--name", "--"}, "expected argument for flag `-n, --name', but got double dash `--'"},
      {{"--count", "abc"},
       "invalid argument for flag `-c, --count' (expected a whole number): parsing \"abc\": invalid syntax"},
      {{"--count", "99999999999"},
       "invalid argument for flag `-c, --count' (expected a whole number): parsing \"99999999999\": value out of range"},
      {{"--ratio", "x"},
       "invalid argument for flag `--ratio' (expected a number): parsing \"x\": invalid syntax"},
      {{"--wait", "5"}, "invalid argument for flag `--wait' (expected a duration such as 90s): missing unit in duration \"5\""},
      {{"--name", "\"open"}, "invalid argument for flag `-n, --name' (expected a text): invalid syntax"},
      {{"--level", "LOW"}, "Invalid value `LOW' for option `--level'. Allowed values are: low, medium or high"},
      {{"--set", "x:1", "--limit", "z"},
       "invalid argument for flag `--limit' (expected a whole number): parsing \"z\": invalid syntax"},
  };
  for (const auto& c : cases) {
    Tree t(OptionStyle::Posix);
    // The command stands before the case's arguments for another reason too: if it came last, a
    // bare "--name" would take "list" as its value and the missing-argument error would never
    // appear.
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(ErrorOf(t, args), c.error) << args[1];
  }
}

TEST(ParseTest, ValuesFromTheCommandLine) {
  Tree t(OptionStyle::Posix);
  // The empty value is fine for the text option, so parsing goes on to "-c=", where an empty text
  // is no whole number. The error therefore names count and not name.
  ASSERT_EQ(ErrorOf(t, {"--name=", "-c=", "--raw", "\"x\"", "--set", "plain", "list"}),
            "invalid argument for flag `-c, --count' (expected a whole number): parsing \"\": invalid syntax");
  Tree u(OptionStyle::Posix);
  // The value for -n is six characters: two quotes around a, backslash, t, b. Unquoting makes it
  // three, with a real tab in the middle, and it replaces the empty value given earlier. The raw
  // option keeps its quotes, and a map entry without a colon becomes a key with an empty value.
  ASSERT_EQ(ErrorOf(u, {"--name=", "--raw", "\"x\"", "--set", "plain", "-n", "\"a\\tb\"", "list"}), "");
  EXPECT_EQ(u.global.name, "a\tb");
  EXPECT_EQ(u.global.raw, "\"x\"");  // unquote:"false"
  EXPECT_EQ(u.global.kv.at("plain"), "");
  Tree e(OptionStyle::Posix);
  ASSERT_EQ(ErrorOf(e, {"--name=", "list"}), "");
  EXPECT_EQ(e.global.name, "");
}

TEST(ParseTest, NegativeNumbers) {
  Tree t(OptionStyle::Posix);
  // The separate arguments -12 and -5s are taken as values because a count and a duration can be
  // negative. The word -3 belongs to a positional and follows the double dash, after which nothing
  // is read as an option.
  ASSERT_EQ(ErrorOf(t, {"-c", "-12", "--wait", "-5s", "num", "--", "-3"}), "");
  EXPECT_EQ(t.global.count, -12);
  EXPECT_EQ(t.global.wait, std::chrono::seconds(-5));
  EXPECT_EQ(t.num.args.n, -3);
}

// A number with its own conversion, numeric like the built-in kinds.
struct SignedDecimal : Unmarshaler {
  double value = 0;
  // A text that ParseDecimal rejects ends the function with that error. The empty error at the end
  // means success.
  base::Error UnmarshalFlag(std::string_view text) override {
    CAV_ASSIGN_OR_RETURN(value, ParseDecimal(text));
    return {};
  }
  // Marks the type as one that may take a negative number from the next argument. With it
  // "--decimal -0.5" is a value; Label has no such mark, so "--label -1" is refused as an option.
  static constexpr bool FlagIsSignedNumber() { return true; }
};

// A value with its own conversion that is no number.
struct Label : Unmarshaler {
  std::string text;
  base::Error UnmarshalFlag(std::string_view t) override {
    // Copied into the string because a view does not own its characters and may not outlive the
    // call.
    text = std::string(t);
    return {};
  }
};

// Holds plain, optional and list forms of signed numbers, which shows that the rule for negative
// values also reaches the type inside a wrapper. The unsigned field and the label are the
// counterexamples.
struct Numbers {
  int whole = 0;
  double real = 0;
  std::optional<std::int64_t> limit;
  SignedDecimal decimal;
  std::optional<SignedDecimal> yield;
  std::vector<SignedDecimal> decimals;
  unsigned count = 0;
  Label label;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Numbers>(
        Field("Whole", &Numbers::whole, R"(long:"whole")"), Field("Real", &Numbers::real, R"(long:"real")"),
        Field("Limit", &Numbers::limit, R"(long:"limit")"), Field("Decimal", &Numbers::decimal, R"(long:"decimal")"),
        Field("Yield", &Numbers::yield, R"(long:"yield")"), Field("Decimals", &Numbers::decimals, R"(long:"decimals")"),
        Field("Count", &Numbers::count, R"(long:"count")"), Field("Label", &Numbers::label, R"(long:"label")"));
    return t;
  }
};

// A value that starts with "-" and a digit, taken from the next argument,
// is the value of a numeric option of any kind and an option after any
// other.
TEST(ParseTest, NegativeNumbersForEveryNumericKind) {
  // The last three rows show three ways to lose the value: "-x" has no digit after the dash, an
  // unsigned count cannot be negative, and a label is not numeric.
  struct Case {
    const char* option;
    const char* value;
    std::string error;
  } cases[] = {
      {"--whole", "-5", ""},
      {"--real", "-0.5", ""},
      {"--limit", "-7", ""},
      {"--decimal", "-1", ""},
      {"--decimal", "-0.5", ""},
      {"--yield", "-1", ""},
      {"--yield", "-2.5e1", ""},
      {"--decimals", "-3", ""},
      {"--yield", "-x", "expected argument for flag `--yield', but got option `-x'"},
      {"--count", "-1", "expected argument for flag `--count', but got option `-1'"},
      {"--label", "-1", "expected argument for flag `--label', but got option `-1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    // A new record and parser for each row, so no value of an earlier row can affect a later one.
    Numbers n;
    base::FakeEnv env;
    auto parser = NewParser(&n, Default, OptionStyle::Posix, &env);
    parser->name = "cav";
    std::ostringstream echo;
    parser->errorOutput = &echo;
    auto r = parser->ParseArgs({c.option, c.value});
    EXPECT_EQ(r.ok() ? "" : r.error().message(), c.error);
  }
  Numbers n;
  base::FakeEnv env;
  auto parser = NewParser(&n, Default, OptionStyle::Posix, &env);
  // The loop above compares errors alone, so this second pass checks that the values arrive. The
  // repeated list option appends, leaving -3 and then -4.
  ASSERT_TRUE(parser->ParseArgs({"--decimal", "-0.5", "--yield", "-1", "--decimals", "-3", "--decimals", "-4"}).ok());
  EXPECT_EQ(n.decimal.value, -0.5);
  ASSERT_TRUE(n.yield.has_value());
  EXPECT_EQ(n.yield->value, -1);
  // Fatal on purpose: the next check reads index 1, which must not happen on a shorter list.
  ASSERT_EQ(n.decimals.size(), 2u);
  EXPECT_EQ(n.decimals[1].value, -4);
}

TEST(ParseTest, OptionalValues) {
  Tree t(OptionStyle::Posix);
  // An option with an optional value never takes the next argument. Here "--opt" falls back to
  // "auto" and "list" is still free to select the command.
  ASSERT_EQ(ErrorOf(t, {"--opt", "list"}), "");
  EXPECT_EQ(t.global.opt, "auto");
  EXPECT_EQ(t.list.args.first, "");  // "list" was not taken as the optional value
  Tree u(OptionStyle::Posix);
  // The later occurrence wins: "given" is stored first, then the bare "-o" overwrites it with
  // "auto".
  ASSERT_EQ(ErrorOf(u, {"--opt=given", "-o", "list"}), "");
  EXPECT_EQ(u.global.opt, "auto");
  Tree w(OptionStyle::Posix);
  // A short option with an optional value gets it glued on, since a separate word would be left
  // for the command.
  ASSERT_EQ(ErrorOf(w, {"-ogiven", "list"}), "");
  EXPECT_EQ(w.global.opt, "given");
}

// With the default options a double dash makes each later argument a plain word, so "-v" and
// "--name" fill the positional fields and verbose stays empty.
TEST(ParseTest, DoubleDash) {
  Tree t(OptionStyle::Posix);
  ASSERT_EQ(ErrorOf(t, {"list", "--", "-v", "--name"}), "");
  EXPECT_EQ(t.list.args.first, "-v");
  EXPECT_EQ(t.list.args.rest, std::vector<std::string>{"--name"});
  EXPECT_TRUE(t.global.verbose.empty());
  Tree noBit(OptionStyle::Posix, BuiltinHelp);
  // Without DoubleDashEndsOptions "--" is an argument like any other.
  ASSERT_EQ(ErrorOf(noBit, {"list", "--", "-v"}), "");
  // The double dash itself takes the first positional slot, and the "-v" after it is still read as
  // an option.
  EXPECT_EQ(noBit.list.args.first, "--");
  EXPECT_EQ(noBit.global.verbose.size(), 1u);
  Tree arg(OptionStyle::Posix, BuiltinHelp);
  ASSERT_EQ(ErrorOf(arg, {"-n", "--", "list"}), "");
  // The same change lets a text option take "--" as its value, which is an error under the default
  // options.
  EXPECT_EQ(arg.global.name, "--");
}

TEST(ParseTest, OptionOfSubcommandBeforeItsName) {
  Tree t(OptionStyle::Posix);
  // Options are looked up in the commands selected so far. Before "list" is read its -f is not
  // known, whereas global options stay known after a subcommand.
  EXPECT_EQ(ErrorOf(t, {"-f", "x", "list"}), "unknown flag `f'");
  Tree u(OptionStyle::Posix);
  EXPECT_EQ(ErrorOf(u, {"list", "-v"}), "");  // a global option after the subcommand
  EXPECT_EQ(u.global.verbose.size(), 1u);
}

TEST(ParseTest, RequiredOptionsAndArguments) {
  // Required options are checked before required words, so a bare "get" reports the two flags and
  // says nothing of Name and Other. One message names all the missing items of its group.
  const std::vector<SyntaxCase> cases = {
      {{"get"}, "the required flags `--id' and `-m, --mode' were not specified"},
      {{"get", "--id", "1"}, "the required flag `-m, --mode' was not specified"},
      {{"get", "--id", "1", "-m", "x"}, "the required arguments `Name` and `Other` were not provided"},
      {{"get", "--id", "1", "-m", "x", "n"}, "the required argument `Other` was not provided"},
      {{"get", "--id", "1", "-m", "x", "n", "o"}, ""},
      {{"count"}, "the required argument `item (at least 2 arguments, but got only 0)` was not provided"},
      {{"count", "a"}, "the required argument `item (at least 2 arguments, but got only 1)` was not provided"},
      {{"count", "a", "b", "c", "d"}, "the required argument `item (at most 3 arguments, but got 4)` was not provided"},
      {{"count", "a", "b"}, ""},
  };
  for (const auto& c : cases) {
    Tree t(OptionStyle::Posix);
    EXPECT_EQ(ErrorOf(t, c.args), c.error) << c.args.size();
  }
  // The same check in the Windows style: the option names in the message follow the parser's
  // style.
  Tree w(OptionStyle::Windows);
  EXPECT_EQ(ErrorOf(w, {"get"}), "the required flags `/id' and `/m, /mode' were not specified");
}

struct MinMaxCmd : RunRecorder {
  struct Positional {
    std::vector<std::string> one;
    static const FieldTable& FlagFields() {
      // A single number on a list sets the minimum alone: one word or more, with no upper bound.
      static const auto t = Table<Positional>(Field("One", &Positional::one, R"(required:"1")"));
      return t;
    }
  } args;
  struct Zero {
    std::vector<std::string> none;
    static const FieldTable& FlagFields() {
      // A range of 0-0 allows no word at all, so the first word given is already one too many.
      static const auto t = Table<Zero>(Field("None", &Zero::none, R"(required:"0-0")"));
      return t;
    }
  };
  static const FieldTable& FlagFields() {
    static const auto t = Table<MinMaxCmd>(Field("Args", &MinMaxCmd::args, R"(positional-args:"yes")"));
    return t;
  }
};
struct ZeroCmd : RunRecorder {
  MinMaxCmd::Zero args;
  static const FieldTable& FlagFields() {
    static const auto t = Table<ZeroCmd>(Field("Args", &ZeroCmd::args, R"(positional-args:"yes")"));
    return t;
  }
};

TEST(ParseTest, ListArgumentCounts) {
  MinMaxCmd one;
  ZeroCmd zero;
  Parser p(Record(), Default);
  ASSERT_TRUE(p.AddCommand("one", "", "", &one).ok());
  ASSERT_TRUE(p.AddCommand("zero", "", "", &zero).ok());
  auto r = p.ParseArgs({"one"});
  // With a minimum of 1 the text leaves out the "but got" part, which the larger minimum of the
  // count command has.
  EXPECT_EQ(r.error().message(), "the required argument `One (at least 1 argument)` was not provided");
  EXPECT_EQ(KindOf(r.error()), ErrorType::Required);
  Parser q(Record(), Default);
  ASSERT_TRUE(q.AddCommand("zero", "", "", &zero).ok());
  EXPECT_EQ(q.ParseArgs({"zero", "x"}).error().message(), "the required argument `None (zero arguments)` was not provided");
}

TEST(ParseTest, DefaultsAndEnvironment) {
  Tree t(OptionStyle::Posix);
  // Nothing is set in the fake environment, so the declared default applies to fromEnv. The list
  // with a variable but no default stays empty.
  ASSERT_EQ(ErrorOf(t, {"list"}), "");
  EXPECT_EQ(t.global.fromEnv, "declared");
  EXPECT_TRUE(t.global.envList.empty());
  EXPECT_EQ(t.global.tags, std::vector<std::string>{"initial"});  // no default: kept
  Tree e(OptionStyle::Posix);
  e.env.SetEnv("CAV_TEST_VALUE", "");
  // Split at each comma, and the empty middle part is kept, so the list has three elements.
  e.env.SetEnv("CAV_TEST_LIST", "a,,b");
  ASSERT_EQ(ErrorOf(e, {"list"}), "");
  EXPECT_EQ(e.global.fromEnv, "");  // an empty variable is a value
  EXPECT_EQ(e.global.envList, (std::vector<std::string>{"a", "", "b"}));
  Tree c(OptionStyle::Posix);
  // All three sources are present in this case. The command line beats the variable, and the
  // variable beats the declared default.
  c.env.SetEnv("CAV_TEST_VALUE", "env");
  ASSERT_EQ(ErrorOf(c, {"--from-env", "cli", "list"}), "");
  EXPECT_EQ(c.global.fromEnv, "cli");  // the command line wins
}

// The default of mode is not among its own choices, so parsing fails unless --mode is given. The
// field n has no default and can fail only through a bad value or its variable.
struct BadDefaults {
  int n = 0;
  std::string mode;
  static const FieldTable& FlagFields() {
    static const auto t = Table<BadDefaults>(Field("N", &BadDefaults::n, R"(long:"n" env:"CAV_N")"),
                                             Field("Mode", &BadDefaults::mode, R"(long:"mode" default:"x" choice:"a" choice:"b")"));
    return t;
  }
};

// Every value kind names what it expects in the system's own words, and the
// converter's text names the rejected input and the reason.
TEST(ParseTest, ConversionFailuresNameTheOptionAndTheExpectedValue) {
  struct Kinds {
    int whole = 0;
    unsigned count = 0;
    double ratio = 0;
    std::chrono::nanoseconds wait{};
    std::map<std::string, int> weights;
    std::map<std::string, std::string> labels;
    std::optional<std::int64_t> limit;
    std::vector<double> yields;
    std::function<void(int)> pick;
    static const FieldTable& FlagFields() {
      static const auto t = Table<Kinds>(Field("Whole", &Kinds::whole, R"(long:"whole")"),
                                         Field("Count", &Kinds::count, R"(long:"count")"),
                                         Field("Ratio", &Kinds::ratio, R"(long:"ratio")"),
                                         Field("Wait", &Kinds::wait, R"(long:"wait")"),
                                         Field("Weights", &Kinds::weights, R"(long:"weight")"),
                                         Field("Labels", &Kinds::labels, R"(long:"label")"),
                                         Field("Limit", &Kinds::limit, R"(long:"limit")"),
                                         Field("Yields", &Kinds::yields, R"(long:"yield")"),
                                         Field("Pick", &Kinds::pick, R"(long:"pick")"));
      return t;
    }
  };
  // "--count=-1" uses the equals sign for a reason: as a separate argument -1 would be taken for
  // an option and never reach the conversion. For the weight map the key "a" is accepted and the
  // value "b" is what fails, so the message quotes "b" alone.
  const std::vector<SyntaxCase> cases = {
      {{"--whole", "HIGH"}, "invalid argument for flag `--whole' (expected a whole number): parsing \"HIGH\": invalid syntax"},
      {{"--whole", "99999999999"},
       "invalid argument for flag `--whole' (expected a whole number): parsing \"99999999999\": value out of range"},
      {{"--count=-1"}, "invalid argument for flag `--count' (expected a whole number of 0 or more): parsing \"-1\": invalid syntax"},
      {{"--ratio", "half"}, "invalid argument for flag `--ratio' (expected a number): parsing \"half\": invalid syntax"},
      {{"--wait", "soon"}, "invalid argument for flag `--wait' (expected a duration such as 90s): invalid duration \"soon\""},
      {{"--wait", "5"}, "invalid argument for flag `--wait' (expected a duration such as 90s): missing unit in duration \"5\""},
      {{"--weight", "a:b"},
       "invalid argument for flag `--weight' (expected a key:value pair whose value is a whole number): parsing \"b\": invalid syntax"},
      {{"--limit", "x"}, "invalid argument for flag `--limit' (expected a whole number): parsing \"x\": invalid syntax"},
      {{"--yield", "1.5.2"}, "invalid argument for flag `--yield' (expected a number): parsing \"1.5.2\": invalid syntax"},
      {{"--pick", "one"}, "invalid argument for flag `--pick' (expected a whole number): parsing \"one\": invalid syntax"},
  };
  for (const auto& c : cases) {
    Kinds k;
    Parser p(&k, Default, OptionStyle::Posix);
    auto r = p.ParseArgs(c.args);
    ASSERT_FALSE(r.ok()) << c.args[0];
    EXPECT_EQ(r.error().message(), c.error);
    // A refused value has the Marshal kind whatever the type of the field.
    EXPECT_EQ(KindOf(r.error()), ErrorType::Marshal);
  }
  // A text map expects a plain pair; a text never fails.
  Kinds k;
  Parser p(&k, Default, OptionStyle::Posix);
  ASSERT_TRUE(p.ParseArgs({"--label", "a:b:c"}).ok());
  EXPECT_EQ(k.labels.at("a"), "b:c");
  // Asked for directly, since a text map accepts what it is given and so its wording cannot be
  // seen in a conversion error.
  EXPECT_EQ(Value::Of(&k.labels).TypeName(), "a key:value pair");
}

TEST(ParseTest, FailingDefaultsAreErrors) {
  // A failing default or environment value fails the parse, naming the variable.
  base::FakeEnv env;
  env.SetEnv("CAV_N", "ten");
  BadDefaults d;
  Parser p(&d, Default, OptionStyle::Posix, &env);
  // Giving --mode keeps its unusable default out of play, so the failing variable is the one error
  // left to report.
  auto r = p.ParseArgs({"--mode", "a"});
  EXPECT_EQ(r.error().message(),
            "invalid argument for flag `--n' (expected a whole number): parsing \"ten\": invalid syntax "
            "(from environment variable CAV_N)");
  EXPECT_EQ(KindOf(r.error()), ErrorType::Marshal);
  BadDefaults d2;
  base::FakeEnv env2;
  Parser q(&d2, Default, OptionStyle::Posix, &env2);
  // With no variable set n is left alone, and the default "x" is checked against the choices just
  // as a typed value would be. The kind is InvalidChoice here and not Marshal.
  auto s = q.ParseArgs({});
  EXPECT_EQ(s.error().message(), "Invalid value `x' for option `--mode'. Allowed values are: a or b");
  EXPECT_EQ(KindOf(s.error()), ErrorType::InvalidChoice);
}

TEST(ParseTest, RequiredSatisfiedByDefaultOrEnvironment) {
  struct R {
    std::string a, b;
    static const FieldTable& FlagFields() {
      static const auto t = Table<R>(Field("A", &R::a, R"(long:"a" required:"y" default:"d")"),
                                     Field("B", &R::b, R"(long:"b" required:"y" env:"CAV_B")"));
      return t;
    }
  } rec;
  base::FakeEnv env;
  env.SetEnv("CAV_B", "from-env");
  Parser p(&rec, Default, OptionStyle::Posix, &env);
  // No arguments at all: a default satisfies the requirement for one option and a variable does so
  // for the other.
  ASSERT_TRUE(p.ParseArgs({}).ok());
  EXPECT_EQ(rec.a, "d");
  EXPECT_EQ(rec.b, "from-env");
}

TEST(ParseTest, CommandsAndSuggestions) {
  // The names are listed in alphabetical order, not in the order they were added, and the hidden
  // "secret" is missing from the project list. "lis" is one edit from "list" and gets a
  // suggestion, while "lsit" needs two edits and gets the full list.
  const std::vector<SyntaxCase> cases = {
      {{}, "Please specify one command of: count, get, list, num or project"},
      {{"-v"}, "Please specify one command of: count, get, list, num or project"},
      {{"lsit"}, "Unknown command `lsit'. Please specify one command of: count, get, list, num or project"},
      {{"lis"}, "Unknown command `lis', did you mean `list'?"},
      {{"gte"}, "Unknown command `gte'. Please specify one command of: count, get, list, num or project"},
      {{"nu"}, "Unknown command `nu', did you mean `num'?"},
      {{"x"}, "Unknown command `x'. Please specify one command of: count, get, list, num or project"},
      {{"project"}, "Please specify one command of: create or delete"},
      {{"project", "creat"}, "Unknown command `creat', did you mean `create'?"},
      {{"project", "zzzzzz"}, "Unknown command `zzzzzz'. Please specify one command of: create or delete"},
      // After "--" a command name is only a word; it is not offered as its own correction.
      {{"--", "list"}, "Unknown command `list'. Please specify one command of: count, get, list, num or project"},
      {{"--", "num"}, "Unknown command `num'. Please specify one command of: count, get, list, num or project"},
      {{"project", "--", "create"}, "Unknown command `create'. Please specify one command of: create or delete"},
  };
  for (const auto& c : cases) {
    Tree t(OptionStyle::Posix);
    // Without the children a bare "project" would be complete and the rows for create and delete
    // could not fail.
    t.AddProjectChildren();
    auto r = t.Parse(c.args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
    // A search limited to position 0 tests for a prefix. The expected kind follows from the
    // expected text, so the rows need no extra column.
    bool unknown = c.error.rfind("Unknown", 0) == 0;
    EXPECT_EQ(KindOf(r.error()), unknown ? ErrorType::UnknownCommand : ErrorType::CommandRequired);
  }
  Tree t(OptionStyle::Posix);
  t.AddProjectChildren();
  ASSERT_TRUE(t.Parse({"project", "secret"}).ok());  // hidden commands stay selectable
  EXPECT_EQ(t.subSecret.runs, 1);
}

TEST(ParseTest, SuggestionRules) {
  // Three edits: k becomes s, e becomes i, and g is added at the end.
  EXPECT_EQ(Levenshtein("kitten", "sitting"), 3);
  EXPECT_EQ(Levenshtein("", "abc"), 3);
  // Swapping two neighbours costs two edits, which is why "lsit" is not close enough to "list".
  EXPECT_EQ(Levenshtein("ab", "ba"), 2);
  EXPECT_EQ(Levenshtein("caf\xC3\xA9", "cafe"), 1);  // counted in characters
  // Both choices are one edit away, and the first in the list wins. With no choices the result is
  // an empty name and distance 0.
  EXPECT_EQ(ClosestChoice("abd", {"abc", "abe"}), (std::pair<std::string, int>{"abc", 1}));
  EXPECT_EQ(ClosestChoice("x", {}), (std::pair<std::string, int>{"", 0}));

  struct Empty {
    static const FieldTable& FlagFields() {
      static const FieldTable t;
      return t;
    }
  } e1, e2, e3, e4;
  Parser p;
  ASSERT_TRUE(p.AddCommand("show", "", "", &e1).ok());
  // With a single visible command the message names it directly in place of a list.
  EXPECT_EQ(p.ParseArgs({}).error().message(), "Please specify the show command");
  EXPECT_EQ(p.ParseArgs({"zz"}).error().message(), "Unknown command `zz'. You should use the show command");
  EXPECT_EQ(p.ParseArgs({"shwo"}).error().message(), "Unknown command `shwo'. You should use the show command");
  EXPECT_EQ(p.ParseArgs({"sho"}).error().message(), "Unknown command `sho', did you mean `show'?");
  Parser h;
  auto hidden = h.AddCommand("secret", "", "", &e2);
  (*hidden)->hidden = true;
  // The one command is hidden, so the message must not reveal its name.
  EXPECT_EQ(h.ParseArgs({}).error().message(), "Please specify a command");
  EXPECT_EQ(h.ParseArgs({"x"}).error().message(), "Unknown command `x'");
  Parser a;
  ASSERT_TRUE(a.AddCommand("ab", "", "", &e3).ok());
  // One edit away, yet not suggested for so short a name, although "nu" is offered "num".
  EXPECT_EQ(a.ParseArgs({"a"}).error().message(), "Unknown command `a'. You should use the ab command");
  // The only command, named after "--", is not offered as its own correction.
  Parser d(Record(), DoubleDashEndsOptions);
  ASSERT_TRUE(d.AddCommand("show", "", "", &e4).ok());
  // The word equals the command, so neither a correction nor the usual advice to use it is added.
  // The next check shows that a misspelt word after the double dash still gets its suggestion.
  EXPECT_EQ(d.ParseArgs({"--", "show"}).error().message(), "Unknown command `show'");
  EXPECT_EQ(d.ParseArgs({"--", "shw"}).error().message(), "Unknown command `shw', did you mean `show'?");
}

TEST(ParseTest, AliasesAndSubcommandsOptional) {
  struct Cmd : RunRecorder {
    static const FieldTable& FlagFields() {
      static const FieldTable t;
      return t;
    }
  } parent, child;
  Parser p;
  // The result holds a pointer to the new command, through which aliases, children and flags are
  // set after it has been added.
  auto c = p.AddCommand("config", "", "", &parent);
  (*c)->aliases = {"configs", "configuration"};
  ASSERT_TRUE((*c)->AddCommand("list", "", "", &child).ok());
  (*c)->subcommandsOptional = true;
  ASSERT_TRUE(p.ParseArgs({"configs"}).ok());
  EXPECT_EQ(parent.runs, 1);
  // "other" names no subcommand and none is needed, so it becomes a plain word. From then on
  // subcommands are no longer looked up: "list" is a plain word too and the child does not run.
  ASSERT_TRUE(p.ParseArgs({"configuration", "other", "list"}).ok());
  EXPECT_EQ(parent.got, (std::vector<std::string>{"other", "list"}));
  EXPECT_EQ(child.runs, 0);
  // Here the subcommand comes directly after its parent, so the child is selected and receives the
  // remaining word.
  ASSERT_TRUE(p.ParseArgs({"config", "list", "x"}).ok());
  EXPECT_EQ(child.got, std::vector<std::string>{"x"});
}

TEST(ParseTest, HelpOptions) {
  // In the last row -h comes before the unknown -x, so help is reported and -x is never reached.
  for (auto args : std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"-?"}, {"list", "-h"}, {"-v", "-h", "-x"}}) {
    Tree t(OptionStyle::Posix);
    auto r = t.Parse(args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(KindOf(r.error()), ErrorType::Help);
    // The search is limited to position 0, so this checks how the help text begins without fixing
    // the rest of it.
    EXPECT_EQ(r.error().message().rfind("Usage:\n  cav [OPTIONS]", 0), 0u);
    EXPECT_EQ(t.list.runs, 0);
  }
  Tree w(OptionStyle::Windows);
  // The Windows style accepts the dash spellings of help as well as the slash ones.
  for (auto arg : {"/?", "/h", "/help", "-?", "--help"}) {
    auto r = w.Parse({arg});
    EXPECT_EQ(KindOf(r.error()), ErrorType::Help) << arg;
  }
  Tree u(OptionStyle::Posix);
  // Parsing stops at the help option, which counts as used, so only the word after it remains
  // unparsed.
  auto r = u.Parse({"-v", "-h", "rest"});
  EXPECT_EQ(u.parser->unparsedArgs(), std::vector<std::string>{"rest"});
  // An unknown option is not used up: it stays at the head of the unparsed arguments. The list
  // holds nothing from the parse before.
  auto s = u.Parse({"--bogus", "rest"});
  EXPECT_EQ(u.parser->unparsedArgs(), (std::vector<std::string>{"--bogus", "rest"}));
}

TEST(ParseTest, EchoErrors) {
  Tree t(OptionStyle::Posix, Default | EchoErrors);
  EXPECT_EQ(ErrorOf(t, {"--nope"}), "unknown flag `nope'");
  // The echoed text is the same message with a line break added.
  EXPECT_EQ(t.echo.str(), "unknown flag `nope'\n");
}

TEST(ParseTest, KeepUnrecognizedAndStopAtNonOption) {
  Tree t(OptionStyle::Posix, Default | KeepUnrecognizedOptions);
  // The unknown option is kept whole, value included, and fills the first positional slot like a
  // word. The known -v after it is still read as an option.
  ASSERT_EQ(ErrorOf(t, {"list", "--nope=1", "-v", "a"}), "");
  EXPECT_EQ(t.list.args.first, "--nope=1");
  EXPECT_EQ(t.list.args.rest, std::vector<std::string>{"a"});
  EXPECT_EQ(t.global.verbose.size(), 1u);
  // A pending positional argument takes the word, so options still follow it ...
  Tree s(OptionStyle::Posix, Default | StopAtNonOption);
  ASSERT_EQ(ErrorOf(s, {"list", "a", "-v", "b"}), "");
  EXPECT_EQ(s.list.args.first, "a");
  EXPECT_EQ(s.global.verbose.size(), 1u);
  // ... while a command without positional arguments stops at the first word.
  Tree n(OptionStyle::Posix, Default | StopAtNonOption);
  std::vector<std::string> got;
  // The project command has no positional fields, so its leftover words are visible only as the
  // handler's argument.
  n.parser->commandHandler = [&](Commander*, const std::vector<std::string>& a) {
    got = a;
    return base::Error();
  };
  // Parsing ends at "a", so all that follows is passed on untouched, including the double dash,
  // which is not removed.
  ASSERT_EQ(ErrorOf(n, {"project", "a", "-v", "--", "b"}), "");
  EXPECT_EQ(got, (std::vector<std::string>{"a", "-v", "--", "b"}));
  EXPECT_TRUE(n.global.verbose.empty());
}

TEST(ParseTest, UnknownOptionHandler) {
  Tree t(OptionStyle::Posix);
  std::string seenName;
  std::pair<std::string, bool> seenValue;
  // The handler gets the option's name, its value and the arguments still to come, and what it
  // returns is parsed next. Here the pending list {"list"} becomes {"-v", "list"}, so verbose is
  // set once and the command still runs.
  t.parser->unknownOptionHandler = [&](const std::string& name, const SplitArgument& arg,
                                       const std::vector<std::string>& pending) -> base::Result<std::vector<std::string>> {
    seenName = name;
    seenValue = arg.Value();
    std::vector<std::string> next = pending;
    next.insert(next.begin(), "-v");
    return next;
  };
  ASSERT_EQ(ErrorOf(t, {"--odd=5", "list"}), "");
  EXPECT_EQ(seenName, "odd");
  // The second part tells whether a value was given, which sets "--odd=" apart from "--odd".
  EXPECT_EQ(seenValue, (std::pair<std::string, bool>{"5", true}));
  EXPECT_EQ(t.global.verbose.size(), 1u);
  t.parser->unknownOptionHandler = [](const std::string&, const SplitArgument&, const std::vector<std::string>&)
      -> base::Result<std::vector<std::string>> { return base::Error::New("refused"); };
  // An error from the handler ends the parse and is passed on with its text unchanged.
  EXPECT_EQ(ErrorOf(t, {"--odd", "list"}), "refused");
}

TEST(ParseTest, CommandHandlerAndExecuteFailures) {
  Tree t(OptionStyle::Posix);
  Commander* seen = nullptr;
  std::vector<std::string> seenArgs;
  // A command handler takes the place of the direct call to the command. It never calls Execute
  // here, so the run count stays 0.
  t.parser->commandHandler = [&](Commander* c, const std::vector<std::string>& a) {
    seen = c;
    seenArgs = a;
    return base::Error::New("command failed");
  };
  auto r = t.Parse({"list", "a", "b", "c"});
  EXPECT_EQ(r.error().message(), "command failed");
  EXPECT_FALSE(KindOf(r.error()));  // passed on unchanged
  EXPECT_EQ(seen, static_cast<Commander*>(&t.list));
  // The three words were stored in the positional fields before the handler was called.
  EXPECT_TRUE(seenArgs.empty());
  EXPECT_EQ(t.list.runs, 0);

  // Does not derive from Commander, so the handler is called with a null pointer. A handler that
  // calls Execute has to expect that.
  struct NotCommander {
    static const FieldTable& FlagFields() {
      static const FieldTable t;
      return t;
    }
  } plain;
  Parser p;
  ASSERT_TRUE(p.AddCommand("plain", "", "", &plain).ok());
  bool called = false;
  p.commandHandler = [&](Commander* c, const std::vector<std::string>& a) {
    called = c == nullptr && a == std::vector<std::string>{"x"};
    return base::Error();
  };
  ASSERT_TRUE(p.ParseArgs({"plain", "x"}).ok());
  EXPECT_TRUE(called);
}

// A group whose values can be refused: the parser asks it before the
// command runs, and a refusal takes the place of the command's Execute.
struct LimitGroup : Checker {
  int Limit = 0;
  base::Error CheckOptions() const override {
    // Zero passes, so the initial value is valid when the option is not given.
    if (Limit < 0) return base::Error::New("--limit must not be negative");
    return {};
  }
  static const FieldTable& FlagFields() {
    static const auto t = Table<LimitGroup>(Field("Limit", &LimitGroup::Limit, R"(long:"limit")"));
    return t;
  }
};

struct CheckedListCommand : Commander {
  LimitGroup Limits;
  int runs = 0;
  base::Error Execute(const std::vector<std::string>&) override {
    ++runs;
    return {};
  }
  static const FieldTable& FlagFields() {
    // The group tag lifts the options of the nested record to the command itself, so the user
    // writes "--limit" right after "list".
    static const auto t = Table<CheckedListCommand>(Field("Limits", &CheckedListCommand::Limits, R"(group:"Limits")"));
    return t;
  }
};

TEST(ParseTest, GroupsAreCheckedBeforeTheirCommandRuns) {
  CheckedListCommand list;
  Parser p;
  ASSERT_TRUE(p.AddCommand("list", "", "", &list).ok());
  int handled = 0;
  // Passes the call on, as a real hook would. For a refused group the object passed in returns the
  // refusal from Execute, which is why handled rises to 1 while the list's own run count stays 0.
  p.commandHandler = [&](Commander* c, const std::vector<std::string>& a) {
    ++handled;
    return c->Execute(a);
  };
  auto refused = p.ParseArgs({"list", "--limit", "-1"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "--limit must not be negative");
  EXPECT_EQ(handled, 1);  // the hook reports the refusal as the command's failure
  EXPECT_EQ(list.runs, 0);
  // The same record is parsed again: 3 replaces the refused -1, and the command now runs.
  ASSERT_TRUE(p.ParseArgs({"list", "--limit", "3"}).ok());
  EXPECT_EQ(list.runs, 1);
}

TEST(ParseTest, PositionalConversionFailureIsUnchanged) {
  Tree t(OptionStyle::Posix);
  auto r = t.Parse({"num", "abc"});
  // Unlike an option's value, a positional word that fails to convert gets no text about a flag
  // around it, and the error has no parser kind.
  EXPECT_EQ(r.error().message(), "parsing \"abc\": invalid syntax");
  EXPECT_FALSE(KindOf(r.error()));
}

TEST(ParseTest, ListAndMapReplaceThenAppend) {
  Tree t(OptionStyle::Posix);
  // Set before parsing to show that the first --set empties the map and the second adds to it: a
  // and b remain, and "old" is gone.
  t.global.kv["old"] = "1";
  ASSERT_EQ(ErrorOf(t, {"--set", "a:1", "--set", "b:2", "-t", "x", "list"}), "");
  EXPECT_EQ(t.global.kv.size(), 2u);
  EXPECT_FALSE(t.global.kv.count("old"));
  EXPECT_EQ(t.global.tags, std::vector<std::string>{"x"});
}

TEST(ParseTest, ActionOptions) {
  struct A {
    // A function without a parameter acts as a flag and is called for each occurrence. One with a
    // parameter takes a value, which is converted before the call.
    std::function<base::Error()> ping;
    std::function<base::Error(int)> take;
    int taken = 0;
    int pings = 0;
    static const FieldTable& FlagFields() {
      static const auto t = Table<A>(Field("Ping", &A::ping, R"(short:"p")"), Field("Take", &A::take, R"(long:"take")"));
      return t;
    }
  } a;
  a.ping = [&] {
    ++a.pings;
    return base::Error();
  };
  // Stores the value before judging it, so taken also changes when the callback refuses 13.
  a.take = [&](int v) {
    a.taken = v;
    return v == 13 ? base::Error::New("unlucky") : base::Error();
  };
  Parser p(&a, Default, OptionStyle::Posix);
  ASSERT_TRUE(p.ParseArgs({"-pp", "--take", "4"}).ok());
  EXPECT_EQ(a.pings, 2);
  EXPECT_EQ(a.taken, 4);
  // An error from the callback is wrapped in the same text as a failed conversion, with the
  // option's name and the expected type in front.
  EXPECT_EQ(p.ParseArgs({"--take", "13"}).error().message(),
            "invalid argument for flag `--take' (expected a whole number): unlucky");
  EXPECT_EQ(p.ParseArgs({"-p=1"}).error().message(), "bool flag `-p' cannot have an argument");
}

}  // namespace
}  // namespace cav::flags

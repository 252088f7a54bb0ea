// Completion candidates and completion mode.
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures.h"
#include "flags/parser.h"

namespace cav::flags {
namespace {

using testing::RunRecorder;

// A value type that offers its own candidates, those starting with the typed text; empty text
// matches all three. They are returned as prod, preview, staging, while the tests expect preview
// before prod, which shows that the parser sorts what a completer returns.
struct Server : Completer {
  std::string value;
  std::vector<Completion> Complete(std::string_view match) override {
    std::vector<Completion> out;
    for (const char* s : {"prod", "preview", "staging"}) {
      if (std::string_view(s).substr(0, match.size()) == match) out.push_back({s, std::string("server ") + s});
    }
    return out;
  }
};

}  // namespace

// A specialization has to stand in a namespace enclosing the primary template, and before the
// first use that would instantiate it. Hence the unnamed namespace is closed above and opened
// again below. The members here hide those inherited from the string traits.
template <>
struct detail::Traits<Server> : detail::Traits<std::string> {
  static std::string TypeName() { return "Server"; }
  // Accepts whatever text it is given, without checking it against the candidates. The tests rely
  // on this when they pass "x" or "a" as a server.
  static base::Error Convert(Server& v, std::string_view t, const MultiTag*) {
    v.value = std::string(t);
    return {};
  }
  static base::Result<std::string> ToString(const Server& v, const MultiTag*) { return v.value; }
  static bool ShowDefault(const Server& v) { return !v.value.empty(); }
  static void Empty(Server& v) { v.value.clear(); }
};

namespace {

// Options of the parser itself, offered before a command and after one. Secret is hidden, so
// neither -x nor --secret may show up among the candidates.
struct Global {
  bool verbose = false;
  Server server;
  std::string name;
  bool secret = false;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Global>(
        Field("Verbose", &Global::verbose, R"(short:"v" long:"verbose" description:"Be loud")"),
        Field("Server", &Global::server, R"(short:"s" long:"server" description:"Server name")"),
        Field("Name", &Global::name, R"(short:"n" long:"name" description:"A name")"),
        Field("Secret", &Global::secret, R"(short:"x" long:"secret" hidden:"y")"));
    return t;
  }
};

// A command with one option of its own and positional arguments: the first word goes to Target,
// and the words after it to the More list.
struct Cmd : RunRecorder {
  struct Positional {
    Server target;
    std::vector<Server> more;
    // The nested struct needs its own table, because the positional-args tag on Args makes the
    // parser look inside it for the arguments.
    static const FieldTable& FlagFields() {
      static const auto t = Table<Positional>(Field("Target", &Positional::target), Field("More", &Positional::more));
      return t;
    }
  } args;
  bool local = false;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Cmd>(Field("Local", &Cmd::local, R"(short:"l" long:"local" description:"Local only")"),
                                     Field("Args", &Cmd::args, R"(positional-args:"yes")"));
    return t;
  }
};

// A command without options or arguments of its own, so completing an empty word after it gives
// nothing.
struct Leaf : RunRecorder {
  static const FieldTable& FlagFields() {
    static const FieldTable t;
    return t;
  }
};

// The parser is handed the addresses of global and the commands. They are declared before it, so
// they are constructed first and destroyed after it.
struct Fixture {
  Global global;
  Cmd connect;
  Leaf list, login, hidden;
  Parser parser;
  explicit Fixture(OptionStyle style) : parser(&global, Default, style) {
    EXPECT_TRUE(parser.AddCommand("connect", "Connect somewhere", "", &connect).ok());
    EXPECT_TRUE(parser.AddCommand("list", "List things", "", &list).ok());
    EXPECT_TRUE(parser.AddCommand("login", "Log in", "", &login).ok());
    auto h = parser.AddCommand("lurk", "Hidden one", "", &hidden);
    (*h)->hidden = true;
  }
  // Keeps the order the parser returned, so the comparisons below pin sorting as well as content.
  std::vector<std::string> Items(std::vector<std::string> args) {
    std::vector<std::string> out;
    for (const auto& c : parser.Complete(args)) out.push_back(c.item);
    return out;
  }
};

using Items = std::vector<std::string>;

// The last word is the one being completed; those before it are read to find out what is expected
// there. An empty line offers the commands.
TEST(CompletionTest, Candidates) {
  Fixture f(OptionStyle::Posix);
  EXPECT_EQ(f.Items({}), (Items{"connect", "list", "login", "lurk"}));  // hidden included
  EXPECT_EQ(f.Items({"l"}), (Items{"list", "login", "lurk"}));
  EXPECT_EQ(f.Items({"--s"}), (Items{"--server"}));  // hidden --secret left out
  EXPECT_EQ(f.Items({"--"}), (Items{"--help", "--name", "--server", "--verbose"}));
  EXPECT_EQ(f.Items({"-"}), (Items{"-?", "-h", "-n", "-s", "-v"}));
  EXPECT_EQ(f.Items({"-v"}), (Items{"-v"}));
  // The rest of a short option's word is its value: "-sp" asks for servers starting with "p". The
  // candidates repeat the typed "-s", since they replace the whole word.
  EXPECT_EQ(f.Items({"-sp"}), (Items{"-spreview", "-sprod"}));
  EXPECT_EQ(f.Items({"--server=st"}), (Items{"--server=staging"}));
  EXPECT_EQ(f.Items({"-s=p"}), (Items{"-s=preview", "-s=prod"}));
  EXPECT_EQ(f.Items({"--server", "pr"}), (Items{"preview", "prod"}));
  // "x" is taken as the value of -s, so connect is still seen as the command and "st" completes
  // its Target.
  EXPECT_EQ(f.Items({"-s", "x", "connect", "st"}), (Items{"staging"}));
  EXPECT_EQ(f.Items({"connect", "a", "p"}), (Items{"preview", "prod"}));  // list argument: one new element
  // After "--" the word "-x" is an argument and fills Target. The empty word then belongs to More
  // and matches each server.
  EXPECT_EQ(f.Items({"connect", "--", "-x", ""}), (Items{"preview", "prod", "staging"}));
  EXPECT_EQ(f.Items({"connect", "-"}), (Items{"-?", "-h", "-l", "-n", "-s", "-v"}));
  EXPECT_EQ(f.Items({"list", ""}), (Items{}));
  EXPECT_EQ(f.Items({"/"}), (Items{}));  // "/" is no option on POSIX
}

// A slash starts both short and long names here, and a colon separates the value. The "--" form
// still works, but --local is found only once connect has been read.
TEST(CompletionTest, WindowsStyle) {
  Fixture f(OptionStyle::Windows);
  EXPECT_EQ(f.Items({"/"}), (Items{"/?", "/h", "/n", "/s", "/v"}));
  EXPECT_EQ(f.Items({"/se"}), (Items{"/server"}));  // "/" and two letters is a long name
  EXPECT_EQ(f.Items({"/server:pr"}), (Items{"/server:preview", "/server:prod"}));
  EXPECT_EQ(f.Items({"--lo"}), (Items{}));
  EXPECT_EQ(f.Items({"connect", "--lo"}), (Items{"--local"}));
}

// Verbose output pads items to the longest one: "login" has five letters, so "list" gets one extra
// space before the two that precede "#". A single candidate is printed bare, and an item without a
// description gets no padding.
TEST(CompletionTest, Descriptions) {
  Fixture f(OptionStyle::Posix);
  auto items = f.parser.Complete({"l"});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].description, "List things");
  std::ostringstream verbose;
  Parser::PrintCompletions(verbose, items, true);
  EXPECT_EQ(verbose.str(), "list   # List things\nlogin  # Log in\nlurk   # Hidden one\n");
  std::ostringstream plain;
  Parser::PrintCompletions(plain, items, false);
  EXPECT_EQ(plain.str(), "list\nlogin\nlurk\n");
  std::ostringstream one;
  Parser::PrintCompletions(one, {{"only", "desc"}}, true);
  EXPECT_EQ(one.str(), "only\n");
  std::ostringstream mixed;
  Parser::PrintCompletions(mixed, {{"a", ""}, {"bbb", "x"}}, true);
  EXPECT_EQ(mixed.str(), "a\nbbb  # x\n");
}

// With the variable set, ParseArgs completes the line instead of running it. The exit function is
// replaced by one that records its status, so the test can go on and check that the call then
// returns an empty, successful result.
TEST(CompletionTest, CompletionModeInParseArgs) {
  Fixture f(OptionStyle::Posix);
  base::FakeEnv env;
  env.SetEnv("VORLIN_COMPLETION", "verbose");
  f.parser.env = &env;
  std::ostringstream out;
  int exitStatus = -1;
  f.parser.completionOutput = &out;
  f.parser.exitProcess = [&](int s) { exitStatus = s; };
  auto r = f.parser.ParseArgs({"l"});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(exitStatus, 0);
  EXPECT_EQ(out.str(), "list   # List things\nlogin  # Log in\nlurk   # Hidden one\n");
  EXPECT_EQ(f.list.runs, 0);

  std::vector<Completion> handed;
  // With a handler set, the candidates go to it and the process is not ended; the reset to -1
  // makes a stray exit call visible. "list" is a full command name, yet the command still does not
  // run.
  f.parser.completionHandler = [&](const std::vector<Completion>& items) { handed = items; };
  exitStatus = -1;
  ASSERT_TRUE(f.parser.ParseArgs({"list"}).ok());
  EXPECT_EQ(exitStatus, -1);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].item, "list");
  EXPECT_EQ(f.list.runs, 0);
}

TEST(CompletionTest, Filename) {
  Filename fn;
  // A prefix of this file's own name. Adding another file here that starts with "completion_te"
  // would break the count of one.
  std::string dir = CAV_SOURCE_DIR "/tests/flags/completion_te";
  auto items = fn.Complete(dir);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].item, dir + "st.cpp");
  // A directory that does not exist gives no candidates rather than a failure.
  EXPECT_TRUE(fn.Complete("/nonexistent-dir-for-cav/x").empty());
  EXPECT_EQ(Value::Of(&fn).Complete(dir).size(), 1u);
}

}  // namespace
}  // namespace cav::flags

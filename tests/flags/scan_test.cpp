// Scanning declaration records into commands, groups, options and arguments.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "flags/parser.h"

namespace cav::flags {
namespace {

using testing::RunRecorder;

// A record whose field table the test chooses: tables of declaration strings
// over a fixed set of members.
struct Bag {
  std::string a, b, c;
  bool flag = false;
  std::vector<std::string> list;
  int number = 0;
  // Shared by all Bags and only borrowed. It must point to a live table before a Bag is handed to
  // a parser, because FlagFields dereferences it unchecked, and each test or case points it at its
  // own table first.
  static const FieldTable* table;
  static const FieldTable& FlagFields() { return *table; }
};
const FieldTable* Bag::table = nullptr;

// Covers three of the six members. A declaration left out becomes an empty string, so a case can
// put its trouble in one field while the others carry no attributes.
FieldTable BagTable(const std::string& da, const std::string& db = "", const std::string& dflag = "") {
  return Table<Bag>(Field("A", &Bag::a, da), Field("B", &Bag::b, db), Field("Flag", &Bag::flag, dflag));
}

// Registers one command over the given table and reduces the outcome to text: an empty string
// means the command was accepted. The style is a parameter because option names inside messages
// are written differently for Posix and Windows.
std::string AddError(const FieldTable& t, OptionStyle style = OptionStyle::Posix) {
  // Has to come before AddCommand, which reads the table through Bag::FlagFields while scanning.
  Bag::table = &t;
  Parser p(Record(), None, style);
  Bag bag;
  auto r = p.AddCommand("cmd", "", "", &bag);
  return r.ok() ? "" : r.error().message();
}

TEST(ScanTest, DeclarationFailures) {
  // An empty error means the declaration must be accepted, and kind is then not looked at.
  struct Case {
    FieldTable table;
    std::string error;
    ErrorType kind;
  };
  std::vector<Case> cases;
  cases.push_back({BagTable(R"(short:"ab")"), "short names can only be 1 character long, not `ab'",
                   ErrorType::ShortNameTooLong});
  // This letter takes two bytes in UTF-8 but is one character, so the limit on short names counts
  // characters and not bytes.
  cases.push_back({BagTable(R"(short:"é")"), "", ErrorType::Unknown});
  cases.push_back({BagTable(R"(long:"x")", R"(long:"x")"),
                   "option `--x' uses the same long name as option `--x'", ErrorType::DuplicatedFlag});
  // The message names the later option first and the one already seen second. The two long names
  // differ here, which makes that order visible, unlike in the case before.
  cases.push_back({BagTable(R"(short:"x" long:"one")", R"(short:"x" long:"two")"),
                   "option `-x, --two' uses the same short name as option `-x, --one'", ErrorType::DuplicatedFlag});
  cases.push_back({BagTable(R"(long:"a")", "", R"(long:"legal-notices" default:"x")"),
                   "boolean flag `legal-notices' may not have default values, they always default to `false' "
                   "and can only be turned on",
                   ErrorType::InvalidTag});
  // An empty default still counts as a default: it is the presence of the attribute that is
  // refused, not its text. With both names declared, the message joins them as `-f/force'.
  cases.push_back({BagTable(R"(long:"a")", "", R"(short:"f" long:"force" default:"")"),
                   "boolean flag `-f/force' may not have default values, they always default to `false' "
                   "and can only be turned on",
                   ErrorType::InvalidTag});
  // The blank after the colon is the mistake. The message gives the offending character as its
  // decimal code, 32 for a blank.
  cases.push_back({BagTable(R"(long: "a")"), "expected `\"' to start tag value, but got `32' (in `long: \"a\"`)",
                   ErrorType::Tag});
  for (auto& c : cases) {
    // Points into the vector, which no longer grows at this stage, so the address holds for the
    // whole pass.
    Bag::table = &c.table;
    // A new parser for each case, so that a command accepted earlier cannot be what the check on
    // Commands() finds.
    Parser p(Record(), None, OptionStyle::Posix);
    Bag bag;
    auto r = p.AddCommand("cmd", "", "", &bag);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error().message();
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(KindOf(r.error()), c.kind);
    EXPECT_TRUE(p.Commands().empty());  // nothing added
  }
  // The same clash as above under Windows style: both the short and the long prefix become a
  // slash.
  auto t = BagTable(R"(short:"x" long:"one")", R"(short:"x" long:"two")");
  EXPECT_EQ(AddError(t, OptionStyle::Windows), "option `/x, /two' uses the same short name as option `/x, /one'");
  // In the expected `/f/force' the first slash is the option prefix and the second is the
  // separator between the two names, which Posix style writes as `-f/force'.
  auto kind14 = BagTable(R"(long:"a")", "", R"(short:"f" long:"force" default:"1")");
  EXPECT_EQ(AddError(kind14, OptionStyle::Windows),
            "boolean flag `/f/force' may not have default values, they always default to `false' and can only be turned on");
}

struct OnlyX {
  std::string x;
  // The function-local static is built on the first call and lives until the program ends, so the
  // returned reference stays valid for any parser that keeps it.
  static const FieldTable& FlagFields() {
    static const auto t = Table<OnlyX>(Field("X", &OnlyX::x, R"(long:"x")"));
    return t;
  }
};
struct OnlyY {
  std::string y;
  static const FieldTable& FlagFields() {
    static const auto t = Table<OnlyY>(Field("Y", &OnlyY::y, R"(long:"y")"));
    return t;
  }
};
// Declares x and y itself and then holds two groups that each repeat one of them. G1 clashes on x
// and G2 on y, both with options of the enclosing record, so two separate groups fail during one
// scan.
struct TwoDuplicates {
  std::string x, y;
  OnlyX g1;
  OnlyY g2;
  static const FieldTable& FlagFields() {
    static const auto t = Table<TwoDuplicates>(
        Field("X", &TwoDuplicates::x, R"(long:"x")"), Field("Y", &TwoDuplicates::y, R"(long:"y")"),
        Field("G1", &TwoDuplicates::g1, R"(group:"G1")"), Field("G2", &TwoDuplicates::g2, R"(group:"G2")"));
    return t;
  }
};

TEST(ScanTest, LastDuplicateIsReported) {
  // Within one group the first duplicate ends that group's visit ...
  auto t = Table<Bag>(Field("A", &Bag::a, R"(long:"x")"), Field("B", &Bag::b, R"(long:"x")"),
                      Field("C", &Bag::c, R"(long:"y")"), Field("N", &Bag::number, R"(long:"y")"));
  // C and N clash on y as well, but the visit has already stopped at B, so the message is about x.
  EXPECT_EQ(AddError(t), "option `--x' uses the same long name as option `--x'");
  // ... and a failure in a later group replaces it.
  Parser p(Record(), None, OptionStyle::Posix);
  TwoDuplicates two;
  auto r = p.AddCommand("cmd", "", "", &two);
  ASSERT_FALSE(r.ok());
  // G1's clash on x was found first and has been overwritten by G2's clash on y.
  EXPECT_EQ(r.error().message(), "option `--y' uses the same long name as option `--y'");
}

TEST(ScanTest, AttributesOfOptions) {
  auto t = Table<Bag>(
      Field("A", &Bag::a,
            R"(short:"a" long:"alpha" description:"d" default:"1" default:"2" env:"E" env-delim:"," optional:"x" optional-value:"o" value-name:"V" default-mask:"M" required:"false" choice:"1" choice:"2" hidden:"no")"),
      Field("B", &Bag::b, R"(ini-name:"b")"), Field("C", &Bag::c, R"(no-flag:"yes" long:"c")"),
      Field("Flag", &Bag::flag, R"(description:"no name")"));
  Bag::table = &t;
  Parser p;
  Bag bag;
  auto r = p.AddCommand("cmd", "", "", &bag);
  ASSERT_TRUE(r.ok()) << r.error().message();
  auto opts = (*r)->Options();
  ASSERT_EQ(opts.size(), 2u);  // A and the ini-name option; C is no-flag; Flag declares no name
  // Options come back in the order of the field table, so index 0 is A.
  Option* o = opts[0];
  EXPECT_EQ(o->shortName, U'a');
  EXPECT_EQ(o->longName, "alpha");
  EXPECT_EQ(o->description, "d");
  // A repeated attribute adds to the list in the order written; choice below works the same way.
  EXPECT_EQ(o->defaults, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(o->envDefaultKey, "E");
  EXPECT_EQ(o->envDefaultDelim, ",");
  EXPECT_TRUE(o->optionalArgument);
  EXPECT_EQ(o->optionalValue, (std::vector<std::string>{"o"}));
  EXPECT_EQ(o->valueName, "V");
  EXPECT_EQ(o->defaultMask, "M");
  EXPECT_TRUE(o->required);  // any non-empty text, "false" included
  EXPECT_EQ(o->choices, (std::vector<std::string>{"1", "2"}));
  // Declared as hidden:"no" and still true, by the same rule as required.
  EXPECT_TRUE(o->hidden);
  EXPECT_EQ(o->Field()->name, "A");
  // Compares addresses, not contents: the option is bound to the member of this very Bag, so a
  // parsed value lands in bag.a without a copy step.
  EXPECT_EQ(o->Value().As<std::string>(), &bag.a);
  // With only an ini-name the option is kept in the list but cannot be given on the command line.
  EXPECT_FALSE(opts[1]->canCli());
}

// Nested records: merged, grouped, namespaced, by reference.
struct Inner {
  // Outer holds this record five times, so the same long name x turns up again and again and has
  // to be kept apart by namespaces or by being skipped.
  std::string x;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Inner>(Field("X", &Inner::x, R"(long:"x" description:"inner")"));
    return t;
  }
};
struct Outer : Commander {
  Inner merged;
  Inner grouped;
  // Starts out null on purpose, to show what scanning does with an empty reference.
  std::unique_ptr<Inner> ref;
  Inner hiddenPrivate;
  Inner embeddedPrivate;
  std::string own;
  base::Error Execute(const std::vector<std::string>&) override { return {}; }
  static const FieldTable& FlagFields() {
    // The two private fields differ in one point. The plain one is skipped altogether, while the
    // embedded one is still scanned and yields a group. If the plain one were scanned too, its x
    // would clash with the x of the merged record.
    static const auto t = Table<Outer>(
        Field("Merged", &Outer::merged, ""),
        Field("Grouped", &Outer::grouped, R"(group:"Inner Options" namespace:"ns" description:"long")"),
        Field("Ref", &Outer::ref, R"(group:"Ref Options" namespace:"ref" hidden:"1")"),
        Field("private", &Outer::hiddenPrivate, "").Private(),
        Embedded("embedded", &Outer::embeddedPrivate, R"(group:"Embedded" namespace:"emb")").Private(),
        Field("Own", &Outer::own, R"(long:"own")"));
    return t;
  }
};

TEST(ScanTest, NestedRecords) {
  Parser p;
  Outer outer;
  auto r = p.AddCommand("cmd", "short", "long", &outer);
  ASSERT_TRUE(r.ok()) << r.error().message();
  Command* c = *r;
  auto own = c->Options();
  // One option from the merged record and one of its own; grouped records keep their options in
  // their groups.
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0]->longName, "x");  // merged record's option first
  EXPECT_EQ(own[1]->longName, "own");
  auto groups = c->Groups();
  // Grouped, Ref and the embedded record, in table order. The merged record makes no group.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0]->shortDescription, "Inner Options");
  EXPECT_EQ(groups[0]->longDescription, "long");
  EXPECT_EQ(groups[0]->nameSpace, "ns");
  EXPECT_EQ(groups[0]->Options()[0]->LongNameWithNamespace(), "ns.x");
  EXPECT_TRUE(groups[1]->hidden);
  ASSERT_NE(outer.ref, nullptr);  // an empty reference receives a new record
  // The option is bound to the member of the newly made record, so parsed values can be read
  // through outer.ref.
  EXPECT_EQ(groups[1]->Options()[0]->Value().As<std::string>(), &outer.ref->x);
  EXPECT_EQ(groups[2]->Options()[0]->LongNameWithNamespace(), "emb.x");
  // Group lookup ignores case. The qualified name is needed because Command has a Find of its own,
  // which looks for subcommands.
  EXPECT_EQ(c->Group::Find("inner options"), groups[0]);
  // The search takes the full name with its namespace and also reaches into groups that are
  // hidden, as this one is.
  EXPECT_EQ(c->FindOptionByLongName("ref.x"), groups[1]->Options()[0]);
  EXPECT_EQ(c->FindOptionByLongName("nope"), nullptr);
  EXPECT_EQ(c->data().commander(), &outer);
}

// Dynamic references: one shared object's options on every command that holds it.
struct Kind : DynamicRecordOf<Kind> {
  std::string filter;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Kind>(Field("Filter", &Kind::filter, R"(long:"filter" description:"filter")"));
    return t;
  }
};
// Three ways to hold a dynamic record: a shared pointer without any declaration, a raw pointer
// left null, and one excluded by no-flag.
struct EntityCommand : RunRecorder {
  std::shared_ptr<DynamicRecord> kind;
  // Null, and so it yields no option even though its declaration gives a long name.
  DynamicRecord* skipped = nullptr;
  std::shared_ptr<DynamicRecord> noFlag;
  static const FieldTable& FlagFields() {
    static const auto t = Table<EntityCommand>(Field("Kind", &EntityCommand::kind),
                                               Field("Empty", &EntityCommand::skipped, R"(long:"empty")"),
                                               Field("NoFlag", &EntityCommand::noFlag, R"(no-flag:"x")"));
    return t;
  }
};

TEST(ScanTest, DynamicDescent) {
  auto kind = std::make_shared<Kind>();
  Parser p(Record(), Default, OptionStyle::Posix);
  EntityCommand list, get;
  list.kind = kind;
  get.kind = kind;
  // The same object as kind. If no-flag did not stop the descent, --filter would be declared twice
  // on this command and AddCommand would fail.
  get.noFlag = kind;
  ASSERT_TRUE(p.AddCommand("list", "", "", &list).ok());
  ASSERT_TRUE(p.AddCommand("get", "", "", &get).ok());
  EXPECT_EQ(p.Find("list")->Options().size(), 1u);  // the empty reference is no option
  EXPECT_EQ(p.Find("get")->Options().size(), 1u);
  ASSERT_TRUE(p.ParseArgs({"get", "--filter", "abc"}).ok());
  // The value is written to the shared object, so the list command, which was not run, sees it as
  // well.
  EXPECT_EQ(kind->filter, "abc");
  EXPECT_EQ(get.runs, 1);
}

TEST(ScanTest, PositionalRequiredSpecs) {
  // The table is built once; check the range parser through fresh Bag tables.
  struct Case {
    std::string required;
    // The value -1 stands for a bound that is not set.
    int min, max;
  };
  // Without a dash the text is the minimum, and text that is no number, such as "yes", counts as
  // 1. With a dash each side is read alone: a bad left side gives 1, so "x-4" is 1 to 4, and a bad
  // right side leaves the maximum open, so "2-y" is 2 and up. A lone dash combines both fallbacks.
  // An explicit 0 is kept and not raised to 1.
  const std::vector<Case> cases = {{"", -1, -1},  {"yes", 1, -1}, {"3", 3, -1}, {"2-5", 2, 5},
                                   {"x-4", 1, 4}, {"2-y", 2, -1}, {"-", 1, -1}, {"0", 0, -1}};
  for (const auto& c : cases) {
    // An empty spec leaves the attribute out altogether instead of declaring it with an empty
    // value.
    std::string decl = c.required.empty() ? "" : R"(required:")" + c.required + "\"";
    auto argsTable = Table<Bag>(Field("List", &Bag::list, decl));
    Bag::table = &argsTable;
    struct ArgsHolder {
      Bag args;
      static const FieldTable& FlagFields() {
        static const auto t = Table<ArgsHolder>(Field("Args", &ArgsHolder::args, R"(positional-args:"yes")"));
        return t;
      }
    } holder;
    Parser p;
    auto r = p.AddCommand("cmd", "", "", &holder);
    ASSERT_TRUE(r.ok()) << r.error().message();
    auto args = (*r)->Args();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0]->name, "List");
    EXPECT_EQ(args[0]->required, c.min) << c.required;
    EXPECT_EQ(args[0]->requiredMaximum, c.max) << c.required;
    // A vector member takes all the arguments that remain, whatever its bounds are.
    EXPECT_TRUE(args[0]->isRemaining());
    // The bounds belong to the single argument; the command's own flag stays off because the Args
    // field declares no required attribute.
    EXPECT_FALSE((*r)->argsRequired);
  }
}

// Has no options of its own, so the only things the tests see of it come from how it is declared
// or registered.
struct Sub : RunRecorder {
  static const FieldTable& FlagFields() {
    static const FieldTable t;
    return t;
  }
};
struct Root : RunRecorder {
  Sub one, two;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Root>(
        Field("One", &Root::one, R"(command:"one" description:"first" long-description:"Long" alias:"1" alias:"uno")"),
        Field("Two", &Root::two, R"(command:"two" hidden:"y" subcommands-optional:"y")"));
    return t;
  }
};

TEST(ScanTest, CommandsDeclaredByAttributes) {
  Parser p;
  Root root;
  auto r = p.AddCommand("root", "", "", &root);
  ASSERT_TRUE(r.ok());
  Command* c = *r;
  ASSERT_EQ(c->Commands().size(), 2u);
  // Looks the command up by its second alias and gets the command registered under its main name.
  Command* one = c->Find("uno");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->name, "one");
  EXPECT_EQ(one->shortDescription, "first");
  EXPECT_EQ(one->longDescription, "Long");
  EXPECT_EQ(one->type, "command");
  EXPECT_EQ(one->aliases, (std::vector<std::string>{"1", "uno"}));
  Command* two = c->Find("two");
  EXPECT_TRUE(two->hidden);
  EXPECT_TRUE(two->subcommandsOptional);
  // The hidden command is left out here, although Find above still reaches it.
  EXPECT_EQ(c->sortedVisibleCommands(), std::vector<Command*>{one});
  // Unlike the lookup of groups, the lookup of commands respects case, for aliases too.
  EXPECT_EQ(c->Find("UNO"), nullptr);
}

TEST(ScanTest, SelectedVisibleCommandsByType) {
  Parser p;
  Sub a, b, d;
  // Names are crossed with the variables so that registration order, b, a, c, differs from
  // alphabetical order.
  auto ra = p.AddCommand("b", "", "", &a);
  auto rb = p.AddCommand("a", "", "", &b);
  auto rd = p.AddCommand("c", "", "", &d);
  (*ra)->type = "entity";
  EXPECT_EQ(p.selectedVisibleCommands("entity"), std::vector<Command*>{*ra});
  // An empty type selects commands of every type, sorted by name: a, b, c, which is rb, ra, rd.
  EXPECT_EQ(p.selectedVisibleCommands(""), (std::vector<Command*>{*rb, *ra, *rd}));
  // Still 1 after three AddCommand calls, so the number does not count commands.
  EXPECT_EQ(p.allTypes.at("command"), 1);
  p.AddType("entity");
  p.AddType("entity");
  // One for each AddType call. Assigning the type field directly, as above, adds nothing to it.
  EXPECT_EQ(p.allTypes.at("entity"), 2);
}

TEST(ScanTest, SameLongNameInParentAndChildIsAccepted) {
  testing::Args global;
  Parser p(&global, Default, OptionStyle::Posix);
  // The global record is scanned by the constructor, which can only report trouble through
  // internalError.
  ASSERT_FALSE(p.internalError());
  auto t = BagTable(R"(long:"config")");
  Bag::table = &t;
  Bag bag;
  auto r = p.AddCommand("cmd", "", "", &bag);
  // Names must be unique within one command only; a clash with an option of the parent is no
  // error.
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(p.ParseArgs({"cmd", "--config", "mine"}).ok());
  EXPECT_EQ(bag.a, "mine");  // the command's own option wins
  EXPECT_EQ(global.Cartavo.Config, "");
}

TEST(ScanTest, InternalErrorIsReturnedByEveryParse) {
  auto t = BagTable(R"(short:"xy")");
  // Must precede the parser this time, as its constructor does the scan.
  Bag::table = &t;
  Bag bag;
  Parser p(&bag, Default);
  ASSERT_TRUE(p.internalError());
  // The constructor has no return value, so the failure is stored and handed out here, even with
  // no arguments to parse.
  auto r = p.ParseArgs({});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(KindOf(r.error()), ErrorType::ShortNameTooLong);
}

TEST(ScanTest, NullRecord) {
  Parser p;
  // An empty Record is fine for a parser without global options, but a command needs an actual
  // object behind it.
  auto r = p.AddCommand("b", "", "", Record());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "provided data is not a pointer to struct");
}

}  // namespace
}  // namespace cav::flags

// Declarations scanned on demand: a parser that scans a command's record only
// when it needs it reads every command line the way one that scans them all
// up front does, and scans nothing off the chosen path.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "base/env.h"
#include "fixtures.h"
#include "flags/parser.h"

namespace cav::flags {
namespace {

using testing::Args;
using testing::Pluralize;
using testing::RunRecorder;

// A command record without options.
struct Plain : RunRecorder {
  static const FieldTable& FlagFields() {
    static const FieldTable t;
    return t;
  }
};

// Puts a required option, a default, two environment variables and a required positional in one
// record, so that a parse can fail or fill values in several ways.
struct Upload : RunRecorder {
  std::string target;
  // The 4 differs from the tag's 8 on purpose for comparisons: a record that no default has
  // reached still shows 4.
  int threads = 4;
  std::string token;
  bool dryRun = false;
  struct Positional {
    // At least one file is needed, so "files upload -t x" lacks an argument although its required
    // option is given.
    std::vector<std::string> files;
    static const FieldTable& FlagFields() {
      static const auto t = Table<Positional>(
          Field("Files", &Positional::files, R"~(positional-arg-name:"file" required:"1" description:"Files to send")~"));
      return t;
    }
  } args;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Upload>(
        Field("Target", &Upload::target, R"~(short:"t" long:"target" required:"yes" description:"Where to")~"),
        Field("Threads", &Upload::threads, R"~(long:"threads" default:"8" env:"ONDEMAND_THREADS" description:"Workers")~"),
        Field("Token", &Upload::token, R"~(long:"token" env:"ONDEMAND_TOKEN" description:"Token")~"),
        Field("DryRun", &Upload::dryRun, R"~(short:"n" long:"dry-run" description:"Only show")~"),
        Field("Args", &Upload::args, R"~(positional-args:"yes")~"));
    return t;
  }
};

// Nested in List as a group. Its short name F and List's own f differ only in case, so both can be
// used on one command line.
struct Options2 {
  std::string format = "table";
  static const FieldTable& FlagFields() {
    static const auto t = Table<Options2>(
        Field("Format", &Options2::format, R"~(short:"F" long:"format" choice:"table" choice:"csv" description:"Output format")~"));
    return t;
  }
};

struct List : RunRecorder {
  Options2 output;
  std::string filter;
  static const FieldTable& FlagFields() {
    static const auto t = Table<List>(
        Field("Output", &List::output, R"~(group:"Output Options")~"),
        Field("Filter", &List::filter, R"~(short:"f" long:"filter" description:"Filter term")~"));
    return t;
  }
};

// A record that declares a subcommand of its own.
struct Project : RunRecorder {
  // This subcommand exists only as a tag in the table, so the parser cannot know about "rename" or
  // "mv" until project has been scanned. The commands in Tree are added by calls instead.
  Plain renameRecord;
  std::string name;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Project>(
        Field("Name", &Project::name, R"~(long:"name" description:"Project name")~"),
        Field("Rename", &Project::renameRecord, R"~(command:"rename" description:"Rename a project" alias:"mv")~"));
    return t;
  }
};

// A declaration that cannot be scanned.
struct Broken : RunRecorder {
  // Both fields claim the long name "same", so the scan ends with DuplicatedFlag.
  std::string a, b;
  static const FieldTable& FlagFields() {
    static const auto t =
        Table<Broken>(Field("A", &Broken::a, R"~(long:"same")~"), Field("B", &Broken::b, R"~(long:"same")~"));
    return t;
  }
};

// One complete program with its own records, so two trees never share state. The records and env
// come before the parser because it is given their addresses; they are built first and destroyed
// last.
struct Tree {
  Args global;
  Plain group;
  Upload upload;
  List list;
  Project project;
  Broken broken;
  base::FakeEnv env;
  Parser parser;
  base::Error added;

  // Pass None for a parser that scans as commands are added, or ScanOnDemand for one that waits.
  // The fake environment keeps variables of the machine running the tests out of the results.
  explicit Tree(Options extra, OptionStyle style = OptionStyle::Posix)
      : parser(&global, Default | extra, style, &env) {
    parser.name = "tool";
    parser.pluralHandler = Pluralize;
    // Set before any command is added, so the variable is in place whenever upload's record is
    // scanned, early or late.
    env.SetEnv("ONDEMAND_TOKEN", "from-env");
    auto files = parser.AddCommand("files", "File commands", "", &group);
    if (!files.ok()) {
      added = files.error();
      // The code below dereferences files, which holds no command after a failure. The error is
      // kept in added, and tests that depend on it assert that it is empty.
      return;
    }
    (*files)->type = "entity";
    parser.AddType("entity");
    auto up = (*files)->AddCommand("upload", "Send files", "Sends files somewhere.", &upload);
    auto ls = (*files)->AddCommand("list", "List files", "", &list);
    auto pr = parser.AddCommand("project", "Project commands", "", &project);
    if (!up.ok() || !ls.ok() || !pr.ok()) added = base::Error::New("adding failed");
    if (ls.ok()) (*ls)->aliases = {"ls"};
  }
  // Adds the record that does not scan; its failure, if AddCommand reports it.
  base::Error AddBroken() {
    auto b = parser.AddCommand("broken", "Does not scan", "", &broken);
    return b.ok() ? base::Error() : b.error();
  }
};

// Everything a parse shows: its outcome (a help request's text included),
// the selected path, and the records of the commands on that path, which are
// the ones a run reads. (Records off the path are left alone when their
// declarations are never scanned: no default reaches them.)
std::string Outcome(Tree& t, const std::vector<std::string>& line) {
  std::ostringstream out;
  auto r = t.parser.ParseArgs(line);
  if (r.ok()) {
    out << "ok:";
    for (const auto& a : *r) out << " " << a;
  } else {
    // KindOf may have no answer for an error, and -1 then stands for that in the text.
    auto kind = KindOf(r.error());
    out << "error " << (kind ? static_cast<int>(*kind) : -1) << ": " << r.error().message();
  }
  std::set<std::string> path;
  out << "\npath:";
  // Follows the active links from the root command down, which gives the selected path. The real
  // name is printed, so "files ls" appears as "files list".
  for (Command* c = t.parser.active; c != nullptr; c = c->active) {
    path.insert(c->name);
    out << " " << c->name;
  }
  if (path.contains("upload")) {
    out << "\nupload " << t.upload.runs << " " << t.upload.target << " " << t.upload.threads << " "
        << t.upload.token << " " << t.upload.dryRun;
    for (const auto& f : t.upload.args.files) out << " " << f;
  }
  if (path.contains("list") || path.contains("ls")) {
    out << "\nlist " << t.list.runs << " " << t.list.filter << " " << t.list.output.format;
  }
  if (path.contains("project")) {
    out << "\nproject " << t.project.runs << " " << t.project.name << " " << t.project.renameRecord.runs;
  }
  // Unlike the blocks above, this prints the counters whether or not their commands are on the
  // path, so a command that ran without being selected shows up as a difference.
  out << "\nruns " << t.upload.runs << t.list.runs << t.project.runs << t.project.renameRecord.runs;
  out << "\nunparsed:";
  for (const auto& a : t.parser.unparsedArgs()) out << " " << a;
  return out.str();
}

// Joins item and description in the order returned, so a change in order makes two results differ
// as well.
std::string Candidates(Tree& t, const std::vector<std::string>& line) {
  std::string out;
  for (const auto& c : t.parser.Complete(line)) out += c.item + "|" + c.description + "\n";
  return out;
}

// Mixes lines that succeed with lines that fail: a missing required option, a missing file, "many"
// for a number, "xml" outside the choices, list's --filter given to upload, and misspelled
// commands. A new line needs no expected result, since the test compares two parsers.
const std::vector<std::vector<std::string>>& Lines() {
  static const std::vector<std::vector<std::string>> lines = {
      {},
      {"--help"},
      {"files"},
      {"files", "--help"},
      {"files", "upload", "--help"},
      {"files", "upload", "-t", "bucket", "a.fq", "b.fq"},
      {"files", "upload", "--threads", "2", "-n", "-t=x", "--", "-odd"},
      {"files", "upload", "a.fq"},
      {"files", "upload", "-t", "x"},
      {"files", "upload", "--threads", "many", "-t", "x", "a"},
      {"files", "upload", "--filter", "x"},
      {"files", "ls", "-F", "csv", "extra"},
      {"files", "list", "--format", "xml"},
      {"files", "lst"},
      {"files", "list", "-v", "--log", "f.log"},
      {"project", "--name", "alpha"},
      {"project", "mv", "--help"},
      {"project", "rename", "left", "over"},
      {"projects"},
      {"-q", "files", "upload", "-h"},
  };
  return lines;
}

TEST(OnDemandScanTest, EveryLineReadsAsWithAnUpFrontScan) {
  // The same dashed lines are also read in slash style, where their meaning may differ; what
  // counts is that both parsers agree.
  for (OptionStyle style : {OptionStyle::Posix, OptionStyle::Windows}) {
    for (const auto& line : Lines()) {
      // A parse writes to the records and adds to the run counters, so each line gets two new
      // trees. As only equality is checked, a change that alters both parsers in the same way goes
      // unnoticed here.
      Tree eager(None, style), lazy(ScanOnDemand, style);
      ASSERT_FALSE(eager.added);
      ASSERT_FALSE(lazy.added);
      std::string joined;
      for (const auto& w : line) joined += " " + w;
      EXPECT_EQ(Outcome(lazy, line), Outcome(eager, line)) << "line:" << joined;
    }
  }
}

TEST(OnDemandScanTest, HelpCompletionAndManPageMatchAnUpFrontScan) {
  const std::vector<std::vector<std::string>> completions = {
      {""}, {"f"}, {"files", ""}, {"files", "upload", "--"}, {"files", "upload", "-"},
      {"files", "ls", "--format", ""}, {"project", ""}, {"project", "--n"}, {"-", ""},
  };
  // An empty last word asks for whatever may come next, while "--" or "--n" asks for matching
  // options. Each case needs the scan of a different command before it can be answered.
  for (const auto& line : completions) {
    Tree eager(None), lazy(ScanOnDemand);
    EXPECT_EQ(Candidates(lazy, line), Candidates(eager, line)) << line.back();
  }
  {
    Tree eager(None), lazy(ScanOnDemand);
    EXPECT_EQ(lazy.parser.HelpText(Pluralize), eager.parser.HelpText(Pluralize));
    std::ostringstream a, b;
    eager.parser.WriteManPage(&a);
    lazy.parser.WriteManPage(&b);
    EXPECT_EQ(b.str(), a.str());
  }
  {
    // A parser asked twice reads the second line as a fresh one does.
    Tree lazy(ScanOnDemand);
    (void)lazy.parser.ParseArgs({"files", "list", "-f", "x"});
    // The first parse ran list once. Outcome prints that counter even off the path, so without the
    // reset the two texts would differ by 1 against 0.
    lazy.list.runs = 0;
    Tree fresh(None);
    const std::vector<std::string> line = {"files", "upload", "--help"};
    EXPECT_EQ(Outcome(lazy, line), Outcome(fresh, line));
  }
}

TEST(OnDemandScanTest, OnlyThePathsAParseNeedsAreScanned) {
  Tree lazy(ScanOnDemand);
  Command* files = lazy.parser.Find("files");
  ASSERT_NE(files, nullptr);
  // Looking commands up by name scans the one asked, not the ones found.
  Command* upload = files->Find("upload");
  Command* list = files->Find("list");
  Command* project = lazy.parser.Find("project");
  ASSERT_TRUE(upload && list && project);
  // files has been scanned because Find was called on it: its table could have declared further
  // subcommands, as Project's does.
  EXPECT_TRUE(files->scanned());
  EXPECT_FALSE(upload->scanned() || list->scanned() || project->scanned()) << "adding a command scans nothing";

  (void)lazy.parser.ParseArgs({"files", "list", "-f", "x"});
  EXPECT_EQ(lazy.list.filter, "x");
  EXPECT_TRUE(list->scanned());
  EXPECT_FALSE(upload->scanned() || project->scanned());
  // The help of a command lists its subcommands without scanning them.
  (void)lazy.parser.ParseArgs({"files", "--help"});
  EXPECT_FALSE(upload->scanned());
  (void)lazy.parser.Complete({"files", "upload", "--"});
  // Completing option names needs upload's own options, so here the scan can no longer be put off.
  // Project is still not involved.
  EXPECT_TRUE(upload->scanned());
  EXPECT_FALSE(project->scanned());

  // A walk over the whole tree scans everything, help groups included.
  Tree eager(None);
  (void)eager.parser.ParseArgs({"files", "list", "-f", "x"});
  // eachOption visits the whole tree, so counting is itself what forces the remaining scans. That
  // is why project is expected to be scanned afterwards, and why this step has to follow the
  // checks that it was not.
  auto count = [](Parser& p) {
    int options = 0;
    p.eachOption([&](Command*, Group*, Option*) { ++options; });
    return options;
  };
  EXPECT_EQ(count(lazy.parser), count(eager.parser));
  EXPECT_TRUE(project->scanned());
}

// The groups on the selected path, command by command from the root down,
// each command's groups depth first; nothing off the path is visited or
// scanned.
TEST(OnDemandScanTest, ActiveGroupsFollowTheSelectedPath) {
  Tree lazy(ScanOnDemand);
  ASSERT_TRUE(lazy.parser.ParseArgs({"files", "ls", "-f", "x"}).ok());
  std::vector<std::string> visited;
  lazy.parser.eachActiveGroup([&](Command* c, Group* g) {
    // A command is itself a group, so comparing the two pointers picks out the command's own
    // entry; the others are identified by their heading.
    visited.push_back(c->name + ": " + (g == c ? "(own)" : g->shortDescription));
  });
  // The order is part of the check: "Output Options" follows "Logging Options" because it is
  // nested in it, and each command on the path has its own "Help Options". The alias "ls" is
  // reported as "list".
  const std::vector<std::string> want = {
      "tool: (own)",
      "tool: Application Options",
      "tool: Logging Options",
      "tool: Output Options",
      "tool: Cartavo Connection Options",
      "tool: Help Options",
      "files: (own)",
      "files: Help Options",
      "list: (own)",
      "list: Output Options",
      "list: Help Options",
  };
  EXPECT_EQ(visited, want);
  // Safe to ask after the parse, since looking upload up scans files and not upload itself.
  EXPECT_FALSE(lazy.parser.Find("files")->Find("upload")->scanned());
  EXPECT_FALSE(lazy.parser.Find("project")->scanned());
}

TEST(OnDemandScanTest, ADeclarationThatDoesNotScanFailsThePathThatNeedsIt) {
  Tree eager(None);
  // With an up-front scan the failure surfaces while the command is being added. It is kept so
  // that its message can be compared with the late one.
  base::Error refused = eager.AddBroken();
  ASSERT_TRUE(refused);
  EXPECT_EQ(KindOf(refused), ErrorType::DuplicatedFlag);

  Tree lazy(ScanOnDemand);
  // On demand, adding succeeds, because nothing has looked at the table yet.
  ASSERT_FALSE(lazy.AddBroken());
  // Other paths do not notice it.
  EXPECT_EQ(Outcome(lazy, {"files", "list", "-f", "x"}), Outcome(eager, {"files", "list", "-f", "x"}));
  // The root help lists it by name; selecting it reports the declaration's failure.
  Tree another(ScanOnDemand);
  ASSERT_FALSE(another.AddBroken());
  auto help = another.parser.ParseArgs({"--help"});
  ASSERT_EQ(KindOf(help.error()), ErrorType::Help);
  EXPECT_NE(help.error().message().find("\n  broken "), std::string::npos) << help.error().message();
  // Runs twice because the failure must be reported again and not be taken for a finished scan the
  // second time. The message equals the up-front one, and the command does not run.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto r = lazy.parser.ParseArgs({"broken", "--same", "x"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), refused.message());
    EXPECT_EQ(lazy.broken.runs, 0);
  }
  Command* broken = lazy.parser.Find("broken");
  ASSERT_NE(broken, nullptr);
  // ensureScanned returns an error, and an error converts to true when it is set, so this expects
  // the scan to fail.
  EXPECT_TRUE(broken->ensureScanned());
  EXPECT_TRUE(broken->Options().empty()) << "a failed scan adds nothing";
}

}  // namespace
}  // namespace cav::flags

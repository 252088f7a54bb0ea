// Parser construction and one parse over a tree of about 60 commands that share
// option groups (the global options, an output group per command, and one
// entity-kind object per noun held through a dynamic reference).
// Target: one parse under 1 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/env.h"
#include "flags/parser.h"

namespace {

using namespace cav;
using namespace cav::flags;

// Times building a command tree, parsing one command line with it, the two together, and a help
// request. Each option struct describes its members in a FieldTable that FlagFields builds once
// and then reuses, so only the first tree pays for the tables. Tree creates the option objects,
// registers them with a Parser by address and keeps them alive beside it. Its leaves, one per verb
// and noun, share one Kind object per noun, and the benchmarks differ in whether the Tree is made
// inside or outside the timed loop.
struct OutputHandler {
  std::string Output, Error;
  static const FieldTable& FlagFields() {
    static const auto t = Table<OutputHandler>(
        Field("Output", &OutputHandler::Output, R"~(long:"stdout" default:"-" description:"Standard Output destination")~"),
        Field("Error", &OutputHandler::Error, R"~(long:"stderr" default:"-" description:"Standard Error destination")~"));
    return t;
  }
};

struct LogHandler {
  OutputHandler Console;
  // A list rather than a flag, so that a repeated -v can add up.
  std::vector<bool> Verbose;
  bool Quiet = false;
  std::string LogFile;
  static const FieldTable& FlagFields() {
    static const auto t = Table<LogHandler>(
        Field("Console", &LogHandler::Console, R"~(group:"Output Options")~"),
        Field("Verbose", &LogHandler::Verbose, R"~(short:"v" long:"verbose" description:"Increase verbosity (additive)")~"),
        Field("Quiet", &LogHandler::Quiet, R"~(short:"q" long:"quiet" description:"Only print errors")~"),
        Field("LogFile", &LogHandler::LogFile, R"~(long:"log" description:"Path to standard logging destination")~"));
    return t;
  }
};

struct Connection {
  std::string Config, Host, AccessToken;
  bool Retry = false;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Connection>(
        Field("Config", &Connection::Config, R"~(short:"c" long:"config" description:"Use this configuration")~"),
        Field("Host", &Connection::Host, R"~(long:"api-server" env:"CARTAVO_API_SERVER" description:"API hostname")~"),
        Field("AccessToken", &Connection::AccessToken, R"~(long:"access-token" env:"CARTAVO_ACCESS_TOKEN" description:"Token")~"),
        Field("Retry", &Connection::Retry, R"~(long:"retry" description:"Deprecated")~"));
    return t;
  }
};

struct Global {
  LogHandler Logging;
  bool Version = false, LegalNotices = false;
  Connection Cartavo;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Global>(
        Field("Logging", &Global::Logging, R"~(group:"Logging Options")~"),
        Field("Version", &Global::Version, R"~(short:"V" long:"version" description:"Display version")~"),
        Field("LegalNotices", &Global::LegalNotices, R"~(long:"legal-notices" description:"Display legal notices")~"),
        Field("Cartavo", &Global::Cartavo, R"~(group:"Cartavo Connection Options")~"));
    return t;
  }
};

// One shared object per entity kind: its list filters become options of every
// command that holds it.
struct Kind : DynamicRecordOf<Kind> {
  std::string Filter;
  std::vector<std::string> Statuses;
  // Being optional, it tells an absent limit from a limit of 0.
  std::optional<std::int64_t> Limit;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Kind>(
        Field("Filter", &Kind::Filter, R"~(short:"f" long:"filter" description:"Filter term")~"),
        Field("Statuses", &Kind::Statuses, R"~(long:"status" choice:"active" choice:"archived" description:"Status")~"),
        Field("Limit", &Kind::Limit, R"~(long:"limit" description:"Maximum number of items")~"));
    return t;
  }
};

struct Leaf : Commander {
  OutputHandler Output;
  // Points to the same Kind as the leaves of the other five verbs for this noun, so a filter
  // parsed through one leaf is visible through all six.
  std::shared_ptr<DynamicRecord> kind;
  std::vector<std::string> Columns;
  // The same value as the default in the option's tag below; keep the two in step.
  std::string Format = "table";
  std::string Sort;
  bool Reverse = false;
  std::string Template;
  // A struct of its own because the positional arguments need their own field table, which Leaf
  // attaches through the positional-args tag.
  struct Positional {
    std::vector<std::string> Ids;
    static const FieldTable& FlagFields() {
      static const auto t = Table<Positional>(
          Field("Ids", &Positional::Ids, R"~(positional-arg-name:"id" description:"Entity ids")~"));
      return t;
    }
  } Args;
  // Does no work and returns an empty error, which means success, so a command that runs adds next
  // to nothing to the measured time.
  base::Error Execute(const std::vector<std::string>&) override { return {}; }
  static const FieldTable& FlagFields() {
    static const auto t = Table<Leaf>(
        Field("Output", &Leaf::Output, R"~(group:"Output Options")~"),
        Field("Kind", &Leaf::kind),
        Field("Columns", &Leaf::Columns, R"~(short:"F" long:"columns" description:"Columns to show")~"),
        Field("Format", &Leaf::Format, R"~(short:"o" long:"format" choice:"table" choice:"csv" choice:"json" choice:"yaml" default:"table" description:"Output format")~"),
        Field("Sort", &Leaf::Sort, R"~(short:"s" long:"sort" description:"Sort by field")~"),
        Field("Reverse", &Leaf::Reverse, R"~(short:"r" long:"reverse" description:"Reverse the order")~"),
        Field("Template", &Leaf::Template, R"~(long:"template" description:"Output template")~"),
        Field("Args", &Leaf::Args, R"~(positional-args:"yes")~"));
    return t;
  }
};

// A verb has no options of its own, hence the empty table; it exists to hold the noun commands
// below it.
struct Verb {
  static const FieldTable& FlagFields() {
    static const FieldTable t;
    return t;
  }
};

const char* kVerbs[] = {"list", "get", "delete", "archive", "rename", "export"};
// The order matters: the Tree constructor pairs kNouns[k] with kinds[k].
const char* kNouns[] = {"project", "run", "biosample", "dataset", "appsession",
                        "appresult", "application", "file", "trash"};

// Members are destroyed in reverse order, so parser, declared last, goes first, while the option
// objects and the environment it was given by address still exist. Keep it last.
struct Tree {
  Global global;
  std::vector<std::shared_ptr<Kind>> kinds;
  // Held by pointer so that growing the vector does not move objects whose addresses the parser
  // already has. The same goes for leaves.
  std::vector<std::unique_ptr<Verb>> verbs;
  std::vector<std::unique_ptr<Leaf>> leaves;
  base::FakeEnv env;
  std::unique_ptr<Parser> parser;
  int commands = 0;

  Tree() {
    parser = NewParser(&global, Default, OptionStyle::Posix, &env);
    parser->name = "cav";
    for (const char* n : kNouns) {
      (void)n;
      kinds.push_back(std::make_shared<Kind>());
    }
    for (const char* v : kVerbs) {
      verbs.push_back(std::make_unique<Verb>());
      auto verb = parser->AddCommand(v, "Verb", "", verbs.back().get());
      // Stops at once, since a missing command would leave a smaller tree and a flattering time.
      if (!verb.ok()) std::abort();
      (*verb)->type = "action";
      parser->AddType("action");
      ++commands;
      for (std::size_t k = 0; k < std::size(kNouns); ++k) {
        leaves.push_back(std::make_unique<Leaf>());
        // Set before the leaf goes to AddCommand, so the command never meets a null kind.
        leaves.back()->kind = kinds[k];
        auto leaf = (*verb)->AddCommand(kNouns[k], "Noun", "", leaves.back().get());
        if (!leaf.ok()) std::abort();
        (*leaf)->aliases = {std::string(kNouns[k]) + "s"};
        // With the verbs counted above, this comes to 6 + 6 x 9 = 60 commands.
        ++commands;
      }
    }
  }
};

// Global options come first, then the verb and the noun. "projects" is not a command name but the
// alias made by adding "s", so the parse also covers alias lookup. -F appears twice to fill a
// list, and id1 and id2 are left as positional arguments.
const std::vector<std::string> kArgs = {"-v",        "--api-server", "https://x", "--access-token", "t",
                                        "list",      "projects",     "-f",        "abc",            "--status",
                                        "active",    "-F",           "Id",        "-F",             "Name",
                                        "--limit",   "20",           "-o",        "json",           "id1",
                                        "id2"};

void BM_Construct(benchmark::State& state) {
  for (auto _ : state) {
    // The tree is also destroyed within the iteration, so the time covers teardown as well as
    // construction.
    Tree t;
    benchmark::DoNotOptimize(t.parser.get());
  }
  // Builds one more tree after the timed loop, just to read its command count.
  state.counters["commands"] = Tree().commands;
}
BENCHMARK(BM_Construct)->Unit(benchmark::kMicrosecond);

void BM_Parse(benchmark::State& state) {
  // One tree serves all iterations, so its construction is not timed and each parse writes into
  // the same option objects.
  Tree t;
  for (auto _ : state) {
    auto r = t.parser->ParseArgs(kArgs);
    if (!r.ok()) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);

void BM_ConstructAndParse(benchmark::State& state) {
  for (auto _ : state) {
    Tree t;
    auto r = t.parser->ParseArgs(kArgs);
    if (!r.ok()) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ConstructAndParse)->Unit(benchmark::kMicrosecond);

// Asks for help on a leaf two levels down, reusing one tree as BM_Parse does.
void BM_Help(benchmark::State& state) {
  Tree t;
  for (auto _ : state) {
    auto r = t.parser->ParseArgs({"list", "project", "--help"});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Help)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

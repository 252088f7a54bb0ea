// libFuzzer targets over the command-line parser.
//
// parser_fuzz: the input is a command line (arguments separated by NUL bytes,
// the first byte choosing style and behaviour bits) parsed by a fixed tree with
// every value kind; help and completion are computed for it as well.
// declaration_fuzz (CAV_FUZZ_DECLARATIONS): the input holds declaration strings
// (separated by NUL bytes) for the fields of a record, then a command line; the
// record is scanned and the line parsed.
// Either must end in a value or a parser error: no crash, no hang.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/env.h"
#include "flags/parser.h"

namespace {

using namespace cav;
using namespace cav::flags;

// A value type that does its own conversion and can refuse: text of up to 10 bytes is stored as
// given, 11 bytes or more is an error, so the input reaches both outcomes.
struct Date : Unmarshaler, Marshaler {
  std::string text;
  base::Error UnmarshalFlag(std::string_view v) override {
    if (v.size() > 10) return base::Error::New("too long");
    text = std::string(v);
    return {};
  }
  base::Result<std::string> MarshalFlag() const override { return text; }
};

// One instance is held by both the "list" and "get" commands, so its options given under either
// command write to the same fields.
struct Shared : DynamicRecordOf<Shared> {
  std::string filter;
  std::vector<std::string> columns;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Shared>(Field("Filter", &Shared::filter, R"(long:"filter" short:"F" env:"FZ_FILTER")"),
                                        Field("Columns", &Shared::columns, R"(long:"col" env:"FZ_COLS" env-delim:",")"));
    return t;
  }
};

// The root record, with a field for each value kind under test. The declarations add their own
// edge cases: "small" is one byte read in base 16, so "ff" fits and "100" does not, and "raw" is
// required yet has a default.
struct Global {
  std::vector<bool> verbose;
  bool quiet = false;
  std::string name;
  int count = 0;
  std::uint8_t small = 0;
  std::int64_t hex = 0;
  double ratio = 0;
  float f32 = 0;
  std::chrono::nanoseconds wait{};
  std::vector<std::string> tags;
  std::vector<double> numbers;
  std::map<std::string, std::string> kv;
  std::map<int, bool> ib;
  std::optional<std::int64_t> limit;
  std::string level = "low";
  std::string opt;
  Date date;
  std::string raw;
  std::function<base::Error(int)> action;
  static const FieldTable& FlagFields() {
    static const auto t = Table<Global>(
        Field("Verbose", &Global::verbose, R"(short:"v" long:"verbose")"),
        Field("Quiet", &Global::quiet, R"(short:"q" long:"quiet")"),
        Field("Name", &Global::name, R"(short:"n" long:"name" default:"x")"),
        Field("Count", &Global::count, R"(short:"c" long:"count" env:"FZ_COUNT")"),
        Field("Small", &Global::small, R"(long:"small" base:"16")"),
        Field("Hex", &Global::hex, R"(long:"hex" base:"0")"),
        Field("Ratio", &Global::ratio, R"(short:"r" long:"ratio")"),
        Field("F32", &Global::f32, R"(long:"f32")"),
        Field("Wait", &Global::wait, R"(short:"w" long:"wait")"),
        Field("Tags", &Global::tags, R"(short:"t" long:"tag")"),
        Field("Numbers", &Global::numbers, R"(long:"num")"),
        Field("KV", &Global::kv, R"(long:"set")"),
        Field("IB", &Global::ib, R"(long:"ib")"),
        Field("Limit", &Global::limit, R"(long:"limit")"),
        Field("Level", &Global::level, R"(long:"level" choice:"low" choice:"high")"),
        Field("Opt", &Global::opt, R"(short:"o" long:"opt" optional:"y" optional-value:"auto")"),
        Field("Date", &Global::date, R"(long:"date")"),
        Field("Raw", &Global::raw, R"(long:"raw" unquote:"false" required:"y" default:"r")"),
        Field("Action", &Global::action, R"(long:"act")"));
    return t;
  }
};

// The record behind "list" and "get": a shared option record held by pointer, an option of its own
// and positional arguments.
struct Cmd : Commander {
  std::shared_ptr<DynamicRecord> kind;
  std::string id;
  struct Positional {
    int first = 0;
    std::vector<std::string> rest;
    static const FieldTable& FlagFields() {
      static const auto t = Table<Positional>(Field("First", &Positional::first, R"(required:"1")"),
                                              Field("Rest", &Positional::rest, R"(required:"0-2")"));
      return t;
    }
  } args;
  // Fails on more than three arguments, so a line that parses well can still end in an error from
  // the command itself.
  base::Error Execute(const std::vector<std::string>& a) override {
    return a.size() > 3 ? base::Error::New("too many") : base::Error();
  }
  static const FieldTable& FlagFields() {
    static const auto t = Table<Cmd>(Field("Kind", &Cmd::kind), Field("Id", &Cmd::id, R"(long:"id" short:"i")"),
                                     Field("Args", &Cmd::args, R"(positional-args:"yes")"));
    return t;
  }
};

// A record without options, for commands that exist only for their place in the tree.
struct Empty {
  static const FieldTable& FlagFields() {
    static const FieldTable t;
    return t;
  }
};

// Cuts the data at NUL bytes and gives at least one part, so empty data yields one empty string
// and neighbouring NULs yield empty parts. The NUL that would start a part beyond maxParts ends
// the scan and the rest is dropped: with maxParts 2, "a", NUL, "b", NUL, "c" gives "a" and "b".
std::vector<std::string> Split(const std::uint8_t* data, std::size_t size, std::size_t maxParts) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (parts.size() >= maxParts) break;
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  return parts;
}

// Maps the low four bits to parser options, so 5 gives BuiltinHelp with KeepUnrecognizedOptions.
// The higher bits are ignored here, which leaves them free for the caller.
[[maybe_unused]] Options BitsOf(std::uint8_t b) {
  unsigned bits = 0;
  if (b & 1) bits |= BuiltinHelp;
  if (b & 2) bits |= DoubleDashEndsOptions;
  if (b & 4) bits |= KeepUnrecognizedOptions;
  if (b & 8) bits |= StopAtNonOption;
  return static_cast<Options>(bits);
}

// Results are dropped because an error is as good an ending as a value. Help and completion run on
// the same parser after the parse, so they also meet whatever state a failed parse leaves.
void Exercise(Parser& p, const std::vector<std::string>& args) {
  auto r = p.ParseArgs(args);
  (void)r;
  (void)p.HelpText();
  (void)p.Complete(args);
}

#ifndef CAV_FUZZ_DECLARATIONS

void FuzzArguments(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  // The low four bits become parser options; 0x10 and 0x20 set environment variables, 0x40 picks
  // the option style and 0x80 makes the subcommands of "project" optional.
  std::uint8_t mode = data[0];
  std::vector<std::string> args = Split(data + 1, size - 1, 64);
  base::FakeEnv env;
  // Not an integer, so a count taken from the environment meets a conversion error.
  if (mode & 0x10) env.SetEnv("FZ_COUNT", "12x");
  // The doubled comma puts an empty element between two delimiters.
  if (mode & 0x20) env.SetEnv("FZ_COLS", "a,,b");
  Global global;
  global.action = [](int v) { return v < 0 ? base::Error::New("negative") : base::Error(); };
  Parser p(&global, BitsOf(mode), (mode & 0x40) ? OptionStyle::Windows : OptionStyle::Posix, &env);
  p.name = "cav";
  std::ostringstream sink;
  p.errorOutput = &sink;
  auto shared = std::make_shared<Shared>();
  Cmd list, get;
  list.kind = shared;
  get.kind = shared;
  Empty project, create, hidden;
  auto l = p.AddCommand("list", "List", "", &list);
  if (l.ok()) (*l)->aliases = {"ls"};
  (void)p.AddCommand("get", "Get", "Long text of get", &get);
  auto pr = p.AddCommand("project", "Projects", "", &project);
  if (pr.ok()) {
    (void)(*pr)->AddCommand("create", "Create", "", &create);
    auto h = (*pr)->AddCommand("secret", "", "", &hidden);
    if (h.ok()) (*h)->hidden = true;
    (*pr)->subcommandsOptional = (mode & 0x80) != 0;
  }
  Exercise(p, args);
}

#else

// A record whose declarations come from the input. FlagFields is static and takes no argument, so
// the tables are reached through static pointers, which must be set before anything asks for the
// fields.
struct Bag {
  std::string a;
  bool flag = false;
  std::vector<int> list;
  std::map<std::string, double> map;
  std::optional<std::chrono::seconds> wait;
  Empty nested;
  struct Positional {
    std::string x;
    std::vector<std::string> rest;
    static const FieldTable* table;
    static const FieldTable& FlagFields() { return *table; }
  } pos;
  static const FieldTable* table;
  static const FieldTable& FlagFields() { return *table; }
};
const FieldTable* Bag::table = nullptr;
const FieldTable* Bag::Positional::table = nullptr;

// The limit of 72 parts is eight declaration strings and up to 64 arguments.
void FuzzDeclarations(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = Split(data, size, 72);
  // Pads with empty strings so that parts[0] to parts[7] exist and begin() + 8 is a valid
  // position. An input of three parts gets five empty declarations and an empty command line.
  parts.resize(std::max<std::size_t>(parts.size(), 8));
  // Every declaration string goes through the grammar on its own first.
  for (std::size_t i = 0; i < 8; ++i) {
    // The wrap widths below run from -3 to 46 in steps of 7, so a negative width is tried too.
    MultiTag tag(parts[i]);
    (void)tag.Parse();
    (void)tag.Get("long");
    (void)UnquoteIfPossible(parts[i]);
    (void)QuoteIfNeeded(parts[i]);
    (void)WrapText(parts[i], static_cast<int>(i * 7) - 3, "  ");
  }
  FieldTable table = Table<Bag>(Field("A", &Bag::a, parts[0]), Field("Flag", &Bag::flag, parts[1]),
                                Field("List", &Bag::list, parts[2]), Field("Map", &Bag::map, parts[3]),
                                Field("Wait", &Bag::wait, parts[4]), Field("Nested", &Bag::nested, parts[5]),
                                Field("Pos", &Bag::pos, parts[6]));
  // Both positional fields share the eighth string.
  FieldTable positional = Table<Bag::Positional>(Field("X", &Bag::Positional::x, parts[7]),
                                                 Field("Rest", &Bag::Positional::rest, parts[7]));
  // The tables are locals of this call, so the pointers are set anew for each input, before the
  // first Parser is made.
  Bag::table = &table;
  Bag::Positional::table = &positional;
  base::FakeEnv env;
  env.SetEnv("E", "1,2");
  for (OptionStyle style : {OptionStyle::Posix, OptionStyle::Windows}) {
    // A fresh record for each style, so values parsed in the first pass do not carry over into the
    // second.
    Bag bag;
    Parser p(&bag, Default, style, &env);
    p.name = "t";
    // The same declarations serve the root and the command, so every option name occurs at both
    // levels.
    Bag sub;
    (void)p.AddCommand("sub", "", "", &sub);
    std::vector<std::string> args(parts.begin() + 8, parts.end());
    Exercise(p, args);
  }
}

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifndef CAV_FUZZ_DECLARATIONS
  FuzzArguments(data, size);
#else
  FuzzDeclarations(data, size);
#endif
  // Parse errors are ordinary outcomes, so the return value is 0 whatever the parser answered.
  return 0;
}

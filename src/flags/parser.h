// cav::flags: the declaration-driven command-line parser.
//
// Usage:
//
//   // An option group: a record with a field table (flags/record.h). Declaration
//   // strings are raw literals; use a delimiter (R"~(...)~") when the text holds `)"`.
//   struct LogHandler {
//     std::vector<bool> Verbose;
//     bool Quiet = false;
//     std::string LogFile;
//     static const flags::FieldTable& FlagFields() {
//       static const auto table = flags::Table<LogHandler>(
//           flags::Field("Verbose", &LogHandler::Verbose,
//                        R"~(short:"v" long:"verbose" description:"Increase verbosity (additive)")~"),
//           flags::Field("Quiet", &LogHandler::Quiet, R"(short:"q" long:"quiet" description:"Only print errors")"),
//           flags::Field("LogFile", &LogHandler::LogFile, R"(long:"log" description:"Path to logging destination")"));
//       return table;
//     }
//   };
//
//   // A command record: options, an embedded group, positional arguments and Execute.
//   struct ListCommand : flags::Commander {
//     std::string Filter;
//     int Limit = 0;
//     LogHandler Logging;                       // becomes the subgroup "Logging Options"
//     struct Positional {
//       std::vector<std::string> Ids;
//       static const flags::FieldTable& FlagFields() {
//         static const auto t = flags::Table<Positional>(
//             flags::Field("Ids", &Positional::Ids, R"(positional-arg-name:"id" required:"1")"));
//         return t;
//       }
//     } Args;
//     base::Error Execute(const std::vector<std::string>& args) override;
//     static const flags::FieldTable& FlagFields() {
//       static const auto table = flags::Table<ListCommand>(
//           flags::Field("Filter", &ListCommand::Filter, R"(short:"f" long:"filter" description:"Filter term")"),
//           flags::Field("Limit", &ListCommand::Limit, R"(long:"limit" default:"10" env:"CAV_LIMIT")"),
//           flags::Field("Logging", &ListCommand::Logging, R"(group:"Logging Options")"),
//           flags::Field("Args", &ListCommand::Args, R"(positional-args:"yes")"));
//       return table;
//     }
//   };
//
//   GlobalOptions global;
//   flags::Parser parser(&global, flags::BuiltinHelp | flags::DoubleDashEndsOptions);
//   ListCommand list;
//   auto cmd = parser.AddCommand("list", "List entities", "", &list);   // Result<Command*>
//   if (!cmd.ok()) return cmd.error();
//   (*cmd)->type = "action";
//   parser.AddType("action");
//   parser.commandHandler = [](flags::Commander* c, const std::vector<std::string>& rest) {
//     return c ? c->Execute(rest) : base::Error();
//   };
//   auto rest = parser.ParseArgs({"list", "-f", "x"});
//   if (!rest.ok()) {
//     if (flags::KindOf(rest.error()) == flags::ErrorType::Help) std::cout << rest.error().message() << "\n";
//   }
//   parser.WriteHelp(&std::cout, Pluralize);
//
// Option style: OptionStyle::Windows accepts "/v", "/log:FILE" and
// prints "/v, /verbose"; OptionStyle::Posix (the native default here) accepts
// only "-" and "--" forms and prints "-v, --verbose". Both accept "-x", "-x=v",
// "--long", "--long=v".
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "flags/error.h"
#include "flags/record.h"
#include "flags/tag.h"
#include "flags/value.h"

namespace cav::flags {

class Parser;
class Command;
class Group;
class Option;
class Arg;

// Parser behaviour bits (field `options` of Parser).
enum Options : unsigned {
  None = 0,
  BuiltinHelp = 2,
  DoubleDashEndsOptions = 4,
  KeepUnrecognizedOptions = 8,
  EchoErrors = 16,
  StopAtNonOption = 32,
  // AddCommand keeps a command's record and scans its declarations when the
  // parser first needs them: when the command is selected, its help is
  // written, its words are completed or a walk visits it. A declaration that
  // does not scan is then reported by the parse that needs it, not by
  // AddCommand; subcommands the record declares come after the ones added
  // to it with AddCommand.
  ScanOnDemand = 64,
  Default = BuiltinHelp | DoubleDashEndsOptions,
};
constexpr Options operator|(Options a, Options b) {
  return static_cast<Options>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr Options operator&(Options a, Options b) {
  return static_cast<Options>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}

enum class OptionStyle {
  Posix,    // "-v", "--verbose", "--log=FILE"
  Windows,  // also "/v", "/verbose", "/log:FILE"; help and messages show "/" forms
};
#ifdef _WIN32
inline constexpr OptionStyle kNativeOptionStyle = OptionStyle::Windows;
#else
inline constexpr OptionStyle kNativeOptionStyle = OptionStyle::Posix;
#endif

// The attached value of an unrecognised option (`SplitArgument`).
struct SplitArgument {
  std::optional<std::string> value;
  // The attached value and true, or "" and false when none was attached.
  std::pair<std::string, bool> Value() const { return {value.value_or(""), value.has_value()}; }
};

using PluralHandler = std::function<std::string(const std::string& word)>;
// Runs the selected command: its record as a Commander (nullptr when the record
// is none) and the remaining arguments.
using CommandHandler =
    std::function<base::Error(Commander* command, const std::vector<std::string>& args)>;
using UnknownOptionHandler = std::function<base::Result<std::vector<std::string>>(
    const std::string& option, const SplitArgument& argument, const std::vector<std::string>& pending)>;
using CompletionHandler = std::function<void(const std::vector<Completion>& items)>;

// One option; its value behaviour is in value.h.
class Option {
 public:
  std::string description;
  char32_t shortName = 0;  // 0 for none
  std::string longName;
  std::vector<std::string> defaults;  // `Default`
  std::string envDefaultKey;
  std::string envDefaultDelim;
  bool optionalArgument = false;
  std::vector<std::string> optionalValue;
  bool required = false;
  std::string valueName;
  std::string defaultMask;
  std::vector<std::string> choices;
  bool hidden = false;

  // The long name prefixed by the namespaces of the enclosing groups.
  std::string LongNameWithNamespace() const;
  // The display name in messages: "-v, --verbose" / "/v, /verbose".
  std::string String() const;
  // "-c/config" style name used only by the kind-14 message.
  std::string shortAndLongName() const;
  flags::Value Value() const { return value_; }
  const FieldInfo* Field() const { return field_; }
  bool IsSet() const { return isSet_; }
  Group* group() const { return group_; }
  const MultiTag& tag() const { return *tag_; }
  const std::string& defaultLiteral() const { return defaultLiteral_; }

  bool canCli() const { return shortName != 0 || !longName.empty(); }
  bool canArgument() const { return value_.isUnmarshaler() || !value_.isBool(); }
  bool isBool() const { return value_.isBool(); }
  bool isSignedNumber() const { return value_.isSignedNumber(); }
  bool isFunc() const { return value_.isFunc(); }

  // Assigns one value (text or none): choices, actions, conversion.
  base::Error set(const std::string* text);
  void empty();
  base::Error call(const std::string* text);
  // Applies the defaults; returns the failure of a default or environment value
  // and, in envKey, the variable whose value was used (or "").
  base::Error clearDefault(base::Env& env, std::string* envKey = nullptr);
  void updateDefaultLiteral();

 private:
  friend class Group;
  friend class Parser;
  Group* group_ = nullptr;
  const FieldInfo* field_ = nullptr;
  flags::Value value_;
  const MultiTag* tag_ = nullptr;
  bool isSet_ = false;
  bool preventDefault_ = false;
  std::string defaultLiteral_;
};

// A positional argument.
class Arg {
 public:
  std::string name;
  std::string description;
  int required = -1;         // minimum number of values, -1 for none
  int requiredMaximum = -1;  // maximum number of values, -1 for none

  flags::Value Value() const { return value_; }
  const MultiTag& tag() const { return *tag_; }
  // Whether the storage is a list (takes every further value).
  bool isRemaining() const { return value_.isList(); }

 private:
  friend class Command;
  flags::Value value_;
  const MultiTag* tag_ = nullptr;
};

// An option group.
class Group {
 public:
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  virtual ~Group();

  std::string shortDescription;  // the group's name and help heading
  std::string longDescription;
  std::string nameSpace;  // `Namespace`
  bool hidden = false;

  // Adds a subgroup scanned with the group-only handler; adds nothing on failure.
  base::Result<Group*> AddGroup(std::string shortDescription, std::string longDescription,
                                Record data);
  std::vector<Group*> Groups() const;
  std::vector<Option*> Options() const;
  // Look-ups of the group tree, part of the parser's complete record
  // interface; nothing in the program calls them (parsing uses the lookup
  // tables of makeLookup). The last subgroup (depth first, not this group)
  // whose short description equals name ignoring case.
  Group* Find(std::string_view name) const;
  // The first option, in depth-first group order, whose long name with
  // namespace equals longName; the first option with that short name.
  Option* FindOptionByLongName(std::string_view longName) const;
  Option* FindOptionByShortName(char32_t shortName) const;

  Group* parent() const { return parent_; }
  Parser* parser() const { return parser_; }
  const Record& data() const { return data_; }
  bool isBuiltinHelp() const { return isBuiltinHelp_; }

  // The group, then each subgroup depth first, in order of addition.
  void eachGroup(const std::function<void(Group*)>& visit);

 protected:
  Group(std::string shortDescription, std::string longDescription, Record data);
  // Scans declarations whose scan was put off (only commands put it off).
  virtual void scanIfPending() {}

  enum class Handler { Subcommand, SubGroup };
  base::Error scanType(Handler handler, Command* owner);
  base::Error scanStruct(const Record& record, const FieldInfo* declaring, Handler handler,
                         Command* owner);
  base::Result<bool> scanSubGroupHandler(const Record& record, const FieldInfo& declaring);
  base::Error checkForDuplicateFlags();
  Option* addOption(std::unique_ptr<Option> option);

  friend class Command;
  friend class Parser;
  friend class Option;
  Group* parent_ = nullptr;
  Parser* parser_ = nullptr;
  std::vector<std::unique_ptr<Option>> options_;
  std::vector<std::unique_ptr<Group>> groups_;
  bool isBuiltinHelp_ = false;
  Record data_;
};

// A command; it is also its own option group.
class Command : public Group {
 public:
  ~Command() override;
  std::string name;
  std::string type = "command";  // command-type word
  Command* active = nullptr;     // the subcommand selected during parsing
  bool subcommandsOptional = false;
  std::vector<std::string> aliases;
  bool argsRequired = false;

  // Adds a subcommand over a declaration record; adds nothing on failure.
  base::Result<Command*> AddCommand(std::string name, std::string shortDescription,
                                    std::string longDescription, Record data);
  // Adds a group scanned with the command-aware handler; adds nothing on failure.
  base::Result<Group*> AddGroup(std::string shortDescription, std::string longDescription,
                                Record data);
  std::vector<Command*> Commands() const;
  std::vector<Arg*> Args() const;
  // Look-ups of the command tree, part of the parser's complete record
  // interface; nothing in the program calls them (parsing uses the lookup
  // tables of makeLookup). The first subcommand whose name or alias equals
  // name exactly.
  Command* Find(std::string_view name) const;
  // Searches this command's group tree, then the parent command's, up to the root.
  Option* FindOptionByLongName(std::string_view longName) const;
  Option* FindOptionByShortName(char32_t shortName) const;
  Command* parentCommand() const;

  void eachCommand(const std::function<void(Command*)>& visit, bool recursive);
  void eachOption(const std::function<void(Command*, Group*, Option*)>& visit);
  // The groups of this command, then those of its active subcommand, and so
  // on down the selected chain. Part of the parser's complete traversal
  // interface; nothing in the program calls it.
  void eachActiveGroup(const std::function<void(Command*, Group*)>& visit);
  std::vector<Command*> sortedVisibleCommands() const;
  std::vector<Command*> selectedVisibleCommands(std::string_view type) const;
  bool hasCliOptions();

  // Scans the record now when its scan was put off (ScanOnDemand); returns
  // the failure of that scan, kept for every later call. A failed scan adds
  // nothing to the command.
  const base::Error& ensureScanned();
  // Whether the record's declarations have been scanned (always, unless
  // ScanOnDemand put the scan off).
  bool scanned() const { return !scanPending_; }

 protected:
  Command(std::string name, std::string shortDescription, std::string longDescription, Record data);
  void scanIfPending() override { (void)ensureScanned(); }

  friend class Group;
  friend class Parser;
  struct Lookup {
    std::unordered_map<char32_t, Option*> shortNames;
    std::unordered_map<std::string, Option*> longNames;
    std::unordered_map<std::string, Command*> commands;
  };
  base::Error scan();
  base::Result<bool> scanSubcommandHandler(Group* parentGroup, const Record& record,
                                           const FieldInfo& declaring);
  void addHelpGroups(const std::function<base::Error()>& showHelp);
  Lookup makeLookup();
  void fillLookup(Lookup& lookup, bool onlyOptions);

  // The commands whose declarations have been scanned, depth first.
  void eachScannedCommand(const std::function<void(Command*)>& visit);
  void addHelpGroup(const std::function<base::Error()>& showHelp);

  std::vector<std::unique_ptr<Command>> commands_;
  std::vector<std::unique_ptr<Arg>> args_;
  bool hasBuiltinHelpGroup_ = false;
  struct HelpRecord;
  std::unique_ptr<HelpRecord> helpRecord_;
  bool scanPending_ = false;
  base::Error scanError_;
  // The built-in help handler, kept for a command whose scan is still put off.
  std::function<base::Error()> pendingHelp_;
};

// The parser; it is also its root command.
class Parser : public Command {
 public:
  // NewParser: root command named after the program, "Application Options" over
  // data when given. A failure of that group is returned by every parse.
  explicit Parser(Record data = {}, flags::Options options = None,
                  OptionStyle style = kNativeOptionStyle, base::Env* env = nullptr);
  ~Parser() override;

  std::map<std::string, int> allTypes;  // commands per type word; seeded with "command": 1
  std::string usage;
  flags::Options options = None;
  std::string namespaceDelimiter = ".";
  OptionStyle style = kNativeOptionStyle;
  base::Env* env = nullptr;  // environment defaults and VORLIN_COMPLETION; never null after construction

  UnknownOptionHandler unknownOptionHandler;
  CompletionHandler completionHandler;
  flags::CommandHandler commandHandler;
  flags::PluralHandler pluralHandler;

  // Where EchoErrors writes (standard error by default).
  std::ostream* errorOutput = nullptr;
  // Completion mode without a handler prints here, then calls exitProcess(0).
  std::ostream* completionOutput = nullptr;
  std::function<void(int)> exitProcess;

  // Parses the arguments (without the program path) and runs the selected
  // command. Returns the remaining arguments, or the failure; after a failure
  // unparsedArgs() holds the arguments not parsed.
  base::Result<std::vector<std::string>> ParseArgs(const std::vector<std::string>& args);
  // The arguments a failed ParseArgs did not parse, kept beside its failure
  // for a caller that wants them; nothing in the program reads them.
  const std::vector<std::string>& unparsedArgs() const { return unparsed_; }

  // The completion candidates for the last argument, sorted by item.
  std::vector<Completion> Complete(const std::vector<std::string>& args);
  // Prints candidates as completion mode does.
  static void PrintCompletions(std::ostream& out, const std::vector<Completion>& items, bool verbose);

  void AddType(const std::string& word);

  // Writes the help document for the current state; nothing when out is null.
  // plural: the type-word plural for section headings (appends "s" when empty).
  void WriteHelp(std::ostream* out, const flags::PluralHandler& plural = nullptr);
  std::string HelpText(const flags::PluralHandler& plural = nullptr);
  // The roff manual page of the whole tree. No option reaches it: it is for
  // whoever wants the page written, and nothing in the program calls it.
  void WriteManPage(std::ostream* out);

  const base::Error& internalError() const { return internalError_; }

  // Option syntax of the style in force.
  bool argumentIsOption(std::string_view arg) const;
  bool argumentStartsOption(std::string_view arg) const;
  struct SplitOption {
    std::string prefix;
    std::string name;
    bool isLong = false;
    std::string separator;
    std::optional<std::string> value;
  };
  SplitOption splitOption(std::string_view arg) const;
  std::string shortPrefix() const;
  std::string longPrefix() const;
  std::string valueSeparator() const;
  // An environment variable as help names it: "$NAME" in the POSIX style,
  // "%NAME%" in the slash style.
  std::string envReference(std::string_view name) const;

 private:
  struct ParseState;
  base::Error showBuiltinHelp();
  base::Error parseLong(ParseState& s, const std::string& name, const std::optional<std::string>& value);
  base::Error parseShort(ParseState& s, const std::string& name, std::optional<std::string> value);
  base::Error parseOption(ParseState& s, Option* option, bool canArg,
                          const std::optional<std::string>& value);
  base::Error parseNonOption(ParseState& s);
  // The steps of ParseArgs. completionMode prints the candidates (or hands
  // them to the completion handler) and reports true when VORLIN_COMPLETION
  // asks for them; argumentLoop reads the arguments into s; defaultsPass
  // applies the defaults of every option left unassigned; runSelected gives
  // the outcome: the parse failure, the missing subcommand, or the command's.
  bool completionMode(const std::vector<std::string>& args);
  // The steps of Complete: the walk over every argument but the last, and the
  // candidates for a last word that starts like an option.
  struct CompletionWalk;
  void walkBeforeLast(CompletionWalk& walk, const std::vector<std::string>& args);
  std::vector<Completion> completeOptionWord(const CompletionWalk& walk, const std::string& word);
  void argumentLoop(ParseState& s);
  base::Error defaultsPass();
  base::Error runSelected(ParseState& s);
  base::Error marshalError(Option* option, const base::Error& err, const std::string& envKey = {});

  base::Error internalError_;
  std::vector<std::string> unparsed_;
};

// NewParser as a heap object (the parser is not movable).
std::unique_ptr<Parser> NewParser(Record data, flags::Options options,
                                  OptionStyle style = kNativeOptionStyle, base::Env* env = nullptr);

// The least number of single-character edits between a and b (in characters).
int Levenshtein(std::string_view a, std::string_view b);
// The first candidate with the smallest distance; ("", 0) for none.
std::pair<std::string, int> ClosestChoice(std::string_view word, const std::vector<std::string>& names);
// Wraps at blanks to width (clamped to >= 10) bytes, never inside a
// UTF-8 sequence; every line after the first starts with prefix.
std::string WrapText(std::string_view text, int width, std::string_view prefix);

}  // namespace cav::flags

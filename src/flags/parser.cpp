// The argument loop: option syntax, options, positional arguments,
// subcommands, defaults, required checks and the command hook.
#include "flags/parser.h"

#include <errno.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "base/outside.h"
#include "flags/utf8.h"

namespace cav::flags {

namespace {

// Turns a list of words into option values, positional arguments and a selected command, then runs
// that command. ParseArgs takes one ParseState through argumentLoop, defaultsPass, CheckRequired
// and runSelected, and an early parseError makes the later stages step aside. argumentLoop sends a
// word to parseLong or parseShort, which meet in parseOption, or to parseNonOption, which fills
// positionals or enters a subcommand. Entering one replaces the lookup tables, so a word's meaning
// depends on the commands before it. Defaults must precede the required check, since applying one
// marks the option as set.
std::string ProgramName() {
#ifdef __GLIBC__
  if (program_invocation_short_name != nullptr) return program_invocation_short_name;
#endif
  return {};
}

std::string JoinNames(const std::vector<std::string>& names) {
  // "a, b or c" style joins are spelled "%s or %s" / "%s and %s" by the callers.
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

// The working state of a single ParseArgs call. The Arg and Command pointers are borrowed from the
// command tree, which has to outlive it.
struct Parser::ParseState {
  std::string currentArg;
  bool hasCurrent = false;
  std::vector<std::string> pending;
  // Index of the first unread word in pending; the words before it have been consumed.
  std::size_t next = 0;
  std::vector<std::string> remainingArgs;
  std::vector<Arg*> positionals;  // pending positional arguments, from index firstPositional
  std::size_t firstPositional = 0;
  base::Error parseError;
  Command* currentCommand = nullptr;
  Lookup lookup;

  bool eof() const { return next >= pending.size(); }
  // Requires !eof(), as there is no bounds check. The word is also kept in currentArg, so that
  // ParseArgs can list it among the unparsed words after a failure.
  std::string pop() {
    currentArg = pending[next++];
    hasCurrent = true;
    return currentArg;
  }
  bool hasPositionals() const { return firstPositional < positionals.size(); }
  Arg* firstPending() const { return positionals[firstPositional]; }
  std::vector<std::string> rest() const {
    return std::vector<std::string>(pending.begin() + static_cast<std::ptrdiff_t>(next), pending.end());
  }

  // Makes command the current one; fails when its declarations do not scan.
  base::Error fill(Command* command) {
    currentCommand = command;
    // Positionals belong to one command, so those of the previous command are dropped here,
    // whereas remainingArgs carries over.
    positionals.clear();
    firstPositional = 0;
    if (const base::Error& err = command->ensureScanned()) {
      parseError = err;
      return err;
    }
    for (const auto& a : command->args_) positionals.push_back(a.get());
    lookup = command->makeLookup();
    return {};
  }

  // addArgs: values into the pending positional arguments, the rest to remainingArgs.
  base::Error addArgs(const std::vector<std::string>& values, std::size_t from = 0) {
    std::size_t i = from;
    while (hasPositionals() && i < values.size()) {
      Arg* arg = firstPending();
      base::Error err = arg->Value().Convert(values[i], &arg->tag());
      if (err) {
        parseError = err;
        return err;
      }
      // An argument that takes the remaining words is never stepped past, so it absorbs everything
      // that follows. With positionals "src" and a remaining "files", the values a, b, c put a in
      // src and both b and c in files, and nothing reaches remainingArgs.
      if (!arg->isRemaining()) ++firstPositional;
      ++i;
    }
    remainingArgs.insert(remainingArgs.end(), values.begin() + static_cast<std::ptrdiff_t>(i), values.end());
    return {};
  }
};

Parser::Parser(Record data, flags::Options opts, OptionStyle optionStyle, base::Env* environment)
    : Command(ProgramName(), "", "", Record()) {
  // The parser is the root of its own command tree: it is its own parser and has no parent.
  parser_ = this;
  parent_ = nullptr;
  allTypes["command"] = 1;
  options = opts;
  style = optionStyle;
  env = environment ? environment : &base::Env::Default();
  errorOutput = &std::cerr;
  completionOutput = &std::cout;
  exitProcess = [](int status) {
    std::cout.flush();
    std::exit(status);
  };
  if (data) {
    auto group = AddGroup("Application Options", "", std::move(data));
    // A constructor has no result to return, so a failed group is remembered and ParseArgs reports
    // it before doing any work.
    if (!group.ok()) internalError_ = group.error();
  }
}

Parser::~Parser() = default;

std::unique_ptr<Parser> NewParser(Record data, flags::Options options, OptionStyle style,
                                  base::Env* env) {
  return std::make_unique<Parser>(std::move(data), options, style, env);
}

void Parser::AddType(const std::string& word) { ++allTypes[word]; }

std::string Parser::shortPrefix() const { return style == OptionStyle::Windows ? "/" : "-"; }
std::string Parser::longPrefix() const { return style == OptionStyle::Windows ? "/" : "--"; }
std::string Parser::valueSeparator() const { return style == OptionStyle::Windows ? ":" : "="; }
std::string Parser::envReference(std::string_view name) const {
  return style == OptionStyle::Windows ? fmt::format("%{}%", name) : fmt::format("${}", name);
}

// A lone "-" or "--" is not an option, and neither is a word with three leading dashes; such words
// go on as plain values. "-x" and "--x" are options in both styles, "/x" in the Windows style
// alone.
bool Parser::argumentIsOption(std::string_view arg) const {
  if (style == OptionStyle::Windows && arg.size() > 1 && arg[0] == '/') return true;
  if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') return true;
  if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-' && arg[2] != '-') return true;
  return false;
}

// Looser than argumentIsOption: the first character is enough, so "-" and "--" count here.
bool Parser::argumentStartsOption(std::string_view arg) const {
  return !arg.empty() && (arg[0] == '-' || (style == OptionStyle::Windows && arg[0] == '/'));
}

Parser::SplitOption Parser::splitOption(std::string_view arg) const {
  SplitOption out;
  std::size_t cut = 0;
  if (arg.substr(0, 2) == "--") {
    cut = 2;
    out.isLong = true;
  } else if (!arg.empty() && arg[0] == '-') {
    cut = 1;
  } else if (style == OptionStyle::Windows && !arg.empty() && arg[0] == '/') {
    cut = 1;
    // In the slash form a word of exactly two bytes such as "/v" is short, and a longer one such
    // as "/verbose" is long.
    out.isLong = arg.size() > 2;
  }
  out.prefix = std::string(arg.substr(0, cut));
  std::string_view name = arg.substr(cut);
  if (name.empty() || out.prefix.empty()) {
    out.name = std::string(name);
    return out;
  }
  // The separator follows the prefix that was typed, not the style, so "--name=x" splits at "=" in
  // the Windows style too.
  std::string sep = out.prefix == "/" ? ":" : "=";
  std::size_t pos = name.find(sep);
  // The first separator counts, so "--name=a=b" has the value "a=b", and "--name=" has an empty
  // value, which differs from having none. A short option splits only right after a one-byte name:
  // "-o=x" gives "x", but "-ab=c" stays whole for parseShort to take apart.
  if ((out.isLong && pos != std::string_view::npos) || (!out.isLong && pos == 1)) {
    out.name = std::string(name.substr(0, pos));
    out.separator = sep;
    out.value = std::string(name.substr(pos + 1));
  } else {
    out.name = std::string(name);
  }
  return out;
}

base::Error Parser::showBuiltinHelp() {
  return NewError(ErrorType::Help, HelpText(pluralHandler));
}

// Gives a bare conversion error the flag's name and expected type. Callers use it for errors
// without a kind, so that an error such as InvalidChoice keeps its own kind.
base::Error Parser::marshalError(Option* option, const base::Error& err, const std::string& envKey) {
  std::string message = fmt::format("invalid argument for flag `{}' (expected {}): {}", option->String(),
                                    option->Value().TypeName(), err.message());
  if (!envKey.empty()) message += fmt::format(" (from environment variable {})", envKey);
  return NewError(ErrorType::Marshal, std::move(message));
}

base::Error Parser::parseLong(ParseState& s, const std::string& name,
                              const std::optional<std::string>& value) {
  auto it = s.lookup.longNames.find(name);
  if (it != s.lookup.longNames.end()) {
    Option* option = it->second;
    // An option with an optional argument may not take the next word, since that word could
    // equally be a plain argument; it accepts a value only when attached with the separator.
    return parseOption(s, option, !option->optionalArgument, value);
  }
  return NewError(ErrorType::UnknownFlag, fmt::format("unknown flag `{}'", name));
}

base::Error Parser::parseShort(ParseState& s, const std::string& name, std::optional<std::string> value) {
  std::string_view optname = name;
  if (!value) {
    auto [c, n] = utf8::Decode(optname);
    if (n > 0 && n < optname.size()) {
      auto it = s.lookup.shortNames.find(c);
      // If the first letter takes an argument, the rest of the word is its value: "-ofile" becomes
      // option o with "file". Otherwise the word is a cluster of letters, as in "-vx".
      if (it != s.lookup.shortNames.end() && it->second->canArgument()) {
        value = std::string(optname.substr(n));
        optname = optname.substr(0, n);
      }
    }
  }
  for (std::size_t i = 0; i < optname.size();) {
    auto [c, n] = utf8::Decode(optname.substr(i));
    auto it = s.lookup.shortNames.find(c);
    if (it == s.lookup.shortNames.end()) {
      return NewError(ErrorType::UnknownFlag, fmt::format("unknown flag `{}'", utf8::Encode(c)));
    }
    Option* option = it->second;
    // Only the last letter of a cluster may take the next word, so "-vo out" gives "out" to o.
    // Letters take effect as they are reached: in "-vz" with z unknown, v has already been set
    // when the error returns.
    bool canArg = i + n == optname.size() && !option->optionalArgument;
    CAV_RETURN_IF_ERROR(parseOption(s, option, canArg, value));
    value.reset();
    i += n;
  }
  return {};
}

base::Error Parser::parseOption(ParseState& s, Option* option, bool canArg,
                                const std::optional<std::string>& value) {
  base::Error err;
  if (!option->canArgument()) {
    if (value) {
      return NewError(ErrorType::NoArgumentForBool,
                      fmt::format("bool flag `{}' cannot have an argument", option->String()));
    }
    err = option->set(nullptr);
  } else if (value || (canArg && !s.eof())) {
    std::string arg;
    if (value) {
      arg = *value;
    } else {
      arg = s.pop();
      // A signed number option accepts a word like "-5", which would otherwise look like a short
      // option. Only a digit straight after the dash qualifies, so "-.5" is still refused as an
      // option.
      bool negativeNumber = option->isSignedNumber() && arg.size() > 1 && arg[0] == '-' &&
                            arg[1] >= '0' && arg[1] <= '9';
      // The word has already been popped when it is refused, so it becomes currentArg and leads
      // the list of unparsed words.
      if (argumentIsOption(arg) && !negativeNumber) {
        return NewError(ErrorType::ExpectedArgument,
                        fmt::format("expected argument for flag `{}', but got option `{}'",
                                    option->String(), arg));
      }
      // "--" does not count as an option in argumentIsOption, so it needs its own test. Without
      // DoubleDashEndsOptions it is an ordinary value.
      if ((options & DoubleDashEndsOptions) && arg == "--") {
        return NewError(ErrorType::ExpectedArgument,
                        fmt::format("expected argument for flag `{}', but got double dash `--'",
                                    option->String()));
      }
    }
    if (option->tag().Get("unquote") != "false") {
      auto unquoted = UnquoteIfPossible(arg);
      if (!unquoted.ok()) err = unquoted.error();
      else arg = std::move(*unquoted);
    }
    if (!err) err = option->set(&arg);
  } else if (option->optionalArgument) {
    // The option was named without a value, so its previous contents give way to the declared
    // optional values. The first one that fails ends the loop.
    option->empty();
    for (const auto& v : option->optionalValue) {
      err = option->set(&v);
      if (err) break;
    }
  } else {
    err = NewError(ErrorType::ExpectedArgument,
                   fmt::format("expected argument for flag `{}'", option->String()));
  }
  if (err && !KindOf(err)) err = marshalError(option, err);
  return err;
}

base::Error Parser::parseNonOption(ParseState& s) {
  const std::string arg = s.currentArg;
  // Pending positionals come before subcommands: a word that would match a command name is still
  // stored as a positional value while one is waiting.
  if (s.hasPositionals()) return s.addArgs({arg});
  Command* current = s.currentCommand;
  // A command is looked for only while no plain word has been left over. Where subcommands are
  // optional, one unmatched word therefore turns later command names into plain words too.
  if (!current->commands_.empty() && s.remainingArgs.empty()) {
    auto it = s.lookup.commands.find(arg);
    if (it != s.lookup.commands.end()) {
      // active links the chain that defaultsPass and CheckRequired walk later; fill then switches
      // the lookup to the new command's tables.
      current->active = it->second;
      return s.fill(it->second);
    }
    if (!current->subcommandsOptional) {
      (void)s.addArgs({arg});  // cannot fail: no positional argument is pending
      // The word was just stored as the first of remainingArgs, which is where EstimateCommand
      // picks it up to build the message that is reported.
      return NewError(ErrorType::UnknownCommand, fmt::format("Unknown command `{}'", arg));
    }
  }
  if (options & StopAtNonOption) {
    CAV_RETURN_IF_ERROR(s.addArgs({arg}));
    // Everything unread follows as plain values, options included. Moving next to the end
    // afterwards makes the loop stop and leaves no word unread.
    CAV_RETURN_IF_ERROR(s.addArgs(s.pending, s.next));
    s.next = s.pending.size();
    return {};
  }
  return s.addArgs({arg});
}

namespace {

std::string CountText(int n) { return std::to_string(n); }

base::Error CheckRequired(Parser& parser, const std::vector<Arg*>& pending, std::size_t first,
                          Command* current) {
  std::vector<std::string> names;
  // The check covers the whole selected chain, from the parser down through active, so a flag
  // required by an outer command counts as well. Commands that were not selected are not looked
  // at.
  for (Command* c = &parser; c != nullptr; c = c->active) {
    c->eachGroup([&](Group* g) {
      for (Option* o : g->Options()) {
        if (o->required && !o->IsSet()) names.push_back("`" + o->String() + "'");
      }
    });
  }
  // Missing flags are reported on their own; positional arguments are examined only once no flag
  // is missing. Sorting makes the message independent of declaration order.
  if (!names.empty()) {
    std::sort(names.begin(), names.end());
    std::string message;
    if (names.size() == 1) {
      message = fmt::format("the required flag {} was not specified", names[0]);
    } else {
      std::vector<std::string> head(names.begin(), names.end() - 1);
      message = fmt::format("the required flags {} and {} were not specified", JoinNames(head), names.back());
    }
    return NewError(ErrorType::Required, message);
  }
  std::vector<std::string> args;
  // Positionals before first already have a value. One that takes the remaining words is never
  // stepped past, so it is still here even when filled and is judged by its length.
  for (std::size_t i = first; i < pending.size(); ++i) {
    Arg* arg = pending[i];
    // -1 stands for a limit that was not set. The command's argsRequired applies to single
    // arguments only; an argument for the remaining words needs a limit of its own.
    bool argRequired = (!arg->isRemaining() && current->argsRequired) || arg->required != -1 ||
                       arg->requiredMaximum != -1;
    if (!argRequired) continue;
    if (arg->isRemaining()) {
      auto len = static_cast<long long>(arg->Value().Length());
      // With required 2 and one value given, the text is "at least 2 arguments, but got only 1";
      // with required 1 it is "at least 1 argument".
      if (len < arg->required) {
        std::string arguments = arg->required > 1 ? "arguments, but got only " + std::to_string(len) : "argument";
        args.push_back("`" + arg->name + " (at least " + CountText(arg->required) + " " + arguments + ")`");
      } else if (arg->requiredMaximum != -1 && len > arg->requiredMaximum) {
        if (arg->requiredMaximum == 0) {
          args.push_back("`" + arg->name + " (zero arguments)`");
        } else {
          std::string arguments =
              arg->requiredMaximum > 1 ? "arguments, but got " + std::to_string(len) : "argument";
          args.push_back("`" + arg->name + " (at most " + CountText(arg->requiredMaximum) + " " + arguments + ")`");
        }
      }
    } else {
      args.push_back("`" + arg->name + "`");
    }
  }
  if (args.empty()) return {};
  std::string message;
  if (args.size() == 1) {
    message = fmt::format("the required argument {} was not provided", args[0]);
  } else {
    std::vector<std::string> head(args.begin(), args.end() - 1);
    message = fmt::format("the required arguments {} and {} were not provided", JoinNames(head), args.back());
  }
  return NewError(ErrorType::Required, message);
}

base::Error EstimateCommand(Command* command, const std::vector<std::string>& remaining) {
  std::vector<std::string> names;
  for (Command* c : command->sortedVisibleCommands()) names.push_back(c->name);
  // Needs at least one name, since it takes the last one apart from the rest; it is called only
  // when there are two or more.
  auto oneOf = [&] {
    std::vector<std::string> head(names.begin(), names.end() - 1);
    return fmt::format("Please specify one command of: {} or {}", JoinNames(head), names.back());
  };
  if (!remaining.empty()) {
    const std::string& word = remaining[0];
    std::string message = fmt::format("Unknown command `{}'", word);
    // A word that is itself a command name (it came after "--") is never
    // offered as its own correction.
    std::vector<std::string> others;
    for (const auto& n : names) {
      if (n != word) others.push_back(n);
    }
    auto [closest, distance] = ClosestChoice(word, others);
    // A suggestion needs a distance below half the length of the candidate. "ad" against "add"
    // gives 1/3 and is offered, while "xyz" gives 3/3 and is not. The test for an empty name
    // covers an empty candidate list and prevents a division by zero.
    if (!closest.empty() &&
        static_cast<float>(distance) / static_cast<float>(closest.size()) < 0.5F) {
      message = fmt::format("{}, did you mean `{}'?", message, closest);
    } else if (names.size() == 1 && names[0] != word) {
      message = fmt::format("{}. You should use the {} command", message, names[0]);
    } else if (names.size() > 1) {
      message = fmt::format("{}. {}", message, oneOf());
    }
    return NewError(ErrorType::UnknownCommand, message);
  }
  std::string message;
  if (names.size() == 1) message = fmt::format("Please specify the {} command", names[0]);
  else if (names.size() > 1) message = oneOf();
  else message = "Please specify a command";
  return NewError(ErrorType::CommandRequired, message);
}

}  // namespace

base::Result<std::vector<std::string>> Parser::ParseArgs(const std::vector<std::string>& args) {
  unparsed_.clear();
  if (internalError_) return internalError_;
  // Commands scanned later in this parse start out the same way.
  eachScannedCommand([](Command* c) {
    c->eachGroup([](Group* g) {
      for (const auto& o : g->options_) {
        o->isSet_ = false;
        o->updateDefaultLiteral();
      }
    });
  });
  // The help groups are added before fill builds the lookup tables, which would otherwise not know
  // the help options.
  if (options & BuiltinHelp) addHelpGroups([this] { return showBuiltinHelp(); });
  // Completion replaces the parse: the empty result means that nothing was parsed and no command
  // was run.
  if (completionMode(args)) return std::vector<std::string>();

  ParseState s;
  s.pending = args;
  s.remainingArgs.reserve(args.size());
  if (!s.fill(this)) argumentLoop(s);
  if (!s.parseError) s.parseError = defaultsPass();
  if (!s.parseError) s.parseError = CheckRequired(*this, s.positionals, s.firstPositional, s.currentCommand);

  base::Error result = runSelected(s);
  if (result) {
    // On failure the last word popped is listed first and the unread words follow. A help request
    // is not a failure of the word that asked for it, so that word is left out.
    if (KindOf(result) != ErrorType::Help && s.hasCurrent) unparsed_.push_back(s.currentArg);
    for (std::size_t i = s.next; i < s.pending.size(); ++i) unparsed_.push_back(s.pending[i]);
    if ((options & EchoErrors) && errorOutput) {
      // One error is one line, whatever its arguments hold; help keeps its
      // lines.
      const std::string& message = result.message();
      *errorOutput << (KindOf(result) == ErrorType::Help ? message : base::ForLine(message)) << "\n";
    }
    return result;
  }
  return std::move(s.remainingArgs);
}

bool Parser::completionMode(const std::vector<std::string>& args) {
  auto completion = env->GetEnv("VORLIN_COMPLETION");
  // An empty variable counts as switched off, the same as one that is not set.
  if (!completion || completion->empty()) return false;
  std::vector<Completion> items = Complete(args);
  // A handler takes over the output and also prevents the exit. If exitProcess is empty or
  // returns, the true below still ends ParseArgs early.
  if (completionHandler) {
    completionHandler(items);
  } else {
    PrintCompletions(*completionOutput, items, *completion == "verbose");
    completionOutput->flush();
    if (exitProcess) exitProcess(0);
  }
  return true;
}

void Parser::argumentLoop(ParseState& s) {
  while (!s.eof()) {
    const std::string arg = s.pop();
    if ((options & DoubleDashEndsOptions) && arg == "--") {
      (void)s.addArgs(s.pending, s.next);  // a failure is kept in parseError
      s.next = s.pending.size();
      return;
    }
    if (!argumentIsOption(arg)) {
      // A word that names no subcommand ends the loop without a parseError:
      // the defaults and the required check still run before it is reported.
      if (parseNonOption(s)) return;
      continue;
    }
    SplitOption split = splitOption(arg);
    base::Error err = split.isLong ? parseLong(s, split.name, split.value)
                                   : parseShort(s, split.name, split.value);
    if (!err) continue;
    base::Error wrapped = WrapError(err);
    if (KindOf(wrapped) != ErrorType::UnknownFlag) {
      s.parseError = wrapped;
      return;
    }
    // The whole word is kept as if it were plain, so it can fill a pending positional before it
    // reaches remainingArgs.
    if (options & KeepUnrecognizedOptions) {
      if (s.addArgs({arg})) return;
      continue;
    }
    if (unknownOptionHandler) {
      auto replaced = unknownOptionHandler(split.name, SplitArgument{split.value}, s.rest());
      if (!replaced.ok()) {
        s.parseError = replaced.error();
        return;
      }
      // The handler received just the unread words, so its answer is the complete new queue and
      // reading restarts at 0. Returning those words unchanged simply skips the unknown option.
      s.pending = std::move(*replaced);
      s.next = 0;
      continue;
    }
    s.parseError = wrapped;
    return;
  }
}

base::Error Parser::defaultsPass() {
  // Every option of every command that no assignment reached gets its
  // defaults. A default or environment value that fails fails the parse when
  // its option belongs to the selected command chain; elsewhere it cannot
  // matter to this run.
  std::vector<Command*> chain;
  for (Command* c = this; c != nullptr; c = c->active) chain.push_back(c);
  base::Error defaultError;
  // A command whose declarations were never scanned has no option to set.
  auto eachScannedOption = [this](const std::function<void(Command*, Option*)>& visit) {
    eachScannedCommand([&](Command* c) {
      c->eachGroup([&](Group* g) {
        for (const auto& o : g->options_) visit(c, o.get());
      });
    });
  };
  eachScannedOption([&](Command* c, Option* o) {
    if (o->preventDefault_) return;
    std::string envKey;
    base::Error err = o->clearDefault(*env, &envKey);
    // After the first error the visit goes on, so the remaining options still get their defaults,
    // but later errors are dropped.
    if (!err || defaultError) return;
    if (std::find(chain.begin(), chain.end(), c) == chain.end()) return;
    if (!KindOf(err)) {
      defaultError = marshalError(o, err, envKey);
    } else if (!envKey.empty()) {
      // The error keeps its kind and gains the variable's name, because the user typed no such
      // value on the command line.
      defaultError =
          NewError(*KindOf(err), fmt::format("{} (from environment variable {})", err.message(), envKey));
    } else {
      defaultError = err;
    }
  });
  return defaultError;
}

namespace {

// The selected command behind the checks of its groups: its Execute runs
// only when none of them refuses.
class CheckedCommand : public Commander {
 public:
  CheckedCommand(Commander& command, std::vector<const Checker*> checks)
      : command_(command), checks_(std::move(checks)) {}
  base::Error Execute(const std::vector<std::string>& args) override {
    for (const Checker* check : checks_) CAV_RETURN_IF_ERROR(check->CheckOptions());
    return command_.Execute(args);
  }

 private:
  // Held by reference: the wrapper lives on runSelected's stack for one call, so a commandHandler
  // must not keep the pointer it is given.
  Commander& command_;
  std::vector<const Checker*> checks_;
};

}  // namespace

base::Error Parser::runSelected(ParseState& s) {
  Command* current = s.currentCommand;
  if (s.parseError) return s.parseError;
  // currentCommand is the deepest command reached. If it still has subcommands and they are not
  // optional, no choice was made, and that is reported before anything runs.
  if (!current->commands_.empty() && !current->subcommandsOptional) {
    return EstimateCommand(current, s.remainingArgs);
  }
  if (Commander* command = current->data_.commander()) {
    std::vector<const Checker*> checks;
    current->eachGroup([&](Group* g) {
      if (const Checker* c = g->data().checker()) checks.push_back(c);
    });
    if (!checks.empty()) {
      CheckedCommand checked(*command, std::move(checks));
      // A commandHandler decides whether the command runs at all. It receives the wrapper, so the
      // group checks happen when it calls Execute and not before.
      return commandHandler ? commandHandler(&checked, s.remainingArgs) : checked.Execute(s.remainingArgs);
    }
    return commandHandler ? commandHandler(command, s.remainingArgs) : command->Execute(s.remainingArgs);
  }
  // The handler is called even when the selected command has nothing to execute; it then gets a
  // null command and has to allow for that.
  if (commandHandler) return commandHandler(nullptr, s.remainingArgs);
  return {};
}

// Counts insertions, deletions and substitutions between code points, not bytes, so an accented
// letter is a single edit. Two rows are enough, because a cell depends only on its left neighbour
// and the row above.
int Levenshtein(std::string_view a, std::string_view b) {
  auto decode = [](std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
      auto [r, n] = utf8::Decode(s.substr(i));
      out.push_back(r);
      i += n;
    }
    return out;
  };
  std::vector<char32_t> s = decode(a), t = decode(b);
  if (s.empty()) return static_cast<int>(t.size());
  if (t.empty()) return static_cast<int>(s.size());
  std::vector<int> prev(t.size() + 1), cur(t.size() + 1);
  for (std::size_t j = 0; j <= t.size(); ++j) prev[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= s.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= t.size(); ++j) {
      int cost = s[i - 1] == t[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    // The finished row becomes prev, which is why the result is read from there. For "ad" against
    // "add" the rows are 0 1 2 3, then 1 0 1 2, then 2 1 0 1, and the last cell gives 1.
    std::swap(prev, cur);
  }
  return prev[t.size()];
}

// On a tie the earlier name wins, because only a smaller distance replaces it. An empty list gives
// an empty name with distance 0, so callers must test the name before trusting the distance.
std::pair<std::string, int> ClosestChoice(std::string_view word, const std::vector<std::string>& names) {
  std::string best;
  int bestDistance = 0;
  bool first = true;
  for (const auto& name : names) {
    int d = Levenshtein(word, name);
    if (first || d < bestDistance) {
      best = name;
      bestDistance = d;
      first = false;
    }
  }
  return {best, bestDistance};
}

}  // namespace cav::flags

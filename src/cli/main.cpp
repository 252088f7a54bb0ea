#include "cli/main.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <sstream>

#include "base/duration.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "build/build.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/io/s3io/log.h"
#include "cli/args.h"
#include "cli/exitstatus.h"
#include "cli/interrupt/interrupt.h"
#include "cli/logger/logger.h"
#include "customlogger/customlogger.h"
#include "flags/parser.h"

namespace cav::cli {
namespace {

// Set once the command hook was entered: from then on a failure is the
// command's own and ends with status 3 whatever -V or --legal-notices say.
bool commandRan = false;
// Set when the hook's logged line of the failure reached the process's own
// standard error: Main then does not show it there a second time.
bool failureShown = false;

// Messages: help (with the names and help texts of external commands), the
// version line and the last failure line, each line through the console's
// gate.
void WriteErr(std::string_view text) { (void)streams::ConsoleStderr()->Write(text); }

// Writes text to w; a closed pipe is a failure like a full disk, which
// *failed (when given) keeps, the first one only.
void WriteTo(streams::WriteCloser& w, std::string_view text, base::Error* failed) {
  base::Error err = interrupt::WithoutPipeSignal([&] { return w.Write(text).error(); });
  if (err && failed != nullptr && !*failed) *failed = err;
}
void WriteOut(std::string_view text, base::Error* failed = nullptr) {
  WriteTo(*streams::ConsoleStdout(), text, failed);
}

const std::set<std::string, std::less<>>& DroppingWords() {
  static const std::set<std::string, std::less<>> words{"authenticate", "auth", "config", "configs",
                                                        "configuration"};
  return words;
}

const Command* FindChild(const std::vector<const Command*>& level, std::string_view word) {
  for (const Command* c : level) {
    if (c->Name == word) return c;
    for (const auto& a : c->Alias)
      if (a == word) return c;
  }
  return nullptr;
}

// The global options by the names the command line uses, each with whether
// it takes the next argument as its value. Read from the declarations, so a
// new global option is known here without an edit.
struct GlobalOptionNames {
  std::map<std::string, bool, std::less<>> longs;
  std::map<char32_t, bool> shorts;
};

const GlobalOptionNames& GlobalOptions() {
  static const GlobalOptionNames names = [] {
    GlobalOptionNames n;
    static Args declarations;  // scanned for its declarations only, never parsed into
    flags::Parser parser(flags::Record(&declarations), flags::None);
    parser.eachOption([&n](flags::Command*, flags::Group*, flags::Option* o) {
      const bool takesValue = o->canArgument() && !o->optionalArgument;
      if (!o->longName.empty()) n.longs[o->LongNameWithNamespace()] = takesValue;
      if (o->shortName != 0) n.shorts[o->shortName] = takesValue;
    });
    // The parser's built-in help options, added at parse time, take no value.
    n.longs.emplace("help", false);
    n.shorts.emplace(U'h', false);
    n.shorts.emplace(U'?', false);
    return n;
  }();
  return names;
}

// What the pre-parser expects after an argument.
enum class Next {
  Word,        // a command word or a positional argument
  Value,       // the value of the option just read
  MaybeValue,  // the value of an option not known here, unless it names a command
};

bool IsOption(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-' && !arg.starts_with("---") && arg != "--";
}

// The expectation after the option arg: a known option says whether it takes
// a value; an unknown one (an option of a command) may take one.
Next OptionTakes(const GlobalOptionNames& globals, std::string_view arg) {
  if (arg.starts_with("--")) {
    std::string_view name = arg.substr(2);
    if (name.find('=') != std::string_view::npos) return Next::Word;
    auto it = globals.longs.find(name);
    if (it == globals.longs.end()) return Next::MaybeValue;
    return it->second ? Next::Value : Next::Word;
  }
  // A bundle of short options: the first one that takes a value takes the
  // rest of the bundle, or the next argument when it ends the bundle.
  std::string_view bundle = arg.substr(1);
  while (!bundle.empty()) {
    auto [c, n] = base::utf8::Decode(bundle);
    if (n == 0) break;
    bundle.remove_prefix(n);
    if (!bundle.empty() && bundle[0] == '=') return Next::Word;
    auto it = globals.shorts.find(c);
    if (it == globals.shorts.end()) return bundle.empty() ? Next::MaybeValue : Next::Word;
    if (it->second) return bundle.empty() ? Next::Value : Next::Word;
  }
  return Next::Word;
}

TopLevelOptions* TopLevel(const flags::Record& record) {
  if (auto* a = record.As<Args>()) return a;
  return record.As<TopLevelOptions>();
}

}  // namespace

bool DropsConnectionOptions(const std::vector<std::string>& arguments, const Registry& registry) {
  const GlobalOptionNames& globals = GlobalOptions();
  std::vector<const Command*> level;
  for (const auto& [name, cmd] : registry) level.push_back(cmd.get());
  // A word after a value option of the line is skipped: surely so for a
  // global option, and for an option of a command (whose declaration is not
  // known here) only when the word names no command.
  Next next = Next::Word;
  for (const std::string& arg : arguments) {
    if (next == Next::Value) {
      next = Next::Word;
      continue;
    }
    if (arg == "--") break;
    if (arg == "--legal-notices") return true;
    if (IsOption(arg)) {
      next = OptionTakes(globals, arg);
      continue;
    }
    if (const Command* c = FindChild(level, arg)) {
      if (DroppingWords().contains(arg)) return true;
      level.clear();
      for (const auto& child : c->Children) level.push_back(child.get());
      next = Next::Word;
      continue;
    }
    if (next == Next::MaybeValue) {
      next = Next::Word;
      continue;
    }
    break;  // a positional argument: no command words follow
  }
  return false;
}

base::Error InitializeParser(flags::Parser& parser) {
  parser.usage = "";
  parser.name = "cav";
  parser.shortDescription = "Command Line Interface (CLI) to the Cartavo Moravel.";
  parser.longDescription =
      "\nThe Cartavo Moravel CLI tool suite is a set of command-line tools available for "
      "interacting with Cartavo, Norvane's cloud-based sequencing informatics platform.\n\n"
      "There are two types of internal commands, actions and entity-related, as well as the "
      "possibility to plug-in a number of external commands.\n";
  parser.pluralHandler = Pluralize;
  parser.commandHandler = CommandHandler;
  for (const auto& [name, cmd] : CommandRegistry()) {
    CAV_RETURN_IF_ERROR(cmd->Make(parser));
    if (!cmd->Type.empty()) parser.AddType(cmd->Type);
  }
  return {};
}

namespace {

// A command's exceptions end it like its failures do, with status 3 and a
// message that keeps the exception's text, never with the process
// aborting.
base::Error RunCommand(flags::Commander& command, const std::vector<std::string>& arguments) {
  try {
    return command.Execute(arguments);
  } catch (...) {
    return base::CaughtError("the command failed unexpectedly");
  }
}

}  // namespace

base::Error CommandHandler(flags::Commander* command, const std::vector<std::string>& arguments) {
  // Only records that offer Execute are run; a selected command without one
  // (the bare root) has nothing to do.
  if (command == nullptr) return {};
  commandRan = true;
  base::Env& env = base::Env::Default();
  const auto start = env.Steady();
  const logger::LogHandler& logging = GlobalArgs().Logging;
  auto streams = logger::OpenStreams(logging);
  if (!streams.ok()) return streams.error();
  std::vector<logger::OpenedStream>& opened = *streams;
  logger::Logger& log = logger::Log();
  if (base::Error e = log.Start(opened[0].writer, opened[1].writer, opened[2].writer, logging.Verbosity())) {
    (void)logger::CloseStreams(opened);
    return e;
  }
  // The process-wide logger's entries (the retry warnings among them) are
  // lines of the run too, in the log file as they are made.
  logger::ProcessLogger().SetCopy(log.Logfile);
  for (const std::string& note : TakeDebugNotes()) log.Debug(note);
  base::Error err = RunCommand(*command, arguments);
  // The results end with the command: a last line without its line feed
  // takes its place in the log before the lines that follow it.
  (void)log.EndResults();
  if (err.As<ExitStatus>() != nullptr) {
    // The command has said all it had to; only the streams are left to close.
    logger::ProcessLogger().SetCopy(nullptr);
    (void)logger::CloseStreams(opened);
    return err;
  }
  if (err) {
    failureShown = log.LogFailure(err.message());
  } else {
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(env.Steady() - start);
    log.Infof("Completed in {}", base::FormatDuration(elapsed));
  }
  logger::ProcessLogger().SetCopy(nullptr);
  base::Error closed = logger::CloseStreams(opened);
  // Output that could not be flushed to its file is lost: that is a failure too.
  if (!err && closed) return closed;
  return err;
}

bool PrintHelp(const flags::Parser& parser, const base::Error& err, base::Error* failed) {
  if (flags::KindOf(err) != flags::ErrorType::Help) return false;
  WriteOut(err.message() + "\n", failed);
  if (const flags::Command* active = parser.active) {
    std::string extra = ExtraHelpOf(active);
    if (!extra.empty()) {
      WriteOut(fmt::format("[additional help for '{}' command]\n\n{}\n", active->name, extra), failed);
    }
  }
  return true;
}

bool PrintVersion(const flags::Record& record, base::Error* failed) {
  TopLevelOptions* t = TopLevel(record);
  if (t == nullptr || !t->Version) return false;
  WriteOut(build::VersionLine() + "\n", failed);
  return true;
}

bool PrintLegalNotices(const flags::Record& record, base::Error* failed) {
  TopLevelOptions* t = TopLevel(record);
  if (t == nullptr || !t->LegalNotices) return false;
  // The program's own text, page breaks and all.
  WriteTo(*streams::ProcessStdout(), build::LegalNotices(), failed);
  return true;
}

void ConnectTraceHooks() {
  namespace connector = cartavokit::connector;
  logger::SetTraceTargets({
      .request =
          [](const logger::RequestHook& h) {
            if (!h) return connector::SetRequestHook({});
            connector::SetRequestHook([h](const base::http::Request& r) { h.fn(*h.writer, r); });
          },
      .response =
          [](const logger::ResponseHook& h) {
            if (!h) return connector::SetResponseHook({});
            connector::SetResponseHook(
                [h](const base::http::Request& r, const base::http::Response& resp) { h.fn(*h.writer, r, resp); });
          },
      .objectStore =
          [](const logger::ObjectStoreLog& l) {
            namespace s3io = cartavokit::io::s3io;
            if (!l.sink) return s3io::SetLogger({}, "", s3io::kLogNone, false);
            auto w = l.sink->output();
            s3io::LogSink sink;
            if (w) sink = [w](std::string_view line) { (void)w->Write(line); };
            s3io::SetLogger(std::move(sink), l.sink->prefix(),
                            l.sink->stamps() ? s3io::kLogStdFlags : s3io::kLogNone, l.debug);
          },
  });
}

void ConnectUploaderLog() {
  customlogger::SetStructuredLog({
      .log = [](logger::Level level, std::string_view message, logger::Fields fields) {
        logger::ProcessLogger().Log(level, message, std::move(fields));
      },
      .setLevel = [](logger::Level level) { logger::ProcessLogger().SetLevel(level); },
  });
}

namespace {

// The global record as this run's parser sees it: whole, or its leading part
// when the line drops the connection options (their options are then
// unknown and their environment defaults are not applied).
flags::Record GlobalRecordFor(const std::vector<std::string>& arguments) {
  Args& global = GlobalArgs();
  if (DropsConnectionOptions(arguments, CommandRegistry())) {
    return flags::Record(static_cast<TopLevelOptions*>(&global));
  }
  return flags::Record(&global);
}

// Trace mode (a build setting or CARTAVO_DEBUG_TRACE) lets the parser echo
// every error it returns. A run needs the declarations of one command path,
// so the others are never scanned.
flags::Options ParserBits(base::Env& env) {
  flags::Options bits = flags::BuiltinHelp | flags::DoubleDashEndsOptions | flags::ScanOnDemand;
  if (!build::BuildTrace.empty() || !env.GetEnvOr("CARTAVO_DEBUG_TRACE").empty()) {
    bits = bits | flags::EchoErrors;
  }
  return bits;
}

}  // namespace

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself, as the lower ones are open.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

int Main(const std::vector<std::string>& arguments) {
  base::Env& env = base::Env::Default();
  ConnectTraceHooks();
  ConnectUploaderLog();
  const flags::Record record = GlobalRecordFor(arguments);
  auto parser = flags::NewParser(record, ParserBits(env));
  if (parser->internalError() || InitializeParser(*parser)) return 1;
  // The parser's echo of its errors carries the arguments that caused them.
  streams::WriterStream echo(streams::ConsoleStderr());
  parser->errorOutput = &echo;

  commandRan = false;
  failureShown = false;
  auto rest = parser->ParseArgs(arguments);
  // What the version line, the notices or help met when written: the run
  // then fails with that error.
  base::Error unwritten;
  auto failWith = [&](const base::Error& err) {
    WriteErr(logger::ForConsole(err.message()) + "\n");
    return 3;
  };
  if (arguments.empty() && !commandRan) {
    std::ostringstream help;
    parser->WriteHelp(&help, Pluralize);
    WriteOut(help.str(), &unwritten);
    return unwritten ? failWith(unwritten) : 2;
  }
  if (rest.ok()) {
    // No command was selected (nothing requires one): -V and --legal-notices
    // still print.
    if (!commandRan && !PrintVersion(record, &unwritten)) PrintLegalNotices(record, &unwritten);
    return unwritten ? failWith(unwritten) : 0;
  }
  const base::Error& err = rest.error();
  if (const auto* exit = err.As<ExitStatus>()) return exit->code;
  if (PrintHelp(*parser, err, &unwritten)) return unwritten ? failWith(unwritten) : 0;
  // A command word was read (parser->active) or a command ran: the failure
  // is that command's, so the run fails; -V and --legal-notices still print.
  // Without one they answer the line, which needs no command.
  const bool commandSelected = commandRan || parser->active != nullptr;
  if (commandSelected) {
    if (!PrintVersion(record, &unwritten)) PrintLegalNotices(record, &unwritten);
    if (unwritten) WriteErr(logger::ForConsole(unwritten.message()) + "\n");
  } else if (PrintVersion(record, &unwritten) || PrintLegalNotices(record, &unwritten)) {
    return unwritten ? failWith(unwritten) : 0;
  }
  if (!failureShown) WriteErr(logger::ForConsole(err.message()) + "\n");
  return 3;
}

}  // namespace cav::cli

#include "cli/main.h"

#include <fmt/format.h>

#include <set>
#include <sstream>

#include "build/build.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/io/s3io/log.h"
#include "cli/args.h"
#include "cli/logger/logger.h"
#include "flags/parser.h"

namespace cav::cli {
namespace {

// Set once the command hook was entered: from then on a failure is the
// command's own and ends with status 3 whatever -V or --legal-notices say.
bool commandRan = false;

void WriteOut(std::string_view text) { (void)streams::ProcessStdout()->Write(text); }
void WriteErr(std::string_view text) { (void)streams::ProcessStderr()->Write(text); }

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

TopLevelOptions* TopLevel(const flags::Record& record) {
  if (auto* a = record.As<Args>()) return a;
  return record.As<TopLevelOptions>();
}

// v / 10^digits as "int.frac" with trailing zeros of the fraction dropped.
std::string Fraction(uint64_t v, int digits) {
  uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  std::string frac = fmt::format("{:0{}}", v % scale, digits);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return std::to_string(v / scale) + (frac.empty() ? "" : "." + frac);
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t n = d.count();
  std::string sign = n < 0 ? "-" : "";
  uint64_t u = n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  if (u == 0) return "0s";
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + Fraction(u, 3) + "µs";
  if (u < 1000000000) return sign + Fraction(u, 6) + "ms";
  uint64_t secondsNs = u % 60000000000ULL;
  uint64_t minutes = u / 60000000000ULL;
  std::string out = sign;
  if (minutes >= 60) out += std::to_string(minutes / 60) + "h";
  if (minutes > 0) out += std::to_string(minutes % 60) + "m";
  return out + Fraction(secondsNs, 9) + "s";
}

bool DropsConnectionOptions(const std::vector<std::string>& arguments, const Registry& registry) {
  // Global options that take a value; other options' values can only be
  // guessed, so a word after one is skipped when it names no command.
  static const std::set<std::string, std::less<>> valueLongs{"log", "stdout", "stderr", "config",
                                                             "api-server", "access-token"};
  std::vector<const Command*> level;
  for (const auto& [name, cmd] : registry) level.push_back(cmd.get());
  bool expectValue = false;
  bool maybeValue = false;
  for (const std::string& arg : arguments) {
    if (expectValue) {
      expectValue = false;
      continue;
    }
    if (arg == "--") break;
    if (arg.starts_with("---") || arg == "-") {
      // An argument, not an option.
    } else if (arg.starts_with("--")) {
      if (arg == "--legal-notices") return true;
      std::string_view name = std::string_view(arg).substr(2);
      bool attached = name.find('=') != std::string_view::npos;
      name = name.substr(0, name.find('='));
      if (!attached) {
        if (valueLongs.contains(name)) {
          expectValue = true;
        } else if (name != "verbose" && name != "quiet" && name != "version" && name != "retry" &&
                   name != "help") {
          maybeValue = true;
        }
      }
      continue;
    } else if (arg.starts_with("-")) {
      maybeValue = false;
      for (size_t i = 1; i < arg.size(); ++i) {
        char c = arg[i];
        if (c == 'c') {
          expectValue = i + 1 == arg.size();
          break;
        }
        if (c != 'v' && c != 'q' && c != 'V' && c != 'h') {
          maybeValue = i + 1 == arg.size();
          break;
        }
      }
      continue;
    }
    if (const Command* c = FindChild(level, arg)) {
      if (DroppingWords().contains(arg)) return true;
      level.clear();
      for (const auto& child : c->Children) level.push_back(child.get());
      maybeValue = false;
      continue;
    }
    if (maybeValue) {
      maybeValue = false;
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

base::Error CommandHandler(flags::Commander* command, const std::vector<std::string>& arguments) {
  // Only records that offer Execute are run; a selected command without one
  // (the bare root) has nothing to do.
  if (command == nullptr) return {};
  commandRan = true;
  base::Env& env = base::Env::Default();
  const auto start = env.Steady();
  const logger::LogHandler& logging = GlobalArgs().Logging;
  std::vector<logger::OpenedStream> opened;
  auto closeAll = [&opened] {
    base::Error first;
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
      base::Error e = it->Close();
      if (e && !first) first = e;
    }
    opened.clear();
    return first;
  };
  for (int stream : {1, 2, 3}) {
    auto o = logger::OpenStream(stream, logging);
    if (!o.ok()) {
      (void)closeAll();
      return o.error();
    }
    opened.push_back(*o);
  }
  logger::Logger& log = logger::Log();
  if (base::Error e = log.Start(opened[0].writer, opened[1].writer, opened[2].writer, logging.Verbosity())) {
    (void)closeAll();
    return e;
  }
  base::Error err = command->Execute(arguments);
  if (err) {
    log.Error(err.message());
  } else {
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(env.Steady() - start);
    log.Infof("Completed in {}", FormatDuration(elapsed));
  }
  base::Error closed = closeAll();
  // Output that could not be flushed to its file is lost: that is a failure too.
  if (!err && closed) return closed;
  return err;
}

bool PrintHelp(const flags::Parser& parser, const base::Error& err) {
  if (flags::KindOf(err) != flags::ErrorType::Help) return false;
  WriteOut(err.message() + "\n");
  if (const flags::Command* active = parser.active) {
    auto it = ExtraHelp().find(active);
    if (it != ExtraHelp().end() && !it->second.empty()) {
      WriteOut(fmt::format("[additional help for '{}' command]\n\n{}\n", active->name, it->second));
    }
  }
  return true;
}

bool PrintVersion(const flags::Record& record) {
  TopLevelOptions* t = TopLevel(record);
  if (t == nullptr || !t->Version) return false;
  WriteOut(build::VersionLine() + "\n");
  return true;
}

bool PrintLegalNotices(const flags::Record& record) {
  TopLevelOptions* t = TopLevel(record);
  if (t == nullptr || !t->LegalNotices) return false;
  WriteOut(build::LegalNotices());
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

int Main(const std::vector<std::string>& arguments) {
  base::Env& env = base::Env::Default();
  ConnectTraceHooks();
  Args& global = GlobalArgs();
  // Without the connection group its options are unknown and their
  // environment defaults are not applied.
  flags::Record record = DropsConnectionOptions(arguments, CommandRegistry())
                             ? flags::Record(static_cast<TopLevelOptions*>(&global))
                             : flags::Record(&global);
  flags::Options bits = flags::BuiltinHelp | flags::DoubleDashEndsOptions;
  if (!build::BuildTrace.empty() || !env.GetEnvOr("CARTAVO_DEBUG_TRACE").empty()) {
    bits = bits | flags::EchoErrors;
  }
  auto parser = flags::NewParser(record, bits);
  if (parser->internalError() || InitializeParser(*parser)) return 1;

  commandRan = false;
  auto rest = parser->ParseArgs(arguments);
  if (arguments.empty() && !commandRan) {
    std::ostringstream help;
    parser->WriteHelp(&help, Pluralize);
    WriteOut(help.str());
    return 2;
  }
  if (rest.ok()) {
    // No command was selected (nothing requires one): -V and --legal-notices
    // still print.
    if (!commandRan && !PrintVersion(record)) PrintLegalNotices(record);
    return 0;
  }
  const base::Error& err = rest.error();
  if (commandRan) {
    // The command was selected and failed: the version line or notices are
    // still shown, but the run failed.
    if (!PrintVersion(record)) PrintLegalNotices(record);
  } else if (PrintHelp(*parser, err) || PrintVersion(record) || PrintLegalNotices(record)) {
    return 0;
  }
  WriteErr(err.message() + "\n");
  return 3;
}

}  // namespace cav::cli

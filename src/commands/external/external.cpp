/*
 * Turns executables found on the search path into commands of this program. Discover lists each
 * directory's files that carry the prefix, keeps the first executable for each name, and
 * BinaryCommand wraps it in a command whose extra help text comes from running the tool itself.
 * When such a command is executed, the file is checked again, the connection's server and token
 * are put in the child's environment, and the child's exit status becomes the program's own.
 */
#include "commands/external/external.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "base/os.h"
#include "base/utf8.h"
#include "cli/args.h"
#include "cli/exitstatus.h"

extern char** environ;

namespace cav::commands::external {
namespace {

using base::Error;

// Works on the text alone: "/a/../b" becomes "/b" without touching the disk or resolving links,
// and a relative path stays relative.
std::string Clean(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// A file that is not a directory and has an execute bit for someone.
bool IsExecutableFile(const struct stat& st) { return !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0; }

// The names in directory that begin with the prefix, in byte order; nothing
// when the directory cannot be listed.
std::vector<std::string> PrefixedEntries(const std::string& directory) {
  std::vector<std::string> names;
  // An empty search-path piece yields nothing here, so it is not taken to mean the current
  // directory.
  if (directory.empty()) return names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const struct dirent* e = ::readdir(dir)) {
    std::string_view name(e->d_name);
    // The name must be longer than the prefix, so the command name left after cutting it is not
    // empty.
    if (name.size() > kPrefix.size() && name.starts_with(kPrefix)) names.emplace_back(name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting keeps the order of the commands stable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

// Empty pieces are kept: "/a::/b" gives "/a", an empty piece and "/b".
std::vector<std::string> SplitSearchPath(std::string_view searchPath) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = searchPath.find(':', start);
    pieces.emplace_back(searchPath.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return pieces;
}

// The environment of the child: this program's, with the connection's two
// values in place of any it had.
std::vector<std::string> ChildEnvironment(const std::string& server, const std::string& token) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    // Inherited entries are dropped so that the child does not see two values for one variable.
    // The "=" in the test lets variables with merely longer names through.
    if (entry.starts_with("CARTAVO_API_SERVER=") || entry.starts_with("CARTAVO_ACCESS_TOKEN=")) continue;
    out.emplace_back(entry);
  }
  out.push_back("CARTAVO_API_SERVER=" + server);
  out.push_back("CARTAVO_ACCESS_TOKEN=" + token);
  return out;
}

}  // namespace

const flags::FieldTable& ExternalBinaryCommand::Positional::FlagFields() {
  static const auto table = flags::Table<Positional>(flags::Field("Arguments", &Positional::Arguments, ""));
  return table;
}

const flags::FieldTable& ExternalBinaryCommand::FlagFields() {
  using Self = ExternalBinaryCommand;
  static const auto table = flags::Table<Self>(flags::Field("Args", &Self::Args, R"d(positional-args:"yes")d"));
  return table;
}

Error ExternalBinaryCommand::Execute(const std::vector<std::string>&) {
  const std::string path = Clean(Path);
  // The cleaned path is tested, but the message quotes the path as it was given.
  if (!IsAbsolute(path)) return Error::New("executable path must be absolute: " + base::Quote(Path));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return Error::New("cannot access executable " + base::Quote(path) + ": " + base::ErrnoText(errno));
  }
  if (!IsExecutableFile(st)) return Error::New("file is not executable: " + base::Quote(path));
  // The connection is resolved after the file checks, so a missing or non-executable tool is
  // reported without needing one.
  CAV_ASSIGN_OR_RETURN(auto instance, cli::GlobalArgs().Cartavo.Instance());
  CAV_ASSIGN_OR_RETURN(int status, RunInForeground(path, Args.Arguments,
                                                   ChildEnvironment(instance.Host.String(), instance.AccessToken)));
  if (status != 0) return cli::ExitWith(status);
  return {};
}

base::Result<std::string> CommandsHelp(const std::string& path, const CaptureLimits& limits, base::Env& env) {
  const std::string cleaned = Clean(path);
  if (!IsAbsolute(cleaned)) return Error::New("executable path must be absolute: " + base::Quote(path));
  // One deadline covers both attempts: with a limit of 5 seconds, a "--help" run that fails after
  // 3 leaves 2 for "-h".
  const auto deadline = env.Steady() + limits.timeout;
  for (const char* flag : {"--help", "-h"}) {
    struct stat st {};
    // Checked again before each run, as the file may have changed since it was discovered.
    if (::stat(cleaned.c_str(), &st) != 0 || !IsExecutableFile(st)) continue;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - env.Steady());
    if (left.count() <= 0) break;
    CaptureLimits bounded = limits;
    bounded.timeout = left;
    auto run = CaptureOutput(cleaned, flag, bounded, env);
    // A run that hangs has used up the time of both.
    if (!run.ok()) break;
    // Output counts as help only after a successful exit; otherwise the next flag is tried.
    if (run->exitedOk) return std::move(run->output);
  }
  return Error::New("cannot find help for underlying external tool " + base::Quote(path));
}

std::shared_ptr<cli::Command> BinaryCommand(const std::string& directory, const std::string& entry) {
  auto record = std::make_shared<ExternalBinaryCommand>();
  record->Path = Clean((std::filesystem::path(directory) / entry).string());
  // The entry must begin with the prefix, as PrefixedEntries ensures; substr would throw for a
  // shorter one.
  const std::string name = entry.substr(kPrefix.size());
  auto c = cli::NewCommand(name, {}, "Provided by $PATH",
                           "\"" + name + "\" is an external command found in " + record->Path +
                               ".\nWhen the command is executed, the environment variables 'CARTAVO_API_SERVER' and "
                               "'CARTAVO_ACCESS_TOKEN'\nare supplied to the command using the Cartavo Environment "
                               "option group.",
                           std::string(cli::kExternalCommandType));
  // The lambda holds its own copy of the path and runs the tool only when the text is asked for,
  // so building the command starts no process. A tool without usable help gives an empty text.
  c->ExtraSource = [path = record->Path] { return CommandsHelp(path).value_or(""); };
  c->As = flags::Record(record);
  return c;
}

std::vector<std::shared_ptr<cli::Command>> Discover(std::string_view searchPath) {
  std::vector<std::shared_ptr<cli::Command>> found;
  std::set<std::string, std::less<>> names;
  for (const std::string& directory : SplitSearchPath(searchPath)) {
    for (const std::string& entry : PrefixedEntries(directory)) {
      std::string_view name = std::string_view(entry).substr(kPrefix.size());
      // Directories are visited in search-path order, so the earliest one wins, as in a shell.
      if (names.contains(name)) continue;
      struct stat st {};
      const std::string full = (std::filesystem::path(directory) / entry).string();
      // stat follows links, so a link to an executable qualifies. The name is recorded only after
      // this test, so a non-executable file does not hide a usable one in a later directory.
      if (::stat(full.c_str(), &st) != 0 || !IsExecutableFile(st)) continue;
      names.emplace(name);
      found.push_back(BinaryCommand(directory, entry));
    }
  }
  return found;
}

void RegisterCommands(base::Env& env) {
  // Without a PATH the search finds no directories and nothing is registered.
  for (auto& c : Discover(env.GetEnvOr("PATH"))) cli::Register(std::move(c));
}

}  // namespace cav::commands::external

#include "cli/logger/logger.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "base/file_kind.h"
#include "base/outside.h"
#include "base/utf8.h"
#include "flags/record.h"

namespace cav::cli::logger {
namespace {

constexpr std::string_view kReset = "\x1b[0m";

struct Decoration {
  std::string_view colour, emphasisOn, prefix, suffix, emphasisOff;
};

Decoration DecorationFor(Level level) {
  switch (level) {
    case Level::Panic:
    case Level::Fatal:
    case Level::Error:
      return {"\x1b[31m", "\x1b[1m", "*** ", " ***", "\x1b[21m"};
    case Level::Warning:
      return {"\x1b[33m", "\x1b[1m", "", " !", "\x1b[21m"};
    case Level::Info:
      return {"\x1b[32m", "", "", "", ""};
    case Level::Debug:
      return {"\x1b[34m", "\x1b[2m", "## ", "", "\x1b[22m"};
    case Level::Trace:
      break;
  }
  return {};
}

std::string LocalTime(std::chrono::system_clock::time_point t, const std::string& layout) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[128];
  size_t n = std::strftime(buf, sizeof buf, layout.c_str(), &tm);
  return std::string(buf, n);
}

// "<time> [ LEVEL   ] " + shown + "\n": an entry of the log file's format.
std::string LogFileEntry(std::chrono::system_clock::time_point time, const std::string& layout, Level level,
                         std::string_view shown) {
  return fmt::format("{} [ {:<7} ] {}\n", LocalTime(time, layout), LevelName(level), shown);
}

}  // namespace

// The log file's copy of what a command writes to one of its outputs: every
// line an entry of the log file's format at information level, whatever the
// file's level, so that a result reads there like any other line, escaped
// like any other (and never cut: the copy is the result's, whole), and no
// text in it passes for an entry of its own. A line is one entry whatever
// writes carry it: the text after the last line feed of a write waits for
// the rest of its line, or for Flush at the end of the result.
class LogCopy final : public WriteCloser {
 public:
  explicit LogCopy(std::shared_ptr<WriteCloser> log) : log_(std::move(log)) {}

  base::Result<size_t> Write(std::string_view data) override {
    base::MutexLock lock(mu_);
    std::string entries;
    const auto now = std::chrono::system_clock::now();
    for (std::string_view rest = data;;) {
      const size_t end = rest.find('\n');
      if (end == std::string_view::npos) {
        pending_.append(rest);
        break;
      }
      if (pending_.empty()) {
        entries += Entry(now, rest.substr(0, end));
      } else {
        pending_.append(rest.substr(0, end));
        entries += Entry(now, pending_);
        pending_.clear();
      }
      rest.remove_prefix(end + 1);
    }
    CAV_RETURN_IF_ERROR(Put(entries));
    return data.size();
  }

  // Writes the line under way, if any, as an entry of its own.
  base::Error Flush() {
    base::MutexLock lock(mu_);
    if (pending_.empty()) return {};
    std::string entry = Entry(std::chrono::system_clock::now(), pending_);
    pending_.clear();
    return Put(entry);
  }

  base::Error Close() override {
    CAV_RETURN_IF_ERROR(Flush());
    return log_->Close();
  }

 private:
  static std::string Entry(std::chrono::system_clock::time_point time, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return LogFileEntry(time, std::string(kLogFileLayout), Level::Info,
                        base::ForTerminal(line, base::LineBreaks::kEscape));
  }

  // One write, so that the entries of a result and those of concurrent
  // messages never interleave inside an entry.
  base::Error Put(const std::string& entries) {
    if (entries.empty()) return {};
    auto written = log_->Write(entries);
    if (!written.ok()) return written.error();
    if (*written != entries.size()) return base::Error::New("short write");
    return {};
  }

  const std::shared_ptr<WriteCloser> log_;
  base::Mutex mu_;
  std::string pending_ CAV_GUARDED_BY(mu_);
};

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Panic: return "PANIC";
    case Level::Fatal: return "FATAL";
    case Level::Error: return "ERROR";
    case Level::Warning: return "WARNING";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "UNKNOWN";
}

Level LevelForVerbosity(unsigned verbosity) {
  switch (verbosity) {
    case 0: return Level::Error;
    case 1: return Level::Warning;
    case 2: return Level::Info;
    default: return Level::Debug;
  }
}

std::string ForConsole(std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
  return base::ForLine(message);
}

base::Result<std::string> Formatter::Format(const Entry& entry) const {
  if (!TimestampLayout.empty()) {
    // One entry is one line, as on the console: a line break inside a
    // message cannot start an entry of its own.
    return LogFileEntry(entry.time, TimestampLayout, entry.level, ForConsole(entry.message));
  }
  Decoration d = DecorationFor(entry.level);
  std::string s;
  s.reserve(entry.message.size() + 48);
  s.append(d.colour).append(LevelName(entry.level)).append(kReset).append(": ");
  s.append(d.emphasisOn).append(d.prefix).append(ForConsole(entry.message)).append(d.suffix);
  s.append(d.emphasisOff).append(kReset).append("\n");
  return s;
}

StructuredLogger::StructuredLogger(std::shared_ptr<WriteCloser> out, Formatter formatter, Level level)
    : out_(std::move(out)), formatter_(std::move(formatter)), level_(level) {}

void StructuredLogger::SetLevel(Level level) {
  base::MutexLock lock(mu_);
  level_ = level;
}

void StructuredLogger::SetOutput(std::shared_ptr<WriteCloser> out) {
  base::MutexLock lock(mu_);
  out_ = std::move(out);
}

std::shared_ptr<WriteCloser> StructuredLogger::output() const {
  base::MutexLock lock(mu_);
  return out_;
}

void StructuredLogger::SetCopy(std::shared_ptr<StructuredLogger> copy) {
  base::MutexLock lock(mu_);
  copy_ = std::move(copy);
}

bool StructuredLogger::Log(Level level, std::string_view message, Fields fields) {
  std::shared_ptr<StructuredLogger> copy;
  bool written = false;
  {
    base::MutexLock lock(mu_);
    copy = copy_;
    if (level <= level_ && out_) {
      Entry e{level, std::chrono::system_clock::now(), std::string(message), copy ? fields : std::move(fields)};
      auto line = formatter_.Format(e);
      base::Error err = line.ok() ? out_->Write(*line).error() : line.error();
      if (err) {
        (void)streams::ConsoleStderr()->Write(
            fmt::format("Failed to write to log, {}\n", ForConsole(err.message())));
      } else {
        written = true;
      }
    }
  }
  // Outside the lock: the copy takes its own.
  if (copy) copy->Log(level, message, std::move(fields));
  return written;
}

StructuredLogger& ProcessLogger() {
  static StructuredLogger logger(streams::ProcessStderr(), Formatter{}, Level::Info);
  return logger;
}

// ---------------------------------------------------------------------------

LogStream::LogStream(std::shared_ptr<WriteCloser> out, Formatter formatter, bool carriesTraces)
    : StructuredLogger(std::move(out), std::move(formatter), Level::Error), carriesTraces_(carriesTraces) {}

void LogStream::SetLevel(unsigned verbosity) {
  verbosity_ = verbosity;
  SetLevel(LevelForVerbosity(verbosity));
  ApplyTraceSettings();
}

void LogStream::ApplyTraceSettings(std::shared_ptr<WriteCloser> to) {
  if (!carriesTraces_) return;
  auto w = to ? std::move(to) : output();
  if (verbosity_ == 4) {
    SetResponseHook({w, &SimpleRequestLogger});
  } else if (verbosity_ >= 5) {
    SetRequestHook({w, &FullRequestPreLogger});
    SetResponseHook({w, &FullRequestPostLogger});
    if (verbosity_ >= 7) SetObjectStoreLog({std::make_shared<LineLogger>(w, " - [s3] ", true), true});
  }
}

void LogStream::DisableDirectLogging() {
  auto d = streams::Discard();
  SetRequestHook({d, &FullRequestPreLogger});
  SetResponseHook({d, &FullRequestPostLogger});
  SetObjectStoreLog({std::make_shared<LineLogger>(d, "", false), false});
}

// ---------------------------------------------------------------------------

const flags::FieldTable& LogHandler::FlagFields() {
  static const auto table = flags::Table<LogHandler>(
      flags::Field("Console", &LogHandler::Console, R"d(group:"Output Options")d"),
      flags::Field("Verbose", &LogHandler::Verbose,
                   R"d(short:"v" long:"verbose" description:"Increase verbosity (additive)")d"),
      flags::Field("Quiet", &LogHandler::Quiet,
                   R"d(short:"q" long:"quiet" description:"Only print errors (overrides verbosity)")d"),
      flags::Field("LogFile", &LogHandler::LogFile,
                   R"d(long:"log" description:"Path to standard logging destination (if given, captures both STDOUT and STDERR with timestamps)")d"));
  return table;
}

unsigned LogHandler::Verbosity() const {
  if (Quiet) return 0;
  return 1 + static_cast<unsigned>(Verbose.size());
}

base::Result<std::shared_ptr<WriteCloser>> LogHandler::FD(int stream) const {
  switch (stream) {
    case 1: return Console.StdOut();
    case 2: return Console.StdErr();
    case 3: {
      if (LogFile.empty()) return std::shared_ptr<WriteCloser>();
      // A named pipe, a socket or a disk would block the run or be
      // overwritten: only a regular file (or a character device such as
      // /dev/null) is a log. Opening never blocks, even when the path is
      // swapped for a pipe after the check.
      struct stat st {};
      if (::stat(LogFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
        return base::Error::New(fmt::format("cannot open file {} for writing logs: it is {}, not a regular file",
                                            Quote(LogFile), base::FileKind(st.st_mode)));
      }
      // Appended to, never truncated; created without execute bits.
      auto f = streams::OpenFile(LogFile, O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY, 0666);
      if (!f.ok()) {
        return base::Error::New(fmt::format("cannot open file {} for writing logs: {}",
                                            Quote(LogFile), f.error().message()));
      }
      return f;
    }
    default:
      return base::Error::New(fmt::format("Cannot use file descriptor #{} as output stream", stream));
  }
}

base::Error OpenedStream::Close() {
  if (!writer) return {};
  return writer->Close();
}

base::Result<OpenedStream> OpenStream(int stream, const LogHandler& handler) {
  auto w = handler.FD(stream);
  if (!w.ok()) return w.error();
  return OpenedStream{*w};
}

base::Result<std::vector<OpenedStream>> OpenStreams(const LogHandler& handler) {
  std::vector<OpenedStream> opened;
  for (int stream : {1, 2, 3}) {
    if (stream == 2 && opened[0].writer && handler.Console.Output != "-" && handler.Console.Error != "-" &&
        streams::SameFile(handler.Console.Output, handler.Console.Error)) {
      opened.push_back(opened[0]);
      continue;
    }
    auto o = OpenStream(stream, handler);
    if (!o.ok()) {
      (void)CloseStreams(opened);
      return o.error();
    }
    opened.push_back(*o);
  }
  return opened;
}

base::Error CloseStreams(std::vector<OpenedStream>& opened) {
  base::Error first;
  for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
    bool shared = std::any_of(opened.begin(), it.base() - 1,
                              [&](const OpenedStream& o) { return o.writer && o.writer == it->writer; });
    if (shared) continue;  // closed with its first entry
    base::Error e = it->Close();
    if (e && !first) first = e;
  }
  opened.clear();
  return first;
}

// ---------------------------------------------------------------------------

base::Error Logger::Start(std::shared_ptr<WriteCloser> out, std::shared_ptr<WriteCloser> err,
                          std::shared_ptr<WriteCloser> log, unsigned verbosity) {
  // The order matters: SetLevel applies the trace settings, so the last stream
  // whose level traces decides where traces go. The results stream carries
  // none; the standard-error stream has the same verbosity, so it takes every
  // setting the results stream would have made.
  auto so = std::make_shared<LogStream>(out, Formatter{}, /*carriesTraces=*/false);
  so->Closer = [out] { return out->Close(); };
  so->SetLevel(verbosity);
  auto se = std::make_shared<LogStream>(err, Formatter{});
  se->Closer = [err] { return err->Close(); };
  se->SetLevel(verbosity);
  std::shared_ptr<LogStream> lf;
  if (log) {
    lf = std::make_shared<LogStream>(log, Formatter{std::string(kLogFileLayout)});
    lf->Closer = [log] { return log->Close(); };
    lf->SetLevel(verbosity + 1);
  }
  // The destinations get the exact bytes; the log file an entry per line,
  // each output's lines apart from the other's.
  std::vector<std::shared_ptr<WriteCloser>> outs{out}, errs{err};
  outCopy_.reset();
  errCopy_.reset();
  if (log) {
    outCopy_ = std::make_shared<LogCopy>(log);
    errCopy_ = std::make_shared<LogCopy>(log);
    outs.push_back(outCopy_);
    errs.push_back(errCopy_);
  }
  Stdout = so;
  Stderr = se;
  Logfile = lf;
  Out = std::make_shared<streams::MultiWriteCloser>(std::move(outs));
  Err = std::make_shared<streams::MultiWriteCloser>(std::move(errs));
  return {};
}

void Logger::Emit(Level level, std::string_view message) {
  if (auto s = Stderr) s->Log(level, message);
  if (auto f = Logfile) f->Log(level, message);
}

bool Logger::LogFailure(std::string_view message) {
  bool shown = false;
  if (auto s = Stderr) shown = s->Log(Level::Error, message) && s->output() == streams::ProcessStderr();
  if (auto f = Logfile) f->Log(Level::Error, message);
  return shown;
}

void Logger::Print(std::string_view text, bool newline) {
  // A printed line is a message, not a result: shown like a console line,
  // with only its own line end kept.
  std::string line = ForConsole(text);
  if (newline || (!text.empty() && (text.back() == '\n' || text.back() == '\r'))) line.push_back('\n');
  (void)streams::ConsoleStdout()->Write(line);
  if (auto f = Logfile) {
    // The file's own format ends each entry, so a trailing line break is not doubled.
    if (!newline && !text.empty() && text.back() == '\n') text.remove_suffix(1);
    f->Log(Level::Info, text);
  }
}

void Logger::RedirectMessages(std::shared_ptr<WriteCloser> w) {
  if (!w) return;
  auto se = Stderr;
  if (!se) return;
  se->SetOutput(w);
  // As in Start: the log file's settings are applied last, so traces stay in
  // the log file when it takes them.
  se->ApplyTraceSettings();
  std::vector<std::shared_ptr<WriteCloser>> errs{w};
  if (auto f = Logfile) {
    f->ApplyTraceSettings();
    if (errCopy_) (void)errCopy_->Flush();
    errCopy_ = std::make_shared<LogCopy>(f->output());
    errs.push_back(errCopy_);
  }
  Err = std::make_shared<streams::MultiWriteCloser>(std::move(errs));
}

base::Error Logger::EndResults() {
  base::Error first;
  for (const auto& copy : {outCopy_, errCopy_}) {
    if (!copy) continue;
    if (base::Error e = copy->Flush(); e && !first) first = e;
  }
  return first;
}


void Logger::DetachConsoleLogging() {
  if (auto s = Stdout) s->DisableDirectLogging();
  if (auto s = Stderr) s->DisableDirectLogging();
}

void Logger::ReattachConsoleLogging() {
  // Only the standard-error stream: traces never go to the results stream.
  auto s = Stderr;
  if (!s) return;
  // The log file gets every line the console gets, so that a run that ends
  // after the bars (an interrupt, a hangup) leaves its last traces there too.
  if (auto f = Logfile) {
    std::vector<std::shared_ptr<WriteCloser>> both{s->output(), f->output()};
    s->ApplyTraceSettings(std::make_shared<streams::MultiWriteCloser>(std::move(both)));
    return;
  }
  s->ApplyTraceSettings();
}

Logger& Log() {
  static Logger logger;
  return logger;
}

}  // namespace cav::cli::logger

// The logging facade of a run: levelled messages to the standard-error
// destination and the log file, plain lines on the process's standard output,
// the output writers that copy results to the log file, and request tracing
// switched by verbosity.
//
// Threads: workers of a transfer log and trace while the main thread runs
// the command, so:
// - StructuredLogger and LogStream calls may come from any thread. A logger
//   formats and writes each entry whole under its own mutex (the
//   annotations say what it guards), so lines of two threads never
//   interleave. A LineLogger is fixed at construction and only read.
// - The trace settings (Set*/Current* below) may be replaced and read from
//   any thread; one mutex in trace.cpp guards the three settings and the
//   targets together, and a target is called under it, so the connector and
//   the object-store engine see the settings in the order they were made.
//   A trace function runs on the thread of the request it traces.
// - Logger: Start, RedirectMessages and LogStream::SetLevel(verbosity) run
//   on the main thread while no other thread uses the logger (start-up, a
//   command's set-up before its workers start); they replace the stream
//   pointers and the stored verbosity, which nothing guards. Every other
//   Logger call (the messages, Print*, Detach/ReattachConsoleLogging) may
//   come from any thread once Start has returned.
#pragma once

#include <fmt/core.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/http.h"
#include "base/log_level.h"
#include "base/thread_annotations.h"
#include "base/utf8.h"
#include "cli/streams/streams.h"

namespace cav::cli::logger {

using streams::WriteCloser;

// Levels from the most to the least important; a logger shows its level and
// every more important one.
using Level = base::LogLevel;

// "ERROR", "WARNING", ...; "UNKNOWN" for a value outside the enum.
std::string_view LevelName(Level level);

// The logger level a stream of the given verbosity shows: 0 errors, 1 adds
// warnings, 2 information, 3 and more debug.
Level LevelForVerbosity(unsigned verbosity);

using Fields = base::LogFields;

struct Entry {
  Level level = Level::Info;
  std::chrono::system_clock::time_point time;
  std::string message;
  Fields fields;  // carried for structured sinks; neither format shows them
};

// A message as a console line shows it: without its trailing line breaks,
// every other control character (line breaks, ESC, NUL, ...) and invalid
// UTF-8 byte written as a visible escape, so that a text from outside can
// neither drive the terminal nor pass for a line of its own.
std::string ForConsole(std::string_view message);

// An empty layout selects the console format (ANSI colours, always; the
// message as ForConsole shows it); a strftime layout selects the log-file
// format "<time> [ LEVEL   ] message".
struct Formatter {
  std::string TimestampLayout;
  base::Result<std::string> Format(const Entry& entry) const;
};

// "%Y-%m-%d | %H:%M:%S": the log file's time layout.
inline constexpr std::string_view kLogFileLayout = "%Y-%m-%d | %H:%M:%S";

// A levelled logger over one writer. Each entry is formatted and written
// whole under the logger's lock; a failed write is reported on the process's
// standard error and the run goes on.
class StructuredLogger {
 public:
  StructuredLogger(std::shared_ptr<WriteCloser> out, Formatter formatter, Level level);
  virtual ~StructuredLogger() = default;

  void SetLevel(Level level);
  void SetOutput(std::shared_ptr<WriteCloser> out);
  std::shared_ptr<WriteCloser> output() const;

  // True when the entry was written: its level is shown and the write
  // succeeded. The copy, when set, logs the entry too, at its own level.
  bool Log(Level level, std::string_view message, Fields fields = {});
  // Another logger that logs every entry of this one (null: none).
  void SetCopy(std::shared_ptr<StructuredLogger> copy);

 private:
  mutable base::Mutex mu_;
  std::shared_ptr<WriteCloser> out_ CAV_GUARDED_BY(mu_);
  std::shared_ptr<StructuredLogger> copy_ CAV_GUARDED_BY(mu_);
  const Formatter formatter_;  // fixed at construction
  Level level_ CAV_GUARDED_BY(mu_);
};

// The one process-wide structured logger: console format on the process's
// own standard error at information level. No command-line option changes
// where it writes; while a command runs with a log file, the log file's
// stream takes a copy of each entry (the command hook sets it).
StructuredLogger& ProcessLogger();

// ---------------------------------------------------------------------------
// Trace settings: process-wide, each replaced and read as one unit.

using RequestTraceFn = void (*)(WriteCloser&, const base::http::Request&);
using ResponseTraceFn = void (*)(WriteCloser&, const base::http::Request&,
                                 const base::http::Response&);

// Called with the request just before it is sent.
struct RequestHook {
  std::shared_ptr<WriteCloser> writer;
  RequestTraceFn fn = nullptr;
  explicit operator bool() const { return writer && fn; }
};

// Called with the request and its final reply.
struct ResponseHook {
  std::shared_ptr<WriteCloser> writer;
  ResponseTraceFn fn = nullptr;
  explicit operator bool() const { return writer && fn; }
};

// A line logger as the object-store engine takes it: the writer, the prefix
// of every line and whether "YYYY/MM/DD HH:MM:SS " follows the prefix. The
// engine formats and writes its lines itself.
class LineLogger {
 public:
  LineLogger(std::shared_ptr<WriteCloser> out, std::string prefix, bool stamps)
      : out_(std::move(out)), prefix_(std::move(prefix)), stamps_(stamps) {}
  const std::string& prefix() const { return prefix_; }
  bool stamps() const { return stamps_; }
  const std::shared_ptr<WriteCloser>& output() const { return out_; }

 private:
  const std::shared_ptr<WriteCloser> out_;
  const std::string prefix_;
  const bool stamps_;
};

// The object-store engine's own debug log and its switch.
struct ObjectStoreLog {
  std::shared_ptr<LineLogger> sink;
  bool debug = false;
};

// Where the settings are installed: the connector's hook setters and the
// object-store engine's sink setter. Settings applied before the targets are
// set are handed to them at once.
struct TraceTargets {
  std::function<void(const RequestHook&)> request;
  std::function<void(const ResponseHook&)> response;
  std::function<void(const ObjectStoreLog&)> objectStore;
};
void SetTraceTargets(TraceTargets targets);

void SetRequestHook(RequestHook hook);
void SetResponseHook(ResponseHook hook);
void SetObjectStoreLog(ObjectStoreLog log);
RequestHook CurrentRequestHook();
ResponseHook CurrentResponseHook();

// Calls the current hook, if any, for senders that hold no hook of their own.
void TraceRequest(const base::http::Request& request);
void TraceResponse(const base::http::Request& request, const base::http::Response& response);

// The trace functions. Each writes one line with the debug decorations.
// method="GET" status="200 OK" path="/v2/users/current" query="" (values quoted)
void SimpleRequestLogger(WriteCloser& w, const base::http::Request& request,
                         const base::http::Response& response);
// ">>> curl -X 'GET' ... 'url'"
void FullRequestPreLogger(WriteCloser& w, const base::http::Request& request);
// "<<< 200 OK"
void FullRequestPostLogger(WriteCloser& w, const base::http::Request& request,
                           const base::http::Response& response);

// The request as a curl command line with credentials masked, or an error
// when it cannot be rendered.
base::Result<std::string> CurlCommand(const base::http::Request& request);
// Double-quoted with backslash escapes.
using base::Quote;
// "200 OK": the one status text of the program.
using base::http::StatusText;

// ---------------------------------------------------------------------------

// A log stream: one structured logger bound to one destination. A stream
// made with carriesTraces false (the results stream) never becomes the
// destination of a trace setting, not even for a moment, so traces written
// by concurrent requests can never land in a command's output.
class LogStream : public StructuredLogger {
 public:
  LogStream(std::shared_ptr<WriteCloser> out, Formatter formatter, bool carriesTraces = true);
  using StructuredLogger::SetLevel;
  // Stores the verbosity, sets the logger's level and applies the trace
  // settings for that verbosity with this stream's destination.
  void SetLevel(unsigned verbosity);
  // Points every trace setting at a discarding writer.
  void DisableDirectLogging();
  // Applies the trace settings of the stored verbosity again, with `to` as
  // the traces' destination (null: this stream's); nothing on a stream that
  // carries no traces.
  void ApplyTraceSettings(std::shared_ptr<WriteCloser> to = nullptr);
  unsigned verbosity() const { return verbosity_; }
  bool carriesTraces() const { return carriesTraces_; }

  std::function<base::Error()> Closer;  // set, never called: the hook closes destinations

 private:
  unsigned verbosity_ = 0;  // as last given to SetLevel(unsigned)
  bool carriesTraces_;
};

// The option group "Logging Options".
struct LogHandler {
  streams::OutputHandler Console;  // "Output Options"
  std::vector<bool> Verbose;       // -v, one entry per occurrence
  bool Quiet = false;              // -q
  std::string LogFile;             // --log

  // 0 with Quiet, else 1 plus the number of -v.
  unsigned Verbosity() const;
  // 1: StdOut(), 2: StdErr(), 3: the log file (null without --log), opened for
  // appending; other numbers fail.
  base::Result<std::shared_ptr<WriteCloser>> FD(int stream) const;

  static const flags::FieldTable& FlagFields();
};

// An opened destination and the operation that closes it.
struct OpenedStream {
  std::shared_ptr<WriteCloser> writer;  // null: no destination (no --log)
  base::Error Close();
};
base::Result<OpenedStream> OpenStream(int stream, const LogHandler& handler);

// The three destinations of a run, opened in order (standard output, standard
// error, log file). When --stdout and --stderr name one file it is opened once
// and both entries share its writer, so neither overwrites the other. On a
// failure the destinations already opened are closed again.
base::Result<std::vector<OpenedStream>> OpenStreams(const LogHandler& handler);
// Closes the destinations in reverse order, a shared writer once; the first
// failure is returned.
base::Error CloseStreams(std::vector<OpenedStream>& opened);

class LogCopy;

class Logger {
 public:
  std::shared_ptr<LogStream> Stdout;
  std::shared_ptr<LogStream> Stderr;
  std::shared_ptr<LogStream> Logfile;  // null without a log file
  // Results: the standard-output destination, which keeps their bytes, and
  // the log file, where each line of them is an entry at information level
  // (timestamped and escaped like every entry, never cut), whatever the
  // file's level. A line is one entry whatever writes carry it: its last
  // part waits for its line feed, or for EndResults.
  std::shared_ptr<streams::MultiWriteCloser> Out;
  std::shared_ptr<streams::MultiWriteCloser> Err;  // likewise, over the standard-error destination

  // Builds the streams over the opened destinations (log may be null): the
  // console streams at the given verbosity, the log file one step more.
  base::Error Start(std::shared_ptr<WriteCloser> out, std::shared_ptr<WriteCloser> err,
                    std::shared_ptr<WriteCloser> log, unsigned verbosity);

  void Debug(std::string_view message) { Emit(Level::Debug, message); }
  void Info(std::string_view message) { Emit(Level::Info, message); }
  void Warn(std::string_view message) { Emit(Level::Warning, message); }
  void Warning(std::string_view message) { Emit(Level::Warning, message); }
  void Error(std::string_view message) { Emit(Level::Error, message); }
  template <typename... A>
  void Debugf(fmt::format_string<A...> f, A&&... a) { Emit(Level::Debug, fmt::format(f, std::forward<A>(a)...)); }
  template <typename... A>
  void Infof(fmt::format_string<A...> f, A&&... a) { Emit(Level::Info, fmt::format(f, std::forward<A>(a)...)); }
  template <typename... A>
  void Warnf(fmt::format_string<A...> f, A&&... a) { Emit(Level::Warning, fmt::format(f, std::forward<A>(a)...)); }
  template <typename... A>
  void Errorf(fmt::format_string<A...> f, A&&... a) { Emit(Level::Error, fmt::format(f, std::forward<A>(a)...)); }

  // Logs a command's failure at error level like Error; true when the line
  // reached the process's own standard error, so that nobody need show it
  // there again.
  bool LogFailure(std::string_view message);

  // Plain text on the process's own standard output, copied to the log file
  // at information level. Never hand them a line that carries a secret.
  template <typename... A>
  void Printf(fmt::format_string<A...> f, A&&... a) { Print(fmt::format(f, std::forward<A>(a)...), false); }
  void Println(std::string_view line) { Print(line, true); }

  // Points the standard-error stream (its messages, and the traces it
  // carries) at w for the rest of the run; the log file keeps its copies.
  // For a command whose own options name where its messages go.
  void RedirectMessages(std::shared_ptr<WriteCloser> w);

  // The end of the command's results: a last line without its line feed
  // becomes its entry in the log file now.
  base::Error EndResults();

  // Silences all tracing while progress bars own the console.
  void DetachConsoleLogging();
  // Re-applies the standard-error stream's trace settings; with a log file,
  // the same traces go to it too, so that it holds every line the console
  // shows from then on.
  void ReattachConsoleLogging();

 private:
  void Emit(Level level, std::string_view message);
  void Print(std::string_view text, bool newline);

  // The log file's copies of the two outputs, null without a log file.
  std::shared_ptr<LogCopy> outCopy_;
  std::shared_ptr<LogCopy> errCopy_;
};

// The one process-wide logger.
Logger& Log();

}  // namespace cav::cli::logger

// Output and input destinations: the process's own streams or files, the
// console as messages reach it, and the fan-out writer that copies command
// output to the log file.
//
// Threads: ProcessStdout, ProcessStderr, Discard, ConsoleStdout and
// ConsoleStderr are built once, on first use, and may be written from any
// thread at any time; they hold no lock: each Write hands its whole buffer
// to one write(2) (and only what a short write left to the next), so
// writers that each write one whole entry per call interleave between
// entries, and Close changes nothing. A LineGated writer and a
// MultiWriteCloser have no lock of their own either: they are as safe as the
// writers behind them, and a fan-out's entries are set before it is shared. A file from OpenFile takes Writes
// from several threads as the process's streams do, but its Close must not
// overlap any other call on it. A reader from InputHandler::FD and a
// WriterStream belong to one thread at a time. StdoutIsTerminal is set
// (by tests) before any other thread reads it.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cav::flags {
class FieldTable;
}

namespace cav::cli::streams {

// The three destinations of a run.
enum class Stream { StdOut = 1, StdErr = 2, LogFile = 3 };

// A destination that takes bytes. Write takes the whole buffer or fails; one
// call is one write to the destination, so concurrent callers that each
// write one whole entry never interleave inside an entry.
class WriteCloser {
 public:
  virtual ~WriteCloser() = default;
  virtual base::Result<size_t> Write(std::string_view data) = 0;
  virtual base::Error Close() = 0;
};

// A source of bytes that can be closed.
class ReadCloser {
 public:
  virtual ~ReadCloser() = default;
  // Fills up to len bytes; 0 at the end.
  virtual base::Result<size_t> Read(char* buf, size_t len) = 0;
  virtual base::Error Close() = 0;
};

// The process's own standard output (fd 1) or standard error (fd 2). Close
// never closes the process's stream; it only reports that nothing is lost.
//
// While a signal watch lives (cli/interrupt: a transfer, a wait), a write
// that fails because a hangup took the terminal away is dropped, never
// waited on, and so is a message (standard error, the console streams
// below) written into a closed pipe; a result written to ProcessStdout
// into a closed pipe ends the process by SIGPIPE, as it does while no watch
// lives.
std::shared_ptr<WriteCloser> ProcessStdout();
std::shared_ptr<WriteCloser> ProcessStderr();
// Takes every write and keeps nothing.
std::shared_ptr<WriteCloser> Discard();

// The console as messages reach it: every line written to these shows as
// base::ForLine shows it (control characters and invalid bytes escaped, the
// line bounded), with its line feed kept, so that whatever a message carries
// from outside cannot drive the terminal or pass for a line of its own,
// whichever call site writes it. Help, the version line, prompts, printed
// lines, the parser's echo and the last failure line go here.
//
// ProcessStdout and ProcessStderr keep the bytes they are given: they carry
// the results (listings, records, templates, exports, the lines of
// `config load`), the program's own texts such as the legal notices, and the
// logger's entries, whose messages are gated before their colours are added.
std::shared_ptr<WriteCloser> ConsoleStdout();
std::shared_ptr<WriteCloser> ConsoleStderr();

// Whether the process's standard output is a terminal: the switch of the
// upload and download progress bars. Tests replace it to take either path.
extern bool (*StdoutIsTerminal)();
// A writer that passes every line of what it is given through base::ForLine
// on its way to `to`, line feeds kept, in one write to `to` per call. Lines
// are gated one call at a time: a call should carry whole lines. Close
// closes `to`.
std::shared_ptr<WriteCloser> LineGated(std::shared_ptr<WriteCloser> to);

// A std::ostream over a writer, for code that writes to streams: each line
// goes to the writer whole when its line feed arrives, the rest at a flush
// or when the stream goes away. The writer's failures are not reported.
class WriterStream : public std::ostream {
 public:
  explicit WriterStream(std::shared_ptr<WriteCloser> to);
  ~WriterStream() override;

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
};

// Opens path for writing with the given open(2) flags and permission bits.
// The error reads "open <path>: <reason>".
base::Result<std::shared_ptr<WriteCloser>> OpenFile(const std::string& path, int flags,
                                                    unsigned mode);

// Whether the two paths name one existing file (the same device and inode),
// however they are spelled.
bool SameFile(const std::string& a, const std::string& b);

// Writes to every writer in turn; Close closes each in turn. The first
// failure stops either. It has no lock of its own: each writer serialises.
class MultiWriteCloser : public WriteCloser {
 public:
  explicit MultiWriteCloser(std::vector<std::shared_ptr<WriteCloser>> writers)
      : writers_(std::move(writers)) {}
  base::Result<size_t> Write(std::string_view data) override;
  base::Error Close() override;
  // Appends w; removes every entry that is w, keeping the order of the rest.
  // Part of the fan-out writer's complete interface; nothing in the program
  // changes a fan-out after it is made.
  void AddEntry(std::shared_ptr<WriteCloser> w);
  void RemoveEntry(const std::shared_ptr<WriteCloser>& w);
  const std::vector<std::shared_ptr<WriteCloser>>& writers() const { return writers_; }

 private:
  std::vector<std::shared_ptr<WriteCloser>> writers_;
};

// The option group "Output Options": where results and messages go.
struct OutputHandler {
  std::string Output = "-";  // --stdout
  std::string Error = "-";   // --stderr

  // "-": the process's own stream; else the file, created or truncated.
  base::Result<std::shared_ptr<WriteCloser>> StdOut() const;
  base::Result<std::shared_ptr<WriteCloser>> StdErr() const;

  static const flags::FieldTable& FlagFields();
};

// An input location: "-" is the process's standard input.
struct InputHandler {
  std::string Input;  // -f, --input

  // The caller closes the result.
  base::Result<std::shared_ptr<ReadCloser>> FD() const;

  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::cli::streams

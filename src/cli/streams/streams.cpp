#include "cli/streams/streams.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <streambuf>
#include <utility>

#include "base/outside.h"
#include "cli/interrupt/interrupt.h"
#include "flags/record.h"

namespace cav::cli::streams {
namespace {

std::string OsError(std::string_view op, std::string_view path, int err) {
  return fmt::format("{} {}: {}", op, path, std::strerror(err));
}

// What a write to the process's own stream carries.
enum class Carries {
  kResults,   // listings, records, exports: a closed pipe ends the run quietly
  kMessages,  // the console's lines and the logger's entries
};

// Whether a failure to write to the process's stream fd is dropped rather
// than reported: the terminal that a hangup took away (a write that had
// begun before the hangup), and a closed pipe while a watch lives (its
// messages go on to the log file; a transfer goes on to its end).
bool Dropped(int fd, int err, Carries carries) {
  if (interrupt::TerminalGone(fd)) return true;
  return err == EPIPE && carries == Carries::kMessages && interrupt::BrokenPipeHeld();
}

// Writes data to fd, over short writes, until all of it is written or a
// write fails: how much was written, and the failure's errno (0: none).
struct Written {
  size_t done = 0;
  int err = 0;
};
Written WriteUntilDone(int fd, std::string_view data) {
  Written w;
  while (w.done < data.size()) {
    ssize_t n = ::write(fd, data.data() + w.done, data.size() - w.done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      w.err = n < 0 ? errno : EIO;
      break;
    }
    w.done += static_cast<size_t>(n);
  }
  return w;
}

// One call delivers the whole buffer, or fails.
base::Result<size_t> WriteAll(int fd, std::string_view data, std::string_view name) {
  Written w = WriteUntilDone(fd, data);
  if (w.err != 0) return base::Error::New(OsError("write", name, w.err));
  return w.done;
}

// Writes data to what fd now is (the terminal, or the pipe of a display
// that holds the terminal) through a description of its own that never
// waits; what cannot be written at once is dropped.
size_t WriteWithoutWaiting(int fd, std::string_view data) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return data.size();
  (void)WriteUntilDone(own, data);
  ::close(own);
  return data.size();
}

// WriteAll for the process's stream fd.
base::Result<size_t> WriteToProcessStream(int fd, std::string_view data, std::string_view name, Carries carries) {
  if (interrupt::TerminalGone(fd)) return WriteWithoutWaiting(fd, data);
  Written w = WriteUntilDone(fd, data);
  if (w.err == 0) return w.done;
  if (Dropped(fd, w.err, carries)) return data.size();
  // As without the transfer's hold on the signal.
  if (w.err == EPIPE && interrupt::BrokenPipeHeld()) interrupt::EndAtBrokenPipe();
  return base::Error::New(OsError("write", name, w.err));
}

// Closes *fd once, for the file at path: a second close is an error.
base::Error CloseOnce(int* fd, std::string_view path) {
  if (*fd < 0) return base::Error::New(OsError("close", path, EBADF));
  int open = std::exchange(*fd, -1);
  if (::close(open) != 0) return base::Error::New(OsError("close", path, errno));
  return {};
}

class ProcessStream : public WriteCloser {
 public:
  ProcessStream(int fd, std::string name, Carries carries) : fd_(fd), name_(std::move(name)), carries_(carries) {}
  base::Result<size_t> Write(std::string_view data) override {
    return WriteToProcessStream(fd_, data, name_, carries_);
  }
  // Writes are unbuffered, so there is nothing left to flush; the process's
  // stream stays open for the final report of Main.
  base::Error Close() override { return {}; }

 private:
  int fd_;
  std::string name_;
  Carries carries_;
};

class FileStream : public WriteCloser {
 public:
  FileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FileStream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  base::Result<size_t> Write(std::string_view data) override {
    if (fd_ < 0) return base::Error::New(OsError("write", path_, EBADF));
    return WriteAll(fd_, data, path_);
  }
  base::Error Close() override { return CloseOnce(&fd_, path_); }

 private:
  int fd_;
  std::string path_;
};

class DiscardStream : public WriteCloser {
 public:
  base::Result<size_t> Write(std::string_view data) override { return data.size(); }
  base::Error Close() override { return {}; }
};

class GatedStream : public WriteCloser {
 public:
  explicit GatedStream(std::shared_ptr<WriteCloser> to) : to_(std::move(to)) {}
  base::Result<size_t> Write(std::string_view data) override {
    std::string shown;
    shown.reserve(data.size());
    for (std::string_view rest = data;;) {
      const size_t end = rest.find('\n');
      shown += base::ForLine(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      shown.push_back('\n');
      rest.remove_prefix(end + 1);
    }
    auto written = to_->Write(shown);
    if (!written.ok()) return written.error();
    if (*written != shown.size()) return base::Error::New("short write");
    return data.size();
  }
  base::Error Close() override { return to_->Close(); }

 private:
  const std::shared_ptr<WriteCloser> to_;
};

class FileReader : public ReadCloser {
 public:
  FileReader(int fd, std::string path, bool own) : fd_(fd), path_(std::move(path)), own_(own) {}
  ~FileReader() override {
    if (own_ && fd_ >= 0) ::close(fd_);
  }
  base::Result<size_t> Read(char* buf, size_t len) override {
    for (;;) {
      ssize_t n = ::read(fd_, buf, len);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return base::Error::New(OsError("read", path_, errno));
    }
  }
  // Standard input stays open; a second close changes nothing.
  base::Error Close() override { return !own_ || fd_ < 0 ? base::Error() : CloseOnce(&fd_, path_); }

 private:
  int fd_;
  std::string path_;
  bool own_;
};

}  // namespace

std::shared_ptr<WriteCloser> ProcessStdout() {
  static const auto s = std::make_shared<ProcessStream>(STDOUT_FILENO, "/dev/stdout", Carries::kResults);
  return s;
}

std::shared_ptr<WriteCloser> ProcessStderr() {
  static const auto s = std::make_shared<ProcessStream>(STDERR_FILENO, "/dev/stderr", Carries::kMessages);
  return s;
}

std::shared_ptr<WriteCloser> Discard() {
  static const auto s = std::make_shared<DiscardStream>();
  return s;
}

std::shared_ptr<WriteCloser> ConsoleStdout() {
  static const auto s =
      LineGated(std::make_shared<ProcessStream>(STDOUT_FILENO, "/dev/stdout", Carries::kMessages));
  return s;
}

std::shared_ptr<WriteCloser> ConsoleStderr() {
  static const auto s = LineGated(ProcessStderr());
  return s;
}

std::shared_ptr<WriteCloser> LineGated(std::shared_ptr<WriteCloser> to) {
  return std::make_shared<GatedStream>(std::move(to));
}

// Holds the text of the line under way; hands each line, with its line
// feed, to the writer in one call.
class WriterStream::Buffer : public std::streambuf {
 public:
  explicit Buffer(std::shared_ptr<WriteCloser> to) : to_(std::move(to)) {}
  ~Buffer() override { Flush(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    const size_t end = pending_.rfind('\n');
    if (end != std::string::npos) {
      (void)to_->Write(std::string_view(pending_).substr(0, end + 1));
      pending_.erase(0, end + 1);
    }
    return n;
  }
  int sync() override {
    Flush();
    return 0;
  }

 private:
  void Flush() {
    if (pending_.empty()) return;
    (void)to_->Write(pending_);
    pending_.clear();
  }

  const std::shared_ptr<WriteCloser> to_;
  std::string pending_;
};

WriterStream::WriterStream(std::shared_ptr<WriteCloser> to)
    : std::ostream(nullptr), buffer_(std::make_unique<Buffer>(std::move(to))) {
  rdbuf(buffer_.get());
}

WriterStream::~WriterStream() {
  rdbuf(nullptr);
}

base::Result<std::shared_ptr<WriteCloser>> OpenFile(const std::string& path, int flags,
                                                    unsigned mode) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return base::Error::New(OsError("open", path, errno));
  // O_NONBLOCK only keeps the open itself from waiting; writes block as usual,
  // so a terminal or pipe that is briefly full never fails a write.
  if ((flags & O_NONBLOCK) != 0) {
    int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  }
  return std::shared_ptr<WriteCloser>(std::make_shared<FileStream>(fd, path));
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

base::Result<size_t> MultiWriteCloser::Write(std::string_view data) {
  for (auto& w : writers_) {
    auto n = w->Write(data);
    if (!n.ok()) return n.error();
    if (*n != data.size()) return base::Error::New("short write");
  }
  return data.size();
}

base::Error MultiWriteCloser::Close() {
  for (auto& w : writers_) CAV_RETURN_IF_ERROR(w->Close());
  return {};
}

void MultiWriteCloser::AddEntry(std::shared_ptr<WriteCloser> w) { writers_.push_back(std::move(w)); }

void MultiWriteCloser::RemoveEntry(const std::shared_ptr<WriteCloser>& w) {
  writers_.erase(std::remove(writers_.begin(), writers_.end(), w), writers_.end());
}

namespace {
base::Result<std::shared_ptr<WriteCloser>> OpenDestination(const std::string& where,
                                                           std::shared_ptr<WriteCloser> own) {
  if (where == "-") return own;
  return OpenFile(where, O_RDWR | O_CREAT | O_TRUNC, 0666);
}
}  // namespace

const flags::FieldTable& OutputHandler::FlagFields() {
  static const auto table = flags::Table<OutputHandler>(
      flags::Field("Output", &OutputHandler::Output,
                   R"d(long:"stdout" default:"-" description:"Standard Output destination, \"path/to/file\" or \"-\" for system's <STDOUT>")d"),
      flags::Field("Error", &OutputHandler::Error,
                   R"d(long:"stderr" default:"-" description:"Standard Error destination, \"path/to/file\" or \"-\" for system's <STDERR>")d"));
  return table;
}

const flags::FieldTable& InputHandler::FlagFields() {
  static const auto table = flags::Table<InputHandler>(flags::Field(
      "Input", &InputHandler::Input, R"d(short:"f" long:"input" required:"true" description:"Input location")d"));
  return table;
}

base::Result<std::shared_ptr<WriteCloser>> OutputHandler::StdOut() const {
  return OpenDestination(Output, ProcessStdout());
}

base::Result<std::shared_ptr<WriteCloser>> OutputHandler::StdErr() const {
  return OpenDestination(Error, ProcessStderr());
}

base::Result<std::shared_ptr<ReadCloser>> InputHandler::FD() const {
  if (Input == "-") {
    return std::shared_ptr<ReadCloser>(std::make_shared<FileReader>(STDIN_FILENO, "/dev/stdin", false));
  }
  int fd = ::open(Input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error::New(OsError("open", Input, errno));
  return std::shared_ptr<ReadCloser>(std::make_shared<FileReader>(fd, Input, true));
}

bool (*StdoutIsTerminal)() = [] { return ::isatty(STDOUT_FILENO) == 1; };

}  // namespace cav::cli::streams

#include "handlers/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/file_kind.h"
#include "cli/streams/streams.h"

namespace cav::handlers {

namespace {

constexpr std::size_t kInputChunk = 64 * 1024;

std::string LimitText(std::size_t limit) {
  if (limit % (std::size_t{1} << 20) == 0) return fmt::format("{} MiB", limit >> 20);
  return fmt::format("{} bytes", limit);
}

base::Error InputOsError(std::string_view op, std::string_view path, int err) {
  return base::Errorf("{} {}: {}", op, path, std::strerror(err));
}

base::Error Unopened(std::string text) {
  return base::Error::WithDetail(std::move(text), std::make_shared<UnopenedInput>());
}

base::Error CheckInputFile(const std::string& path, const struct stat& st, std::size_t limit) {
  if (!S_ISREG(st.st_mode)) {
    return Unopened(fmt::format("refusing to read {}: it is {}, not a regular file", path, base::FileKind(st.st_mode)));
  }
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    return Unopened(fmt::format("refusing to read {}: it holds {} bytes, more than an input file may ({})", path,
                                static_cast<long long>(st.st_size), LimitText(limit)));
  }
  return {};
}

// Where the first JSON value of a stream ends, found as its bytes arrive:
// the brackets and braces outside strings are counted, strings skipped with
// their escapes; a value that is no container or string ends at the first
// blank or structural character after it. What the value holds is left to
// the parser.
class FirstValueEnd {
 public:
  // The offset in chunk just past the end of the value, or npos while it
  // goes on.
  std::size_t Feed(std::string_view chunk) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const char c = chunk[i];
      switch (state_) {
        case State::kBefore:
          if (c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
          if (c == '{' || c == '[') {
            depth_ = 1;
            state_ = State::kContainer;
          } else if (c == '"') {
            state_ = State::kString;
          } else {
            state_ = State::kScalar;
          }
          break;
        case State::kContainer:
          if (inString_) {
            if (escaped_) {
              escaped_ = false;
            } else if (c == '\\') {
              escaped_ = true;
            } else if (c == '"') {
              inString_ = false;
            }
          } else if (c == '"') {
            inString_ = true;
          } else if (c == '{' || c == '[') {
            ++depth_;
          } else if ((c == '}' || c == ']') && --depth_ == 0) {
            return i + 1;
          }
          break;
        case State::kString:
          if (escaped_) {
            escaped_ = false;
          } else if (c == '\\') {
            escaped_ = true;
          } else if (c == '"') {
            return i + 1;
          }
          break;
        case State::kScalar:
          if (std::string_view(" \t\n\r,:[]{}\"").find(c) != std::string_view::npos) return i;
          break;
      }
    }
    return std::string_view::npos;
  }

 private:
  enum class State { kBefore, kContainer, kString, kScalar };
  State state_ = State::kBefore;
  std::size_t depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
};

}  // namespace

base::Result<std::string> ReadInputFile(const std::string& path, std::size_t limit) {
  // The kind is checked before the file is opened, so that nothing waits on
  // a named pipe, and again on what was opened.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Unopened(InputOsError("open", path, errno).message());
  CAV_RETURN_IF_ERROR(CheckInputFile(path, st, limit));
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Unopened(InputOsError("open", path, errno).message());
  base::Error err =
      ::fstat(fd, &st) != 0 ? Unopened(InputOsError("stat", path, errno).message()) : CheckInputFile(path, st, limit);
  std::string text;
  if (!err) text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[kInputChunk];
  while (!err) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = InputOsError("read", path, errno);
    } else if (n == 0) {
      break;
    } else if (text.size() + static_cast<std::size_t>(n) > limit) {
      // It grew after the check.
      err = base::Errorf("refusing to read {}: it holds more than an input file may ({})", path, LimitText(limit));
    } else {
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (err) return err;
  return text;
}

base::Result<std::string> ReadStandardInput(InputForm form, std::size_t limit, int fd) {
  std::string text;
  FirstValueEnd end;
  char buf[kInputChunk];
  for (;;) {
    // One byte past the limit tells a longer input from one of the limit.
    const std::size_t room = std::min(sizeof buf, limit + 1 - text.size());
    const ssize_t n = ::read(fd, buf, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return InputOsError("read", "standard input", errno);
    }
    if (n == 0) return text;
    const std::string_view chunk(buf, static_cast<std::size_t>(n));
    if (form == InputForm::kJson) {
      if (std::size_t at = end.Feed(chunk); at != std::string_view::npos) {
        if (text.size() + at > limit) break;
        text.append(chunk.substr(0, at));
        return text;
      }
    }
    text.append(chunk);
    if (text.size() > limit) break;
  }
  if (form == InputForm::kJson) {
    return base::Errorf("refusing to read standard input: its first JSON value goes on past {}, more than an input "
                        "file may hold",
                        LimitText(limit));
  }
  return base::Errorf("refusing to read standard input: it holds more than an input file may ({})", LimitText(limit));
}

base::Result<std::string> ReadInput(const cli::streams::InputHandler& input, InputForm form, std::size_t limit) {
  if (input.Input == "-") return ReadStandardInput(form, limit);
  return ReadInputFile(input.Input, limit);
}

}  // namespace cav::handlers

/*
 * Judges the path twice with the same CheckKind, first on the name and then on the opened
 * descriptor, before any byte is read. From the open onward one Error variable holds the outcome,
 * so a failed check skips the read loop and still reaches the single close.
 */
#include "base/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_kind.h"

namespace cav::base {

namespace {

Error SystemFailure(const char* op, const std::string& path, int err) {
  return Errorf("{} {}: {}", op, path, std::strerror(err));
}

// "64 MiB" for the usual bound, else the count of bytes.
std::string LimitText(std::int64_t limit) {
  // A limit of 67108864 prints as "64 MiB" and 1500000 as "1500000 bytes"; zero divides evenly
  // too, so the first test sends it to the bytes form.
  if (limit > 0 && limit % (std::int64_t{1} << 20) == 0) return fmt::format("{} MiB", limit >> 20);
  return fmt::format("{} bytes", limit);
}

Error CheckKind(const std::string& path, const struct stat& st, std::int64_t limit) {
  if (S_ISDIR(st.st_mode)) return Errorf("{} is a directory", path);
  if (!S_ISREG(st.st_mode)) return Errorf("refusing to read {}: it is {}, not a regular file", path, FileKind(st.st_mode));
  // A file of exactly limit bytes passes.
  if (st.st_size > limit) {
    return Errorf("refusing to read {}: it holds {} bytes, more than {}", path, static_cast<long long>(st.st_size),
                  LimitText(limit));
  }
  return Error();
}

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path, std::int64_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SystemFailure("open", path, errno);
  CAV_RETURN_IF_ERROR(CheckKind(path, st, limit));
  // Without waiting: the path may have been replaced by a named pipe since.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return SystemFailure("open", path, errno);
  Error err;
  if (::fstat(fd, &st) != 0) {
    err = SystemFailure("stat", path, errno);
  } else {
    err = CheckKind(path, st, limit);
  }
  std::string text;
  if (!err) text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (!err) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal arrived before any byte was transferred, so trying again loses nothing.
      if (errno == EINTR) continue;
      err = SystemFailure("read", path, errno);
    } else if (n == 0) {
      break;
    } else if (static_cast<std::int64_t>(text.size()) + n > limit) {
      err = Errorf("refusing to read {}: it grew past {} while it was read", path, LimitText(limit));
    } else {
      text.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (err) return err;
  return text;
}

}  // namespace cav::base

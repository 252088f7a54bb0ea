/*
 * Words errno values as text and drives write and pwrite through one shared loop, which repeats
 * the call until the buffer is delivered or a call fails.
 */
#include "base/os.h"

#include <fmt/format.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace cav::base {

std::string ErrnoText(int err) { return std::generic_category().message(err); }

std::string OsErrorText(std::string_view op, std::string_view path, int err) {
  return fmt::format("{} {}: {}", op, path, ErrnoText(err));
}

namespace {

template <class Write>
int WriteLoop(std::string_view data, size_t* written, Write&& write) {
  size_t done = 0;
  int err = 0;
  while (done < data.size()) {
    ssize_t n = write(data.data() + done, data.size() - done, done);
    // Nothing was taken, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero return sets no errno, and repeating it could loop forever.
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (written != nullptr) *written = done;
  return err;
}

}  // namespace

int WriteAll(int fd, std::string_view data, size_t* written) {
  return WriteLoop(data, written, [fd](const char* p, size_t n, size_t) { return ::write(fd, p, n); });
}

int PwriteAll(int fd, std::string_view data, std::int64_t offset) {
  return WriteLoop(data, nullptr, [fd, offset](const char* p, size_t n, size_t done) {
    // pwrite leaves the file position alone, so each round adds the bytes done.
    return ::pwrite(fd, p, n, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
  });
}

}  // namespace cav::base

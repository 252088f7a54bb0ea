// What kind of file a stat mode names, for messages that refuse a file that
// is not a regular one ("it is a named pipe, not a regular file").
#pragma once

#include <sys/stat.h>

namespace cav::base {

inline const char* FileKind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

}  // namespace cav::base

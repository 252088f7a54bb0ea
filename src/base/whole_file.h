// Reading a file whole into memory, for the inputs that a command reads at
// once (a run's information and parameters, a manifest): only a regular file
// of bounded size is read, so that a named pipe, a device or a huge file
// never blocks the command or fills its memory.
//
// Threads: a pure function of the file system; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace cav::base {

// The bound of a file read whole: 64 MiB.
inline constexpr std::int64_t kMaxWholeFileSize = std::int64_t{64} << 20;

// The bytes of path, which must be a regular file (a symbolic link to one
// counts as that file) of at most limit bytes. The kind is checked before
// the file is opened, and again on what was opened, which is opened without
// waiting; a file that grows past limit while it is read is refused too.
// Failures name the path: "open PATH: No such file or directory", "PATH is
// a directory", "refusing to read PATH: it is a named pipe, not a regular
// file", "refusing to read PATH: it holds N bytes, more than 64 MiB".
Result<std::string> ReadWholeFile(const std::string& path, std::int64_t limit = kMaxWholeFileSize);

}  // namespace cav::base

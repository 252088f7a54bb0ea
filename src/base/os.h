// The operating system's calls as the program uses them everywhere: errno
// as text, and writes that deliver a whole buffer.
//
// Threads: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cav::base {

// The system's text for an errno value ("No such file or directory").
std::string ErrnoText(int err);

// "op path: text", as the program words a failed system call on a file.
std::string OsErrorText(std::string_view op, std::string_view path, int err);

// Writes all of data to fd, again after an interrupted or short write.
// 0 once everything is written, else the errno of the write that failed (a
// write that took nothing counts as EIO); written, when given, gets the
// bytes written before it.
int WriteAll(int fd, std::string_view data, size_t* written = nullptr);

// The same at offset, which the writes advance.
int PwriteAll(int fd, std::string_view data, std::int64_t offset);

}  // namespace cav::base

// Input files read whole: workflow dependency, threshold and launch input
// files, manifests, sample sheets, run information and parameters. Such a
// file is read only when it is a regular file of bounded size, and standard
// input given in its place is read no further than its content reaches, so
// that neither a named pipe nor an endless stream can hold a command or fill
// its memory.
//
// Threads: free functions without state; safe from any thread.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace cav::cli::streams {
struct InputHandler;
}

namespace cav::handlers {

// The most bytes of one input read whole.
inline constexpr std::size_t kInputFileLimit = std::size_t{64} << 20;

// Marks a failure that came before any byte was read: the file could not be
// opened, or was refused for its kind or size. Callers that name the
// opening and the reading of their input apart tell them by it.
struct UnopenedInput : base::ErrorDetail {};

// The contents of the file at path (links followed), read only when it is a
// regular file of at most limit bytes: a folder, a named pipe, a socket or a
// device is refused naming the path and its kind, without waiting to open
// it, and so is a larger file ("refusing to read <path>: it holds <n> bytes,
// more than an input file may (64 MiB)"). A file that cannot be opened or
// read fails with "<open|read> <path>: <reason>". Every failure before the
// first byte is read carries UnopenedInput.
base::Result<std::string> ReadInputFile(const std::string& path, std::size_t limit = kInputFileLimit);

// How standard input given for a file is read.
enum class InputForm {
  kJson,  // up to the end of its first JSON value; what follows is not read
  kText,  // to its end
};

// Reads descriptor fd (standard input by default) as form says, never more
// than limit bytes: a longer input, or a first JSON value that has not ended
// within limit bytes, is refused ("refusing to read standard input: ... more
// than an input file may (64 MiB)"). Text that is not JSON is handed back as
// read, for the caller's parser to refuse.
base::Result<std::string> ReadStandardInput(InputForm form, std::size_t limit = kInputFileLimit, int fd = 0);

// The input that an InputHandler names: standard input for "-"
// (ReadStandardInput), else the file (ReadInputFile).
base::Result<std::string> ReadInput(const cli::streams::InputHandler& input, InputForm form,
                                    std::size_t limit = kInputFileLimit);

}  // namespace cav::handlers

// Include and exclude patterns of transfers and file listings.
//
// The parser appends one entry per --include / --exclude occurrence, in
// command-line order, to one process-wide queue; ApplyFilters reads it. The
// queue is complete before any command code runs and never written after, so
// ApplyFilters may be called from several transfer workers without a lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "flags/value.h"

namespace cav::flags {
class FieldTable;
}

namespace cav::handlers {

// The process-wide queue: entries "include:<pattern>" or "exclude:<pattern>".
std::vector<std::string>& PatternQueue();

// The decision for one path: included unless an entry matches; the last
// matching entry decides. Patterns follow shell pattern matching over the
// whole path ("*" crosses "/", case-sensitive, a leading "." is not special).
// Logs each decisive match and the result at debug level.
base::Result<bool> ApplyFilters(std::string_view path);

struct Includes : flags::Unmarshaler {
  bool Set = false;
  // Never fails: sets Set and appends "include:" + value to the queue.
  base::Error UnmarshalFlag(std::string_view value) override;
};

struct Excludes : flags::Unmarshaler {
  bool Set = false;
  base::Error UnmarshalFlag(std::string_view value) override;
};

// "File Filtering".
struct IncludeExcludeHandler {
  Includes IncludeFilters;  // --include
  Excludes ExcludeFilters;  // --exclude

  // Whether any pattern was given (else every file takes part).
  bool Active() const { return IncludeFilters.Set || ExcludeFilters.Set; }

  static const flags::FieldTable& FlagFields();
};

}  // namespace cav::handlers

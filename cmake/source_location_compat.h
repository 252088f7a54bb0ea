// Force-included by the build under clang 14, which lacks
// __builtin_source_location, so libstdc++'s <source_location> defines nothing
// and base/error.h fails to compile. This supplies std::source_location from the older builtins. It is a
// no-op for compilers that have the builtin.
#pragma once

#if defined(__clang__) && defined(__cplusplus) && __cplusplus > 201703L && \
    !__has_builtin(__builtin_source_location)
#include <source_location>  // defines nothing here, but claims the header
namespace std {
struct source_location {
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           unsigned line = __builtin_LINE(),
                                           unsigned column = __builtin_COLUMN()) noexcept {
    source_location s;
    s.file_ = file;
    s.function_ = function;
    s.line_ = line;
    s.column_ = column;
    return s;
  }
  constexpr source_location() noexcept = default;
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
};
}  // namespace std
#endif

/*
 * Decides whether a path takes part in a transfer by running it through an ordered list of
 * patterns. Parsing either flag appends a prefixed entry to one shared vector, and Apply walks
 * that vector front to back. Both flags share it because their relative order changes the result.
 */
#include "handlers/patterns.h"

#include <fnmatch.h>

#include "base/http.h"
#include "cli/logger/logger.h"
#include "flags/record.h"

namespace cav::handlers {

// The vector is created on the first call, and every caller gets a reference to that same object.
std::vector<std::string>& PatternQueue() {
  static std::vector<std::string> queue;
  return queue;
}

namespace {

constexpr std::string_view kInclude = "include:";
constexpr std::string_view kExclude = "exclude:";

// Shell pattern matching over the whole text: no pathname, leading-period
// or case-folding rules.
bool Matches(std::string_view pattern, std::string_view path) {
  // fnmatch needs null-terminated text, which a string_view does not promise, hence the copies. An
  // fnmatch error is nonzero too and counts as no match.
  std::string p(pattern), s(path);
  return fnmatch(p.c_str(), s.c_str(), 0) == 0;
}

bool Apply(const std::vector<std::string>& queue, std::string_view path, bool log) {
  // With the queue exclude:* then include:*.csv, a.csv goes from true to false and back to true,
  // while a.txt stays false after the first entry.
  bool included = true;
  // The path comes from a listing: the log carries it cut.
  const std::string shown = log ? base::http::CapReplyText(std::string(path)) : std::string();
  for (const std::string& entry : queue) {
    std::string_view e = entry;
    if (e.starts_with(kInclude)) {
      // Only the prefix is cut, so a pattern may itself hold a colon.
      std::string_view pattern = e.substr(kInclude.size());
      if (Matches(pattern, path)) {
        included = true;
        if (log) cli::logger::Log().Debugf("including {} based on {}", shown, pattern);
      }
    } else if (e.starts_with(kExclude)) {
      std::string_view pattern = e.substr(kExclude.size());
      if (Matches(pattern, path)) {
        included = false;
        if (log) cli::logger::Log().Debugf("excluding {} based on {}", shown, pattern);
      }
    }
  }
  if (log) cli::logger::Log().Debugf("after all filters applied, file {} included: {}", shown, included);
  return included;
}

}  // namespace

base::Result<bool> ApplyFilters(std::string_view path) { return Apply(PatternQueue(), path, true); }

base::Error Includes::UnmarshalFlag(std::string_view value) {
  // Active reads this flag, not the queue, so it must be set along with the append.
  Set = true;
  PatternQueue().push_back(std::string(kInclude) + std::string(value));
  return {};
}

base::Error Excludes::UnmarshalFlag(std::string_view value) {
  Set = true;
  PatternQueue().push_back(std::string(kExclude) + std::string(value));
  return {};
}

// The option tables, with the option names and texts users see.

const flags::FieldTable& IncludeExcludeHandler::FlagFields() {
  static const auto table = flags::Table<IncludeExcludeHandler>(
      flags::Field("IncludeFilters", &IncludeExcludeHandler::IncludeFilters,
                   R"d(long:"include" description:"Patterns to include files in the transfer in order (can be supplied more than once). By default all files are included so must be used with --exclude to have an effect, for example: --exclude '*' --include '*.csv' would include only files with a .csv extension in the transfer.")d"),
      flags::Field("ExcludeFilters", &IncludeExcludeHandler::ExcludeFilters,
                   R"d(long:"exclude" description:"Patterns to exclude files from the transfer in order (can be supplied more than once). Ordering of --include and --exclude flags is important, for example --include 'NA12878*' --exclude '*' will exclude everything because the exclusion is applied last, whereas reversing the order of these flags selectively includes only files starting with NA12878.")d"));
  return table;
}

}  // namespace cav::handlers

// Declaration strings (`multiTag`): key:"value" pairs separated by blanks.
//
//   long:"verbose" short:"v" description:"Increase verbosity" choice:"a" choice:"b"
//
// Keys may repeat; values are double-quoted literals with backslash escapes.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"

namespace cav::flags {

class MultiTag {
 public:
  using Map = std::map<std::string, std::vector<std::string>, std::less<>>;

  MultiTag() = default;
  // Over a declaration string, not yet parsed.
  explicit MultiTag(std::string value) : value_(std::move(value)) {}

  // Parses now and keeps the result (nothing on failure); returns the failure,
  // a parser error of kind Tag whose text names the fault and quotes the
  // whole declaration string.
  base::Error Parse();
  // The parsed map; parses on first use; a malformed string yields an empty map.
  const Map& cached() const;
  // The last value of key, or "" when absent.
  std::string Get(std::string_view key) const;
  // Every value of key in order (empty when absent).
  std::vector<std::string> GetMany(std::string_view key) const;
  // Whether key is present at all.
  bool Has(std::string_view key) const;
  // Replace key's values by one value or by a list. Part of the complete
  // declaration-tag interface; nothing in the program changes a tag.
  void Set(const std::string& key, std::string value);
  void SetMany(const std::string& key, std::vector<std::string> values);

  // The declaration string as written.
  const std::string& value() const { return value_; }

 private:
  std::string value_;
  mutable Map cache_;
  mutable bool parsed_ = false;
};

// Reads one complete double-quoted literal with the escapes of declaration
// strings. Fails with "invalid syntax".
base::Result<std::string> Unquote(std::string_view quoted);

// A text that begins with '"' must be one complete literal and
// gives its content; any other text is returned unchanged.
base::Result<std::string> UnquoteIfPossible(std::string_view text);

// Unchanged when every character is printable, else Quote(text).
std::string QuoteIfNeeded(std::string_view text);
// A double-quoted literal with escapes for unprintable characters.
using base::Quote;
// Every element quoted, printable or not.
std::vector<std::string> QuoteV(const std::vector<std::string>& texts);

}  // namespace cav::flags

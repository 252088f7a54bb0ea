// The data-store client's JSON reader and writer helpers.
//
// Replies are read into a small tree that keeps, beside every decoded value,
// the exact text it was written as, so that free-form values keep their
// numbers digit for digit through a read and a write. All functions are pure
// and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace cav::vdr::runtime::json {

enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct Member;

// One JSON value. `raw` points into the parsed text, which must outlive it.
struct Node {
  Type type = Type::Null;
  bool boolean = false;
  std::string_view raw;   // the value exactly as written (quotes included for strings)
  std::string text;       // String: the decoded text
  // Object: members in order of appearance; Array: items, with empty keys.
  // (A vector may hold a type still incomplete here; a std::pair may not.)
  std::vector<Member> members;
};

// A key and its value, named like a pair's halves.
struct Member {
  std::string first;
  Node second;
};

// "null", "true or false", "a number", ... for messages.
std::string_view TypeName(Type type);

// Parses one JSON value (RFC 8259) that spans the whole text, blanks around it
// aside. Nesting deeper than 512 levels is refused.
base::Result<Node> Parse(std::string_view text);

// True when the text holds nothing but JSON white space.
bool IsBlank(std::string_view text);

// The text of a valid JSON value with the white space between tokens removed;
// strings and numbers stay byte for byte.
std::string Compact(std::string_view raw);


}  // namespace cav::vdr::runtime::json

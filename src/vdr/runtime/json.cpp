/*
 * A recursive-descent JSON parser over one string view, and a white-space remover for text already
 * known to be valid. The parser keeps a single position in the text; Value picks the routine by
 * the first character, and arrays and objects call back into Value one level deeper. A failing
 * routine stores a message and returns false, which unwinds the whole parse, and Run turns the
 * message and the position reached into the error.
 */
#include "vdr/runtime/json.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace cav::vdr::runtime::json {
namespace {

// Bounds the recursion, which a deeply nested text could otherwise drive until the stack runs out.
// The outermost value is at depth 0, so a value at depth 512 still parses and one at 513 fails.
constexpr int kMaxDepth = 512;

bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  base::Result<Node> Run() {
    Node n;
    SkipWs();
    if (!Value(n, 0)) return Fail();
    SkipWs();
    if (pos_ != s_.size()) {
      error_ = "unexpected text after the value";
      return Fail();
    }
    return n;
  }

 private:
  base::Error Fail() const {
    return base::Errorf("invalid JSON at offset {}: {}", pos_, error_);
  }
  // Keeps the first message, and returns false so that a caller can report and leave in one
  // statement.
  bool Err(std::string m) {
    if (error_.empty()) error_ = std::move(m);
    return false;
  }
  void SkipWs() {
    while (pos_ < s_.size() && IsWs(s_[pos_])) ++pos_;
  }
  bool Literal(std::string_view word) {
    // substr stops at the end of the text, so a cut-off word such as "tru" compares unequal
    // instead of being read past the end.
    if (s_.substr(pos_, word.size()) != word) return Err("unknown literal");
    pos_ += word.size();
    return true;
  }

  bool Value(Node& n, int depth) {
    if (depth > kMaxDepth) return Err("nested too deeply");
    if (pos_ >= s_.size()) return Err("unexpected end of input");
    std::size_t start = pos_;
    bool ok = false;
    switch (s_[pos_]) {
      case 'n': n.type = Type::Null; ok = Literal("null"); break;
      case 't': n.type = Type::Bool; n.boolean = true; ok = Literal("true"); break;
      case 'f': n.type = Type::Bool; ok = Literal("false"); break;
      case '"': n.type = Type::String; ok = String(n.text); break;
      case '[': n.type = Type::Array; ok = Array(n, depth); break;
      case '{': n.type = Type::Object; ok = Object(n, depth); break;
      // Whatever starts no other kind lands here, so Number also reports stray characters, for
      // example the "]" in "[1,]".
      default: n.type = Type::Number; ok = Number(); break;
    }
    // A view of the source without the white space around the value. For a number it is the only
    // record of the value, since no numeric form is computed.
    if (ok) n.raw = s_.substr(start, pos_ - start);
    return ok;
  }

  bool Digits() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool Number() {
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size()) return Err("unexpected end of input");
    // After a leading zero no further digit is taken: "012" ends at the 0, and the caller then
    // fails on the "12".
    if (s_[pos_] == '0') {
      ++pos_;
    } else if (s_[pos_] >= '1' && s_[pos_] <= '9') {
      Digits();
    } else {
      return Err(fmt::format("unexpected character {}", base::Quote(s_.substr(pos_, 1))));
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!Digits()) return Err("a number's fraction has no digits");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!Digits()) return Err("a number's exponent has no digits");
    }
    return true;
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool Hex4(char32_t& out) {
    if (pos_ + 4 > s_.size()) return Err("unexpected end of input in an escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int h = Hex(s_[pos_ + i]);
      if (h < 0) return Err("invalid \\u escape");
      out = out * 16 + char32_t(h);
    }
    pos_ += 4;
    return true;
  }

  bool String(std::string& out) {
    ++pos_;  // the opening quote
    while (true) {
      std::size_t run = pos_;
      // Plain stretches are copied in one go. The cast matters where char is signed: without it
      // the bytes of non-ASCII UTF-8 would be negative and count as control characters.
      while (pos_ < s_.size() && s_[pos_] != '"' && s_[pos_] != '\\' &&
             static_cast<unsigned char>(s_[pos_]) >= 0x20) {
        ++pos_;
      }
      out.append(s_.substr(run, pos_ - run));
      if (pos_ >= s_.size()) return Err("unexpected end of input in a string");
      char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return Err("control character in a string");
      ++pos_;
      if (pos_ >= s_.size()) return Err("unexpected end of input in a string");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t r = 0;
          if (!Hex4(r)) return false;
          if (r >= 0xD800 && r < 0xDC00) {
            // A high surrogate pairs with a following low one; alone it is
            // replaced, as an invalid character.
            char32_t lo = 0;
            if (s_.substr(pos_, 2) == "\\u") {
              std::size_t save = pos_;
              pos_ += 2;
              if (!Hex4(lo)) return false;
              if (lo >= 0xDC00 && lo < 0xE000) {
                // Each half carries ten bits: D83D followed by DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600.
                r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
              } else {
                // Steps back to the second escape so that the loop decodes it by itself: D83D
                // followed by 0041 gives the replacement and then "A".
                pos_ = save;
                r = base::utf8::kError;
              }
            } else {
              r = base::utf8::kError;
            }
          } else if (r >= 0xDC00 && r < 0xE000) {
            r = base::utf8::kError;
          }
          base::utf8::Append(out, r);
          break;
        }
        default: return Err("invalid escape in a string");
      }
    }
  }

  bool Array(Node& n, int depth) {
    ++pos_;
    SkipWs();
    // The empty array is settled before the loop, so that inside the loop a comma must be followed
    // by a value.
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipWs();
      n.members.emplace_back();
      // The item is parsed in place. The reference stays good because the recursion adds only to
      // the item's own members, not to this vector.
      if (!Value(n.members.back().second, depth + 1)) return false;
      SkipWs();
      if (pos_ >= s_.size()) return Err("unexpected end of input in an array");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return Err("expected ',' or ']' in an array");
    }
  }

  bool Object(Node& n, int depth) {
    ++pos_;
    SkipWs();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipWs();
      if (pos_ >= s_.size() || s_[pos_] != '"') return Err("expected a member name");
      // Members are appended as they come, so a repeated key is kept twice, in order; choosing
      // between them is left to whoever walks the tree.
      n.members.emplace_back();
      auto& m = n.members.back();
      if (!String(m.first)) return false;
      SkipWs();
      if (pos_ >= s_.size() || s_[pos_] != ':') return Err("expected ':' after a member name");
      ++pos_;
      SkipWs();
      if (!Value(m.second, depth + 1)) return false;
      SkipWs();
      if (pos_ >= s_.size()) return Err("unexpected end of input in an object");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return Err("expected ',' or '}' in an object");
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::string_view TypeName(Type type) {
  switch (type) {
    case Type::Null: return "null";
    case Type::Bool: return "a flag";
    case Type::Number: return "a number";
    case Type::String: return "a string";
    case Type::Array: return "an array";
    case Type::Object: return "an object";
  }
  // Reached only by a value outside the enum.
  return "a value";
}

base::Result<Node> Parse(std::string_view text) { return Parser(text).Run(); }

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (!IsWs(c)) return false;
  }
  return true;
}

std::string Compact(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool inString = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (inString) {
      out += c;
      // An escaped character is copied together with its backslash, so an escaped quote does not
      // end the string. White space within strings stays: {"a b": 1} becomes {"a b":1}.
      if (c == '\\' && i + 1 < raw.size()) {
        out += raw[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (IsWs(c)) continue;
    if (c == '"') inString = true;
    out += c;
  }
  return out;
}

}  // namespace cav::vdr::runtime::json

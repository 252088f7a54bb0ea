/*
 * Turns declaration strings into a map from key to its list of values, and decodes the quoted
 * literals they contain. Parse finds where each literal ends and hands it, quotes included, to
 * Unquote; the finished map lands in a cache that the lookups and setters share. Lookups go
 * through cached(), which parses on first use, so calling Parse beforehand matters only to a
 * caller that wants the error.
 */
#include "flags/tag.h"

#include "base/utf8.h"

#include <fmt/format.h>

#include <cstdint>

#include "flags/error.h"
#include "flags/utf8.h"

namespace cav::flags {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The negative result lets callers test for a bad digit before doing arithmetic with it.
  return -1;
}

base::Error Syntax() { return base::Error::New("invalid syntax"); }

}  // namespace

base::Result<std::string> Unquote(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return Syntax();
  std::string_view body = s.substr(1, s.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size();) {
    char c = body[i];
    // A bare quote here means the literal closed before its last character, as in "a"b".
    if (c == '"' || c == '\n') return Syntax();
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    // Catches a backslash directly before the closing quote: that quote was cut off with the body,
    // so nothing is left to escape.
    if (i + 1 >= body.size()) return Syntax();
    char e = body[i + 1];
    i += 2;
    switch (e) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case '\\': out.push_back('\\'); break;
      case '"': out.push_back('"'); break;
      case 'x': {
        if (i + 2 > body.size()) return Syntax();
        int h = HexDigit(body[i]), l = HexDigit(body[i + 1]);
        if (h < 0 || l < 0) return Syntax();
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        break;
      }
      case 'u':
      case 'U': {
        std::size_t n = e == 'u' ? 4 : 8;
        if (i + n > body.size()) return Syntax();
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < n; ++k) {
          int d = HexDigit(body[i + k]);
          if (d < 0) return Syntax();
          // Eight hex digits fill exactly 32 bits, so v cannot wrap before the range check below.
          v = v * 16 + static_cast<std::uint32_t>(d);
        }
        i += n;
        // Surrogates and values above 10FFFF are not Unicode scalar values and have no valid UTF-8
        // form.
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return Syntax();
        utf8::Append(out, static_cast<char32_t>(v));
        break;
      }
      // Octal escapes take exactly three digits, the first already being in e: \101 runs 1, 8, 65
      // and yields 'A', while \400 reaches 256 and is rejected.
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        if (i + 2 > body.size()) return Syntax();
        int v = e - '0';
        for (int k = 0; k < 2; ++k) {
          char d = body[i + static_cast<std::size_t>(k)];
          if (d < '0' || d > '7') return Syntax();
          v = v * 8 + (d - '0');
        }
        if (v > 255) return Syntax();
        out.push_back(static_cast<char>(v));
        i += 2;
        break;
      }
      default:
        return Syntax();
    }
  }
  return out;
}

base::Result<std::string> UnquoteIfPossible(std::string_view text) {
  if (text.empty() || text.front() != '"') return std::string(text);
  return Unquote(text);
}

std::string QuoteIfNeeded(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto [r, n] = utf8::Decode(text.substr(i));
    // Progress depends on Decode reporting at least one byte consumed for non-empty input.
    i += n;
    if (!utf8::IsPrint(r)) return Quote(text);
  }
  return std::string(text);
}

std::vector<std::string> QuoteV(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(Quote(t));
  return out;
}

// Scans key:"value" pairs of a declaration string, failing with the parser's tag errors.
base::Error MultiTag::Parse() {
  // Pairs collect in a local map, so an early error return leaves cache_ and parsed_ as they were.
  Map result;
  std::string_view v = value_;
  auto tagError = [&](std::string message) { return NewError(ErrorType::Tag, std::move(message)); };
  while (!v.empty()) {
    std::size_t i = 0;
    while (i < v.size() && v[i] == ' ') ++i;
    v.remove_prefix(i);
    if (v.empty()) break;
    i = 0;
    while (i < v.size() && v[i] != ' ' && v[i] != ':' && v[i] != '"') ++i;
    if (i >= v.size()) {
      return tagError(
          fmt::format("expected `:' after key name, but got end of tag (in `{}`)", value_));
    }
    if (v[i] != ':') {
      // The offending byte is printed as its decimal code, so a blank after the key shows as 32;
      // the unsigned char cast keeps bytes above 127 from printing as negative.
      return tagError(fmt::format("expected `:' after key name, but got `{}' (in `{}`)",
                                  static_cast<int>(static_cast<unsigned char>(v[i])), value_));
    }
    std::string name(v.substr(0, i));
    v.remove_prefix(i + 1);
    if (v.empty()) {
      return tagError(
          fmt::format("expected `\"' to start tag value at end of tag (in `{}`)", value_));
    }
    // The quote must follow the colon directly; blanks are skipped only before a key.
    if (v[0] != '"') {
      return tagError(fmt::format("expected `\"' to start tag value, but got `{}' (in `{}`)",
                                  static_cast<int>(static_cast<unsigned char>(v[0])), value_));
    }
    i = 1;
    while (i < v.size() && v[i] != '"') {
      if (v[i] == '\n') {
        return tagError(
            fmt::format("unexpected newline in tag value `{}' (in `{}`)", name, value_));
      }
      // Steps over the escaped character too, so \" does not end the value. A trailing backslash
      // can push i past the end, which is why the check after the loop uses >=.
      if (v[i] == '\\') ++i;
      ++i;
    }
    if (i >= v.size()) {
      return tagError(
          fmt::format("expected end of tag value `\"' at end of tag (in `{}`)", value_));
    }
    std::string_view quoted = v.substr(0, i + 1);
    auto unquoted = Unquote(quoted);
    if (!unquoted.ok()) {
      return tagError(fmt::format("Malformed value of tag `{}:{}` => {} (in `{}`)", name, quoted,
                                  unquoted.error().message(), value_));
    }
    v.remove_prefix(i + 1);
    // Repeated keys accumulate in written order: choice:"a" choice:"b" stores a, b, and Get then
    // returns b.
    result[name].push_back(std::move(*unquoted));
  }
  cache_ = std::move(result);
  parsed_ = true;
  return {};
}

const MultiTag::Map& MultiTag::cached() const {
  if (!parsed_) {
    // Parse is not const, so a temporary does the work and its map is moved into the mutable
    // cache. Setting parsed_ even on failure means a malformed string is not parsed again by each
    // lookup.
    MultiTag copy(value_);
    if (!copy.Parse()) cache_ = std::move(copy.cache_);
    parsed_ = true;
  }
  return cache_;
}

std::string MultiTag::Get(std::string_view key) const {
  const auto& m = cached();
  auto it = m.find(key);
  // The empty check guards back(), since SetMany can store an empty list; Has still reports such a
  // key as present.
  if (it == m.end() || it->second.empty()) return {};
  return it->second.back();
}

std::vector<std::string> MultiTag::GetMany(std::string_view key) const {
  const auto& m = cached();
  auto it = m.find(key);
  if (it == m.end()) return {};
  return it->second;
}

bool MultiTag::Has(std::string_view key) const {
  const auto& m = cached();
  return m.find(key) != m.end();
}

void MultiTag::Set(const std::string& key, std::string value) {
  // Parsing must come before the write, or the first later lookup would parse value_ and overwrite
  // the change. value_ itself stays as written, so an explicit successful Parse discards what was
  // set.
  cached();
  cache_[key] = {std::move(value)};
}

void MultiTag::SetMany(const std::string& key, std::vector<std::string> values) {
  cached();
  cache_[key] = std::move(values);
}

}  // namespace cav::flags

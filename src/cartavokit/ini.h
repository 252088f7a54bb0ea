// A small INI reader and writer: sections of "key = value" lines. The part
// before the first header is the default section; a header naming "DEFAULT"
// continues it. Blank lines and lines starting with ";" or "#" are comments;
// line ends may be LF or CRLF; section names, keys and values are taken
// without the white space around them (Unicode's, as base::utf8::TrimSpace
// removes it); keys are case-sensitive, a later key replaces an earlier one
// of the same section.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace cav::cartavokit::ini {

class Section {
 public:
  explicit Section(std::string name = "") : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  std::optional<std::string> Get(std::string_view key) const;
  // The value, or "" when the key is missing.
  std::string Value(std::string_view key) const { return Get(key).value_or(""); }
  void Set(std::string key, std::string value);

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> keys_;
};

class File {
 public:
  File() : sections_{Section("DEFAULT")} {}
  // Fails with the number of the first line that is neither a comment, a
  // header nor "key = value" (":" also separates).
  static base::Result<File> Parse(std::string_view text);

  const Section& Default() const { return sections_.front(); }
  Section& Default() { return sections_.front(); }

 private:
  std::vector<Section> sections_;  // the default section first
};

}  // namespace cav::cartavokit::ini

/*
 * Reads INI text into sections in one pass and looks keys up in them. File::Parse keeps a pointer
 * to the section the last header chose and hands each pair to Section::Set, which scans that
 * section's pairs in order, as Section::Get does. The first bad line ends the parse with an error,
 * and the sections read so far are dropped.
 */
#include "cartavokit/ini.h"

#include "base/utf8.h"

namespace cav::cartavokit::ini {

using base::utf8::TrimSpace;

std::optional<std::string> Section::Get(std::string_view key) const {
  for (const auto& [k, v] : keys_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

void Section::Set(std::string key, std::string value) {
  for (auto& [k, v] : keys_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  keys_.emplace_back(std::move(key), std::move(value));
}

base::Result<File> File::Parse(std::string_view text) {
  File f;
  Section* current = &f.sections_.front();
  // A UTF-8 byte order mark is not part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    auto nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    std::string_view line = TrimSpace(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return base::Errorf("line {}: unclosed section header", lineNo);
      std::string name(TrimSpace(line.substr(1, line.size() - 2)));
      if (name.empty() || name == "DEFAULT") {
        current = &f.sections_.front();
        continue;
      }
      current = nullptr;
      for (auto& s : f.sections_) {
        if (s.name() == name) current = &s;
      }
      if (current == nullptr) {
        f.sections_.emplace_back(std::move(name));
        // Adding a section may move the others in memory, so the pointer is taken afresh from the
        // vector.
        current = &f.sections_.back();
      }
      continue;
    }
    // The first separator of either kind splits the line: "a:b=c" gives key "a" and value "b=c".
    // The line is already trimmed, so a separator at 0 means an empty key.
    auto sep = line.find_first_of("=:");
    if (sep == std::string_view::npos || sep == 0) {
      return base::Errorf("line {}: expected \"key = value\"", lineNo);
    }
    current->Set(std::string(TrimSpace(line.substr(0, sep))), std::string(TrimSpace(line.substr(sep + 1))));
  }
  return f;
}

}  // namespace cav::cartavokit::ini

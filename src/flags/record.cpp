#include "flags/record.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "flags/utf8.h"

namespace cav::flags {

namespace {
struct EmptyRecord {
  static const FieldTable& FlagFields() {
    static const FieldTable table("cav::flags::EmptyRecord", {});
    return table;
  }
};
}  // namespace

Record Record::Empty() {
  auto owned = std::make_shared<EmptyRecord>();
  Record r(owned.get());
  r.setOwner(owned);
  return r;
}

FieldTable::FieldTable(std::string typeName, std::vector<FieldInfo> fields)
    : typeName_(std::move(typeName)), fields_(std::move(fields)) {
  for (auto& f : fields_) {
    f.tag_ = MultiTag(f.declaration);
    f.tagError_ = f.tag_.Parse();
  }
}

namespace detail {
std::string Demangle(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && name) return name.get();
  return type.name();
}
}  // namespace detail

// utf8 helpers.
namespace utf8 {

std::pair<char32_t, std::size_t> Decode(std::string_view s) {
  if (s.empty()) return {kError, 0};
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n;
  char32_t r, min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2; r = b0 & 0x1F; min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3; r = b0 & 0x0F; min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4; r = b0 & 0x07; min = 0x10000;
  } else {
    return {kError, 1};
  }
  if (s.size() < n) return {kError, 1};
  for (std::size_t i = 1; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {kError, 1};
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {kError, 1};
  return {r, n};
}

void Append(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::string Encode(char32_t r) {
  std::string s;
  Append(s, r);
  return s;
}

std::size_t Count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += Decode(s.substr(i)).second;
  return n;
}

bool IsPrint(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r >= 0x80 && r < 0xA0) return false;  // C1 controls
  switch (r) {
    case 0x00A0: case 0x00AD: case 0x061C: case 0x06DD: case 0x070F: case 0x1680:
    case 0x180E: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0xFEFF: case 0xFFFE: case 0xFFFF:
      return false;
    default:
      break;
  }
  if (r >= 0x0600 && r <= 0x0605) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;  // spaces and format characters
  if (r >= 0x202A && r <= 0x202E) return false;
  if (r >= 0x2060 && r <= 0x206F) return false;
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;  // noncharacters
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if ((r & 0xFFFE) == 0xFFFE) return false;
  if (r >= 0xE0000 && r <= 0xE007F) return false;  // tags
  if (r >= 0xF0000) return false;                  // private use planes
  return r <= 0x10FFFF;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    auto [r, n] = Decode(s);
    if (!IsSpace(r) || n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Find the start of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) {
      --start;
    }
    auto [r, n] = Decode(s.substr(start));
    if (n != s.size() - start) {
      r = kError;  // an invalid tail byte is no space
    }
    if (!IsSpace(r)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

std::size_t BoundaryAtOrBefore(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return s.size();
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = Decode(s.substr(i)).second;
    if (i + n > pos) return i;
    i += n;
  }
  return i;
}

}  // namespace utf8
}  // namespace cav::flags

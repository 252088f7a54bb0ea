#include "base/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace cav::base::http {

namespace {
bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}
}  // namespace

std::optional<std::string> Headers::Get(std::string_view name) const {
  for (const auto& h : items_) {
    if (EqualFold(h.name, name)) return h.value;
  }
  return std::nullopt;
}

void Headers::Set(std::string name, std::string value) {
  Remove(name);
  items_.push_back({std::move(name), std::move(value)});
}

void Headers::Add(std::string name, std::string value) {
  items_.push_back({std::move(name), std::move(value)});
}

void Headers::Remove(std::string_view name) {
  std::erase_if(items_, [&](const Header& h) { return EqualFold(h.name, name); });
}

std::string StripQuery(std::string_view url) {
  auto cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

}  // namespace cav::base::http

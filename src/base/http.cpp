#include "base/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "base/strings.h"

namespace cav::base::http {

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

#include "cartavokit/connector/json_util.h"

#include <cctype>
#include <string>

#include "cartavokit/connector/connector.h"

namespace cav::cartavokit::connector {

namespace {
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}
}  // namespace

const nlohmann::json* FindMember(const nlohmann::json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto exact = obj.find(key);
  if (exact != obj.end()) return &*exact;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (EqualFold(it.key(), key)) return &it.value();
  }
  return nullptr;
}

nlohmann::json* FindMember(nlohmann::json& obj, std::string_view key) {
  return const_cast<nlohmann::json*>(FindMember(static_cast<const nlohmann::json&>(obj), key));
}

base::Result<nlohmann::json> ReadJsonValue(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  if (start == text.size()) return EndOfData();
  nlohmann::json value;
  try {
    nlohmann::detail::json_sax_dom_parser<nlohmann::json> sax(value, true);
    nlohmann::json::sax_parse(text.begin() + start, text.end(), &sax, nlohmann::json::input_format_t::json,
                              /*strict=*/false);
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto close = what.find("] "); what.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
      what = what.substr(close + 2);
    }
    return base::Error::New("invalid JSON: " + what);
  }
  return value;
}

std::string_view KindName(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::number_float:
      return "number";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer";
    default:
      return "value";
  }
}

}  // namespace cav::cartavokit::connector

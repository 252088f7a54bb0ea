/*
 * Turns a map of text lists into a JSON list of objects and back, and offers the decoder as an
 * item constructor. Decoding fills a local map first and moves it into the object only once the
 * whole list has passed, so a bad element late in the list changes nothing. The constructor runs
 * that decoder on a fresh map.
 */
#include "types/property/content_map.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace cav::types::property {

using nlohmann::json;

json ContentMap::MarshalJSON() const {
  // An explicit array, so that an empty map gives [] and not null.
  json list = json::array();
  for (const auto& [key, values] : *this) list.push_back({{"Key", key}, {"Values", values}});
  return list;
}

base::Error ContentMap::UnmarshalJSON(const json& list) {
  if (!list.is_array()) return base::Errorf("cannot decode a content map from {}", list.type_name());
  std::map<std::string, std::vector<std::string>> decoded;
  for (const json& element : list) {
    if (element.is_null()) continue;
    if (!element.is_object()) return base::Errorf("cannot decode a content map item from {}", element.type_name());
    std::string key;
    std::vector<std::string> values;
    // A missing or null Key leaves the key empty, and the item is still stored under it.
    if (auto k = element.find("Key"); k != element.end() && !k->is_null()) {
      if (!k->is_string()) return base::Error::New("content map key is not a text");
      key = k->get<std::string>();
    }
    if (auto v = element.find("Values"); v != element.end() && !v->is_null()) {
      if (!v->is_array()) return base::Error::New("content map values are not a list");
      for (const json& text : *v) {
        if (!text.is_string()) return base::Error::New("content map value is not a text");
        values.push_back(text.get<std::string>());
      }
    }
    // Assigns rather than appends: {"Key":"a","Values":["x"]} followed by {"Key":"a"} leaves a
    // with an empty list.
    decoded[key] = std::move(values);
  }
  // Keys already in the map that the list does not name keep their values.
  for (auto& [key, values] : decoded) (*this)[key] = std::move(values);
  return {};
}

base::Result<cartavokit::connector::Item> ConstructContentMap(const cartavokit::connector::ConnectorPtr&,
                                                              const json& item) {
  auto map = std::make_shared<ContentMap>();
  // The item is handed on with the decoding error, as other constructors do.
  if (base::Error err = map->UnmarshalJSON(item)) return err;
  return cartavokit::connector::Item(map);
}

}  // namespace cav::types::property

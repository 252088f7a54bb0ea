// The value of a map-typed property: keys with lists of texts. Its JSON form
// is a list of objects, one per key, each with "Key" and "Values".
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/pager.h"

namespace cav::types::property {

class ContentMap : public std::map<std::string, std::vector<std::string>> {
 public:
  // One {"Key", "Values"} object per key, keys in ascending order.
  nlohmann::json MarshalJSON() const;
  // Decodes a list of {"Key", "Values"} objects; a later item of a key
  // replaces an earlier one and a null element adds nothing. On failure the
  // map is left as it was.
  base::Error UnmarshalJSON(const nlohmann::json& list);
};

// A constructor in the shape of the client library's: the raw item decoded
// into a new ContentMap, handed out as a std::shared_ptr<ContentMap>.
base::Result<cartavokit::connector::Item> ConstructContentMap(
    const cartavokit::connector::ConnectorPtr& connector, const nlohmann::json& item);

}  // namespace cav::types::property

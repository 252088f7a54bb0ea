// JSON helpers shared by the connector's decoders. Includes nlohmann/json:
// include it from .cpp files only.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "base/error.h"

namespace cav::cartavokit::connector {

// The member of obj named key: an exact match wins, else the first member
// whose name equals key without regard to letter case. nullptr when obj is
// not an object or has no such member.
const nlohmann::json* FindMember(const nlohmann::json& obj, std::string_view key);
nlohmann::json* FindMember(nlohmann::json& obj, std::string_view key);

// Reads the first JSON value of text; what follows it is not read. Text that
// holds only blanks fails with EndOfData().
base::Result<nlohmann::json> ReadJsonValue(std::string_view text);

// The JSON kind of v as a word ("object", "array", "string", ...).
std::string_view KindName(const nlohmann::json& v);

}  // namespace cav::cartavokit::connector

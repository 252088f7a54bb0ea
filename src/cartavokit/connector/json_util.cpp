/*
 * Looks up object members leniently, turns reply text into a JSON tree and names the kind of a
 * value for error messages. Parsing fills the tree through the library's event parser, so a
 * half-built tree is still at hand when memory runs out and can be taken apart before the error is
 * returned. Malformed text makes the library throw, and that exception is turned into an error
 * result here.
 */
#include "cartavokit/connector/json_util.h"

#include <fmt/format.h>

#include <cctype>
#include <iterator>
#include <new>
#include <string>

#include "base/memory.h"
#include "base/strings.h"
#include "cartavokit/connector/connector.h"

namespace cav::cartavokit::connector {

const nlohmann::json* FindMember(const nlohmann::json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto exact = obj.find(key);
  if (exact != obj.end()) return &*exact;
  // Members are visited in sorted key order, not in the order of the text: with both "Id" and "id"
  // present, a search for "ID" finds "Id".
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (base::EqualFold(it.key(), key)) return &it.value();
  }
  return nullptr;
}

nlohmann::json* FindMember(nlohmann::json& obj, std::string_view key) {
  // The cast of obj to const picks the other overload; without it this function would call itself.
  return const_cast<nlohmann::json*>(FindMember(static_cast<const nlohmann::json&>(obj), key));
}

namespace {

// Takes a document apart from its last leaves up, without allocating. The
// library's own destructor first moves every child of a container into a
// new list, which cannot succeed when memory ran out while the document was
// being built, and a failure inside a destructor ends the process.
void Dismantle(nlohmann::json& root) {
  // Each pass starts again at root, since no parent links are kept. For {"a":[1,2]} the first pass
  // removes 2 and then 1, the second the emptied "a".
  while (root.is_structured() && !root.empty()) {
    nlohmann::json* parent = &root;
    while (parent->is_structured() && !parent->empty()) {
      nlohmann::json* last =
          parent->is_array() ? &parent->back() : &std::prev(parent->get_ref<nlohmann::json::object_t&>().end())->second;
      // Only a leaf or an empty container is removed, so its destructor has no children to move.
      if (last->is_structured() && !last->empty()) {
        parent = last;
        continue;
      }
      if (parent->is_array()) {
        parent->get_ref<nlohmann::json::array_t&>().pop_back();
      } else {
        auto& members = parent->get_ref<nlohmann::json::object_t&>();
        members.erase(std::prev(members.end()));
      }
    }
  }
}

}  // namespace

base::Result<nlohmann::json> ReadJsonValue(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  if (start == text.size()) return EndOfData();
  // Declared outside the try so that the handler below can still reach the partly built tree.
  nlohmann::json value;
  try {
    nlohmann::detail::json_sax_dom_parser<nlohmann::json> sax(value, true);
    nlohmann::json::sax_parse(text.begin() + start, text.end(), &sax, nlohmann::json::input_format_t::json,
                              /*strict=*/false);
  } catch (const std::bad_alloc&) {
    Dismantle(value);
    return base::OutOfMemoryError(fmt::format("not enough memory to decode a reply of {} bytes", text.size()));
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
    // Binary and discarded values end here.
    default:
      return "value";
  }
}

}  // namespace cav::cartavokit::connector

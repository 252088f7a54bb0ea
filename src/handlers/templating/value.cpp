/*
 * Builds template values and looks entries up in them. Each factory starts from a Null value, sets
 * the kind and fills just the members that kind uses. Lists, entries and foreign values go into
 * shared constant storage, so copies of a Value share it. Map sorts its entries, and Find's binary
 * search depends on that order; Record keeps the given order and is scanned.
 */
#include "handlers/templating/template.h"

#include <algorithm>

namespace cav::handlers::templating {

Value Value::Bool(bool v) {
  Value x;
  x.kind_ = Kind::Bool;
  x.int_ = v ? 1 : 0;
  return x;
}

Value Value::Int(std::int64_t v) {
  Value x;
  x.kind_ = Kind::Int;
  x.int_ = v;
  return x;
}

Value Value::Float(double v) {
  Value x;
  x.kind_ = Kind::Float;
  x.float_ = v;
  return x;
}

Value Value::Text(std::string v) {
  Value x;
  x.kind_ = Kind::Text;
  x.text_ = std::move(v);
  return x;
}

Value Value::Date(std::string text, std::int64_t unixNanos) {
  Value x;
  x.kind_ = Kind::Date;
  x.text_ = std::move(text);
  // The instant shares int_ with Bool and Int, which is why integer() returns it for a date.
  x.int_ = unixNanos;
  return x;
}

Value Value::List(std::vector<Value> items) {
  Value x;
  x.kind_ = Kind::List;
  x.list_ = std::make_shared<const std::vector<Value>>(std::move(items));
  return x;
}

Value Value::Map(std::vector<Entry> entries) {
  // A stable sort keeps entries of one key in their given order, so the last
  // of them is the one kept.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.first < b.first; });
  std::vector<Entry> unique;
  unique.reserve(entries.size());
  for (auto& e : entries) {
    if (!unique.empty() && unique.back().first == e.first) {
      // Given b:1, a:2, b:3, sorting yields a:2, b:1, b:3; here 3 overwrites 1, leaving a:2, b:3.
      unique.back().second = std::move(e.second);
    } else {
      unique.push_back(std::move(e));
    }
  }
  Value x;
  x.kind_ = Kind::Map;
  x.entries_ = std::make_shared<const std::vector<Entry>>(std::move(unique));
  return x;
}

Value Value::Record(std::string typeName, std::vector<Entry> fields) {
  Value x;
  x.kind_ = Kind::Record;
  x.text_ = std::move(typeName);
  x.entries_ = std::make_shared<const std::vector<Entry>>(std::move(fields));
  return x;
}

Value Value::Foreign(std::any value, std::string typeName) {
  Value x;
  x.kind_ = Kind::Foreign;
  x.text_ = std::move(typeName);
  x.foreign_ = std::make_shared<const std::any>(std::move(value));
  return x;
}

const Value* Value::Find(std::string_view key) const {
  if (kind_ == Kind::Map) {
    auto it = std::lower_bound(entries_->begin(), entries_->end(), key,
                               [](const Entry& e, std::string_view k) { return e.first < k; });
    // The search stops at the first key not less than the wanted one: looking for "b" among "a"
    // and "c" lands on "c", so equality must still be checked.
    if (it != entries_->end() && it->first == key) return &it->second;
    return nullptr;
  }
  if (kind_ == Kind::Record) {
    // With repeated field names the first one is found, unlike Map, where the last one wins.
    for (const auto& e : *entries_) {
      if (e.first == key) return &e.second;
    }
  }
  return nullptr;
}

}  // namespace cav::handlers::templating

/*
 * Wraps texts, numbers, records, JSON, lists and pagers in one tagged Value, prints it, walks its
 * items and reads fields out of it by dotted path. FromItem makes Values of pager items; Each and
 * Unpack visit collections; GetOne takes a path apart and lets Step resolve one part at a time,
 * FieldValue and JsonScalarOrNode turning what is found into the next Value. Record and JSON
 * Values point into storage they do not copy, so the shared owner must travel with every Value
 * derived from them. CheckPath tests a path against a schema alone, before there is a record.
 */
#include "cli/fields/fields.h"

#include "base/float_text.h"
#include "base/utf8.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "cartavokit/connector/connector.h"

namespace cav::cli::fields {

using schema::Field;
using schema::Kind;

// ---- Value ----

Value Value::Text(std::string v) {
  Value x;
  x.type_ = Type::Text;
  x.text_ = std::move(v);
  return x;
}

Value Value::Int(std::int64_t v) {
  Value x;
  x.type_ = Type::Int;
  x.int_ = v;
  return x;
}

Value Value::Float(double v) {
  Value x;
  x.type_ = Type::Float;
  x.float_ = v;
  return x;
}

Value Value::Bool(bool v) {
  Value x;
  x.type_ = Type::Bool;
  // Bool has no member of its own: it shares int_ with Int, and the type tag tells them apart.
  x.int_ = v ? 1 : 0;
  return x;
}

Value Value::Date(schema::Date v) {
  Value x;
  x.type_ = Type::Date;
  x.date_ = v;
  return x;
}

Value Value::Record(schema::ConstRecordRef ref, std::shared_ptr<const void> owner) {
  // An empty reference becomes Null, so a Record value can be read without a check; String and
  // Step rely on that.
  if (!ref) return Null();
  Value x;
  x.type_ = Type::Record;
  x.record_ = ref;
  x.owner_ = std::move(owner);
  return x;
}

Value Value::Holder(std::shared_ptr<const schema::RecordHolder> holder) {
  if (!holder) return Null();
  // The reference is taken before the holder is moved. Arguments are evaluated in unspecified
  // order, so doing both inside the call could read a pointer already moved from.
  schema::ConstRecordRef ref = holder->record();
  return Record(ref, std::move(holder));
}

Value Value::Json(nlohmann::json v) {
  // The document goes to the heap once and serves as both node and owner; copies of the Value, and
  // nodes later taken from inside it, share it.
  auto p = std::make_shared<const nlohmann::json>(std::move(v));
  return JsonNode(p.get(), p);
}

// The node may lie deep inside a larger document; owner keeps the whole of that document alive,
// not just the node.
Value Value::JsonNode(const nlohmann::json* node, std::shared_ptr<const void> owner) {
  if (node == nullptr) return Null();
  Value x;
  x.type_ = Type::Json;
  x.json_ = node;
  x.owner_ = std::move(owner);
  return x;
}

Value Value::List(std::vector<Value> items) {
  Value x;
  x.type_ = Type::List;
  // The items are shared and constant, so copying a List value copies a pointer and not the items.
  x.list_ = std::make_shared<const std::vector<Value>>(std::move(items));
  return x;
}

Value Value::Paginator(cartavokit::connector::PaginatorPtr p) {
  if (!p) return Null();
  Value x;
  x.type_ = Type::Paginator;
  x.paginator_ = std::move(p);
  return x;
}

Value Value::Opaque(std::any item) {
  Value x;
  x.type_ = Type::Opaque;
  x.opaque_ = std::move(item);
  return x;
}

// ---- default text forms ----

namespace {

std::string JsonString(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null: return "<nil>";
    case nlohmann::json::value_t::string: return j.get<std::string>();
    case nlohmann::json::value_t::boolean: return j.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    // All JSON numbers print through the double form, so 3 and 3.0 read alike.
    case nlohmann::json::value_t::number_float: return base::FormatFloat(j.get<double>());
    // Elements are separated by spaces and strings are not quoted: ["a", true, null] reads as [a
    // true <nil>].
    case nlohmann::json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& e : j) {
        if (!first) out += " ";
        first = false;
        out += JsonString(e);
      }
      return out + "]";
    }
    // An object reads as the JSON it is; text that is not UTF-8 is replaced
    // rather than failing the print.
    case nlohmann::json::value_t::object:
    default: return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

// Declared ahead because records and fields print each other recursively.
std::string FieldString(const Field& f, const void* owner);

std::string RecordString(schema::ConstRecordRef r) {
  std::string out = "{";
  bool first = true;
  // Values appear without their names, in schema order: a text "x", a false flag and an absent
  // date read as {x false <nil>}.
  for (const Field& f : r.schema->fields()) {
    if (!first) out += " ";
    first = false;
    out += FieldString(f, r.data);
  }
  return out + "}";
}

template <class T, class Fn>
std::string ListString(const schema::List<T>& l, Fn each) {
  std::string out = "[";
  for (size_t i = 0; i < l.size(); ++i) {
    if (i) out += " ";
    out += each(l[i]);
  }
  return out + "]";
}

std::string FieldString(const Field& f, const void* owner) {
  // The pointer is untyped, so each cast below must name exactly the C++ type that the field's
  // kind stands for; a mismatch is undefined behaviour that the compiler cannot catch.
  const void* p = f.Ptr(owner);
  switch (f.kind) {
    case Kind::Text: return *static_cast<const std::string*>(p);
    case Kind::Int64: return std::to_string(*static_cast<const std::int64_t*>(p));
    case Kind::Int32: return std::to_string(*static_cast<const std::int32_t*>(p));
    case Kind::Float: return base::FormatFloat(*static_cast<const double*>(p));
    case Kind::Bool: return *static_cast<const bool*>(p) ? "true" : "false";
    case Kind::Date: return static_cast<const schema::Date*>(p)->String();
    case Kind::OptionalDate: {
      const auto& d = *static_cast<const std::optional<schema::Date>*>(p);
      return d ? d->String() : "<nil>";
    }
    case Kind::OptionalInt64: {
      const auto& d = *static_cast<const std::optional<std::int64_t>*>(p);
      return d ? std::to_string(*d) : "<nil>";
    }
    case Kind::OptionalInt32: {
      const auto& d = *static_cast<const std::optional<std::int32_t>*>(p);
      return d ? std::to_string(*d) : "<nil>";
    }
    case Kind::OptionalText: {
      const auto& t = *static_cast<const std::optional<std::string>*>(p);
      return t ? *t : "<nil>";
    }
    case Kind::OptionalFloat: {
      const auto& d = *static_cast<const std::optional<double>*>(p);
      return d ? base::FormatFloat(*d) : "<nil>";
    }
    case Kind::Record:
    case Kind::Included:
    case Kind::OptionalRecord:
    case Kind::OptionalIncluded: {
      schema::ConstRecordRef r = f.RecordAt(owner);
      return r ? RecordString(r) : "<nil>";
    }
    case Kind::RecordList: {
      std::string out = "[";
      for (size_t i = 0, n = f.ListSize(owner); i < n; ++i) {
        if (i) out += " ";
        out += RecordString(f.ListAt(owner, i));
      }
      return out + "]";
    }
    case Kind::TextList:
      return ListString(*static_cast<const schema::List<std::string>*>(p),
                        [](const std::string& s) { return s; });
    case Kind::FloatList:
      return ListString(*static_cast<const schema::List<double>*>(p), [](double d) { return base::FormatFloat(d); });
    case Kind::Object: {
      const auto& v = *static_cast<const schema::JsonValue*>(p);
      // A null object prints as {} inside a record, whereas FieldValue makes it Null, which prints
      // as <nil> when the field is selected by itself.
      return v.null() ? "{}" : JsonString(v.get());
    }
    case Kind::ObjectList:
      return ListString(*static_cast<const schema::List<schema::JsonValue>*>(p),
                        [](const schema::JsonValue& v) {
                          return v.null() ? std::string("{}") : JsonString(v.get());
                        });
    case Kind::RawJson: return static_cast<const schema::RawJson*>(p)->text;
    case Kind::RawJsonList:
      return ListString(*static_cast<const schema::List<schema::RawJson>*>(p),
                        [](const schema::RawJson& r) { return r.text; });
    case Kind::TextMap: {
      const auto& m = *static_cast<const schema::TextMap*>(p);
      // Built as a JSON object so that the map prints in JSON form, with its keys sorted.
      nlohmann::json j = nlohmann::json::object();
      for (const auto& [k, v] : m) j[k] = v;
      return JsonString(j);
    }
  }
  // Every case above returns, so this serves only a kind that the switch does not name.
  return "";
}

}  // namespace

std::string Value::String() const {
  switch (type_) {
    case Type::Null: return "<nil>";
    case Type::Text: return text_;
    case Type::Int: return std::to_string(int_);
    case Type::Float: return base::FormatFloat(float_);
    case Type::Bool: return int_ ? "true" : "false";
    case Type::Date: return date_.String();
    case Type::Record: return RecordString(record_);
    case Type::Json: return JsonString(*json_);
    case Type::List: {
      std::string out = "[";
      for (size_t i = 0; i < list_->size(); ++i) {
        if (i) out += " ";
        out += (*list_)[i].String();
      }
      return out + "]";
    }
    // Printing a pager fetches nothing; its items are reached through Each.
    case Type::Paginator: return "<paginator>";
    case Type::Opaque: return "<value>";
  }
  return "";
}

// ---- Unpack ----

Value FromItem(const std::any& item, const ItemAdapter& adapt) {
  // any_cast matches the exact stored type, which is why holders of constant and of mutable
  // records are tried separately. The adapter sees only items that none of these casts accept, and
  // an item it declines too becomes Opaque instead of an error.
  if (const auto* v = std::any_cast<Value>(&item)) return *v;
  if (const auto* j = std::any_cast<nlohmann::json>(&item)) return Value::Json(*j);
  if (const auto* h = std::any_cast<std::shared_ptr<const schema::RecordHolder>>(&item)) {
    return Value::Holder(*h);
  }
  if (const auto* h = std::any_cast<std::shared_ptr<schema::RecordHolder>>(&item)) {
    return Value::Holder(*h);
  }
  if (adapt) {
    if (std::optional<Value> v = adapt(item)) return *v;
  }
  return Value::Opaque(item);
}

base::Error Each(const Value& value, const std::function<base::Error(Value item)>& fn,
                 const ItemAdapter& adapt) {
  // Lists, pagers and JSON arrays are visited item by item. Any other value, Null included,
  // reaches the end and is passed to fn once as its own single item.
  switch (value.type()) {
    case Value::Type::List:
      for (const Value& item : value.list()) CAV_RETURN_IF_ERROR(fn(item));
      return {};
    case Value::Type::Paginator: {
      // A walk function's failure must not read as the walk's quiet stop.
      base::Error fnErr;
      base::Error err = cartavokit::connector::Walk(*value.paginator(), [&](cartavokit::connector::Item& item) {
        fnErr = fn(FromItem(item, adapt));
        // Any error returned here ends the walk. Its text does not reach the caller, because fnErr
        // is set whenever this error is and is returned in its place.
        return fnErr ? base::Error::New("stopped") : base::Error();
      });
      return fnErr ? fnErr : err;
    }
    case Value::Type::Json:
      if (value.json().is_array()) {
        // Elements share the document's owner, so fn may keep one after value is gone. Scalars
        // stay Json nodes at this point; GetOne and Member convert them when they read.
        for (const auto& e : value.json()) CAV_RETURN_IF_ERROR(fn(Value::JsonNode(&e, value.owner())));
        return {};
      }
      break;
    default: break;
  }
  return fn(value);
}

// Items are appended without clearing the vector, and those gathered before a failure remain in
// it.
base::Error Unpack(const Value& value, std::vector<Value>& items, const ItemAdapter& adapt) {
  return Each(
      value,
      [&](Value item) {
        items.push_back(std::move(item));
        return base::Error();
      },
      adapt);
}

// ---- GetOne ----

namespace {

using base::Quote;

// Folds ASCII letters only, independent of the locale; the bytes of other UTF-8 characters pass
// through unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Every character of name occurs in part, in the same order, ignoring case.
bool LettersInOrder(std::string_view name, std::string_view part) {
  // Without this an empty name would match any part, since zero letters are then left to find.
  if (name.empty()) return false;
  size_t j = 0;
  for (char c : part) {
    // j counts the letters of name matched so far. For name "Status" and part "Sttatus" the second
    // "t" is skipped and j ends at 6, a match; part "Statu" leaves j at 5, so a request that lacks
    // a letter gets no suggestion.
    if (j < name.size() && Lower(name[j]) == Lower(c)) ++j;
  }
  return j == name.size();
}

base::Error NotFound(std::string_view part, const std::vector<std::string_view>& names) {
  std::string suggestions;
  for (std::string_view n : names) {
    if (!LettersInOrder(n, part)) continue;
    if (!suggestions.empty()) suggestions += ", ";
    suggestions += n;
  }
  std::string msg = fmt::format("Name {} not found in object", Quote(part));
  // The candidates are joined first and quoted as one text. Callers pass an empty list for values
  // without fields, which leaves the hint out.
  if (!suggestions.empty()) msg += fmt::format(" (Did you mean {}?)", Quote(suggestions));
  return base::Error::New(std::move(msg));
}

// Scalars are copied out and need no owner; objects and arrays stay nodes in the document and
// carry it along.
Value JsonScalarOrNode(const nlohmann::json* j, const std::shared_ptr<const void>& owner) {
  switch (j->type()) {
    case nlohmann::json::value_t::null: return Value::Null();
    case nlohmann::json::value_t::string: return Value::Text(j->get<std::string>());
    case nlohmann::json::value_t::boolean: return Value::Bool(j->get<bool>());
    case nlohmann::json::value_t::number_integer: return Value::Int(j->get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      // The JSON parser stores non-negative integers as unsigned, so ordinary counts come through
      // here. 9223372036854775807 still fits Int; 9223372036854775808 does not and becomes a
      // Float, giving up exactness instead of wrapping to a negative number.
      if (j->get<std::uint64_t>() <= std::uint64_t(INT64_MAX)) {
        return Value::Int(j->get<std::int64_t>());
      }
      return Value::Float(j->get<double>());
    case nlohmann::json::value_t::number_float: return Value::Float(j->get<double>());
    default: return Value::JsonNode(j, owner);
  }
}

template <class T, class Fn>
Value ListValue(const schema::List<T>& l, Fn each) {
  std::vector<Value> out;
  out.reserve(l.size());
  for (const T& e : l) out.push_back(each(e));
  return Value::List(std::move(out));
}

// The value of one field of a record that `owner` keeps alive.
Value FieldValue(const Field& f, const void* rec, const std::shared_ptr<const void>& owner) {
  // Scalars and texts are copied, while nested records and JSON nodes point into rec and therefore
  // take owner with them. Absent optionals become Null, which GetOne treats as the end of a path.
  const void* p = f.Ptr(rec);
  switch (f.kind) {
    case Kind::Text: return Value::Text(*static_cast<const std::string*>(p));
    case Kind::Int64: return Value::Int(*static_cast<const std::int64_t*>(p));
    case Kind::Int32: return Value::Int(*static_cast<const std::int32_t*>(p));
    case Kind::Float: return Value::Float(*static_cast<const double*>(p));
    case Kind::Bool: return Value::Bool(*static_cast<const bool*>(p));
    case Kind::Date: return Value::Date(*static_cast<const schema::Date*>(p));
    case Kind::OptionalDate: {
      const auto& d = *static_cast<const std::optional<schema::Date>*>(p);
      return d ? Value::Date(*d) : Value::Null();
    }
    case Kind::OptionalInt64: {
      const auto& d = *static_cast<const std::optional<std::int64_t>*>(p);
      return d ? Value::Int(*d) : Value::Null();
    }
    case Kind::OptionalInt32: {
      const auto& d = *static_cast<const std::optional<std::int32_t>*>(p);
      return d ? Value::Int(*d) : Value::Null();
    }
    case Kind::OptionalText: {
      const auto& t = *static_cast<const std::optional<std::string>*>(p);
      return t ? Value::Text(*t) : Value::Null();
    }
    case Kind::OptionalFloat: {
      const auto& d = *static_cast<const std::optional<double>*>(p);
      return d ? Value::Float(*d) : Value::Null();
    }
    case Kind::Record:
    case Kind::Included:
    case Kind::OptionalRecord:
    case Kind::OptionalIncluded: return Value::Record(f.RecordAt(rec), owner);
    case Kind::RecordList: {
      std::vector<Value> out;
      for (size_t i = 0, n = f.ListSize(rec); i < n; ++i) {
        out.push_back(Value::Record(f.ListAt(rec, i), owner));
      }
      return Value::List(std::move(out));
    }
    case Kind::TextList:
      return ListValue(*static_cast<const schema::List<std::string>*>(p), Value::Text);
    case Kind::FloatList:
      return ListValue(*static_cast<const schema::List<double>*>(p), Value::Float);
    case Kind::Object: {
      const auto& v = *static_cast<const schema::JsonValue*>(p);
      return v.null() ? Value::Null() : Value::JsonNode(&v.get(), owner);
    }
    case Kind::ObjectList:
      return ListValue(*static_cast<const schema::List<schema::JsonValue>*>(p),
                       [&](const schema::JsonValue& v) {
                         return v.null() ? Value::Null() : Value::JsonNode(&v.get(), owner);
                       });
    case Kind::RawJson: {
      const auto& r = *static_cast<const schema::RawJson*>(p);
      // Empty raw JSON counts as absent here, while in a list below it stays an empty text so that
      // the positions are kept.
      return r.empty() ? Value::Null() : Value::Text(r.text);
    }
    case Kind::RawJsonList:
      return ListValue(*static_cast<const schema::List<schema::RawJson>*>(p),
                       [](const schema::RawJson& r) { return Value::Text(r.text); });
    case Kind::TextMap: {
      const auto& m = *static_cast<const schema::TextMap*>(p);
      // A null map differs from an empty one: the first gives Null, the second an empty JSON
      // object.
      if (m.null()) return Value::Null();
      nlohmann::json j = nlohmann::json::object();
      for (const auto& [k, v] : m) j[k] = v;
      // The object is freshly built and owns itself, so the record's owner is not needed.
      return Value::Json(std::move(j));
    }
  }
  return Value::Null();
}

base::Result<Value> Step(const Value& v, std::string_view part) {
  switch (v.type()) {
    case Value::Type::Record: {
      // The lookup covers the flattened names, so the field may belong to a nested record. Owner
      // gives the address of the record that really holds it, and the field must be read from
      // there, not from the outer record.
      const schema::FlatField* fl = v.record().schema->FindByName(part);
      if (fl == nullptr) return NotFound(part, v.record().schema->names());
      const void* holder = fl->Owner(v.record().data);
      if (holder == nullptr) return Value::Null();  // inside an absent optional record
      return FieldValue(*fl->field, holder, v.owner());
    }
    case Value::Type::Json: {
      const nlohmann::json& j = v.json();
      if (j.is_object()) {
        // Keys must match exactly. Asking for "name" when the key is "Name" fails, but the error
        // suggests "Name" because suggestions ignore case.
        auto it = j.find(std::string(part));
        if (it != j.end()) return JsonScalarOrNode(&*it, v.owner());
        // The views refer to key strings stored in j, which outlives the call; NotFound copies
        // what it needs into the message.
        std::vector<std::string_view> keys;
        for (auto k = j.begin(); k != j.end(); ++k) keys.push_back(k.key());
        return NotFound(part, keys);
      }
      return NotFound(part, {});
    }
    default: return NotFound(part, {});
  }
}

// Gives the form for a selected field, "a, b", where Value::String would give "[a b]".
std::string Joined(const Value& v) {
  std::string out;
  for (size_t i = 0; i < v.list().size(); ++i) {
    if (i) out += ", ";
    out += v.list()[i].String();
  }
  return out;
}

}  // namespace

base::Result<Value> GetOne(const Value& value, std::string_view path) {
  Value cur = value;
  // A raw JSON item reads like a record: its scalars become values.
  if (cur.type() == Value::Type::Json) cur = JsonScalarOrNode(&cur.json(), cur.owner());
  size_t start = 0;
  bool first = true;
  while (true) {
    // For "Project.Name" the first turn finds the dot at 7 and reads "Project", then start becomes
    // 8; the second finds no dot, reads "Name" and ends the loop. An empty path still yields one
    // empty part to look up.
    size_t dot = path.find('.', start);
    std::string_view part =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Past an absent reference there is nothing more to read.
    if (cur.isNull() && !first) return Value::Null();
    first = false;
    auto next = Step(cur, part);
    if (!next.ok()) return next.error();
    // The new value carries its own share of the owner, so replacing cur does not release the
    // storage that the value points into.
    cur = std::move(next).value();
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A list at the end of the path is flattened to one text, and an empty list gives an empty text.
  // Records, JSON objects and pagers are returned as they are.
  if (cur.type() == Value::Type::List) return Value::Text(Joined(cur));
  if (cur.type() == Value::Type::Json && cur.json().is_array()) {
    std::vector<Value> elems;
    // Converting the elements first makes integers print as integers: [1, 2] gives "1, 2". An
    // inner array keeps its brackets, so [["a", "b"], "c"] gives "[a b], c".
    for (const auto& e : cur.json()) elems.push_back(JsonScalarOrNode(&e, cur.owner()));
    return Value::Text(Joined(Value::List(std::move(elems))));
  }
  return cur;
}

base::Error CheckPath(const schema::RecordSchema& record, std::string_view path) {
  const schema::RecordSchema* at = &record;  // null: a value that has no fields
  std::size_t start = 0;
  while (true) {
    std::size_t dot = path.find('.', start);
    std::string_view part =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (at == nullptr) return NotFound(part, {});
    const schema::FlatField* fl = at->FindByName(part);
    if (fl == nullptr) return NotFound(part, at->names());
    // The last part may name a field of any kind; kinds matter only when the path goes on.
    if (dot == std::string_view::npos) return {};
    // Chooses what the next part is checked against. The keys of objects and text maps are known
    // only from data, so the rest of such a path is accepted unseen. Below any other kind there is
    // nothing to name: for a text field "Name", "Name.First" fails on the next turn, so that the
    // error names "First".
    switch (fl->field->kind) {
      case Kind::Record:
      case Kind::OptionalRecord:
      case Kind::Included:
      case Kind::OptionalIncluded: at = &fl->field->nested(); break;
      case Kind::Object:
      case Kind::TextMap: return {};
      default: at = nullptr; break;
    }
    start = dot + 1;
  }
}

// Takes the name whole, so a JSON key such as "a.b" that GetOne would split can be reached. A list
// comes back as a list, not joined into text.
base::Result<Value> Member(const Value& value, std::string_view name) {
  Value cur = value;
  if (cur.type() == Value::Type::Json) cur = JsonScalarOrNode(&cur.json(), cur.owner());
  return Step(cur, name);
}

base::Result<std::vector<Value>> NamespaceList::Get(const Value& value) const {
  std::vector<Value> out;
  out.reserve(size());
  for (const std::string& path : *this) {
    // Values come out in the order of the paths, one for each, so callers can pair them by
    // position. The first path that fails discards the values already read.
    auto v = GetOne(value, path);
    if (!v.ok()) return v.error();
    out.push_back(std::move(v).value());
  }
  return out;
}

}  // namespace cav::cli::fields

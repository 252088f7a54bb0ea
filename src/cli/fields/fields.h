// Result unpacking and dotted field paths, for the output encoders.
//
// A Value is what a command produced or what a field path reached. It is one
// of:
//   Null       an absent value (an unset reference, an absent record or date)
//   Text, Int, Float, Bool, Date   a scalar
//   Record     a record seen through its schema (schema::ConstRecordRef),
//              kept alive by a shared owner (or borrowed when it has none)
//   Json       a node of a decoded JSON document (a raw item, an object field)
//   List       a sequence of values
//   Paginator  a lazily paged collection, read to the end by Unpack
//   Opaque     any other item (an std::any) that nothing here can read
// Values are cheap to copy: records, JSON and lists are shared, never copied.
// Encoders walk Record values with the record schema (schema::RecordSchema)
// and Json values as JSON; String() gives the default text form of any value.
//
// The template engine (handlers/templating) has a value type of its own, on
// purpose: it stands apart from records, documents and pages, which it reads
// only through hooks, and prints by the template language's rules (maps as
// map[k:v], where a JSON object here prints as JSON). This type carries the
// results as they come; handlers::TemplateValue is the one way from it to
// the engine's.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/pager.h"
#include "schema/date.h"
#include "schema/schema.h"

namespace cav::cli::fields {

class Value {
 public:
  enum class Type { Null, Text, Int, Float, Bool, Date, Record, Json, List, Paginator, Opaque };

  Value() = default;  // Null
  static Value Null() { return Value(); }
  static Value Text(std::string v);
  static Value Int(std::int64_t v);
  static Value Float(double v);
  static Value Bool(bool v);
  static Value Date(schema::Date v);
  // A record kept alive by owner; with no owner the caller keeps it alive.
  static Value Record(schema::ConstRecordRef ref, std::shared_ptr<const void> owner = nullptr);
  // A copy of the record, owned by the value.
  template <class R>
  static Value Own(R record) {
    auto p = std::make_shared<const R>(std::move(record));
    return Record(schema::Ref(*p), p);
  }
  // The record of a holder (an entity wrapper), kept alive with it.
  static Value Holder(std::shared_ptr<const schema::RecordHolder> holder);
  static Value Json(nlohmann::json v);
  // A node inside a document that owner keeps alive.
  static Value JsonNode(const nlohmann::json* node, std::shared_ptr<const void> owner);
  static Value List(std::vector<Value> items);
  static Value Paginator(cartavokit::connector::PaginatorPtr p);
  static Value Opaque(std::any item);

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }

  // Accessors for the matching type; undefined for another.
  const std::string& text() const { return text_; }
  std::int64_t integer() const { return int_; }
  double number() const { return float_; }
  bool boolean() const { return int_ != 0; }
  const schema::Date& date() const { return date_; }
  schema::ConstRecordRef record() const { return record_; }
  const nlohmann::json& json() const { return *json_; }
  const std::vector<Value>& list() const { return *list_; }
  const cartavokit::connector::PaginatorPtr& paginator() const { return paginator_; }
  // What keeps a Record or Json value alive (nullptr when borrowed).
  const std::shared_ptr<const void>& owner() const { return owner_; }

  // The default text form: texts as they are, whole numbers in decimal,
  // numbers in the shortest form that reads back (exponent form below 1e-4
  // and from 1e+06), "true"/"false", dates as Date::String(), "<nil>" for
  // Null, records as "{v1 v2 ...}", lists as "[a b]", JSON objects and maps
  // as compact JSON ({"k":"v"}).
  std::string String() const;

 private:
  Type type_ = Type::Null;
  std::string text_;
  std::int64_t int_ = 0;
  double float_ = 0;
  schema::Date date_;
  schema::ConstRecordRef record_;
  const nlohmann::json* json_ = nullptr;
  std::shared_ptr<const void> owner_;
  std::shared_ptr<const std::vector<Value>> list_;
  cartavokit::connector::PaginatorPtr paginator_;
  std::any opaque_;
};

// Turns a paginator item that is not a Value, raw JSON or a
// std::shared_ptr<schema::RecordHolder> into a value; nullopt leaves it Opaque.
using ItemAdapter = std::function<std::optional<Value>(const std::any& item)>;

// A paginator item as a value: a Value itself, raw JSON (nlohmann::json), a
// std::shared_ptr<(const) schema::RecordHolder>, whatever adapt makes of it,
// else Opaque.
Value FromItem(const std::any& item, const ItemAdapter& adapt = nullptr);

// A command result as a list of items: a list's elements unchanged, a
// paginator read to the end (the items read so far are kept when a page
// fails, and that failure is returned), a JSON array element by element,
// anything else (Null included) as one item. Items are appended to `items`.
// The whole-list form of the unpacking contract; the encoders walk results
// with Each instead, and nothing in the program calls Unpack.
base::Error Unpack(const Value& value, std::vector<Value>& items,
                   const ItemAdapter& adapt = nullptr);

// Unpack one item at a time: fn is called with each item as Unpack would
// append it, a paginator's items as their pages arrive, so that no listing is
// held whole. The first failure of fn ends the walk and is returned; a page
// that fails ends it with that page's failure.
base::Error Each(const Value& value, const std::function<base::Error(Value item)>& fn,
                 const ItemAdapter& adapt = nullptr);

// The value at a dotted field path. Each part names a field of a record
// (exact letter case; fields of included records too) or a key of a JSON
// object. The result: a list joined into one text of its elements' default
// forms with ", "; raw JSON as its text; an absent reference as Null (also
// when the path passes through one); anything else unchanged. A part that
// names nothing fails with `Name "Nmae" not found in object`, followed by
// ` (Did you mean "Name"?)` when names at that level have all their letters in
// the part, in order, ignoring case.
base::Result<Value> GetOne(const Value& value, std::string_view path);

// Whether a record of this schema can have the dotted path as GetOne reads
// it, known from the schema alone: each part names a field of the record
// reached (fields of included records too), and a part after it goes into a
// record or a JSON object only; what follows a JSON object (an object or a
// map field) is known only from the data and is taken. Fails with GetOne's
// message for the first part that names nothing.
base::Error CheckPath(const schema::RecordSchema& record, std::string_view path);

// One step of a path: the field or key `name` of a record or JSON object as
// GetOne reads it, except that lists stay lists. Fails as GetOne does.
base::Result<Value> Member(const Value& value, std::string_view name);

// A list of dotted field paths (the field-selection option's value).
class NamespaceList : public std::vector<std::string> {
 public:
  using std::vector<std::string>::vector;
  // GetOne for every path in order; the first failure is returned alone.
  base::Result<std::vector<Value>> Get(const Value& value) const;
};

}  // namespace cav::cli::fields

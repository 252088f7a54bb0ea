/*
 * Turns records into JSON and back by walking tables of field descriptions. A RecordSchema
 * flattens its fields once, in its constructor, into one list for JSON and one for lookup by name.
 * Decoding finds a field for each JSON member, reaches the struct that owns it through
 * FlatField::Owner and writes it according to its Kind; encoding walks the JSON list in order.
 * Values are reached through void pointers cast by Kind, so a field's Kind must match the real
 * type of the member. Decoding changes the record in place, so a record may be partly filled when
 * an error comes back.
 */
#include "cartavokit/entity/models/schema.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace cav::cartavokit::entity::models {
namespace {

// Lowers only A to Z, so the result does not depend on the locale and the bytes of UTF-8 sequences
// pass through unchanged.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// These names end up in decoding errors. A value outside the enum gives "unknown".
std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Text: return "text";
    case Kind::Int64: return "integer";
    case Kind::Int32: return "32-bit integer";
    case Kind::Float: return "number";
    case Kind::Bool: return "flag";
    case Kind::Date: return "date";
    case Kind::OptionalDate: return "optional date";
    case Kind::OptionalInt64: return "optional integer";
    case Kind::OptionalFloat: return "optional number";
    case Kind::Record: return "record";
    case Kind::OptionalRecord: return "optional record";
    case Kind::Included: return "included record";
    case Kind::OptionalIncluded: return "optional included record";
    case Kind::RecordList: return "list of records";
    case Kind::TextList: return "list of texts";
    case Kind::FloatList: return "list of numbers";
    case Kind::Object: return "object";
    case Kind::ObjectList: return "list of objects";
    case Kind::RawJson: return "raw JSON";
    case Kind::RawJsonList: return "list of raw JSON";
    case Kind::TextMap: return "object of texts";
    case Kind::OptionalText: return "optional text";
    case Kind::OptionalInt32: return "optional 32-bit integer";
  }
  return "unknown";
}

// ---- Field ----

ConstRecordRef Field::RecordAt(const void* record) const {
  // Shares the lookup of the mutable overload; the cast does not reach the caller, who gets a
  // ConstRecordRef back.
  return RecordAt(const_cast<void*>(record));
}

// An absent optional record gives a ref that still has its schema but a null data pointer. A field
// that holds no single record gives an empty ref, without even a schema.
RecordRef Field::RecordAt(void* record) const {
  void* p = Ptr(record);
  switch (kind) {
    case Kind::Record:
    case Kind::Included: return {&nested(), p};
    case Kind::OptionalRecord:
    case Kind::OptionalIncluded: {
      void* held = optionalOps->get(p);
      return held ? RecordRef{&nested(), held} : RecordRef{&nested(), nullptr};
    }
    default: return {};
  }
}

// A field that is not a list counts as having no elements; this includes TextMap, which has its
// own emptiness test in IsEmpty.
std::size_t Field::ListSize(const void* record) const {
  const void* p = Ptr(record);
  switch (kind) {
    case Kind::RecordList: return listOps->size(p);
    case Kind::TextList: return static_cast<const List<std::string>*>(p)->size();
    case Kind::FloatList: return static_cast<const List<double>*>(p)->size();
    case Kind::ObjectList: return static_cast<const List<JsonValue>*>(p)->size();
    case Kind::RawJsonList: return static_cast<const List<RawJson>*>(p)->size();
    default: return 0;
  }
}

// Only a RecordList has elements that are records with a schema; an ObjectList gives an empty ref.
// The index is not checked here, so callers keep it below ListSize.
ConstRecordRef Field::ListAt(const void* record, std::size_t i) const {
  if (kind != Kind::RecordList) return {};
  return {&nested(), listOps->at(const_cast<void*>(Ptr(record)), i)};
}

// Decides what EncodeRecord leaves out for fields marked omitEmpty. Plain numbers count as empty
// at 0 and flags at false, but an optional counts only when it has no value: an Int64 of 0 is left
// out, while an OptionalInt64 holding 0 is written.
bool Field::IsEmpty(const void* record) const {
  const void* p = Ptr(record);
  switch (kind) {
    case Kind::Text: return static_cast<const std::string*>(p)->empty();
    case Kind::Int64: return *static_cast<const std::int64_t*>(p) == 0;
    case Kind::Int32: return *static_cast<const std::int32_t*>(p) == 0;
    case Kind::Float: return *static_cast<const double*>(p) == 0;
    case Kind::Bool: return !*static_cast<const bool*>(p);
    // Dates and directly held records never count as empty, so omitEmpty has no effect on them.
    case Kind::Date:
    case Kind::Record:
    case Kind::Included: return false;
    case Kind::OptionalDate: return !static_cast<const std::optional<Date>*>(p)->has_value();
    case Kind::OptionalInt64:
      return !static_cast<const std::optional<std::int64_t>*>(p)->has_value();
    case Kind::OptionalFloat: return !static_cast<const std::optional<double>*>(p)->has_value();
    case Kind::OptionalRecord:
    case Kind::OptionalIncluded: return optionalOps->get(const_cast<void*>(p)) == nullptr;
    case Kind::RecordList:
    case Kind::TextList:
    case Kind::FloatList:
    case Kind::ObjectList:
    // A list that is present but has no elements counts as empty too, so omitEmpty drops it
    // instead of writing [].
    case Kind::RawJsonList: return ListSize(record) == 0;
    case Kind::Object: return static_cast<const JsonValue*>(p)->empty();
    case Kind::RawJson: return static_cast<const RawJson*>(p)->empty();
    case Kind::TextMap: return static_cast<const TextMap*>(p)->empty();
    case Kind::OptionalText: return !static_cast<const std::optional<std::string>*>(p)->has_value();
    case Kind::OptionalInt32:
      return !static_cast<const std::optional<std::int32_t>*>(p)->has_value();
  }
  return false;
}

// ---- FlatField ----

const void* FlatField::Owner(const void* record) const {
  // The reading form follows the included records from the outermost inwards and creates nothing.
  // An absent optional one turns the pointer null, and the check stops the walk before the next
  // field's offset is applied to it.
  for (const Field* f : via) {
    if (record == nullptr) return nullptr;
    record = f->kind == Kind::OptionalIncluded ? f->RecordAt(record).data : f->Ptr(record);
  }
  return record;
}

// The writing form creates the optional included records on the way, so the result can be written
// to. It runs once for each JSON member, so it relies on emplace keeping a record that an earlier
// member has already filled.
void* FlatField::Owner(void* record) const {
  for (const Field* f : via) {
    record = f->kind == Kind::OptionalIncluded ? f->optionalOps->emplace(f->Ptr(record))
                                                : f->Ptr(record);
  }
  return record;
}

// ---- RecordSchema ----

void RecordSchema::Flatten(const Field& f, std::vector<const Field*>& via, std::size_t depth,
                           std::vector<std::pair<FlatField, std::size_t>>& all) const {
  // Included records get an entry of their own as well: the constructor keeps them out of the JSON
  // list but lets them be found by name. The entry takes its own copy of via, which changes as the
  // walk goes on.
  all.push_back({FlatField{&f, via}, depth});
  // Only included records are entered, so a record that holds a list of itself, such as
  // UntypedDependency, does not make this recurse without end.
  if (f.kind != Kind::Included && f.kind != Kind::OptionalIncluded) return;
  // One via vector is shared by the whole walk, so each push needs its pop after the inner fields,
  // or the next sibling would get a path through this record.
  via.push_back(&f);
  for (const Field& inner : f.nested().fields()) Flatten(inner, via, depth + 1, all);
  via.pop_back();
}

// The flat entries point into fields_ and into the field lists of included schemas. So fields_
// must not change after this, and the included schemas must live at least as long as this one.
RecordSchema::RecordSchema(std::string_view name, std::vector<Field> fields)
    : name_(name), fields_(std::move(fields)) {
  std::vector<std::pair<FlatField, std::size_t>> all;
  std::vector<const Field*> via;
  for (const Field& f : fields_) Flatten(f, via, 0, all);

  // A shallower entry of the same name (for paths) or key (for JSON) hides a
  // deeper one.
  auto hidden = [&](std::size_t i, bool byKey) {
    const Field* fi = all[i].first.field;
    for (std::size_t k = 0; k < all.size(); ++k) {
      const Field* fk = all[k].first.field;
      bool included = fk->kind == Kind::Included || fk->kind == Kind::OptionalIncluded;
      // An included record has no JSON member of its own, so it cannot hide a key, but it can hide
      // a name. Keys are compared with their case: "Id" at depth 0 does not hide "ID" at depth 1.
      bool same = byKey ? (!included && fk->key == fi->key) : fk->name == fi->name;
      // Only a smaller depth hides. Two entries at the same depth both stay in the lists.
      if (same && all[k].second < all[i].second) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Field* f = all[i].first.field;
    bool included = f->kind == Kind::Included || f->kind == Kind::OptionalIncluded;
    // The walk lists an included record's fields at the place where it is declared, and that
    // becomes the order of the encoded members. LaneQCThreshold gives Name, Group, Operator,
    // ThresholdValues.
    if (!included && !hidden(i, true)) jsonFields_.push_back(all[i].first);
    if (!hidden(i, false)) {
      // Both lists grow together, so names_[i] is the name of byName_[i].
      byName_.push_back(all[i].first);
      names_.push_back(f->name);
    }
  }
  for (std::size_t i = 0; i < jsonFields_.size(); ++i) {
    std::string_view key = jsonFields_[i].field->key;
    // The maps store positions in jsonFields_. Emplacing does not replace an entry, so when two
    // keys differ only by case, the first declared one answers a folded lookup.
    exactKeys_.emplace(key, i);
    foldedKeys_.emplace(Fold(key), i);
  }
}

// Compares with case and returns the first match, or null. The pointer leads into byName_, so it
// is good for as long as the schema lives.
const FlatField* RecordSchema::FindByName(std::string_view name) const {
  for (const FlatField& f : byName_) {
    if (f.field->name == name) return &f;
  }
  return nullptr;
}

// Tries the key as written, then its folded form: "gravatarurl" finds the field with key
// "GravatarUrl" and sets exact to false. The exact argument may be null, and it is left untouched
// when nothing is found.
const FlatField* RecordSchema::FindByKey(std::string_view key, bool* exact) const {
  if (auto it = exactKeys_.find(key); it != exactKeys_.end()) {
    if (exact) *exact = true;
    return &jsonFields_[it->second];
  }
  if (auto it = foldedKeys_.find(Fold(key)); it != foldedKeys_.end()) {
    if (exact) *exact = false;
    return &jsonFields_[it->second];
  }
  return nullptr;
}

// ---- Decoding ----

namespace {

// Writes compact JSON. Invalid UTF-8 is replaced by U+FFFD, where the library's default would
// throw.
template <class J>
std::string Dump(const J& v) {
  return v.dump(-1, ' ', false, J::error_handler_t::replace);
}

// Fills a record from either JSON type. A member that fails is reported and the others are still
// decoded, so the record gets as much of the input as can be read.
template <class J>
class Decoder {
 public:
  base::Error first;

  void Record(RecordRef r, const J& j) {
    // Null is no error and leaves the record as it is. For a list element this means it stays as
    // append created it.
    if (j.is_null()) return;
    if (!j.is_object()) {
      Fail(fmt::format("cannot decode {} from JSON {}: expected an object", r.schema->name(),
                       j.type_name()));
      return;
    }
    // Members matched only by letter case go first, so that an exact match
    // wins whatever the order of the members.
    for (int pass = 0; pass < 2; ++pass) {
      for (auto it = j.begin(); it != j.end(); ++it) {
        bool exact = false;
        const FlatField* fl = r.schema->FindByKey(it.key(), &exact);
        // A member is handled in just one of the passes. With {"Id": "7", "id": "8"} pass 0 stores
        // 8 and pass 1 replaces it with 7. Members with no matching field are ignored in both.
        if (fl == nullptr || exact != (pass == 1)) continue;
        // Owner runs before the value is looked at, so even a null member inside an absent
        // optional included record creates that record.
        FieldValue(*r.schema, *fl->field, fl->Owner(r.data), it.value());
      }
    }
  }

 private:
  // Later failures are dropped, so the caller sees the one met first.
  void Fail(std::string message) {
    if (!first) first = base::Error::New(std::move(message));
  }
  // The schema named is that of the record being decoded, even for a field of an included one. A
  // number for Operator in a LaneQCThreshold gives "cannot decode text LaneQCThreshold.Operator
  // from JSON number".
  void TypeError(const RecordSchema& s, const Field& f, const J& v) {
    Fail(fmt::format("cannot decode {} {}.{} from JSON {}", KindName(f.kind), s.name(), f.name,
                     v.type_name()));
  }

  // Reads a date member; false after an error. An empty text leaves it unset.
  bool ReadDate(const RecordSchema& s, const Field& f, const J& v, std::optional<Date>& out) {
    if (!v.is_string()) {
      TypeError(s, f, v);
      return false;
    }
    // The type is checked first because get_ref throws on a value that is not a string.
    const auto& text = v.template get_ref<const std::string&>();
    if (text.empty()) {
      out.reset();
      return true;
    }
    auto d = Date::Parse(text);
    if (!d.ok()) {
      Fail(fmt::format("cannot decode date {}.{}: {}", s.name(), f.name, d.error().message()));
      return false;
    }
    out = *d;
    return true;
  }

  // The unsigned case must come first, because is_number_integer is true for unsigned values too
  // and a large one would turn negative. 9223372036854775807 is accepted and 9223372036854775808
  // refused. A number with a fraction part, even 3.0, is not an integer here.
  bool ReadInt(const J& v, std::int64_t& out) {
    if (v.is_number_unsigned()) {
      auto u = v.template get<std::uint64_t>();
      if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return false;
      out = std::int64_t(u);
      return true;
    }
    if (!v.is_number_integer()) return false;
    out = v.template get<std::int64_t>();
    return true;
  }

  // Stores one member in the struct that owns the field, and calls Record again for nested
  // records. Types are checked before anything is written, so a mismatch keeps the old value,
  // except that a RecordList is filled as it is read.
  void FieldValue(const RecordSchema& s, const Field& f, void* owner, const J& v) {
    void* p = f.Ptr(owner);
    if (v.is_null()) {
      // Null empties what can be absent and leaves everything else alone.
      switch (f.kind) {
        case Kind::OptionalDate: static_cast<std::optional<Date>*>(p)->reset(); break;
        case Kind::OptionalInt64: static_cast<std::optional<std::int64_t>*>(p)->reset(); break;
        case Kind::OptionalFloat: static_cast<std::optional<double>*>(p)->reset(); break;
        case Kind::OptionalRecord:
        case Kind::OptionalIncluded: f.optionalOps->reset(p); break;
        // A null list differs from an empty one: the encoder writes null for the first and [] for
        // the second.
        case Kind::RecordList: f.listOps->setNull(p); break;
        case Kind::TextList: static_cast<List<std::string>*>(p)->SetNull(); break;
        case Kind::FloatList: static_cast<List<double>*>(p)->SetNull(); break;
        case Kind::ObjectList: static_cast<List<JsonValue>*>(p)->SetNull(); break;
        case Kind::RawJsonList: static_cast<List<RawJson>*>(p)->SetNull(); break;
        case Kind::Object: static_cast<JsonValue*>(p)->Reset(); break;
        case Kind::RawJson: static_cast<RawJson*>(p)->text.clear(); break;
        case Kind::TextMap: static_cast<TextMap*>(p)->SetNull(); break;
        case Kind::OptionalText: static_cast<std::optional<std::string>*>(p)->reset(); break;
        case Kind::OptionalInt32: static_cast<std::optional<std::int32_t>*>(p)->reset(); break;
        default: break;
      }
      return;
    }
    switch (f.kind) {
      case Kind::Text:
        if (!v.is_string()) return TypeError(s, f, v);
        *static_cast<std::string*>(p) = v.template get<std::string>();
        return;
      case Kind::Int64: {
        std::int64_t i = 0;
        if (!ReadInt(v, i)) return TypeError(s, f, v);
        *static_cast<std::int64_t*>(p) = i;
        return;
      }
      case Kind::Int32: {
        std::int64_t i = 0;
        // ReadInt only ensures 64 bits, so the narrower range is tested before the cast:
        // 2147483647 is stored, 2147483648 is an error. The value is compared only if ReadInt
        // succeeded.
        if (!ReadInt(v, i) || i < std::numeric_limits<std::int32_t>::min() ||
            i > std::numeric_limits<std::int32_t>::max()) {
          return TypeError(s, f, v);
        }
        *static_cast<std::int32_t*>(p) = std::int32_t(i);
        return;
      }
      case Kind::OptionalInt64: {
        std::int64_t i = 0;
        if (!ReadInt(v, i)) return TypeError(s, f, v);
        *static_cast<std::optional<std::int64_t>*>(p) = i;
        return;
      }
      case Kind::OptionalInt32: {
        std::int64_t i = 0;
        if (!ReadInt(v, i) || i < std::numeric_limits<std::int32_t>::min() ||
            i > std::numeric_limits<std::int32_t>::max()) {
          return TypeError(s, f, v);
        }
        *static_cast<std::optional<std::int32_t>*>(p) = std::int32_t(i);
        return;
      }
      case Kind::OptionalText:
        if (!v.is_string()) return TypeError(s, f, v);
        *static_cast<std::optional<std::string>*>(p) = v.template get<std::string>();
        return;
      case Kind::Float:
        // Integers pass this test as well, so 5 is stored as 5.0.
        if (!v.is_number()) return TypeError(s, f, v);
        *static_cast<double*>(p) = v.template get<double>();
        return;
      case Kind::OptionalFloat:
        if (!v.is_number()) return TypeError(s, f, v);
        *static_cast<std::optional<double>*>(p) = v.template get<double>();
        return;
      case Kind::Bool:
        if (!v.is_boolean()) return TypeError(s, f, v);
        *static_cast<bool*>(p) = v.template get<bool>();
        return;
      case Kind::Date: {
        std::optional<Date> d;
        // An empty text sets the field to Date(), while a text that cannot be parsed keeps the
        // date it had.
        if (ReadDate(s, f, v, d)) *static_cast<Date*>(p) = d.value_or(Date());
        return;
      }
      case Kind::OptionalDate: {
        std::optional<Date> d;
        if (ReadDate(s, f, v, d)) *static_cast<std::optional<Date>*>(p) = d;
        return;
      }
      case Kind::Record:
      case Kind::Included:
        if (!v.is_object()) return TypeError(s, f, v);
        // Decodes into the record already there, so fields the JSON does not mention keep their
        // values.
        Record({&f.nested(), p}, v);
        return;
      case Kind::OptionalRecord:
      case Kind::OptionalIncluded:
        if (!v.is_object()) return TypeError(s, f, v);
        // The record is created only after the type check, so a value of the wrong type does not
        // make an absent record present.
        Record({&f.nested(), f.optionalOps->emplace(p)}, v);
        return;
      case Kind::RecordList: {
        if (!v.is_array()) return TypeError(s, f, v);
        // Old elements go first, and marking the list present makes [] decode to an empty list,
        // not a null one. Elements are decoded straight into the field, so after a bad one the
        // list keeps what was read so far.
        f.listOps->setNull(p);
        f.listOps->markPresent(p);
        for (const auto& e : v) {
          void* item = f.listOps->append(p);
          if (!e.is_null() && !e.is_object()) return TypeError(s, f, v);
          Record({&f.nested(), item}, e);
        }
        return;
      }
      case Kind::TextList: {
        if (!v.is_array()) return TypeError(s, f, v);
        // Built aside and moved in at the end, so a bad element leaves the old list whole. A null
        // element becomes an empty text: ["a", null] gives "a" and "".
        List<std::string> out;
        out.MarkPresent();
        for (const auto& e : v) {
          if (!e.is_null() && !e.is_string()) return TypeError(s, f, v);
          out.push_back(e.is_null() ? std::string() : e.template get<std::string>());
        }
        *static_cast<List<std::string>*>(p) = std::move(out);
        return;
      }
      case Kind::FloatList: {
        if (!v.is_array()) return TypeError(s, f, v);
        List<double> out;
        out.MarkPresent();
        for (const auto& e : v) {
          if (!e.is_null() && !e.is_number()) return TypeError(s, f, v);
          out.push_back(e.is_null() ? 0.0 : e.template get<double>());
        }
        *static_cast<List<double>*>(p) = std::move(out);
        return;
      }
      case Kind::Object:
        if (!v.is_object()) return TypeError(s, f, v);
        *static_cast<JsonValue*>(p) = JsonValue(nlohmann::json(v));
        return;
      case Kind::ObjectList: {
        if (!v.is_array()) return TypeError(s, f, v);
        List<JsonValue> out;
        out.MarkPresent();
        for (const auto& e : v) {
          if (!e.is_null() && !e.is_object()) return TypeError(s, f, v);
          out.push_back(e.is_null() ? JsonValue() : JsonValue(nlohmann::json(e)));
        }
        *static_cast<List<JsonValue>*>(p) = std::move(out);
        return;
      }
      // Takes a value of any type and stores it as compact text, not as it was received: { "a" : 1
      // } is kept as {"a":1}.
      case Kind::RawJson: static_cast<RawJson*>(p)->text = Dump(v); return;
      case Kind::RawJsonList: {
        if (!v.is_array()) return TypeError(s, f, v);
        List<RawJson> out;
        out.MarkPresent();
        // A null element is kept as the text null, whereas a null member empties a single RawJson.
        for (const auto& e : v) out.push_back(RawJson{Dump(e)});
        *static_cast<List<RawJson>*>(p) = std::move(out);
        return;
      }
      case Kind::TextMap: {
        if (!v.is_object()) return TypeError(s, f, v);
        TextMap out;
        out.MarkPresent();
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (!it.value().is_null() && !it.value().is_string()) return TypeError(s, f, v);
          out[it.key()] = it.value().is_null() ? std::string() : it.value().template get<std::string>();
        }
        *static_cast<TextMap*>(p) = std::move(out);
        return;
      }
    }
  }
};

// ---- Encoding ----

using OJ = nlohmann::ordered_json;

OJ Number(double v) {
  // Whole numbers are written without a fraction, as the service writes them.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
    return OJ(static_cast<std::int64_t>(v));
  }
  return OJ(v);
}

OJ Raw(const RawJson& r) {
  // Empty text is not valid JSON, so without this test it would be written as "" instead of null.
  if (r.empty()) return nullptr;
  // The last argument turns exceptions off, so a failed parse gives a discarded value to test. The
  // text {"a":1} is embedded as an object, while abc becomes the string "abc".
  OJ out = OJ::parse(r.text, nullptr, false);
  // Text that is not JSON (set by hand) is kept visible as a JSON string.
  if (out.is_discarded()) return OJ(r.text);
  return out;
}

OJ Object(const JsonValue& v) {
  if (v.null()) return nullptr;
  return OJ(v.get());
}

// Declared ahead because EncodeRecord and EncodeValue call each other for nested records.
OJ EncodeValue(const Field& f, const void* owner);

// A ref whose data pointer is null gives {}, since Owner then returns null for each field. The
// schema pointer must be set.
OJ EncodeRecord(ConstRecordRef r) {
  OJ out = OJ::object();
  for (const FlatField& fl : r.schema->jsonFields()) {
    const void* owner = fl.Owner(r.data);
    if (owner == nullptr) continue;  // inside an absent optional included record
    // User marks HrefHistory this way, so an empty one is left out, while Domain writes it as "".
    if (fl.field->omitEmpty && fl.field->IsEmpty(owner)) continue;
    out[std::string(fl.field->key)] = EncodeValue(*fl.field, owner);
  }
  return out;
}

template <class T, class Fn>
OJ EncodeList(const List<T>& l, Fn each) {
  if (l.null()) return nullptr;
  OJ out = OJ::array();
  for (const T& e : l) out.push_back(each(e));
  return out;
}

// The counterpart of Decoder::FieldValue. A new Kind needs a case in both, and in KindName and
// IsEmpty. The owner must not be null, which EncodeRecord checks before the call.
OJ EncodeValue(const Field& f, const void* owner) {
  const void* p = f.Ptr(owner);
  switch (f.kind) {
    case Kind::Text: return *static_cast<const std::string*>(p);
    case Kind::Int64: return *static_cast<const std::int64_t*>(p);
    case Kind::Int32: return *static_cast<const std::int32_t*>(p);
    case Kind::Float: return Number(*static_cast<const double*>(p));
    case Kind::Bool: return *static_cast<const bool*>(p);
    case Kind::Date: return static_cast<const Date*>(p)->Format();
    case Kind::OptionalDate: {
      const auto& d = *static_cast<const std::optional<Date>*>(p);
      return d ? OJ(d->Format()) : OJ(nullptr);
    }
    case Kind::OptionalInt64: {
      const auto& i = *static_cast<const std::optional<std::int64_t>*>(p);
      return i ? OJ(*i) : OJ(nullptr);
    }
    case Kind::OptionalFloat: {
      const auto& d = *static_cast<const std::optional<double>*>(p);
      return d ? Number(*d) : OJ(nullptr);
    }
    case Kind::OptionalText: {
      const auto& t = *static_cast<const std::optional<std::string>*>(p);
      return t ? OJ(*t) : OJ(nullptr);
    }
    case Kind::OptionalInt32: {
      const auto& i = *static_cast<const std::optional<std::int32_t>*>(p);
      return i ? OJ(*i) : OJ(nullptr);
    }
    case Kind::Record:
    case Kind::Included: return EncodeRecord(f.RecordAt(owner));
    case Kind::OptionalRecord:
    case Kind::OptionalIncluded: {
      ConstRecordRef r = f.RecordAt(owner);
      // Absence has to be caught here, because EncodeRecord would turn the null pointer into {}.
      return r ? EncodeRecord(r) : OJ(nullptr);
    }
    case Kind::RecordList: {
      if (f.listOps->null(p)) return nullptr;
      OJ out = OJ::array();
      for (std::size_t i = 0, n = f.listOps->size(p); i < n; ++i) {
        out.push_back(EncodeRecord(f.ListAt(owner, i)));
      }
      return out;
    }
    case Kind::TextList:
      return EncodeList(*static_cast<const List<std::string>*>(p),
                        [](const std::string& s) { return OJ(s); });
    case Kind::FloatList:
      return EncodeList(*static_cast<const List<double>*>(p), [](double d) { return Number(d); });
    case Kind::Object: return Object(*static_cast<const JsonValue*>(p));
    case Kind::ObjectList: return EncodeList(*static_cast<const List<JsonValue>*>(p), Object);
    case Kind::RawJson: return Raw(*static_cast<const RawJson*>(p));
    case Kind::RawJsonList: return EncodeList(*static_cast<const List<RawJson>*>(p), Raw);
    case Kind::TextMap: {
      const auto& m = *static_cast<const TextMap*>(p);
      if (m.null()) return nullptr;
      OJ out = OJ::object();
      for (const auto& [k, v] : m) out[k] = v;
      return out;
    }
  }
  return nullptr;
}

// Exceptions from the library or from storing values become an error here, so they do not reach
// the caller. Such an error takes the place of one already recorded in first.
template <class J>
base::Error DecodeAny(RecordRef record, const J& j) {
  Decoder<J> d;
  try {
    d.Record(record, j);
  } catch (const std::exception& e) {
    return base::Errorf("cannot decode {}: {}", record.schema->name(), e.what());
  }
  return d.first;
}

}  // namespace

base::Error DecodeInto(RecordRef record, const nlohmann::json& j) { return DecodeAny(record, j); }

// Through this overload RawJson fields keep the member order of the input. Through the plain one
// {"b":1,"a":2} is stored as {"a":2,"b":1}.
base::Error DecodeInto(RecordRef record, const nlohmann::ordered_json& j) {
  return DecodeAny(record, j);
}

base::Error DecodeText(RecordRef record, std::string_view text) {
  // Parsing finishes before the record is touched, so invalid or empty text changes nothing. The
  // text null is valid and leaves the record as it was, without an error.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    return base::Errorf("cannot decode {}: the reply is not valid JSON", record.schema->name());
  }
  return DecodeInto(record, j);
}

nlohmann::ordered_json Encode(ConstRecordRef record) { return EncodeRecord(record); }

// Invalid UTF-8 in a text comes out as U+FFFD instead of making dump throw. A negative indent
// gives a single line, and 2 gives line breaks with two spaces per level.
std::string EncodeText(ConstRecordRef record, int indent) {
  return EncodeRecord(record).dump(indent, ' ', false, OJ::error_handler_t::replace);
}

}  // namespace cav::cartavokit::entity::models

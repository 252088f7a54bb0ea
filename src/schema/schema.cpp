/*
 * Moves records to and from JSON by means of schemas that tell where a field sits in memory and
 * what kind it is. The RecordSchema constructor lists its own fields and those of included
 * records, drops hidden ones and indexes the rest. DecodeInto runs a Decoder, which finds the
 * field for a JSON member by key, gets the record that owns it from FlatField::Owner and calls the
 * kReaders row for its kind; the first error is kept while decoding goes on. Encode walks the same
 * jsonFields list, and EncodeValue and EncodeRecord call each other for nested records.
 */
#include "schema/schema.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>

#include "schema/decode_error.h"

namespace cav::schema {
namespace {

// Lower-cases ASCII letters only and leaves other bytes as they are, so the result does not depend
// on the locale. The constructor and FindByKey must fold keys the same way, or the lookup by
// folded key would miss.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// These words appear in the decoding errors that TypeError builds. A value outside the enumeration
// gives "unknown".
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
  // Casting const away is only a way to share the lookup below, which writes nothing; the result
  // is handed out as a ConstRecordRef again.
  return RecordAt(const_cast<void*>(record));
}

RecordRef Field::RecordAt(void* record) const {
  void* p = Ptr(record);
  switch (kind) {
    case Kind::Record:
    case Kind::Included: return {&nested(), p};
    case Kind::OptionalRecord:
    case Kind::OptionalIncluded: {
      void* held = optionalOps->get(p);
      // An absent optional record still gives its schema, with null data, so a caller can tell it
      // from a field that is no record at all, which gives an empty reference.
      return held ? RecordRef{&nested(), held} : RecordRef{&nested(), nullptr};
    }
    default: return {};
  }
}

std::size_t Field::ListSize(const void* record) const {
  const void* p = Ptr(record);
  switch (kind) {
    // Record lists hold element types unknown here, so their size comes from listOps; the other
    // lists have fixed types and can be cast directly.
    case Kind::RecordList: return listOps->size(p);
    case Kind::TextList: return static_cast<const List<std::string>*>(p)->size();
    case Kind::FloatList: return static_cast<const List<double>*>(p)->size();
    case Kind::ObjectList: return static_cast<const List<JsonValue>*>(p)->size();
    case Kind::RawJsonList: return static_cast<const List<RawJson>*>(p)->size();
    default: return 0;
  }
}

ConstRecordRef Field::ListAt(const void* record, std::size_t i) const {
  if (kind != Kind::RecordList) return {};
  return {&nested(), listOps->at(const_cast<void*>(Ptr(record)), i)};
}

// Decides what EncodeRecord leaves out for a field marked omitEmpty. Zero numbers, false and empty
// texts count as empty, while an optional is empty only when it holds nothing: an optional integer
// holding 0 is still written.
bool Field::IsEmpty(const void* record) const {
  const void* p = Ptr(record);
  switch (kind) {
    case Kind::Text: return static_cast<const std::string*>(p)->empty();
    case Kind::Int64: return *static_cast<const std::int64_t*>(p) == 0;
    case Kind::Int32: return *static_cast<const std::int32_t*>(p) == 0;
    case Kind::Float: return *static_cast<const double*>(p) == 0;
    case Kind::Bool: return !*static_cast<const bool*>(p);
    // These kinds are never empty, so omitEmpty has no effect on them: an unset date is written as
    // year 1 and a record as an object.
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
    // Goes by the size alone, so a list that is present but has no elements is left out under
    // omitEmpty as well.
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
  // Walks from the outer record through the included ones to the record that holds the field. The
  // result is null when an optional included record on the way is absent, and callers must test
  // for it before using Field::Ptr.
  for (const Field* f : via) {
    if (record == nullptr) return nullptr;
    record = f->kind == Kind::OptionalIncluded ? f->RecordAt(record).data : f->Ptr(record);
  }
  return record;
}

void* FlatField::Owner(void* record) const {
  // The writing counterpart: it calls emplace for each optional included record on the way, so the
  // path leads to a record that can be written to. Use the const overload to look without creating
  // anything.
  for (const Field* f : via) {
    record = f->kind == Kind::OptionalIncluded ? f->optionalOps->emplace(f->Ptr(record))
                                                : f->Ptr(record);
  }
  return record;
}

// ---- RecordSchema ----

void RecordSchema::Flatten(const Field& f, std::vector<const Field*>& via, std::size_t depth,
                           std::vector<std::pair<FlatField, std::size_t>>& all) const {
  // The entry is added before descending, so an included record stands ahead of its own fields and
  // the order of all is declaration order, which settles ties in the constructor. Each entry
  // copies via as it is at that moment; the push and pop around the loop keep it equal to the
  // chain of enclosing included records. Entries point into the field vectors of this and the
  // nested schemas, which therefore must stay in place. A record that included itself would
  // recurse without end.
  all.push_back({FlatField{&f, via}, depth});
  if (f.kind != Kind::Included && f.kind != Kind::OptionalIncluded) return;
  via.push_back(&f);
  for (const Field& inner : f.nested().fields()) Flatten(inner, via, depth + 1, all);
  via.pop_back();
}

RecordSchema::RecordSchema(std::string_view name, std::vector<Field> fields)
    : name_(name), fields_(std::move(fields)) {
  std::vector<std::pair<FlatField, std::size_t>> all;
  std::vector<const Field*> via;
  for (const Field& f : fields_) Flatten(f, via, 0, all);

  // Of the entries of one name (for paths) or key (for JSON) the shallowest
  // wins, and among several at that depth the first in declaration order (the
  // first included record's): every reader and writer then sees one field per
  // name, the one a dotted path reaches.
  auto hidden = [&](std::size_t i, bool byKey) {
    // Say the outer record declares "id" at depth 0 and two included records each have an "id" at
    // depth 1: the outer one hides both. Without it, the included one with the lower index in all
    // hides the other.
    const Field* fi = all[i].first.field;
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (k == i) continue;
      const Field* fk = all[k].first.field;
      // Included records do not compete for keys, as their members stand directly in the outer
      // JSON object. They do compete for names, because a path can name them.
      bool included = fk->kind == Kind::Included || fk->kind == Kind::OptionalIncluded;
      bool same = byKey ? (!included && fk->key == fi->key) : fk->name == fi->name;
      if (!same) continue;
      if (all[k].second < all[i].second || (all[k].second == all[i].second && k < i)) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Field* f = all[i].first.field;
    bool included = f->kind == Kind::Included || f->kind == Kind::OptionalIncluded;
    if (!included && !hidden(i, true)) jsonFields_.push_back(all[i].first);
    if (!hidden(i, false)) {
      // byName_ and names_ grow together and keep the same order. Included records belong in both,
      // but not in namedFields_.
      byName_.push_back(all[i].first);
      names_.push_back(f->name);
      if (!included) namedFields_.push_back(all[i].first);
    }
  }
  for (std::size_t i = 0; i < jsonFields_.size(); ++i) {
    // Both indexes store positions in jsonFields_, so that list must not be reordered or shortened
    // once they are filled.
    std::string_view key = jsonFields_[i].field->key;
    exactKeys_.emplace(key, i);
    foldedKeys_.emplace(Fold(key), i);
  }
}

const FlatField* RecordSchema::FindByName(std::string_view name) const {
  for (const FlatField& f : byName_) {
    if (f.field->name == name) return &f;
  }
  return nullptr;
}

// An exact match is tried first, so keys that differ only in letter case can still be told apart.
// exact may be null; it is written only when a field is found.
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

template <class J>
std::string Dump(const J& v) {
  // Compact text with non-ASCII characters left unescaped. The replace handler puts a replacement
  // character for invalid UTF-8, where the library's default would throw.
  return v.dump(-1, ' ', false, J::error_handler_t::replace);
}

// Fills one record tree from a JSON value of type J, the sorted or the ordered variety. Only
// members present in the JSON are touched, so other fields keep the values they had. An error does
// not stop the walk or undo earlier writes: after a failure the record may be partly filled.
template <class J>
class Decoder {
 public:
  base::Error first;

  void Record(RecordRef r, const J& j) {
    // Null is accepted without an error and changes nothing. For list elements this leaves the
    // freshly appended record with its defaults.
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
        // Unknown members are ignored. Pass 0 takes the inexact matches and pass 1 the exact ones:
        // for a field "ID", the members "ID": 2 and "id": 1 leave 2 in either order.
        if (fl == nullptr || exact != (pass == 1)) continue;
        FieldValue(*r.schema, *fl->field, fl->Owner(r.data), it.value());
      }
    }
  }

 private:
  void Fail(std::string message) {
    if (!first) first = base::Error::New(std::move(message));
  }
  // For a value of the wrong JSON kind. Unlike Fail it attaches a FieldKindError, from which
  // callers can take the key and kind without reading the message. It returns early when an error
  // is already held, as only the first is reported.
  void TypeError(const RecordSchema& s, const Field& f, const J& v) {
    if (first) return;
    auto detail = std::make_shared<FieldKindError>();
    detail->key = std::string(f.key);
    detail->kind = f.kind;
    first = base::Error::WithDetail(fmt::format("cannot decode {} {}.{} from JSON {}", KindName(f.kind), s.name(),
                                                f.name, v.type_name()),
                                    std::move(detail));
  }

  // Reads a date member; false after an error. An empty text leaves it unset.
  bool ReadDate(const RecordSchema& s, const Field& f, const J& v, std::optional<Date>& out) {
    if (!v.is_string()) {
      TypeError(s, f, v);
      return false;
    }
    const auto& text = v.template get_ref<const std::string&>();
    if (text.empty()) {
      out.reset();
      return true;
    }
    auto d = Date::Parse(text);
    if (!d.ok()) {
      // The text was a string but no valid date, so this is a plain message with the reason from
      // Date::Parse and no FieldKindError.
      Fail(fmt::format("cannot decode date {}.{}: {}", s.name(), f.name, d.error().message()));
      return false;
    }
    out = *d;
    return true;
  }

  bool ReadInt(const J& v, std::int64_t& out) {
    // Unsigned values must be tested first, because is_number_integer is true for them too and
    // converting one above the signed maximum would change its value. Numbers with a fraction or
    // exponent, such as 1.0, are held as floating point and are refused.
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

  // How JSON reaches a field of one kind: what null does to it (nullptr:
  // nothing, the field keeps its value) and how any other value is read.
  using ResetFn = void (*)(const Field& f, void* p);
  using ReadFn = void (*)(Decoder& d, const RecordSchema& s, const Field& f, void* p, const J& v);
  // One row of the dispatch table. The readers are static functions that get the decoder as an
  // argument, so plain function pointers are enough and the table can be constexpr.
  struct KindReader {
    Kind kind;
    ResetFn reset;
    ReadFn read;
  };

  template <class T>
  static void ResetOptional(const Field&, void* p) {
    static_cast<std::optional<T>*>(p)->reset();
  }
  template <class T>
  static void ResetList(const Field&, void* p) {
    static_cast<List<T>*>(p)->SetNull();
  }
  static void ResetOptionalRecord(const Field& f, void* p) { f.optionalOps->reset(p); }
  static void ResetRecordList(const Field& f, void* p) { f.listOps->setNull(p); }
  static void ResetObject(const Field&, void* p) { static_cast<JsonValue*>(p)->Reset(); }
  // An empty text is what Raw writes as null, so a null member survives decoding and encoding.
  static void ResetRawJson(const Field&, void* p) { static_cast<RawJson*>(p)->text.clear(); }
  static void ResetTextMap(const Field&, void* p) { static_cast<TextMap*>(p)->SetNull(); }

  // A JSON value of the kind Check accepts, stored as Value into Stored
  // (a plain field or an optional).
  template <class Stored, class Value, bool (*Check)(const J&)>
  static void ReadScalar(Decoder& d, const RecordSchema& s, const Field& f, void* p, const J& v) {
    // The check comes before get, which would throw for some wrong kinds and silently convert
    // others, such as a boolean to a number.
    if (!Check(v)) return d.TypeError(s, f, v);
    *static_cast<Stored*>(p) = v.template get<Value>();
  }
  // A whole number that fits Int, stored into Stored.
  template <class Stored, class Int>
  static void ReadInteger(Decoder& d, const RecordSchema& s, const Field& f, void* p, const J& v) {
    std::int64_t i = 0;
    // ReadInt has already limited the value to 64 bits; the bounds narrow it to Int. For a 32-bit
    // field 3000000000 is refused, being above 2147483647, and the field keeps its value.
    if (!d.ReadInt(v, i) || i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) {
      return d.TypeError(s, f, v);
    }
    *static_cast<Stored*>(p) = Int(i);
  }
  template <class Stored>
  static void ReadDateInto(Decoder& d, const RecordSchema& s, const Field& f, void* p, const J& v) {
    std::optional<Date> date;
    if (!d.ReadDate(s, f, v, date)) return;
    // An empty text arrives here as no date: a plain field then gets the zero date, an optional
    // one becomes absent.
    if constexpr (std::is_same_v<Stored, Date>) {
      *static_cast<Date*>(p) = date.value_or(Date());
    } else {
      *static_cast<Stored*>(p) = date;
    }
  }
  static void ReadRecord(Decoder& d, const RecordSchema& s, const Field& f, void* p, const J& v) {
    if (!v.is_object()) return d.TypeError(s, f, v);
    d.Record({&f.nested(), p}, v);
  }
  static void ReadOptionalRecord(Decoder& d, const RecordSchema& s, const Field& f, void* p, const J& v) {
    if (!v.is_object()) return d.TypeError(s, f, v);
    // The nested record must exist before it can be filled; emplace returns its address.
    d.Record({&f.nested(), f.optionalOps->emplace(p)}, v);
  }
  static void ReadRecordList(Decoder& d, const RecordSchema& s, const Field& f, void* p, const J& v) {
    if (!v.is_array()) return d.TypeError(s, f, v);
    // Clears earlier elements so that the new ones do not follow them, then marks the list
    // present: an empty array must stay distinct from null, because EncodeValue writes [] for one
    // and null for the other.
    f.listOps->setNull(p);
    f.listOps->markPresent(p);
    for (const auto& e : v) {
      void* item = f.listOps->append(p);
      // Elements are decoded in place, so a wrong one ends the list here with the earlier elements
      // already stored. The error names the list field and the JSON kind of the whole list.
      if (!e.is_null() && !e.is_object()) return d.TypeError(s, f, v);
      d.Record({&f.nested(), item}, e);
    }
  }
  // A list whose elements Check accepts (null elements read as T()).
  template <class T, bool (*Check)(const J&)>
  static void ReadList(Decoder& d, const RecordSchema& s, const Field& f, void* p, const J& v) {
    if (!v.is_array()) return d.TypeError(s, f, v);
    // Built aside and moved in only when every element passed, so a failure leaves the field's old
    // list untouched.
    List<T> out;
    out.MarkPresent();
    for (const auto& e : v) {
      if (!e.is_null() && !Check(e)) return d.TypeError(s, f, v);
      out.push_back(e.is_null() ? T() : Element<T>(e));
    }
    *static_cast<List<T>*>(p) = std::move(out);
  }
  template <class T>
  static T Element(const J& e) {
    if constexpr (std::is_same_v<T, JsonValue>) {
      // Converting to nlohmann::json sorts the object's members by key, so the order of an ordered
      // document is not kept here; RawJson keeps it. Parentheses matter, since braces can wrap the
      // value in an array.
      return JsonValue(nlohmann::json(e));
    } else {
      return e.template get<T>();
    }
  }
  static void ReadObject(Decoder& d, const RecordSchema& s, const Field& f, void* p, const J& v) {
    if (!v.is_object()) return d.TypeError(s, f, v);
    *static_cast<JsonValue*>(p) = JsonValue(nlohmann::json(v));
  }
  static void ReadRawJson(Decoder&, const RecordSchema&, const Field&, void* p, const J& v) {
    static_cast<RawJson*>(p)->text = Dump(v);
  }
  static void ReadRawJsonList(Decoder& d, const RecordSchema& s, const Field& f, void* p, const J& v) {
    if (!v.is_array()) return d.TypeError(s, f, v);
    List<RawJson> out;
    out.MarkPresent();
    // Null elements are kept as the text "null", unlike a null RawJson field, whose text is
    // cleared. Raw writes both as null.
    for (const auto& e : v) out.push_back(RawJson{Dump(e)});
    *static_cast<List<RawJson>*>(p) = std::move(out);
  }
  static void ReadTextMap(Decoder& d, const RecordSchema& s, const Field& f, void* p, const J& v) {
    if (!v.is_object()) return d.TypeError(s, f, v);
    TextMap out;
    out.MarkPresent();
    for (auto it = v.begin(); it != v.end(); ++it) {
      // Null values become empty texts. Any other non-string refuses the whole object, and the
      // field keeps its old map.
      if (!it.value().is_null() && !it.value().is_string()) return d.TypeError(s, f, v);
      out[it.key()] = it.value().is_null() ? std::string() : it.value().template get<std::string>();
    }
    *static_cast<TextMap*>(p) = std::move(out);
  }

  static bool IsString(const J& v) { return v.is_string(); }
  static bool IsNumber(const J& v) { return v.is_number(); }
  static bool IsBoolean(const J& v) { return v.is_boolean(); }
  static bool IsObject(const J& v) { return v.is_object(); }

  // One row per kind, in the order of Kind.
  static constexpr KindReader kReaders[] = {
      {Kind::Text, nullptr, &ReadScalar<std::string, std::string, IsString>},
      {Kind::Int64, nullptr, &ReadInteger<std::int64_t, std::int64_t>},
      {Kind::Int32, nullptr, &ReadInteger<std::int32_t, std::int32_t>},
      {Kind::Float, nullptr, &ReadScalar<double, double, IsNumber>},
      {Kind::Bool, nullptr, &ReadScalar<bool, bool, IsBoolean>},
      {Kind::Date, nullptr, &ReadDateInto<Date>},
      {Kind::OptionalDate, &ResetOptional<Date>, &ReadDateInto<std::optional<Date>>},
      {Kind::OptionalInt64, &ResetOptional<std::int64_t>, &ReadInteger<std::optional<std::int64_t>, std::int64_t>},
      {Kind::OptionalFloat, &ResetOptional<double>, &ReadScalar<std::optional<double>, double, IsNumber>},
      {Kind::Record, nullptr, &ReadRecord},
      {Kind::OptionalRecord, &ResetOptionalRecord, &ReadOptionalRecord},
      {Kind::Included, nullptr, &ReadRecord},
      {Kind::OptionalIncluded, &ResetOptionalRecord, &ReadOptionalRecord},
      {Kind::RecordList, &ResetRecordList, &ReadRecordList},
      {Kind::TextList, &ResetList<std::string>, &ReadList<std::string, IsString>},
      {Kind::FloatList, &ResetList<double>, &ReadList<double, IsNumber>},
      {Kind::Object, &ResetObject, &ReadObject},
      {Kind::ObjectList, &ResetList<JsonValue>, &ReadList<JsonValue, IsObject>},
      {Kind::RawJson, &ResetRawJson, &ReadRawJson},
      {Kind::RawJsonList, &ResetList<RawJson>, &ReadRawJsonList},
      {Kind::TextMap, &ResetTextMap, &ReadTextMap},
      {Kind::OptionalText, &ResetOptional<std::string>, &ReadScalar<std::optional<std::string>, std::string, IsString>},
      {Kind::OptionalInt32, &ResetOptional<std::int32_t>, &ReadInteger<std::optional<std::int32_t>, std::int32_t>},
  };
  // FieldValue uses the kind as an index into kReaders, so a row out of place would read memory as
  // the wrong type. The check turns that into a build error. OptionalInt32 is taken as the last
  // kind: one added after it needs a row and a change to the count below.
  static constexpr bool RowsFollowKinds() {
    for (std::size_t i = 0; i < std::size(kReaders); ++i) {
      if (static_cast<std::size_t>(kReaders[i].kind) != i) return false;
    }
    return std::size(kReaders) == static_cast<std::size_t>(Kind::OptionalInt32) + 1;
  }
  static_assert(RowsFollowKinds(), "one reader row per kind, in the order of Kind");

  void FieldValue(const RecordSchema& s, const Field& f, void* owner, const J& v) {
    const auto index = static_cast<std::size_t>(f.kind);
    // Keeps a kind beyond the table from indexing past its end and reports it as an error.
    if (index >= std::size(kReaders)) {
      return Fail(fmt::format("cannot decode {}.{}: no reader for its kind", s.name(), f.name));
    }
    const KindReader& reader = kReaders[index];
    void* p = f.Ptr(owner);
    // Null empties what can be absent and leaves everything else alone.
    if (v.is_null()) {
      if (reader.reset != nullptr) reader.reset(f, p);
      return;
    }
    reader.read(*this, s, f, p, v);
  }
};

// ---- Encoding ----

using OJ = nlohmann::ordered_json;

// 3.0 is written as 3 and 3.5 stays 3.5. Below the limit a double holds every whole number
// exactly, so the cast loses nothing; larger values, infinities and NaN stay doubles.
OJ Number(double v) {
  // Whole numbers are written without a fraction, as the service writes them.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
    return OJ(static_cast<std::int64_t>(v));
  }
  return OJ(v);
}

OJ Raw(const RawJson& r) {
  if (r.empty()) return nullptr;
  // With exceptions off, a parse failure gives a discarded value instead of a throw. The text
  // {"a":1} becomes an object again, while hello becomes the string "hello".
  OJ out = OJ::parse(r.text, nullptr, false);
  // Text that is not JSON (set by hand) is kept visible as a JSON string.
  if (out.is_discarded()) return OJ(r.text);
  return out;
}

OJ Object(const JsonValue& v) {
  if (v.null()) return nullptr;
  return OJ(v.get());
}

// Declared early because EncodeRecord and EncodeValue call each other.
OJ EncodeValue(const Field& f, const void* owner);

OJ EncodeRecord(ConstRecordRef r) {
  OJ out = OJ::object();
  // The ordered object keeps insertion order, so members come out in declaration order, with
  // included records' fields in the place of the record. Hidden fields are not in the list, hence
  // no key is written twice.
  for (const FlatField& fl : r.schema->jsonFields()) {
    const void* owner = fl.Owner(r.data);
    if (owner == nullptr) continue;  // inside an absent optional included record
    if (fl.field->omitEmpty && fl.field->IsEmpty(owner)) continue;
    out[std::string(fl.field->key)] = EncodeValue(*fl.field, owner);
  }
  return out;
}

template <class T, class Fn>
OJ EncodeList(const List<T>& l, Fn each) {
  // A null list gives null and a present one without elements gives [], matching what the decoder
  // stored.
  if (l.null()) return nullptr;
  OJ out = OJ::array();
  for (const T& e : l) out.push_back(each(e));
  return out;
}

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
      // Reached when omitEmpty is off: an absent record is then written as null and not left out.
      return r ? EncodeRecord(r) : OJ(nullptr);
    }
    case Kind::RecordList: {
      if (f.listOps->null(p)) return nullptr;
      OJ out = OJ::array();
      for (std::size_t i = 0, n = f.listOps->size(p); i < n; ++i) {
        // EncodeRecord is called straight on each element, as ListAt already pairs it with the
        // nested schema.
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

// Shared by both DecodeInto overloads. An exception from the library ends decoding at once and its
// general message replaces an error kept earlier; members read before it stay in the record.
template <class J>
base::Error DecodeAny(RecordRef record, const J& j) {
  Decoder<J> d;
  try {
    d.Record(record, j);
  } catch (const std::exception&) {
    // The library's own text names its internals, which mean nothing to a
    // user.
    return base::Errorf("cannot decode {}: a value does not fit its field", record.schema->name());
  }
  return d.first;
}

}  // namespace

// The sorted variety visits members by key and has lost the document's order, so RawJson fields
// get their text with sorted keys. The ordered overload keeps the order of the document.
base::Error DecodeInto(RecordRef record, const nlohmann::json& j) { return DecodeAny(record, j); }

base::Error DecodeInto(RecordRef record, const nlohmann::ordered_json& j) {
  return DecodeAny(record, j);
}

nlohmann::ordered_json Encode(ConstRecordRef record) { return EncodeRecord(record); }

}  // namespace cav::schema

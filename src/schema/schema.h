// The record schema: one table per entity record type listing its fields in
// declaration order with their names, JSON keys, omission marks, kinds and
// typed access to the storage. Every generic operation on records walks these
// tables: JSON decoding and encoding here, dotted field paths, YAML and XML
// output and column flattening elsewhere.
//
// A record type R declares `static const RecordSchema& schema();` and defines
// it in its .cpp file with the builders of schema_builder.h:
//
//   const RecordSchema& Project::schema() {
//     using Self = Project;
//     static const RecordSchema s("Project", {
//         CAV_FIELD(Name), CAV_FIELD(Id), CAV_FIELD(UserOwnedBy),
//         CAV_FIELD(GravatarURL, "GravatarUrl"),   // JSON key differs
//         CAV_FIELD(Category, OmitEmpty),          // left out when empty
//         CAV_INCLUDE(SampleMetadata),             // a base record's fields, flat
//     });
//     return s;
//   }
//
// The kind of each field follows from its C++ type:
//
//   Kind            C++ type                      Kind            C++ type
//   Text            std::string                   RecordList      List<R>
//   Int64           std::int64_t                  TextList        List<std::string>
//   Int32           std::int32_t                  FloatList       List<double>
//   Float           double                        Object          JsonValue
//   Bool            bool                          ObjectList      List<JsonValue>
//   Date            Date                          RawJson         RawJson
//   OptionalDate    std::optional<Date>           RawJsonList     List<RawJson>
//   OptionalInt64   std::optional<std::int64_t>   TextMap         TextMap
//   OptionalFloat   std::optional<double>         Included        a base class R
//   Record          R (a record held by value)    OptionalRecord  std::optional<R>
//   OptionalIncluded  std::optional<R> whose fields stand at the outer level
//   OptionalText    std::optional<std::string>    OptionalInt32   std::optional<std::int32_t>
//
// An included record is a base class whose fields stand at the outer level in
// JSON, in its order, at the place of the CAV_INCLUDE entry; a field of the
// outer record hides an included field of the same name, and of two included
// records that give a field of one name at the same depth the first one's
// field stands for both. An optional included
// record (CAV_INCLUDE_OPTIONAL(member)) is made when a reply carries any of
// its keys and, when absent, writes none of them.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "schema/date.h"
#include "schema/values.h"

namespace cav::schema {

enum class Kind : std::uint8_t {
  Text,
  Int64,
  Int32,
  Float,
  Bool,
  Date,
  OptionalDate,
  OptionalInt64,
  OptionalFloat,
  Record,
  OptionalRecord,
  Included,
  OptionalIncluded,
  RecordList,
  TextList,
  FloatList,
  Object,
  ObjectList,
  RawJson,
  RawJsonList,
  TextMap,
  OptionalText,
  OptionalInt32,
};

// A short description of the kind ("text", "integer", ...), for messages.
std::string_view KindName(Kind kind);

class RecordSchema;

// Type-erased operations on a List<R> of one record type.
struct RecordListOps {
  std::size_t (*size)(const void* list);
  void* (*at)(void* list, std::size_t i);
  void* (*append)(void* list);  // a new default record at the end
  void (*setNull)(void* list);
  void (*markPresent)(void* list);
  bool (*null)(const void* list);
};

// Type-erased operations on a std::optional<R> of one record type.
struct OptionalRecordOps {
  void* (*get)(void* opt);      // nullptr when absent
  void* (*emplace)(void* opt);  // the held record, made empty when absent
  void (*reset)(void* opt);
};

// A record of some schema, seen through its schema.
struct ConstRecordRef {
  const RecordSchema* schema = nullptr;
  const void* data = nullptr;
  explicit operator bool() const { return data != nullptr; }
};

struct RecordRef {
  const RecordSchema* schema = nullptr;
  void* data = nullptr;
  explicit operator bool() const { return data != nullptr; }
  operator ConstRecordRef() const { return {schema, data}; }  // NOLINT: implicit by design
};

template <class R>
ConstRecordRef Ref(const R& record) {
  return {&R::schema(), &record};
}
template <class R>
RecordRef MutRef(R& record) {
  return {&R::schema(), &record};
}

// Anything that presents one record, such as an entity wrapper: field paths
// and the output encoders read that record.
class RecordHolder {
 public:
  virtual ~RecordHolder() = default;
  virtual ConstRecordRef record() const = 0;
};

// One entry of a record's table.
struct Field {
  std::string_view name;  // the field's name (paths, XML element names)
  std::string_view key;   // its JSON key
  Kind kind = Kind::Text;
  bool omitEmpty = false;
  void* (*at)(void* record) = nullptr;  // the member's storage in a record of this schema
  // Record, OptionalRecord, RecordList, Included, OptionalIncluded:
  const RecordSchema& (*nested)() = nullptr;
  const RecordListOps* listOps = nullptr;          // RecordList
  const OptionalRecordOps* optionalOps = nullptr;  // OptionalRecord, OptionalIncluded

  // The storage of this field in `record` (a record of the owning schema);
  // its C++ type is the one the table above gives for the kind.
  void* Ptr(void* record) const { return at(record); }
  const void* Ptr(const void* record) const { return at(const_cast<void*>(record)); }
  template <class T>
  const T& As(const void* record) const {
    return *static_cast<const T*>(Ptr(record));
  }
  template <class T>
  T& As(void* record) const {
    return *static_cast<T*>(Ptr(record));
  }

  // Record and Included: the nested record. OptionalRecord and
  // OptionalIncluded: the held record, or an empty ref when absent.
  ConstRecordRef RecordAt(const void* record) const;
  RecordRef RecordAt(void* record) const;
  // RecordList: the number of elements and one of them.
  std::size_t ListSize(const void* record) const;
  ConstRecordRef ListAt(const void* record, std::size_t i) const;

  // The value counts as empty for omission: empty text, 0, false, an absent
  // optional, no list or object or an empty one, absent raw JSON. Records and
  // dates are never empty.
  bool IsEmpty(const void* record) const;
};

// A field reached from a record through included records: `via` are the
// Included entries passed, outermost first.
struct FlatField {
  const Field* field = nullptr;
  std::vector<const Field*> via;

  // The record that directly holds `field`, starting at the outer record;
  // nullptr when an optional included record on the way is absent.
  const void* Owner(const void* record) const;
  // The same for writing: absent optional included records are made.
  void* Owner(void* record) const;
};

class RecordSchema {
 public:
  RecordSchema(std::string_view name, std::vector<Field> fields);
  RecordSchema(const RecordSchema&) = delete;
  RecordSchema& operator=(const RecordSchema&) = delete;

  // The record type's name ("Project").
  std::string_view name() const { return name_; }
  // The declared fields in order; included records appear as one Included entry.
  const std::vector<Field>& fields() const { return fields_; }
  // The fields as they stand in JSON: included records expanded in place,
  // hidden fields dropped, so that no key appears twice.
  const std::vector<FlatField>& jsonFields() const { return jsonFields_; }
  // The same by field name (what XML writes): included records expanded in
  // place, each name once, held by the field a dotted path of that name
  // reaches.
  const std::vector<FlatField>& namedFields() const { return namedFields_; }

  // The field of that exact name at this level: an own field, an included
  // record (by its type name), or a field reached through included records
  // (the outermost one wins). nullptr when none.
  const FlatField* FindByName(std::string_view name) const;
  // Every name FindByName accepts, in declaration order.
  const std::vector<std::string_view>& names() const { return names_; }

  // The JSON field for a key: an exact match first, else one that differs
  // only in letter case. nullptr when none; `exact` tells which matched.
  const FlatField* FindByKey(std::string_view key, bool* exact = nullptr) const;

 private:
  void Flatten(const Field& f, std::vector<const Field*>& via, std::size_t depth,
               std::vector<std::pair<FlatField, std::size_t>>& all) const;

  std::string_view name_;
  std::vector<Field> fields_;
  std::vector<FlatField> jsonFields_;
  std::vector<FlatField> namedFields_;
  std::vector<FlatField> byName_;
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, std::size_t> exactKeys_;
  std::unordered_map<std::string, std::size_t> foldedKeys_;
};

// Decodes a JSON object into the record in place: members the object carries
// overwrite their fields (keys matched exactly first, else ignoring letter
// case), unknown keys are ignored, all other fields keep their values. JSON
// null leaves scalars and records unchanged and makes optionals, lists and
// objects absent. A member of the wrong JSON kind is an error; decoding goes
// on with the other members and the first error is returned.
base::Error DecodeInto(RecordRef record, const nlohmann::json& j);
base::Error DecodeInto(RecordRef record, const nlohmann::ordered_json& j);

// The record's JSON form: fields in order under their keys, omissions applied.
nlohmann::ordered_json Encode(ConstRecordRef record);

// A new record decoded from j; the error when decoding failed.
template <class R>
base::Result<R> Decode(const nlohmann::json& j) {
  R r;
  if (base::Error e = DecodeInto(MutRef(r), j)) return e;
  return r;
}

}  // namespace cav::schema

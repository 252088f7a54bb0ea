// Builders of record schema tables. Include this only in the .cpp file that
// defines a record's schema() (see schema.h).
#pragma once

#include <concepts>
#include <optional>
#include <type_traits>

#include "schema/schema.h"

namespace cav::schema {

// Selects a MakeField overload by type, since the tag does not convert to std::string_view.
// CAV_FIELD passes OmitEmpty on unqualified, so that name must be visible where the macro is used.
struct OmitEmptyTag {};
inline constexpr OmitEmptyTag OmitEmpty{};

namespace schema_detail {

// The return type must match exactly; a schema() that returns by value does not count. An
// inherited schema() also satisfies this, so a derived record without its own would be described
// by its base's table.
template <class T>
concept HasSchema = requires {
  { T::schema() } -> std::same_as<const RecordSchema&>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<List<T>> : std::true_type {};

// Left undefined so that anything but a pointer to member fails to compile.
template <class M>
struct Member;
template <class C, class T>
struct Member<T C::*> {
  using Class = C;
  using Type = T;
};

// The member pointer is a template argument, so every field gets its own plain function with
// nothing captured, which is what Field::at can hold. `record` must point to exactly a Cls: a
// void* carries no type from which to correct the address.
template <auto M>
void* MemberAt(void* record) {
  using Cls = typename Member<decltype(M)>::Class;
  return &(static_cast<Cls*>(record)->*M);
}

template <class Self, class Base>
void* BaseAt(void* record) {
  // The two casts are both needed. A base may lie at an offset inside Self, say 32 bytes in after
  // another base, and only the cast from Self* to Base* adds it; going straight from void* to
  // Base* would give the start of Self.
  return static_cast<Base*>(static_cast<Self*>(record));
}

template <class R>
inline constexpr RecordListOps kListOps = {
    [](const void* l) -> std::size_t { return static_cast<const List<R>*>(l)->size(); },
    [](void* l, std::size_t i) -> void* { return &(*static_cast<List<R>*>(l))[i]; },
    [](void* l) -> void* { return &static_cast<List<R>*>(l)->emplace_back(); },
    [](void* l) { static_cast<List<R>*>(l)->SetNull(); },
    [](void* l) { static_cast<List<R>*>(l)->MarkPresent(); },
    [](const void* l) { return static_cast<const List<R>*>(l)->null(); },
};

template <class R>
inline constexpr OptionalRecordOps kOptionalOps = {
    [](void* o) -> void* {
      auto* opt = static_cast<std::optional<R>*>(o);
      return opt->has_value() ? &**opt : nullptr;
    },
    [](void* o) -> void* {
      auto* opt = static_cast<std::optional<R>*>(o);
      // A record already held is kept with its values, so decoding into it again changes only the
      // members that arrive.
      if (!opt->has_value()) opt->emplace();
      return &**opt;
    },
    [](void* o) { static_cast<std::optional<R>*>(o)->reset(); },
};

// Depends on T, so the static_asserts below fire only when their branch is instantiated for a real
// field type.
template <class T>
inline constexpr bool kUnsupported = false;

// Sets the kind and, for kinds that hold records, the helpers that go with it. Types are matched
// exactly with no conversions, so a float member is rejected rather than treated as a double.
template <class T>
void Describe(Field& f) {
  if constexpr (std::is_same_v<T, std::string>) {
    f.kind = Kind::Text;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    f.kind = Kind::Int64;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    f.kind = Kind::Int32;
  } else if constexpr (std::is_same_v<T, double>) {
    f.kind = Kind::Float;
  } else if constexpr (std::is_same_v<T, bool>) {
    f.kind = Kind::Bool;
  } else if constexpr (std::is_same_v<T, Date>) {
    f.kind = Kind::Date;
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    f.kind = Kind::Object;
  } else if constexpr (std::is_same_v<T, RawJson>) {
    f.kind = Kind::RawJson;
  } else if constexpr (std::is_same_v<T, TextMap>) {
    f.kind = Kind::TextMap;
  } else if constexpr (IsOptional<T>::value) {
    using V = typename T::value_type;
    if constexpr (std::is_same_v<V, Date>) {
      f.kind = Kind::OptionalDate;
    } else if constexpr (std::is_same_v<V, std::int64_t>) {
      f.kind = Kind::OptionalInt64;
    } else if constexpr (std::is_same_v<V, std::int32_t>) {
      f.kind = Kind::OptionalInt32;
    } else if constexpr (std::is_same_v<V, std::string>) {
      f.kind = Kind::OptionalText;
    } else if constexpr (std::is_same_v<V, double>) {
      f.kind = Kind::OptionalFloat;
    } else if constexpr (HasSchema<V>) {
      f.kind = Kind::OptionalRecord;
      f.nested = &V::schema;
      f.optionalOps = &kOptionalOps<V>;
    } else {
      static_assert(kUnsupported<T>, "unsupported optional field type");
    }
  } else if constexpr (IsList<T>::value) {
    using V = typename T::value_type;
    if constexpr (std::is_same_v<V, std::string>) {
      f.kind = Kind::TextList;
    } else if constexpr (std::is_same_v<V, double>) {
      f.kind = Kind::FloatList;
    } else if constexpr (std::is_same_v<V, JsonValue>) {
      f.kind = Kind::ObjectList;
    } else if constexpr (std::is_same_v<V, RawJson>) {
      f.kind = Kind::RawJsonList;
    } else if constexpr (HasSchema<V>) {
      f.kind = Kind::RecordList;
      // The function's address is stored, not its result. Calling it here would build the nested
      // table while the outer one is still being initialised, and a record with a list of its own
      // type would re-enter its own static.
      f.nested = &V::schema;
      f.listOps = &kListOps<V>;
    } else {
      static_assert(kUnsupported<T>, "unsupported list field type");
    }
  } else if constexpr (HasSchema<T>) {
    f.kind = Kind::Record;
    f.nested = &T::schema;
  } else {
    static_assert(kUnsupported<T>, "unsupported field type");
  }
}

}  // namespace schema_detail

// One field; the JSON key is the name unless given.
template <class Self, auto M>
Field MakeField(std::string_view name, std::string_view key = {}) {
  // For an inherited member, &Self::member has the base as its class, and MemberAt would then cast
  // the record to the wrong type. Such fields come in through CAV_INCLUDE instead.
  static_assert(std::is_same_v<typename schema_detail::Member<decltype(M)>::Class, Self>,
                "declare a field in the schema of the record that declares it");
  Field f;
  // Only a view is kept, so the text must outlive the schema; the macros pass string literals.
  f.name = name;
  // CAV_FIELD(GravatarURL, "GravatarUrl") gives name GravatarURL and key GravatarUrl;
  // CAV_FIELD(Id) gives Id for both.
  f.key = key.empty() ? name : key;
  f.at = &schema_detail::MemberAt<M>;
  schema_detail::Describe<typename schema_detail::Member<decltype(M)>::Type>(f);
  return f;
}
template <class Self, auto M>
Field MakeField(std::string_view name, OmitEmptyTag) {
  Field f = MakeField<Self, M>(name);
  f.omitEmpty = true;
  return f;
}
template <class Self, auto M>
Field MakeField(std::string_view name, std::string_view key, OmitEmptyTag) {
  Field f = MakeField<Self, M>(name, key);
  f.omitEmpty = true;
  return f;
}

// The fields of base record Base, standing at the level of Self.
template <class Self, class Base>
Field MakeInclude(std::string_view name) {
  static_assert(std::is_base_of_v<Base, Self>, "an included record is a base class");
  Field f;
  f.name = name;
  f.key = name;
  f.kind = Kind::Included;
  f.at = &schema_detail::BaseAt<Self, Base>;
  f.nested = &Base::schema;
  return f;
}

// The fields of an optional record member, standing at the level of Self.
template <class Self, auto M>
Field MakeOptionalInclude(std::string_view name) {
  using T = typename schema_detail::Member<decltype(M)>::Type;
  static_assert(schema_detail::IsOptional<T>::value &&
                    schema_detail::HasSchema<typename T::value_type>,
                "an optional included record is a std::optional of a record");
  static_assert(std::is_same_v<typename schema_detail::Member<decltype(M)>::Class, Self>,
                "declare a field in the schema of the record that declares it");
  // Describes the member as an OptionalRecord first, which fills in `nested` and `optionalOps`;
  // then only the kind changes. `at` yields the std::optional itself, not the record in it.
  Field f = MakeField<Self, M>(name);
  f.kind = Kind::OptionalIncluded;
  return f;
}

}  // namespace cav::schema

// CAV_FIELD(Member), CAV_FIELD(Member, "JsonKey"), CAV_FIELD(Member, OmitEmpty),
// CAV_FIELD(Member, "JsonKey", OmitEmpty); `Self` names the record type.
#define CAV_FIELD(member, ...) \
  ::cav::schema::MakeField<Self, &Self::member>(#member __VA_OPT__(, ) __VA_ARGS__)
// The name is the argument as spelled, so a qualified base would carry its namespace into field
// paths.
#define CAV_INCLUDE(base) ::cav::schema::MakeInclude<Self, base>(#base)
#define CAV_INCLUDE_OPTIONAL(member) \
  ::cav::schema::MakeOptionalInclude<Self, &Self::member>(#member)

// Declaration records: C++ has no field reflection, so every
// record type lists its fields in a table of its own. Each row gives the field's
// name, whether it is public or embedded, its value kind, the declaration string
// exactly as written, and typed access to the storage. The parser's
// scanner walks that table.
//
//   struct OutputHandler {
//     std::string Output = "-";
//     std::string Error = "-";
//     static const flags::FieldTable& FlagFields() {
//       static const auto table = flags::Table<OutputHandler>(
//           flags::Field("Output", &OutputHandler::Output,
//                        R"(long:"stdout" default:"-" description:"Standard Output destination")"),
//           flags::Field("Error", &OutputHandler::Error, R"(long:"stderr" default:"-")"));
//       return table;
//     }
//   };
//
// The kind of a row follows from the member's C++ type:
//   - a type with its own FlagFields()                 record (by value)
//   - std::unique_ptr / std::shared_ptr / raw pointer
//     to such a type                                   reference to a record (created when empty)
//   - std::unique_ptr / std::shared_ptr / raw pointer
//     to a polymorphic type without FlagFields()       dynamic reference: scanned when it holds an
//                                                      object deriving from DynamicRecord
//   - anything else                                    a value (flags/value.h lists the kinds)
// flags::Embed<Base>(name) embeds a base class as an embedded record;
// flags::Embedded(...) marks a member embedded; .Private() marks a row private
// (skipped unless embedded; positional-argument records take every field).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "flags/tag.h"
#include "flags/value.h"

namespace cav::flags {

class FieldTable;
class Record;

// A command record that can run.
class Commander {
 public:
  virtual ~Commander() = default;
  virtual base::Error Execute(const std::vector<std::string>& args) = 0;
};

// A record whose values can be refused before its command runs. After the
// parse, every group of the selected command (the command's own record
// included) that is a Checker is asked in turn; the first refusal is that
// command's failure, handed to the command handler in place of its Execute,
// so that nothing of the command has happened.
class Checker {
 public:
  virtual ~Checker() = default;
  virtual base::Error CheckOptions() const = 0;
};

// A command record that supplies its own usage words (no
// record of this program has one). Named UsageProvider since a C++ class cannot
// have a member named like itself.
class UsageProvider {
 public:
  virtual ~UsageProvider() = default;
  virtual std::string Usage() const = 0;
};

// A type with a field table.
template <class T>
concept Declared = requires {
  { T::FlagFields() } -> std::convertible_to<const FieldTable&>;
};

// An object that can be held through a dynamic reference (an interface pointer)
// and still contribute its options: the scanner asks it for its record.
class DynamicRecord {
 public:
  virtual ~DynamicRecord() = default;
  virtual Record FlagRecord() = 0;
};

// A reference to one declaration record instance: the instance, its field table,
// and whether it is a Commander or a UsageProvider.
class Record {
 public:
  Record() = default;
  template <Declared T>
  Record(T* instance);  // NOLINT: implicit by design
  template <Declared T>
  Record(const std::shared_ptr<T>& instance);  // NOLINT: keeps instance alive

  explicit operator bool() const { return self_ != nullptr && table_ != nullptr; }
  void* get() const { return self_; }
  const FieldTable* table() const { return table_; }
  Commander* commander() const { return commander_; }
  const UsageProvider* usage() const { return usage_; }
  const Checker* checker() const { return checker_; }
  // The typed instance, or nullptr when the record is not a T.
  template <class T>
  T* As() const;
  // Keeps an owned instance alive (records created for empty raw pointers).
  void setOwner(std::shared_ptr<void> owner) { owner_ = std::move(owner); }

  friend bool operator==(const Record& a, const Record& b) { return a.self_ == b.self_; }

 private:
  void* self_ = nullptr;
  const FieldTable* table_ = nullptr;
  Commander* commander_ = nullptr;
  const UsageProvider* usage_ = nullptr;
  const Checker* checker_ = nullptr;
  const std::type_info* type_ = nullptr;
  std::shared_ptr<void> owner_;
};

// CRTP helper: class ProjectKind : public Entity, public flags::DynamicRecordOf<ProjectKind>.
template <class Self>
class DynamicRecordOf : public DynamicRecord {
 public:
  Record FlagRecord() override { return Record(static_cast<Self*>(this)); }
};

enum class FieldKind {
  Value,      // scalars, lists, maps, callbacks, custom value types
  Record,     // a record held by value
  RecordRef,  // a reference to a record; may be empty, then filled with a new record
  Dynamic,    // a dynamic reference; may be empty or hold a record or something else
};

// One row of a field table.
class FieldInfo {
 public:
  std::string name;
  bool isPublic = true;
  bool embedded = false;
  FieldKind kind = FieldKind::Value;
  std::string declaration;  // exactly as written

  // The field inside a record instance.
  std::function<void*(void*)> address;
  // Value rows: the operations of the field's type.
  const ValueOps* valueOps = nullptr;
  // Record, RecordRef, Dynamic rows: the held record, given the field's address.
  // create: fill an empty reference with a new record first (RecordRef only).
  // Returns an empty Record for an empty reference or a non-record.
  Record (*hold)(void* fieldAddress, bool create) = nullptr;

  // Marks the row private.
  FieldInfo&& Private() && {
    isPublic = false;
    return std::move(*this);
  }
  // The parsed declaration string and the failure of parsing it (kept once).
  const MultiTag& tag() const { return tag_; }
  const base::Error& tagError() const { return tagError_; }

 private:
  friend class FieldTable;
  MultiTag tag_;
  base::Error tagError_;
};

// The field table of one record type; declaration strings are parsed once here.
// Options keep pointers into the table, so a table must outlive every parser
// that scanned it (tables are function-local statics in practice). Record
// instances likewise belong to their declarer and must outlive the parser.
class FieldTable {
 public:
  FieldTable() = default;
  FieldTable(std::string typeName, std::vector<FieldInfo> fields);
  const std::string& typeName() const { return typeName_; }
  const std::vector<FieldInfo>& fields() const { return fields_; }

 private:
  std::string typeName_;
  std::vector<FieldInfo> fields_;
};

namespace detail {

template <class T>
struct PointerTraits {
  static constexpr bool kIsPointer = false;
};
template <class T>
struct PointerTraits<T*> {
  static constexpr bool kIsPointer = true;
  using Pointee = T;
  static T* Get(T* const& p) { return p; }
};
template <class T, class D>
struct PointerTraits<std::unique_ptr<T, D>> {
  static constexpr bool kIsPointer = true;
  using Pointee = T;
  static T* Get(const std::unique_ptr<T, D>& p) { return p.get(); }
};
template <class T>
struct PointerTraits<std::shared_ptr<T>> {
  static constexpr bool kIsPointer = true;
  using Pointee = T;
  static T* Get(const std::shared_ptr<T>& p) { return p.get(); }
};

template <class M>
Record HoldDynamic(void* fieldAddress, bool) {
  auto* p = PointerTraits<M>::Get(*static_cast<M*>(fieldAddress));
  if (p == nullptr) return {};
  using P = typename PointerTraits<M>::Pointee;
  if constexpr (std::is_base_of_v<DynamicRecord, P>) {
    return static_cast<DynamicRecord*>(p)->FlagRecord();
  } else if constexpr (std::is_polymorphic_v<P>) {
    if (auto* d = dynamic_cast<DynamicRecord*>(p)) return d->FlagRecord();
    return {};
  } else {
    return {};
  }
}

template <class M>
Record HoldReference(void* fieldAddress, bool create) {
  using P = typename PointerTraits<M>::Pointee;
  M& m = *static_cast<M*>(fieldAddress);
  if (PointerTraits<M>::Get(m) == nullptr) {
    if (!create) return {};
    if constexpr (std::is_pointer_v<M>) {
      auto owned = std::make_shared<P>();
      m = owned.get();
      Record r(owned.get());
      r.setOwner(owned);
      return r;
    } else if constexpr (requires { m = std::make_unique<P>(); }) {
      m = std::make_unique<P>();
    } else {
      m = std::make_shared<P>();
    }
  }
  return Record(PointerTraits<M>::Get(m));
}

template <class M>
FieldInfo MakeRow(std::string name, std::string_view decl, std::function<void*(void*)> address) {
  FieldInfo f;
  f.name = std::move(name);
  f.declaration = std::string(decl);
  f.address = std::move(address);
  if constexpr (Declared<M>) {
    f.kind = FieldKind::Record;
    f.hold = [](void* a, bool) { return Record(static_cast<M*>(a)); };
  } else if constexpr (PointerTraits<M>::kIsPointer) {
    using P = typename PointerTraits<M>::Pointee;
    if constexpr (Declared<P>) {
      f.kind = FieldKind::RecordRef;
      f.hold = &HoldReference<M>;
    } else if constexpr (std::is_polymorphic_v<P>) {
      f.kind = FieldKind::Dynamic;
      f.hold = &HoldDynamic<M>;
    } else {
      f.valueOps = OpsFor<M>();  // fails to compile: pointers to plain values are no value kind
    }
  } else {
    f.kind = FieldKind::Value;
    f.valueOps = OpsFor<M>();
  }
  return f;
}

template <class B>
struct EmbedSpec {
  std::string name;
  std::string decl;
  bool isPublic = true;
};

template <class R>
FieldInfo Bind(FieldInfo f) {
  return f;
}
template <class R, class B>
FieldInfo Bind(EmbedSpec<B> spec) {
  static_assert(std::is_base_of_v<B, R>, "flags::Embed<Base>: Base must be a base class of the record");
  FieldInfo f = MakeRow<B>(std::move(spec.name), spec.decl,
                           [](void* r) -> void* { return static_cast<B*>(static_cast<R*>(r)); });
  f.embedded = true;
  f.isPublic = spec.isPublic;
  return f;
}

}  // namespace detail

// A row for the member `member` of record R.
template <class R, class M>
FieldInfo Field(std::string name, M R::*member, std::string_view declaration = {}) {
  return detail::MakeRow<M>(std::move(name), declaration,
                            [member](void* r) -> void* { return &(static_cast<R*>(r)->*member); });
}

// A row for an embedded member record (scanned even when private).
template <class R, class M>
FieldInfo Embedded(std::string name, M R::*member, std::string_view declaration = {}) {
  FieldInfo f = Field(std::move(name), member, declaration);
  f.embedded = true;
  return f;
}

// A row whose value the parser ignores.
template <class R, class M>
FieldInfo Opaque(std::string name, M R::*member, std::string_view declaration = {}) {
  FieldInfo f;
  f.name = std::move(name);
  f.declaration = std::string(declaration);
  f.address = [member](void* r) -> void* { return &(static_cast<R*>(r)->*member); };
  f.kind = FieldKind::Value;
  f.valueOps = OtherOps();
  return f;
}

// A row embedding the base class B of the record.
template <class B>
detail::EmbedSpec<B> Embed(std::string name, std::string_view declaration = {}) {
  return detail::EmbedSpec<B>{std::move(name), std::string(declaration)};
}

// The field table of record R from its rows, in declaration order.
template <class R, class... Rows>
FieldTable Table(Rows&&... rows) {
  std::vector<FieldInfo> fields;
  fields.reserve(sizeof...(rows));
  (fields.push_back(detail::Bind<R>(std::forward<Rows>(rows))), ...);
  return FieldTable(detail::Demangle(typeid(R)), std::move(fields));
}

template <Declared T>
Record::Record(T* instance) {
  if (instance == nullptr) return;
  self_ = instance;
  table_ = &T::FlagFields();
  type_ = &typeid(T);
  if constexpr (std::is_base_of_v<Commander, T>) {
    commander_ = instance;
  } else if constexpr (std::is_polymorphic_v<T>) {
    commander_ = dynamic_cast<Commander*>(instance);
  }
  if constexpr (std::is_base_of_v<UsageProvider, T>) {
    usage_ = instance;
  } else if constexpr (std::is_polymorphic_v<T>) {
    usage_ = dynamic_cast<const UsageProvider*>(instance);
  }
  if constexpr (std::is_base_of_v<Checker, T>) {
    checker_ = instance;
  } else if constexpr (std::is_polymorphic_v<T>) {
    checker_ = dynamic_cast<const Checker*>(instance);
  }
}

template <Declared T>
Record::Record(const std::shared_ptr<T>& instance) : Record(instance.get()) {
  owner_ = instance;
}

template <class T>
T* Record::As() const {
  return (type_ && *type_ == typeid(T)) ? static_cast<T*>(self_) : nullptr;
}

}  // namespace cav::flags

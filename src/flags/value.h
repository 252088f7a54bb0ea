// Typed storage behind options and positional arguments.
//
// A Value is a pointer to a field plus a static table of operations (ValueOps)
// generated for the field's C++ type. Supported value kinds:
//
//   std::string                      text
//   bool                             boolean
//   signed / unsigned integers       with the declaration's "base"
//   float, double                    floating point
//   std::chrono::duration<...>       duration ("1h30m")
//   std::vector<T>                   list: every assignment appends one element
//   std::map<K, V>                   map: "key:value"
//   std::optional<T>                 optional value (a reference created when absent)
//   types deriving from Unmarshaler  their own UnmarshalFlag (and MarshalFlag);
//                                    numeric when the type says so (below)
//   Holder                           a dynamic holder of another Value
//   std::function<base::Error()> / std::function<void()>            action, no value
//   std::function<base::Error(T)> / std::function<void(T)>          action with a value
//
// A value type that also derives from Completer completes its own values.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/duration.h"
#include "base/error.h"
#include "base/float_text.h"

namespace cav::flags {

class MultiTag;

// One completion candidate.
struct Completion {
  std::string item;         // the text to insert
  std::string description;  // may be empty
};

// A value type that completes its own values.
class Completer {
 public:
  virtual ~Completer() = default;
  virtual std::vector<Completion> Complete(std::string_view match) = 0;
};

// A value type that converts its own text. A type whose texts are numbers
// that may be negative declares
//   static constexpr bool FlagIsSignedNumber() { return true; }
// so that "-1" after its option is taken as the option's value, as for the
// built-in signed kinds.
class Unmarshaler {
 public:
  virtual ~Unmarshaler() = default;
  virtual base::Error UnmarshalFlag(std::string_view value) = 0;
};

// A value type that writes its own text (used for default literals).
class Marshaler {
 public:
  virtual ~Marshaler() = default;
  virtual base::Result<std::string> MarshalFlag() const = 0;
};

enum class ValueKind {
  Text,
  Bool,
  Int,
  Uint,
  Float,
  Duration,
  List,
  Map,
  Optional,
  Custom,   // own UnmarshalFlag
  Holder,   // dynamic holder
  Action,   // callable
  Other,    // ignored, no failure
};

// Operations on one C++ type; one static instance per type (OpsFor<T>()).
struct ValueOps {
  ValueKind kind = ValueKind::Other;
  const std::type_info* type = nullptr;
  std::string (*typeName)() = nullptr;   // what a text must be, for "(expected %s)": "a whole number"
  const ValueOps* elem = nullptr;        // list element, optional target, map value, action parameter
  const ValueOps* key = nullptr;         // map key
  bool unmarshaler = false;              // has its own UnmarshalFlag
  bool marshaler = false;                // has its own MarshalFlag
  bool signedNumber = false;             // an unmarshaler of numbers that may be negative
  // convert: text into the value; tag may be null.
  base::Error (*convert)(void* v, std::string_view text, const MultiTag* tag) = nullptr;
  // convertToString.
  base::Result<std::string> (*toString)(const void* v, const MultiTag* tag) = nullptr;
  // Whether a default literal is shown for the current value (no declared default).
  bool (*showDefault)(const void* v) = nullptr;
  // Stores emptyValue (nothing for actions).
  void (*empty)(void* v) = nullptr;
  // Number of elements of a list (0 for anything else).
  std::size_t (*length)(const void* v) = nullptr;
  // The value's own completer (for lists: that of one new element); null when none.
  std::vector<Completion> (*complete)(void* v, std::string_view match) = nullptr;
  // Runs an action with a text or none.
  base::Error (*call)(void* v, const std::string* text, const MultiTag* tag) = nullptr;
  // Reads the held value of a Holder (null Value when nothing is held).
  const void* (*holderGet)(const void* v) = nullptr;

  bool isBool() const;          // boolean, action without parameter, list/optional of such
  // Signed integers, floats, durations and unmarshalers of signed numbers;
  // also in lists and optionals.
  bool isSignedNumber() const;
};

// A typed storage location.
class Value {
 public:
  Value() = default;
  Value(void* ptr, const ValueOps* ops) : ptr_(ptr), ops_(ops) {}
  template <class T>
  static Value Of(T* ptr);

  explicit operator bool() const { return ptr_ != nullptr && ops_ != nullptr; }
  void* get() const { return ptr_; }
  const ValueOps* ops() const { return ops_; }
  ValueKind kind() const { return ops_ ? ops_->kind : ValueKind::Other; }
  // The typed storage, or nullptr when the value is not a T.
  template <class T>
  T* As() const {
    return (ops_ && ops_->type && *ops_->type == typeid(T)) ? static_cast<T*>(ptr_) : nullptr;
  }
  std::string TypeName() const { return ops_ && ops_->typeName ? ops_->typeName() : "value"; }

  base::Error Convert(std::string_view text, const MultiTag* tag = nullptr) const;
  base::Result<std::string> ToString(const MultiTag* tag = nullptr) const;
  bool ShowDefault() const;
  void Empty() const;
  std::size_t Length() const;
  std::vector<Completion> Complete(std::string_view match) const;
  base::Error Call(const std::string* text, const MultiTag* tag = nullptr) const;

  bool isBool() const { return ops_ && ops_->isBool(); }
  bool isSignedNumber() const { return ops_ && ops_->isSignedNumber(); }
  bool isFunc() const { return kind() == ValueKind::Action; }
  bool isUnmarshaler() const;
  bool isList() const { return kind() == ValueKind::List; }
  bool isMap() const { return kind() == ValueKind::Map; }

 private:
  void* ptr_ = nullptr;
  const ValueOps* ops_ = nullptr;
};

// A dynamic holder: converts into the Value it holds, does nothing when empty.
struct Holder {
  Value held;
};

// A text value whose completer offers file names matching the typed text.
struct Filename : public Completer {
  Filename() = default;
  Filename(std::string v) : value(std::move(v)) {}  // NOLINT: implicit by design
  std::string value;
  std::vector<Completion> Complete(std::string_view match) override;
  friend bool operator==(const Filename& a, const Filename& b) { return a.value == b.value; }
};

// Operations of a type that is ignored by conversion (the "any other kind").
const ValueOps* OtherOps();

namespace detail {

// Number and boolean text forms (durations: base/duration.h).
base::Error ParseBool(std::string_view text, bool* out);
base::Error ParseInt(std::string_view text, int base, int bits, std::int64_t* out);
base::Error ParseUint(std::string_view text, int base, int bits, std::uint64_t* out);
base::Error ParseFloat(std::string_view text, int bits, double* out);
std::string FormatBool(bool v);
base::Result<std::string> FormatInt(std::int64_t v, int base);
base::Result<std::string> FormatUint(std::uint64_t v, int base);
// The "base" attribute read as a decimal number, def when absent.
base::Result<int> GetBase(const MultiTag* tag, int def);
// The demangled name of a C++ type.
std::string Demangle(const std::type_info& type);
// The demangled name without the namespaces of the type itself, for
// messages that name the kind of a value, not where the program keeps it:
// "TrashItem" for cav::types::TrashItem; the arguments of a template stay
// whole ("shared_ptr<cav::types::Run>").
std::string ShortTypeName(const std::type_info& type);

template <class T>
struct Traits;  // only the supported kinds below are defined

template <class T>
concept Supported = requires { Traits<T>::kKind; };

template <class T>
const ValueOps* OpsFor();

template <class T>
concept IntegerType = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <>
struct Traits<std::string> {
  static constexpr ValueKind kKind = ValueKind::Text;
  static std::string TypeName() { return "a text"; }
  static base::Error Convert(std::string& v, std::string_view t, const MultiTag*) {
    v.assign(t.data(), t.size());
    return {};
  }
  static base::Result<std::string> ToString(const std::string& v, const MultiTag*) { return v; }
  static bool ShowDefault(const std::string& v) { return !v.empty(); }
  static void Empty(std::string& v) { v.clear(); }
};

template <>
struct Traits<Filename> {
  static constexpr ValueKind kKind = ValueKind::Text;
  static std::string TypeName() { return "a file name"; }
  static base::Error Convert(Filename& v, std::string_view t, const MultiTag*) {
    v.value.assign(t.data(), t.size());
    return {};
  }
  static base::Result<std::string> ToString(const Filename& v, const MultiTag*) { return v.value; }
  static bool ShowDefault(const Filename& v) { return !v.value.empty(); }
  static void Empty(Filename& v) { v.value.clear(); }
};

template <>
struct Traits<bool> {
  static constexpr ValueKind kKind = ValueKind::Bool;
  static std::string TypeName() { return "true or false"; }
  static base::Error Convert(bool& v, std::string_view t, const MultiTag*) {
    if (t.empty()) {
      v = true;
      return {};
    }
    return ParseBool(t, &v);
  }
  static base::Result<std::string> ToString(const bool& v, const MultiTag*) { return FormatBool(v); }
  static bool ShowDefault(const bool& v) { return v; }
  static void Empty(bool& v) { v = false; }
};

template <IntegerType T>
struct Traits<T> {
  static constexpr bool kSigned = std::is_signed_v<T>;
  static constexpr ValueKind kKind = kSigned ? ValueKind::Int : ValueKind::Uint;
  static constexpr int kBits = static_cast<int>(sizeof(T) * 8);
  static std::string TypeName() { return kSigned ? "a whole number" : "a whole number of 0 or more"; }
  static base::Error Convert(T& v, std::string_view t, const MultiTag* tag) {
    auto base = GetBase(tag, 10);
    if (!base.ok()) return base.error();
    if constexpr (kSigned) {
      std::int64_t n = 0;
      CAV_RETURN_IF_ERROR(ParseInt(t, *base, kBits, &n));
      v = static_cast<T>(n);
    } else {
      std::uint64_t n = 0;
      CAV_RETURN_IF_ERROR(ParseUint(t, *base, kBits, &n));
      v = static_cast<T>(n);
    }
    return {};
  }
  static base::Result<std::string> ToString(const T& v, const MultiTag* tag) {
    auto base = GetBase(tag, 10);
    if (!base.ok()) return base.error();
    if constexpr (kSigned) return FormatInt(static_cast<std::int64_t>(v), *base);
    else return FormatUint(static_cast<std::uint64_t>(v), *base);
  }
  static bool ShowDefault(const T& v) { return v != 0; }
  static void Empty(T& v) { v = 0; }
};

template <std::floating_point T>
  requires(sizeof(T) <= sizeof(double))
struct Traits<T> {
  static constexpr ValueKind kKind = ValueKind::Float;
  static constexpr int kBits = sizeof(T) == sizeof(float) ? 32 : 64;
  static std::string TypeName() { return "a number"; }
  static base::Error Convert(T& v, std::string_view t, const MultiTag*) {
    double d = 0;
    CAV_RETURN_IF_ERROR(ParseFloat(t, kBits, &d));
    v = static_cast<T>(d);
    return {};
  }
  static base::Result<std::string> ToString(const T& v, const MultiTag*) {
    return base::FormatFloat(static_cast<double>(v), kBits);
  }
  static bool ShowDefault(const T& v) { return v != 0; }
  static void Empty(T& v) { v = 0; }
};

template <class Rep, class Period>
struct Traits<std::chrono::duration<Rep, Period>> {
  using D = std::chrono::duration<Rep, Period>;
  static constexpr ValueKind kKind = ValueKind::Duration;
  static std::string TypeName() { return "a duration such as 90s"; }
  static base::Error Convert(D& v, std::string_view t, const MultiTag*) {
    CAV_ASSIGN_OR_RETURN(std::chrono::nanoseconds ns, base::ParseCompoundDuration(t));
    v = std::chrono::duration_cast<D>(ns);
    return {};
  }
  static base::Result<std::string> ToString(const D& v, const MultiTag*) {
    return base::FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(v));
  }
  static bool ShowDefault(const D& v) { return v.count() != 0; }
  static void Empty(D& v) { v = D::zero(); }
};

template <class E, class A>
  requires Supported<E>
struct Traits<std::vector<E, A>> {
  using V = std::vector<E, A>;
  using Elem = E;
  static constexpr ValueKind kKind = ValueKind::List;
  // Each assignment converts one element, so a failure names what one element takes.
  static std::string TypeName() { return OpsFor<E>()->typeName(); }
  static base::Error Convert(V& v, std::string_view t, const MultiTag* tag) {
    E e{};
    CAV_RETURN_IF_ERROR(OpsFor<E>()->convert(&e, t, tag));
    v.push_back(std::move(e));
    return {};
  }
  static base::Result<std::string> ToString(const V& v, const MultiTag* tag) {
    if (v.empty()) return std::string();
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out += ", ";
      base::Result<std::string> s = std::string();
      if constexpr (std::is_same_v<E, bool>) {
        bool b = v[i];
        s = OpsFor<E>()->toString(&b, tag);
      } else {
        s = OpsFor<E>()->toString(&v[i], tag);
      }
      if (!s.ok()) return s.error();
      out += *s;
    }
    return out + "]";
  }
  static bool ShowDefault(const V& v) { return !v.empty(); }
  static void Empty(V& v) { v.clear(); }
};

template <class K, class T, class C, class A>
  requires Supported<K> && Supported<T>
struct Traits<std::map<K, T, C, A>> {
  using M = std::map<K, T, C, A>;
  static constexpr ValueKind kKind = ValueKind::Map;
  static std::string TypeName() {
    std::string out = "a key:value pair";
    if (OpsFor<K>()->kind != ValueKind::Text) out += " whose key is " + OpsFor<K>()->typeName();
    if (OpsFor<T>()->kind != ValueKind::Text) {
      out += (OpsFor<K>()->kind != ValueKind::Text ? " and whose value is " : " whose value is ") +
             OpsFor<T>()->typeName();
    }
    return out;
  }
  static base::Error Convert(M& m, std::string_view t, const MultiTag* tag) {
    std::string_view keyText = t, valueText;
    if (auto pos = t.find(':'); pos != std::string_view::npos) {
      keyText = t.substr(0, pos);
      valueText = t.substr(pos + 1);
    }
    K k{};
    CAV_RETURN_IF_ERROR(OpsFor<K>()->convert(&k, keyText, tag));
    T v{};
    CAV_RETURN_IF_ERROR(OpsFor<T>()->convert(&v, valueText, tag));
    m.insert_or_assign(std::move(k), std::move(v));
    return {};
  }
  static base::Result<std::string> ToString(const M& m, const MultiTag* tag) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : m) {
      auto vs = OpsFor<T>()->toString(&v, tag);
      if (!vs.ok()) return vs.error();
      auto ks = OpsFor<K>()->toString(&k, tag);
      if (!ks.ok()) return ks.error();
      if (!first) out += ", ";
      first = false;
      out += *ks + ":" + *vs;
    }
    return out + "}";
  }
  static bool ShowDefault(const M& m) { return !m.empty(); }
  static void Empty(M& m) { m.clear(); }
};

template <class E>
  requires Supported<E>
struct Traits<std::optional<E>> {
  using O = std::optional<E>;
  using Elem = E;
  static constexpr ValueKind kKind = ValueKind::Optional;
  static std::string TypeName() { return OpsFor<E>()->typeName(); }
  static base::Error Convert(O& v, std::string_view t, const MultiTag* tag) {
    if (!v) v.emplace();
    return OpsFor<E>()->convert(&*v, t, tag);
  }
  static base::Result<std::string> ToString(const O& v, const MultiTag* tag) {
    if (!v) return std::string();
    return OpsFor<E>()->toString(&*v, tag);
  }
  static bool ShowDefault(const O& v) { return v.has_value(); }
  static void Empty(O& v) { v.reset(); }
};

template <class T>
  requires std::is_base_of_v<Unmarshaler, T>
struct Traits<T> {
  static constexpr ValueKind kKind = ValueKind::Custom;
  static std::string TypeName() {
    if constexpr (requires { T::FlagTypeName(); }) return std::string(T::FlagTypeName());
    else return "a value";
  }
  static base::Error Convert(T& v, std::string_view t, const MultiTag*) { return v.UnmarshalFlag(t); }
  static base::Result<std::string> ToString(const T& v, const MultiTag*) {
    if constexpr (std::is_base_of_v<Marshaler, T>) return v.MarshalFlag();
    else return std::string();
  }
  static bool ShowDefault(const T& v) {
    if constexpr (std::equality_comparable<T> && std::is_default_constructible_v<T>) return !(v == T{});
    else return true;
  }
  static void Empty(T& v) {
    if constexpr (std::is_default_constructible_v<T> && std::is_move_assignable_v<T>) v = T{};
  }
};

template <>
struct Traits<Holder> {
  static constexpr ValueKind kKind = ValueKind::Holder;
  static std::string TypeName() { return "a value"; }
  static base::Error Convert(Holder& h, std::string_view t, const MultiTag* tag) {
    if (!h.held) return {};
    return h.held.Convert(t, tag);
  }
  static base::Result<std::string> ToString(const Holder& h, const MultiTag* tag) {
    if (!h.held) return std::string();
    return h.held.ToString(tag);
  }
  static bool ShowDefault(const Holder& h) { return static_cast<bool>(h.held); }
  static void Empty(Holder&) {}
};

template <class R>
struct ActionResult {
  static base::Error Run(const std::function<R()>& f) {
    if constexpr (std::is_same_v<R, base::Error>) return f();
    else {
      f();
      return {};
    }
  }
};

// Actions without a parameter take no value (they are "bool" options).
template <class R>
  requires(std::is_same_v<R, void> || std::is_same_v<R, base::Error>)
struct Traits<std::function<R()>> {
  using F = std::function<R()>;
  static constexpr ValueKind kKind = ValueKind::Action;
  static constexpr bool kHasParam = false;
  static std::string TypeName() { return "no value"; }
  static base::Error Convert(F&, std::string_view, const MultiTag*) { return {}; }
  static base::Result<std::string> ToString(const F&, const MultiTag*) { return std::string(); }
  static bool ShowDefault(const F& f) { return static_cast<bool>(f); }
  static void Empty(F&) {}
  static base::Error Call(F& f, const std::string*, const MultiTag*) {
    if (!f) return {};
    if constexpr (std::is_same_v<R, base::Error>) return f();
    else {
      f();
      return {};
    }
  }
};

template <class R, class P>
  requires(std::is_same_v<R, void> || std::is_same_v<R, base::Error>) &&
          Supported<std::remove_cvref_t<P>>
struct Traits<std::function<R(P)>> {
  using F = std::function<R(P)>;
  using Param = std::remove_cvref_t<P>;
  using Elem = Param;
  static constexpr ValueKind kKind = ValueKind::Action;
  static constexpr bool kHasParam = true;
  static std::string TypeName() { return OpsFor<Param>()->typeName(); }
  static base::Error Convert(F&, std::string_view, const MultiTag*) { return {}; }
  static base::Result<std::string> ToString(const F&, const MultiTag*) { return std::string(); }
  static bool ShowDefault(const F& f) { return static_cast<bool>(f); }
  static void Empty(F&) {}
  static base::Error Call(F& f, const std::string* text, const MultiTag* tag) {
    Param p{};
    if (text) CAV_RETURN_IF_ERROR(OpsFor<Param>()->convert(&p, *text, tag));
    if (!f) return {};
    if constexpr (std::is_same_v<R, base::Error>) return f(std::move(p));
    else {
      f(std::move(p));
      return {};
    }
  }
};

template <class T>
ValueOps MakeOps() {
  using Tr = Traits<T>;
  ValueOps ops;
  ops.kind = Tr::kKind;
  ops.type = &typeid(T);
  ops.typeName = &Tr::TypeName;
  ops.unmarshaler = Tr::kKind == ValueKind::Custom;
  ops.marshaler = std::is_base_of_v<Marshaler, T>;
  if constexpr (Tr::kKind == ValueKind::Custom) {
    if constexpr (requires { T::FlagIsSignedNumber(); }) ops.signedNumber = T::FlagIsSignedNumber();
  }
  ops.convert = [](void* v, std::string_view t, const MultiTag* tag) {
    return Tr::Convert(*static_cast<T*>(v), t, tag);
  };
  ops.toString = [](const void* v, const MultiTag* tag) {
    return Tr::ToString(*static_cast<const T*>(v), tag);
  };
  ops.showDefault = [](const void* v) { return Tr::ShowDefault(*static_cast<const T*>(v)); };
  ops.empty = [](void* v) { Tr::Empty(*static_cast<T*>(v)); };
  ops.length = [](const void* v) -> std::size_t {
    if constexpr (Tr::kKind == ValueKind::List) return static_cast<const T*>(v)->size();
    else return 0;
  };
  if constexpr (Tr::kKind == ValueKind::List || Tr::kKind == ValueKind::Optional) {
    ops.elem = OpsFor<typename Tr::Elem>();
  }
  if constexpr (Tr::kKind == ValueKind::Action) {
    if constexpr (Tr::kHasParam) ops.elem = OpsFor<typename Tr::Param>();
    ops.call = [](void* v, const std::string* text, const MultiTag* tag) {
      return Tr::Call(*static_cast<T*>(v), text, tag);
    };
  }
  if constexpr (requires { typename T::mapped_type; typename T::key_type; }) {
    if constexpr (Tr::kKind == ValueKind::Map) {
      ops.key = OpsFor<typename T::key_type>();
      ops.elem = OpsFor<typename T::mapped_type>();
    }
  }
  if constexpr (std::is_base_of_v<Completer, T>) {
    ops.complete = [](void* v, std::string_view m) { return static_cast<T*>(v)->Complete(m); };
  } else if constexpr (Tr::kKind == ValueKind::List) {
    using E = typename Tr::Elem;
    if (OpsFor<E>()->complete) {
      ops.complete = [](void*, std::string_view m) {
        E e{};
        if constexpr (std::is_same_v<E, bool>) {
          return OpsFor<E>()->complete(&e, m);
        } else {
          return OpsFor<E>()->complete(&e, m);
        }
      };
    }
  } else if constexpr (Tr::kKind == ValueKind::Optional) {
    using E = typename Tr::Elem;
    if (OpsFor<E>()->complete) {
      ops.complete = [](void* v, std::string_view m) {
        auto* o = static_cast<T*>(v);
        if (!*o) o->emplace();
        return OpsFor<E>()->complete(&**o, m);
      };
    }
  }
  return ops;
}

template <class T>
const ValueOps* OpsFor() {
  static_assert(Supported<T>,
                "cav::flags: unsupported option value type (see the kinds listed in flags/value.h; "
                "use flags::Opaque for a field the parser should ignore)");
  static const ValueOps ops = MakeOps<T>();
  return &ops;
}

}  // namespace detail

template <class T>
Value Value::Of(T* ptr) {
  return Value(ptr, detail::OpsFor<T>());
}

}  // namespace cav::flags

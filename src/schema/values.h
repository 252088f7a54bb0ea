// Value types of entity record fields that the standard library lacks: lists
// and maps that remember whether they were present, decoded JSON objects, and
// raw JSON held as its text.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cav::schema {

// A container that remembers whether it was present. One never set, or decoded
// from null, is written as null; any other (an empty one included, once marked
// present) is written as a list or object. Adding elements makes it present.
template <class C>
class Nullable : public C {
 public:
  using C::C;
  Nullable() = default;
  Nullable(const C& c) : C(c), present_(true) {}        // NOLINT: implicit by design
  Nullable(C&& c) : C(std::move(c)), present_(true) {}  // NOLINT: implicit by design

  bool null() const { return !present_ && this->empty(); }
  void MarkPresent() { present_ = true; }
  void SetNull() {
    this->clear();
    present_ = false;
  }

 private:
  bool present_ = false;
};

template <class T>
using List = Nullable<std::vector<T>>;

// An object of texts.
using TextMap = Nullable<std::map<std::string, std::string>>;

// A JSON value held as decoded (an object whose members may be of any kind).
// Absent by default; absent and JSON null are both written as null.
class JsonValue {
 public:
  JsonValue();
  JsonValue(const nlohmann::json& v);  // NOLINT: implicit by design
  JsonValue(nlohmann::json&& v);       // NOLINT: implicit by design
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  // Absent, or JSON null.
  bool null() const;
  // Absent, null, or an object or array without members.
  bool empty() const;
  // The value; a JSON null when absent.
  const nlohmann::json& get() const;
  // Makes the value absent.
  void Reset();

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  std::unique_ptr<nlohmann::json> v_;
};

// A JSON value kept undecoded, as the text it was received as. The empty text
// means absent and is written as null.
struct RawJson {
  std::string text;
  bool empty() const { return text.empty(); }
  friend bool operator==(const RawJson&, const RawJson&) = default;
};

}  // namespace cav::schema

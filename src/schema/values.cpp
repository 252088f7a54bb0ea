/*
 * Keeps a JSON value behind an owning pointer, where no pointer means absent; copies are deep, and
 * a move leaves its source absent.
 */
#include "schema/values.h"

#include <nlohmann/json.hpp>

namespace cav::schema {

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const nlohmann::json& v) : v_(std::make_unique<nlohmann::json>(v)) {}
JsonValue::JsonValue(nlohmann::json&& v)
    : v_(std::make_unique<nlohmann::json>(std::move(v))) {}
JsonValue::JsonValue(const JsonValue& other)
    : v_(other.v_ ? std::make_unique<nlohmann::json>(*other.v_) : nullptr) {}
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) v_ = other.v_ ? std::make_unique<nlohmann::json>(*other.v_) : nullptr;
  return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

bool JsonValue::null() const { return !v_ || v_->is_null(); }

bool JsonValue::empty() const {
  if (null()) return true;
  // Only containers can be empty here: "" and 0 are values and give false.
  return (v_->is_object() || v_->is_array()) && v_->empty();
}

const nlohmann::json& JsonValue::get() const {
  static const nlohmann::json kNull;
  return v_ ? *v_ : kNull;
}

void JsonValue::Reset() { v_.reset(); }

bool operator==(const JsonValue& a, const JsonValue& b) {
  // Absent equals JSON null; past this line both pointers are set, so the dereferences below hold.
  if (a.null() || b.null()) return a.null() == b.null();
  return *a.v_ == *b.v_;
}

}  // namespace cav::schema

// Validation of data-store records: the string-format registry, the failure
// values and the checks that record and enumeration validators are built of.
//
// Nothing here is called by the client's operations; records are validated
// only when a caller asks. Registries, enumerations and patterns are built
// before use and only read afterwards, so any number of threads may validate
// at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vdr/runtime/datetime.h"

namespace re2 {
class RE2;
}

namespace cav::vdr::runtime {

// Named checks of string formats. The default registry knows "date-time".
class Formats {
 public:
  using Check = std::function<bool(std::string_view)>;
  static const Formats& Default();

  void Add(std::string name, Check check);
  // False when the text fails the named format; an unknown format passes.
  bool Validates(std::string_view name, std::string_view text) const;

 private:
  std::map<std::string, Check, std::less<>> checks_;
};

// The registry to use: the given one, else the default.
inline const Formats& FormatsOrDefault(const Formats* formats) {
  return formats ? *formats : Formats::Default();
}

enum class FailureKind { Required, TooShort, TooLong, Pattern, InvalidFormat, NotInEnumeration };

// One failed rule on one field.
struct FieldValidationError : base::ErrorDetail {
  FailureKind kind = FailureKind::Required;
  std::string name;      // the field's JSON key; empty for a bare enumeration value
  std::string in;        // where the value was: always "body"
  std::string value;     // the offending value, as text
  std::string message;   // names the field and the location and states the rule
  std::vector<std::string> values;  // NotInEnumeration: the allowed values

  // The same failure named after a field: the key goes in front of the message.
  void SetName(std::string key);
};

struct ValidationFailureList;

// An entry of a failure list: a field's failure or a nested record's list.
struct ValidationEntry {
  std::shared_ptr<const FieldValidationError> field;
  std::shared_ptr<const ValidationFailureList> list;
  std::string Text() const;
};

// Every failing check of one record, in check order.
struct ValidationFailureList : base::ErrorDetail {
  int code = 422;
  std::string message = "validation failure list";
  std::vector<ValidationEntry> errors;
  // The message, ": " and the entries' texts joined by "; ".
  std::string Text() const;
};

// The failure list carried by an error of a record's Validate, or nullptr.
const ValidationFailureList* FailureListOf(const base::Error& err);
// The field failure carried by an error of an enumeration's Validate, or nullptr.
const FieldValidationError* FieldFailureOf(const base::Error& err);

// The allowed values of one enumeration, in list order.
class Enumeration {
 public:
  Enumeration(std::string name, std::vector<std::string> values);
  const std::string& name() const { return name_; }
  const std::vector<std::string>& values() const { return values_; }
  bool Has(std::string_view value) const;
  // Exact, case-sensitive membership; the failure is named by path.
  base::Error Check(std::string_view path, std::string_view in, std::string_view value) const;

 private:
  std::string name_;
  std::vector<std::string> values_;
};

// An anchored regular expression, compiled once.
class Pattern {
 public:
  explicit Pattern(std::string expression);
  ~Pattern();
  const std::string& expression() const { return expression_; }
  bool Matches(std::string_view text) const;

 private:
  std::string expression_;
  std::unique_ptr<re2::RE2> re_;
};

using Check = std::optional<ValidationEntry>;

// Collects the entries of one record's checks.
class Checks {
 public:
  void Add(Check entry) {
    if (entry) entries_.push_back(std::move(*entry));
  }
  // Success when nothing failed, else an error carrying the failure list.
  base::Error Finish() &&;

 private:
  std::vector<ValidationEntry> entries_;
};

// The rules a field check is made of; each gives nothing when the rule holds.
Check Required(std::string_view key, bool present);
Check Length(std::string_view key, std::string_view text, std::size_t min, std::size_t max);
Check Matches(std::string_view key, std::string_view text, const Pattern& pattern);
// Runs on set date-times only (the zero instant is unset).
Check DateTimeField(std::string_view key, const std::optional<DateTime>& value,
                    const Formats* formats);
// The enumeration's failure, renamed after the field.
Check EnumField(std::string_view key, std::string_view value, const Enumeration& e);
// A nested record's Validate result, taken as it is.
Check Nested(const base::Error& nestedResult);

}  // namespace cav::vdr::runtime

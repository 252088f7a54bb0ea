/*
 * Turns failed rules on a record's fields into errors that carry structured details beside their
 * text. A rule such as Required or Length gives an empty Check when it holds and one entry when it
 * fails; Checks gathers the entries, and Finish makes them a single error whose detail is the
 * failure list. Nested hangs an inner record's list under the outer one, so failures form a tree,
 * which the two Text methods flatten into one line by calling each other.
 */
#include "vdr/runtime/validate.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include "base/utf8.h"

namespace cav::vdr::runtime {
namespace {

base::Error FieldError(FieldValidationError e) {
  auto detail = std::make_shared<FieldValidationError>(std::move(e));
  // Copied out in its own statement: arguments of one call have no fixed order, so detail might
  // already be moved from when its message is read.
  std::string message = detail->message;
  return base::Error::WithDetail(std::move(message), std::move(detail));
}

Check Entry(FieldValidationError e) {
  return ValidationEntry{std::make_shared<FieldValidationError>(std::move(e)), nullptr};
}

FieldValidationError Failure(FailureKind kind, std::string_view key, std::string value,
                             std::string rule) {
  FieldValidationError e;
  e.kind = kind;
  e.name = std::string(key);
  e.in = "body";
  e.value = std::move(value);
  e.message = fmt::format("{} in body {}", key, rule);
  return e;
}

}  // namespace

// Built on first use, once even when several threads arrive together, and never deleted, so it
// stays readable while other statics are destroyed at exit.
const Formats& Formats::Default() {
  static const Formats* formats = [] {
    auto* f = new Formats();
    f->Add("date-time", IsDateTimeText);
    return f;
  }();
  return *formats;
}

void Formats::Add(std::string name, Check check) { checks_[std::move(name)] = std::move(check); }

bool Formats::Validates(std::string_view name, std::string_view text) const {
  auto it = checks_.find(name);
  return it == checks_.end() || it->second(text);
}

void FieldValidationError::SetName(std::string key) {
  message = key + message;
  name = std::move(key);
}

std::string ValidationEntry::Text() const {
  if (field) return field->message;
  if (list) return list->Text();
  return "";
}

std::string ValidationFailureList::Text() const {
  std::string out = message;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    out += i == 0 ? ": " : "; ";
    out += errors[i].Text();
  }
  return out;
}

const ValidationFailureList* FailureListOf(const base::Error& err) {
  return err.As<ValidationFailureList>();
}

const FieldValidationError* FieldFailureOf(const base::Error& err) {
  return err.As<FieldValidationError>();
}

Enumeration::Enumeration(std::string name, std::vector<std::string> values)
    : name_(std::move(name)), values_(std::move(values)) {}

bool Enumeration::Has(std::string_view value) const {
  for (const auto& v : values_) {
    if (v == value) return true;
  }
  return false;
}

base::Error Enumeration::Check(std::string_view path, std::string_view in,
                               std::string_view value) const {
  if (Has(value)) return {};
  FieldValidationError e;
  e.kind = FailureKind::NotInEnumeration;
  e.name = std::string(path);
  e.in = std::string(in);
  e.value = std::string(value);
  e.values = values_;
  e.message = fmt::format("{} in {} should be one of [{}]", path, in, fmt::join(values_, " "));
  return FieldError(std::move(e));
}

// The regular expression is compiled from the member expression_, not the moved-from parameter;
// this works because expression_ is declared before re_.
Pattern::Pattern(std::string expression)
    : expression_(std::move(expression)), re_(std::make_unique<re2::RE2>(expression_)) {}

// Defined here because the header only forward-declares RE2, and unique_ptr needs the complete
// type to delete it.
Pattern::~Pattern() = default;

bool Pattern::Matches(std::string_view text) const {
  // PartialMatch accepts a match anywhere in the text, so a rule for the whole value needs its own
  // ^ and $ in the expression.
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

base::Error Checks::Finish() && {
  if (entries_.empty()) return {};
  auto list = std::make_shared<ValidationFailureList>();
  list->errors = std::move(entries_);
  // Taken before list is moved into the error. One missing field gives "validation failure list:
  // name in body is required".
  std::string text = list->Text();
  return base::Error::WithDetail(std::move(text), std::move(list));
}

Check Required(std::string_view key, bool present) {
  if (present) return std::nullopt;
  return Entry(Failure(FailureKind::Required, key, "", "is required"));
}

Check Length(std::string_view key, std::string_view text, std::size_t min, std::size_t max) {
  // Both bounds are inclusive: with min 2 and max 4, counts 2 and 4 pass while 1 and 5 fail.
  std::size_t n = base::utf8::Count(text);
  if (n < min) {
    return Entry(Failure(FailureKind::TooShort, key, std::string(text),
                         fmt::format("should be at least {} chars long", min)));
  }
  if (n > max) {
    return Entry(Failure(FailureKind::TooLong, key, std::string(text),
                         fmt::format("should be at most {} chars long", max)));
  }
  return std::nullopt;
}

Check Matches(std::string_view key, std::string_view text, const Pattern& pattern) {
  if (pattern.Matches(text)) return std::nullopt;
  return Entry(Failure(FailureKind::Pattern, key, std::string(text),
                       fmt::format("should match '{}'", pattern.expression())));
}

Check DateTimeField(std::string_view key, const std::optional<DateTime>& value,
                    const Formats* formats) {
  // Absence is no failure here; a field that must be set needs Required as well.
  if (!value || value->IsZero()) return std::nullopt;
  std::string text = FormatDateTime(*value);
  if (FormatsOrDefault(formats).Validates("date-time", text)) return std::nullopt;
  return Entry(Failure(FailureKind::InvalidFormat, key, text,
                       fmt::format("must be of type date-time: {}", base::Quote(text))));
}

Check EnumField(std::string_view key, std::string_view value, const Enumeration& e) {
  // The empty path yields " in body should be one of [A B]"; SetName then puts the key in front,
  // giving "state in body should be one of [A B]". The failure is copied first because the error
  // exposes it as const.
  base::Error err = e.Check("", "body", value);
  if (!err) return std::nullopt;
  FieldValidationError named = *FieldFailureOf(err);
  named.SetName(std::string(key));
  return Entry(std::move(named));
}

Check Nested(const base::Error& nestedResult) {
  if (!nestedResult) return std::nullopt;
  const ValidationFailureList* list = FailureListOf(nestedResult);
  if (list == nullptr) {
    // Only failure lists come from Validate; anything else is kept as text.
    FieldValidationError e;
    e.in = "body";
    e.message = nestedResult.message();
    return Entry(std::move(e));
  }
  // The list is copied since nestedResult is only borrowed; its entries are shared pointers, so
  // the failures themselves are not duplicated.
  return ValidationEntry{nullptr, std::make_shared<ValidationFailureList>(*list)};
}

}  // namespace cav::vdr::runtime

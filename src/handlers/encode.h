// The output encoders: the three option groups every printing command embeds
// under "Encoder Options", and the pieces they share (durations, the item
// sorter, the model flattener).
//
// encodeWithFields unpacks a command result (a record, a list, a paginator)
// into items, filters and sorts them where the variant does, and writes one
// of: the item count, the output of a template, or the items in a format
// (table, csv, json, yaml, xml). Everything is read and rendered in memory
// first: a failure leaves the output untouched, except in template mode,
// where the items before a failing one stay written.
//
// Encoders run on the command's own thread; nothing here is shared.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "cli/fields/fields.h"
#include "cli/streams/streams.h"

namespace cav::flags {
class FieldTable;
}

namespace cav::handlers {

namespace fields = cli::fields;
using cli::streams::WriteCloser;

// A paginator item or command value as an encodable value: fields::FromItem
// with every entity wrapper of the client library understood (see values.h).
fields::Value ItemValue(const std::any& item);

// The option group "Encoder Options".
struct EncodeHandler {
  std::string Format = "table";   // -f, --format
  fields::NamespaceList Fields;   // -F, --field (one path per use)
  bool Terse = false;             // --terse
  bool Group = false;             // --group
  bool Count = false;             // --count
  std::string Template;           // --template
  // Not an option: set by a command before printing; JSON output then stays
  // a list even for one item.
  bool KeepList = false;

  EncodeHandler() = default;
  EncodeHandler(const EncodeHandler&) = default;
  EncodeHandler& operator=(const EncodeHandler&) = default;
  virtual ~EncodeHandler() = default;

  // Writes value to the command output writer (Out of the logger) with the
  // default columns, one row per item (vertical false) or one row per field
  // of each item (vertical true). Failures are returned.
  base::Error encodeWithFields(const fields::Value& value, const std::vector<std::string>& columns,
                               bool vertical);
  base::Error EncodeHorizontal(const fields::Value& value, const std::vector<std::string>& columns) {
    return encodeWithFields(value, columns, false);
  }
  base::Error EncodeVertical(const fields::Value& value, const std::vector<std::string>& columns) {
    return encodeWithFields(value, columns, true);
  }
  // The same, writing to out.
  virtual base::Error EncodeTo(WriteCloser& out, const fields::Value& value,
                               const std::vector<std::string>& columns, bool vertical);

  // The checks encodeWithFields makes before reading anything (an invalid
  // --filter-term, an invalid duration). Commands call it before their first
  // request so that such a mistake costs none.
  base::Error Check() const { return Validate(); }

  // The count mode: the number of items and a line break.
  base::Error count(WriteCloser& out, const std::vector<fields::Value>& items) const;
  // The template mode on the items (Template, Group).
  base::Error encodeTemplate(WriteCloser& out, const std::vector<fields::Value>& items) const;

  static const flags::FieldTable& FlagFields();

 protected:
  // Checks made before anything is read (an invalid template is not one of
  // them: it is reported when the items are printed).
  virtual base::Error Validate() const { return {}; }
  // Filters and sorts the unpacked items in place.
  virtual base::Error Prepare(std::vector<fields::Value>& items) { (void)items; return {}; }
  // Chooses the mode and writes the items.
  base::Error Emit(WriteCloser& out, const std::vector<fields::Value>& items,
                   const std::vector<std::string>& columns, bool vertical);
};

// The group "Filter options".
struct FilterOptions {
  std::string FilterField = "Name";  // --filter-field
  std::string FilterTerm;            // --filter-term

  static const flags::FieldTable& FlagFields();
};

// EncodeHandler with a regular-expression filter on one field.
struct FilterEncodeHandler : EncodeHandler {
  FilterOptions Filters;

  static const flags::FieldTable& FlagFields();

 protected:
  base::Error Validate() const override;
  base::Error Prepare(std::vector<fields::Value>& items) override;
  // Keeps the items whose filter field matches the term; keep[i] for items[i].
  base::Error FilterTerm(const std::vector<fields::Value>& items, std::vector<bool>& keep) const;
};

// The group "Date filter options".
struct DateFilterOptions {
  std::string OlderThan;                 // --older-than
  std::string NewerThan;                 // --newer-than
  std::string DateField = "DateCreated"; // --date-field

  static const flags::FieldTable& FlagFields();
};

// The group "Sort options".
struct SortOptions {
  std::string SortBy;    // --sort-by
  bool Reverse = false;  // --reverse-sort

  static const flags::FieldTable& FlagFields();
};

// FilterEncodeHandler with date filters and sorting (the generic list command).
struct FilteringEncodeHandler : FilterEncodeHandler {
  DateFilterOptions DateFilters;
  SortOptions Sort;
  // Not an option: the clock of the date filters (the process's when null).
  // The current time is read once per listing.
  base::Env* Clock = nullptr;

  static const flags::FieldTable& FlagFields();

 protected:
  base::Error Validate() const override;
  base::Error Prepare(std::vector<fields::Value>& items) override;
};

// The help text of the output formats, for the help of commands that print
// through an encoder.
std::string_view EncoderHelp();

// The age a date filter (--older-than, --newer-than) is given: a signed
// decimal count and one unit suffix, s, m, h, d (86,400 s), w (7 d) or
// y (365 d). Fails with "expected at least 2
// characters, got %d: Invalid duration syntax", "invalid duration unit %q",
// the number conversion's failure, or "invalid duration %q" for a negative
// count or one whose nanoseconds leave the 64-bit range.
base::Result<std::chrono::nanoseconds> ParseFilterAge(std::string_view text);

// The sorter of one item list.
class EntitySort {
 public:
  using KeyLookup = std::function<base::Result<fields::Value>(const fields::Value& item)>;

  EntitySort(std::vector<fields::Value>& items, KeyLookup keyLookup, bool reverse)
      : items_(items), keyLookup_(std::move(keyLookup)), reverse_(reverse) {}

  // Looks up every key first: the first lookup failure, or "Could not make
  // comparison" when two keys cannot be compared (different kinds, a missing
  // key, a kind without an order), is returned and the items stay as they
  // were. Otherwise sorts the items by their keys, ascending or (reverse)
  // descending; texts by bytes, numbers numerically, dates by instant.
  base::Error Sort();

  // The comparison-sort operations on the looked-up keys (valid after Sort
  // succeeded): Less(i, j) answers in the sorter's direction.
  std::size_t Len() const { return items_.size(); }
  bool Less(std::size_t i, std::size_t j) const;
  void Swap(std::size_t i, std::size_t j);

 private:
  std::vector<fields::Value>& items_;
  KeyLookup keyLookup_;
  bool reverse_;
  std::vector<fields::Value> keys_;
};

// The key function of EntitySort: GetOne(item, field).
EntitySort::KeyLookup CreateSortKeyFunc(std::string field);

// The collector of a model's field paths.
class FlatModel {
 public:
  // Flattens a value that offers Model and Name: an entity kind
  // (std::shared_ptr<Entity>), an entity wrapper (APIEntity, or any
  // connector::Entity pointer). Anything else fails with "type %T does not
  // support flattening".
  base::Error Flatten(const std::any& value);
  // Flattens model (an entity::ModelRef, a models::ConstRecordRef or a
  // fields::Value holding a record) named name: every leaf reachable without
  // passing a list, a map or an unset reference, at most four parts deep; a
  // date is one leaf. A model that is no record fails with "type %q not
  // supported while flattening %s: %+v".
  base::Error FlattenModel(const std::any& model, std::string name);

  // The paths collected so far, in the order found.
  const std::vector<std::string>& UnsafeFlattening() const { return paths_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::vector<std::string> paths_;
};

// The columns of a flattened model, or the flattener's failure.
base::Result<std::vector<std::string>> FlattenedColumns(const std::any& value);

}  // namespace cav::handlers

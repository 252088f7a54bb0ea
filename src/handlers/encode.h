// The output encoders: the option groups every printing command embeds
// under "Encoder Options" (with the filter, date filter and sort groups of
// the listing variants), and the pieces they share (the filter ages, the
// sort keys, the model flattener).
//
// encodeWithFields unpacks a command result (a record, a list, a paginator)
// into items, filters and sorts them where the variant does, and writes one
// of: the item count, the output of a template, or the items in a format
// (table, csv, json, yaml, xml).
//
// A listing is read one item at a time and never held whole. csv, json,
// yaml, xml, templates and the count write each item as its page arrives
// (in pieces of about 64 KiB), so a failure part-way leaves the items before
// it written. What needs every item keeps only what it must, and writes
// nothing before the last item is in: a table keeps its wrapped cell texts
// (its column widths depend on every row), a sorted listing its sort keys
// and each item's finished text, --group the items themselves. A failure
// found before anything is written (a bad template, an invalid filter, a
// sort key that cannot be compared) leaves the output untouched.
//
// Encoders run on the command's own thread; nothing here is shared.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "cli/fields/fields.h"
#include "cli/streams/streams.h"
#include "flags/record.h"

namespace cav::flags {
class FieldTable;
}

namespace re2 {
class RE2;
}

namespace cav::handlers {

namespace fields = cli::fields;
using cli::streams::WriteCloser;

namespace render {
class ChunkedWriter;
}
struct SortOptions;

// The format an encoder writes unless told otherwise.
inline constexpr const char* kDefaultFormat = "table";

// The option group "Encoder Options". Its options are checked before the
// command that holds it runs (CheckOptions, which the parser calls): a
// template that does not parse, a format no encoder writes, a --field path
// that the printed record cannot have, and the checks of the filtering
// variants are refused then, naming the option, so that such a mistake
// costs no request and makes nothing.
struct EncodeHandler : flags::Checker {
  std::string Format = kDefaultFormat;  // -f, --format
  fields::NamespaceList Fields;   // -F, --field (one path per use)
  bool Terse = false;             // --terse
  bool Group = false;             // --group
  bool Count = false;             // --count
  std::string Template;           // --template
  // Not an option: set by a command before printing; JSON output then stays
  // a list even for one item.
  bool KeepList = false;
  // Not an option: the template --terse stands for. Commands whose items are
  // identified by another field than Id (a configuration by its name) set it.
  std::string TerseTemplate = "{{.Id}}";
  // Not an option: the record every printed item is, when the command knows
  // it before its work; --field paths are checked against it then. Null when
  // the items are of several kinds or known only from the reply.
  const schema::RecordSchema* PrintedRecord = nullptr;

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

  // The checks made before the command runs (above). The parser makes them
  // for every command; a command may call Check again itself.
  base::Error CheckOptions() const override;
  base::Error Check() const { return CheckOptions(); }
  // The --field paths checked against the record every item is, when the
  // chosen mode prints columns: what CheckOptions does with PrintedRecord,
  // for a command whose record depends on its other options.
  base::Error CheckFields(const schema::RecordSchema& record) const;

  // The count mode and the template mode (Template, Group) over an item
  // list, offered to the encoder's users (the filtering variants inherit
  // them). encodeWithFields streams both modes through its own sinks; no
  // command calls these.
  base::Error count(WriteCloser& out, const std::vector<fields::Value>& items) const;
  base::Error encodeTemplate(WriteCloser& out, const std::vector<fields::Value>& items) const;

  static const flags::FieldTable& FlagFields();

 protected:
  // The filtering variants' checks made before anything is requested (an
  // invalid filter term, an invalid duration); encodeWithFields makes them
  // again before it reads anything.
  virtual base::Error Validate() const { return {}; }
  // Called once per listing before its first item: prepares what Keep needs.
  virtual base::Error StartListing() { return {}; }
  // Whether an item passes the filters; a lookup failure is returned.
  virtual base::Result<bool> Keep(const fields::Value& item) {
    (void)item;
    return true;
  }
  // The sort to apply, or nullptr for the items' own order.
  virtual const SortOptions* Sorting() const { return nullptr; }

 private:
  // Whether the options choose a format that prints columns (csv, table).
  bool PrintsColumns() const;
  // The pipeline after the checks, writing to out.
  base::Error Stream(render::ChunkedWriter& out, const fields::Value& value,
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
  base::Error StartListing() override;
  // The filter term: whether the item's filter field matches it.
  base::Result<bool> Keep(const fields::Value& item) override;

 private:
  std::shared_ptr<const re2::RE2> term_;  // compiled by StartListing; null without a term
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
  base::Error StartListing() override;
  base::Result<bool> Keep(const fields::Value& item) override;
  const SortOptions* Sorting() const override { return Sort.SortBy.empty() ? nullptr : &Sort; }

 private:
  // The cut-offs of --older-than and --newer-than, fixed when the listing starts.
  std::optional<schema::Date> olderCut_, newerCut_;
};

// The age a date filter (--older-than, --newer-than) is given: a signed
// decimal count and one unit suffix, s, m, h, d (86,400 s), w (7 d) or
// y (365 d). Fails with "expected at least 2
// characters, got %d: Invalid duration syntax", "invalid duration unit %q",
// the number conversion's failure, or "invalid duration %q" for a negative
// count or one whose nanoseconds leave the 64-bit range.
base::Result<std::chrono::nanoseconds> ParseFilterAge(std::string_view text);

// A sort key as a sorted listing compares it: a whole or floating-point number, a
// text, or a date (by its instant); anything else has no order. Keys hold
// copies, never the item they were read from.
struct SortKey {
  enum class Class { None, Number, Text, Date };
  Class cls = Class::None;
  bool whole = false;     // a Number that is a whole number (in integer)
  std::int64_t integer = 0;  // a whole number, or a date's nanoseconds since the epoch
  double number = 0;
  std::string text;

  static SortKey Of(const fields::Value& v);
  // Whether the key can take part in an order at all (NaN cannot).
  bool Ordered() const;
  // Whether both keys are ordered and of one class.
  static bool Comparable(const SortKey& a, const SortKey& b);
  static bool Less(const SortKey& a, const SortKey& b);
};

// The collector of a model's field paths.
class FlatModel {
 public:
  // Flattens a value that offers Model and Name: an entity kind
  // (std::shared_ptr<Entity>), an entity wrapper (APIEntity, or any
  // connector::Entity pointer). Anything else fails with "type %T does not
  // support flattening".
  base::Error Flatten(const std::any& value);
  // Flattens model (an entity::ModelRef, a schema::ConstRecordRef or a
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

#include "handlers/encode.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <numeric>

#include "base/utf8.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/entity.h"
#include "cli/logger/logger.h"
#include "flags/value.h"
#include "handlers/entity.h"
#include "handlers/render.h"
#include "handlers/templating/template.h"
#include "handlers/values.h"

namespace cav::handlers {

namespace models = cartavokit::entity::models;
using fields::Value;

namespace {

base::Error WriteAll(WriteCloser& out, std::string_view text) {
  if (text.empty()) return {};
  auto n = out.Write(text);
  if (!n.ok()) return n.error();
  return {};
}

std::shared_ptr<WriteCloser> CommandOutput() {
  std::shared_ptr<WriteCloser> out = cli::logger::Log().Out;
  if (!out) out = cli::streams::ProcessStdout();
  return out;
}

// The regular expression of --filter-term, or its compile failure.
base::Result<std::shared_ptr<const RE2>> CompileTerm(const std::string& term) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<const RE2>(term, options);
  if (!re->ok()) return base::Errorf("error parsing regexp: {}", re->error());
  return re;
}

}  // namespace

// ---- the pipeline ----

base::Error EncodeHandler::encodeWithFields(const Value& value, const std::vector<std::string>& columns,
                                            bool vertical) {
  return EncodeTo(*CommandOutput(), value, columns, vertical);
}

base::Error EncodeHandler::EncodeTo(WriteCloser& out, const Value& value,
                                    const std::vector<std::string>& columns, bool vertical) {
  CAV_RETURN_IF_ERROR(Validate());
  std::vector<Value> items;
  CAV_RETURN_IF_ERROR(fields::Unpack(value, items, AdaptItem));
  CAV_RETURN_IF_ERROR(Prepare(items));
  return Emit(out, items, columns, vertical);
}

base::Error EncodeHandler::count(WriteCloser& out, const std::vector<Value>& items) const {
  return WriteAll(out, fmt::format("{}\n", items.size()));
}

base::Error EncodeHandler::encodeTemplate(WriteCloser& out, const std::vector<Value>& items) const {
  CAV_ASSIGN_OR_RETURN(templating::Template tpl, templating::Parse(Template, "encoder"));
  const templating::Hooks& hooks = TemplateHooks();
  if (Group) {
    std::string text;
    CAV_RETURN_IF_ERROR(tpl.Execute(text, TemplateValue(Value::List(items)), hooks));
    text += '\n';
    return WriteAll(out, text);
  }
  // The outputs of the items before a failing one are written whole; the
  // failing item's partial output is not.
  std::string text;
  for (const Value& item : items) {
    std::string one;
    if (base::Error err = tpl.Execute(one, TemplateValue(item), hooks)) {
      CAV_RETURN_IF_ERROR(WriteAll(out, text));
      return err;
    }
    text += one;
    text += '\n';
  }
  return WriteAll(out, text);
}

namespace {

// The columns of one item when none are given: its record's flattened paths.
base::Result<std::vector<std::string>> AutoColumns(const Value& item) {
  if (item.type() == Value::Type::Record) {
    FlatModel flat;
    CAV_RETURN_IF_ERROR(flat.FlattenModel(item, std::string(item.record().schema->name())));
    return flat.UnsafeFlattening();
  }
  if (item.type() == Value::Type::Json && item.json().is_object()) {
    std::vector<std::string> out;
    for (auto it = item.json().begin(); it != item.json().end(); ++it) {
      if (!it.value().is_structured()) out.push_back(it.key());
    }
    return out;
  }
  return base::Error::New("Cannot auto generate headers, and none provided. Please choose a different output format");
}

}  // namespace

base::Error EncodeHandler::Emit(WriteCloser& out, const std::vector<Value>& items,
                                const std::vector<std::string>& columns, bool vertical) {
  if (Count) return count(out, items);
  if (Terse) Template = "{{.Id}}";
  if (!Template.empty()) return encodeTemplate(out, items);

  std::string text;
  if (Format == "xml") {
    text = render::XMLText(items);
  } else if (Format == "json") {
    text = render::JSONText(items, KeepList);
  } else if (Format == "yaml") {
    text = render::YAMLText(items);
  } else {
    std::vector<std::string> cols = Fields.empty() ? columns : std::vector<std::string>(Fields.begin(), Fields.end());
    if (cols.empty()) {
      if (items.size() > 1) {
        return base::Error::New(
            "Cannot auto generate headers, and none provided. Please choose a different output format");
      }
      if (items.size() == 1) {
        CAV_ASSIGN_OR_RETURN(cols, AutoColumns(items[0]));
      }
    }
    if (Format == "csv") {
      CAV_ASSIGN_OR_RETURN(text, render::CSVText(items, cols));
    } else if (Format == "table") {
      CAV_ASSIGN_OR_RETURN(text, render::TableText(items, cols, vertical));
    } else {
      return base::Errorf("Did not recognize format {}", base::Quote(Format));
    }
  }
  return WriteAll(out, text);
}

// ---- filter term ----

base::Error FilterEncodeHandler::Validate() const {
  if (!Filters.FilterTerm.empty()) CAV_RETURN_IF_ERROR(CompileTerm(Filters.FilterTerm).error());
  return {};
}

base::Error FilterEncodeHandler::FilterTerm(const std::vector<Value>& items, std::vector<bool>& keep) const {
  keep.assign(items.size(), true);
  if (Filters.FilterTerm.empty()) return {};
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<const RE2> re, CompileTerm(Filters.FilterTerm));
  for (std::size_t i = 0; i < items.size(); ++i) {
    CAV_ASSIGN_OR_RETURN(Value v, fields::GetOne(items[i], Filters.FilterField));
    keep[i] = RE2::PartialMatch(v.String(), *re);
  }
  return {};
}

namespace {

void KeepMarked(std::vector<Value>& items, const std::vector<bool>& keep) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (keep[i]) items[w++] = std::move(items[i]);
  }
  items.resize(w);
}

}  // namespace

base::Error FilterEncodeHandler::Prepare(std::vector<Value>& items) {
  std::vector<bool> keep;
  CAV_RETURN_IF_ERROR(FilterTerm(items, keep));
  KeepMarked(items, keep);
  return {};
}

// ---- date filters and sorting ----

base::Error FilteringEncodeHandler::Validate() const {
  CAV_RETURN_IF_ERROR(FilterEncodeHandler::Validate());
  if (!DateFilters.OlderThan.empty()) CAV_RETURN_IF_ERROR(ParseFilterAge(DateFilters.OlderThan).error());
  if (!DateFilters.NewerThan.empty()) CAV_RETURN_IF_ERROR(ParseFilterAge(DateFilters.NewerThan).error());
  return {};
}

namespace {

// now minus d, as a date.
models::Date CutOff(std::chrono::system_clock::time_point now, std::chrono::nanoseconds d) {
  std::int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // Both operands are within the 64-bit range; their difference may not be.
  __int128 cut = static_cast<__int128>(nowNs) - d.count();
  std::int64_t seconds = static_cast<std::int64_t>(cut / 1'000'000'000);
  std::int64_t nanos = static_cast<std::int64_t>(cut % 1'000'000'000);
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --seconds;
  }
  return models::Date::FromUnix(seconds, static_cast<std::int32_t>(nanos));
}

}  // namespace

base::Error FilteringEncodeHandler::Prepare(std::vector<Value>& items) {
  std::vector<bool> keep;
  CAV_RETURN_IF_ERROR(FilterTerm(items, keep));

  const bool older = !DateFilters.OlderThan.empty();
  const bool newer = !DateFilters.NewerThan.empty();
  if (older || newer) {
    base::Env& env = Clock ? *Clock : base::Env::Default();
    auto now = env.Now();  // once per listing
    std::optional<models::Date> olderCut, newerCut;
    if (older) {
      CAV_ASSIGN_OR_RETURN(auto d, ParseFilterAge(DateFilters.OlderThan));
      olderCut = CutOff(now, d);
    }
    if (newer) {
      CAV_ASSIGN_OR_RETURN(auto d, ParseFilterAge(DateFilters.NewerThan));
      newerCut = CutOff(now, d);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      CAV_ASSIGN_OR_RETURN(Value v, fields::GetOne(items[i], DateFilters.DateField));
      if (v.type() != Value::Type::Date) return base::Error::New("Failed to create dater interface");
      const models::Date& date = v.date();
      if (olderCut && date.After(*olderCut)) keep[i] = false;
      if (newerCut && date.Before(*newerCut)) keep[i] = false;
    }
  }
  KeepMarked(items, keep);

  if (!Sort.SortBy.empty()) {
    EntitySort sorter(items, CreateSortKeyFunc(Sort.SortBy), Sort.Reverse);
    CAV_RETURN_IF_ERROR(sorter.Sort());
  }
  return {};
}

// ---- help ----

std::string_view EncoderHelp() {
  return R"(Output formats (--format):
  table  one row per item (or, for single records, one row per field), with a
         border above the first and below the last row, one blank of padding
         in each cell and centred headers; long cells wrap at 50 columns.
  csv    a header line when there are two or more columns, then one line per
         item.
  json   one object for a single record, else a list.
  yaml   a list of items in block style, keys in sorted order; texts are
         quoted only where they would read as another type.
  xml    one element per item named after its record type, one child per set
         field; map entries as <Entry Key="key">value</Entry>.
--field (-F) chooses the columns of table and csv output.
--template prints each item through a template ({{.Id}} prints the Id field;
{{.Owner.Name}}, {{range .List}}...{{end}}, {{if ...}}, {{with ...}} and the
functions and or not len index slice eq ne lt le gt ge print printf println
html js urlquery are available); with --group the template gets all items at
once. --terse is --template='{{.Id}}'. --count prints the number of items.)";
}

// ---- durations ----

base::Result<std::chrono::nanoseconds> ParseFilterAge(std::string_view text) {
  if (text.size() < 2) {
    return base::Errorf("expected at least 2 characters, got {}: Invalid duration syntax", text.size());
  }
  char unit = text.back();
  std::int64_t seconds = 0;
  switch (unit) {
    case 's': seconds = 1; break;
    case 'm': seconds = 60; break;
    case 'h': seconds = 3600; break;
    case 'd': seconds = 86400; break;
    case 'w': seconds = 604800; break;
    case 'y': seconds = 31536000; break;
    default: {
      unsigned char c = static_cast<unsigned char>(unit);
      std::string shown = (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\')
                              ? std::string(1, unit)
                              : (c == '\'' ? "\\'" : c == '\\' ? "\\\\" : fmt::format("\\x{:02x}", c));
      return base::Errorf("invalid duration unit '{}'", shown);
    }
  }
  std::string_view number = text.substr(0, text.size() - 1);
  std::int64_t count = 0;
  base::Error err = flags::detail::ParseInt(number, 10, 64, &count);
  bool digitsOnly = !number.empty() &&
                    std::all_of(number.begin() + (number[0] == '-' || number[0] == '+' ? 1 : 0), number.end(),
                                [](char c) { return c >= '0' && c <= '9'; }) &&
                    number.size() > (number[0] == '-' || number[0] == '+' ? 1u : 0u);
  if (err) {
    // A count of digits that does not fit is an overflow, not a syntax error.
    if (digitsOnly) return base::Errorf("invalid duration {}", base::Quote(text));
    return err;
  }
  constexpr std::int64_t kNanos = 1'000'000'000;
  if (count < 0 || count > std::numeric_limits<std::int64_t>::max() / (seconds * kNanos)) {
    return base::Errorf("invalid duration {}", base::Quote(text));
  }
  return std::chrono::nanoseconds(count * seconds * kNanos);
}

// ---- sorting ----

namespace {

enum class KeyClass { Number, Text, Date, None };

KeyClass ClassOf(const Value& v) {
  switch (v.type()) {
    case Value::Type::Int:
    case Value::Type::Float: return KeyClass::Number;
    case Value::Type::Text: return KeyClass::Text;
    case Value::Type::Date: return KeyClass::Date;
    default: return KeyClass::None;
  }
}

bool KeyLess(const Value& a, const Value& b) {
  switch (ClassOf(a)) {
    case KeyClass::Number:
      if (a.type() == Value::Type::Int && b.type() == Value::Type::Int) return a.integer() < b.integer();
      return (a.type() == Value::Type::Int ? double(a.integer()) : a.number()) <
             (b.type() == Value::Type::Int ? double(b.integer()) : b.number());
    case KeyClass::Text: return a.text() < b.text();
    case KeyClass::Date: return a.date().UnixNano() < b.date().UnixNano();
    case KeyClass::None: return false;
  }
  return false;
}

}  // namespace

base::Error EntitySort::Sort() {
  keys_.clear();
  keys_.reserve(items_.size());
  for (const Value& item : items_) {
    CAV_ASSIGN_OR_RETURN(Value key, keyLookup_(item));
    keys_.push_back(std::move(key));
  }
  if (items_.size() < 2) return {};
  KeyClass cls = ClassOf(keys_[0]);
  for (const Value& k : keys_) {
    // NaN has no place in an order.
    bool nan = k.type() == Value::Type::Float && k.number() != k.number();
    if (cls == KeyClass::None || ClassOf(k) != cls || nan) {
      keys_.clear();
      return base::Error::New("Could not make comparison");
    }
  }
  std::vector<std::size_t> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return Less(i, j); });
  std::vector<Value> items;
  std::vector<Value> keys;
  items.reserve(order.size());
  keys.reserve(order.size());
  for (std::size_t i : order) {
    items.push_back(std::move(items_[i]));
    keys.push_back(std::move(keys_[i]));
  }
  items_ = std::move(items);
  keys_ = std::move(keys);
  return {};
}

bool EntitySort::Less(std::size_t i, std::size_t j) const {
  return reverse_ ? KeyLess(keys_[j], keys_[i]) : KeyLess(keys_[i], keys_[j]);
}

void EntitySort::Swap(std::size_t i, std::size_t j) {
  std::swap(items_[i], items_[j]);
  if (i < keys_.size() && j < keys_.size()) std::swap(keys_[i], keys_[j]);
}

EntitySort::KeyLookup CreateSortKeyFunc(std::string field) {
  return [field = std::move(field)](const Value& item) { return fields::GetOne(item, field); };
}

// ---- flattening ----

namespace {

constexpr std::size_t kMaxFlattenDepth = 5;

void Walk(models::ConstRecordRef r, const std::string& path, std::size_t depth, std::vector<std::string>& out);

void Leaf(const std::string& path, std::vector<std::string>& out) {
  out.push_back(path.empty() ? path : path.substr(1));
}

void WalkField(const models::Field& f, const void* rec, const std::string& path, std::size_t depth,
               std::vector<std::string>& out) {
  if (depth >= kMaxFlattenDepth) return;
  using models::Kind;
  switch (f.kind) {
    case Kind::Text:
    case Kind::Int64:
    case Kind::Int32:
    case Kind::Float:
    case Kind::Bool:
    case Kind::Date: Leaf(path, out); return;
    case Kind::Record:
    case Kind::Included: Walk(f.RecordAt(rec), path, depth, out); return;
    case Kind::OptionalRecord:
    case Kind::OptionalIncluded: {
      // A reference uses one depth step of its own.
      models::ConstRecordRef r = f.RecordAt(rec);
      if (r && depth + 1 < kMaxFlattenDepth) Walk(r, path, depth + 1, out);
      return;
    }
    case Kind::OptionalDate:
    case Kind::OptionalInt64:
    case Kind::OptionalInt32:
    case Kind::OptionalText:
    case Kind::OptionalFloat: {
      // Set references lead to their leaf; unset ones add nothing.
      if (!f.IsEmpty(rec) && depth + 1 < kMaxFlattenDepth) Leaf(path, out);
      return;
    }
    default: return;  // lists, maps, objects, raw JSON
  }
}

// The fields of record r, which stands at path and depth.
void Walk(models::ConstRecordRef r, const std::string& path, std::size_t depth, std::vector<std::string>& out) {
  if (!r || depth >= kMaxFlattenDepth) return;
  for (const models::Field& f : r.schema->fields()) {
    WalkField(f, r.data, path + "." + std::string(f.name), depth + 1, out);
  }
}

std::string TypeNameOf(const std::any& v) {
  if (!v.has_value()) return "<nil>";
  return flags::detail::Demangle(v.type());
}

}  // namespace

base::Error FlatModel::Flatten(const std::any& value) {
  if (const auto* kind = std::any_cast<EntityPtr>(&value); kind && *kind) {
    return FlattenModel((*kind)->Model(), (*kind)->Name());
  }
  if (const auto* kind = std::any_cast<Entity*>(&value); kind && *kind) {
    return FlattenModel((*kind)->Model(), (*kind)->Name());
  }
  if (const auto* e = std::any_cast<APIEntity>(&value); e && *e) {
    return FlattenModel((*e)->Model(), (*e)->Name());
  }
  if (const auto* e = std::any_cast<std::shared_ptr<cartavokit::connector::Entity>>(&value); e && *e) {
    return FlattenModel((*e)->Model(), (*e)->Name());
  }
  return base::Errorf("type {} does not support flattening", TypeNameOf(value));
}

base::Error FlatModel::FlattenModel(const std::any& model, std::string name) {
  name_ = std::move(name);
  models::ConstRecordRef ref;
  if (const auto* m = std::any_cast<cartavokit::entity::ModelRef>(&model)) {
    ref = m->ref;
  } else if (const auto* r = std::any_cast<models::ConstRecordRef>(&model)) {
    ref = *r;
  } else if (const auto* v = std::any_cast<Value>(&model); v && v->type() == Value::Type::Record) {
    ref = v->record();
  }
  if (!ref) {
    std::string shown = "<nil>";
    if (const auto* v = std::any_cast<Value>(&model)) shown = v->String();
    return base::Errorf("type {} not supported while flattening {}: {}", base::Quote(TypeNameOf(model)), name_,
                        shown);
  }
  Walk(ref, "", 0, paths_);
  return {};
}

base::Result<std::vector<std::string>> FlattenedColumns(const std::any& value) {
  FlatModel flat;
  CAV_RETURN_IF_ERROR(flat.Flatten(value));
  return flat.UnsafeFlattening();
}

}  // namespace cav::handlers

#include "handlers/encode.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "base/memory.h"
#include "base/utf8.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/entity.h"
#include "cli/logger/logger.h"
#include "flags/record.h"
#include "flags/value.h"
#include "handlers/entity.h"
#include "handlers/exporters.h"
#include "handlers/render.h"
#include "handlers/templating/template.h"
#include "handlers/values.h"

namespace cav::flags::detail {
// A field-selection list is an option list of texts, one path per use.
template <>
struct Traits<cli::fields::NamespaceList> : Traits<std::vector<std::string>> {};
}  // namespace cav::flags::detail

namespace cav::handlers {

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

namespace {

constexpr std::string_view kNoHeaders =
    "Cannot auto generate headers, and none provided. Please choose a different output format";

// One item made ready for output: its finished text, and the item itself
// for the one mode that needs every item at the end (--group).
struct Piece {
  std::string text;
  std::unique_ptr<Value> item;
};

// Where the kept items of a listing go, in output order. Render does the
// work that depends on the item alone and may run before the order is known
// (a sorted listing renders on arrival and puts after sorting); Put takes the
// rendered items in output order and writes them or keeps what the end needs.
class Sink {
 public:
  explicit Sink(render::ChunkedWriter& out) : out_(out) {}
  virtual ~Sink() = default;
  virtual base::Result<Piece> Render(const Value& item) = 0;
  virtual void Put(Piece piece) = 0;
  virtual base::Error Finish() = 0;
  // Whether the items before one that fails to render are still written
  // (the template mode); otherwise a failure writes nothing more.
  virtual bool WritesBeforeFailure() const { return false; }
  // Whether the sink prints columns, chosen from the item itself when none
  // are given.
  virtual bool UsesColumns() const { return false; }
  virtual void SetColumns(std::vector<std::string> columns) { (void)columns; }

 protected:
  render::ChunkedWriter& out_;
};

class CountSink : public Sink {
 public:
  using Sink::Sink;
  base::Result<Piece> Render(const Value&) override { return Piece{}; }
  void Put(Piece) override { ++count_; }
  base::Error Finish() override {
    out_.Add(fmt::format("{}\n", count_));
    return {};
  }

 private:
  std::uint64_t count_ = 0;
};

class TemplateSink : public Sink {
 public:
  TemplateSink(render::ChunkedWriter& out, templating::Template tpl) : Sink(out), tpl_(std::move(tpl)) {}
  // The failing item's partial output is not written.
  base::Result<Piece> Render(const Value& item) override {
    Piece p;
    CAV_RETURN_IF_ERROR(tpl_.Execute(p.text, TemplateValue(item), TemplateHooks()));
    p.text += '\n';
    return p;
  }
  void Put(Piece piece) override { out_.Add(piece.text); }
  base::Error Finish() override { return {}; }
  bool WritesBeforeFailure() const override { return true; }

 private:
  templating::Template tpl_;
};

// --group: the template gets every item at once, so the items are kept.
class GroupSink : public Sink {
 public:
  GroupSink(render::ChunkedWriter& out, templating::Template tpl) : Sink(out), tpl_(std::move(tpl)) {}
  base::Result<Piece> Render(const Value& item) override { return Piece{{}, std::make_unique<Value>(item)}; }
  void Put(Piece piece) override { items_.push_back(std::move(*piece.item)); }
  base::Error Finish() override {
    std::string text;
    CAV_RETURN_IF_ERROR(tpl_.Execute(text, TemplateValue(Value::List(std::move(items_))), TemplateHooks()));
    text += '\n';
    out_.Add(text);
    return {};
  }

 private:
  templating::Template tpl_;
  std::vector<Value> items_;
};

// One item prints as an object unless the output must stay a list, so the
// first item waits for the second (or the end) to tell which.
class JSONSink : public Sink {
 public:
  JSONSink(render::ChunkedWriter& out, bool keepList) : Sink(out), keepList_(keepList) {}
  base::Result<Piece> Render(const Value& item) override { return Piece{render::JSONElement(item), nullptr}; }
  void Put(Piece piece) override {
    ++count_;
    if (count_ == 1 && !keepList_) {
      first_ = std::move(piece.text);
      return;
    }
    if (count_ == 2 && !keepList_) {
      out_.Add("[\n  ");
      out_.Add(first_);
      first_.clear();
      first_.shrink_to_fit();
    } else if (count_ == 1) {
      out_.Add("[\n  ");
    }
    if (count_ >= 2) out_.Add(",\n  ");
    out_.Add(piece.text);
  }
  base::Error Finish() override {
    if (count_ == 0) {
      out_.Add("[]\n");
    } else if (count_ == 1 && !keepList_) {
      out_.Add(render::JSONDocument(first_));
      out_.Add("\n");
    } else {
      out_.Add("\n]\n");
    }
    return {};
  }

 private:
  bool keepList_;
  std::uint64_t count_ = 0;
  std::string first_;
};

class YAMLSink : public Sink {
 public:
  using Sink::Sink;
  base::Result<Piece> Render(const Value& item) override { return Piece{render::YAMLItem(item), nullptr}; }
  void Put(Piece piece) override {
    any_ = true;
    out_.Add(piece.text);
  }
  base::Error Finish() override {
    if (!any_) out_.Add("[]\n");
    return {};
  }

 private:
  bool any_ = false;
};

class XMLSink : public Sink {
 public:
  using Sink::Sink;
  base::Result<Piece> Render(const Value& item) override { return Piece{render::XMLItem(item), nullptr}; }
  void Put(Piece piece) override {
    if (piece.text.empty()) return;
    if (wrote_) out_.Add("\n");
    wrote_ = true;
    out_.Add(piece.text);
  }
  base::Error Finish() override {
    out_.Add("\n");
    return {};
  }

 private:
  bool wrote_ = false;
};

// The header record goes out with the first record (or at the end), so that
// a first item that fails leaves the output empty.
class CSVSink : public Sink {
 public:
  using Sink::Sink;
  base::Result<Piece> Render(const Value& item) override {
    CAV_ASSIGN_OR_RETURN(std::string record, render::CSVItem(item, paths_));
    return Piece{std::move(record), nullptr};
  }
  void Put(Piece piece) override {
    Header();
    out_.Add(piece.text);
  }
  base::Error Finish() override {
    Header();
    return {};
  }
  bool UsesColumns() const override { return true; }
  void SetColumns(std::vector<std::string> columns) override {
    paths_ = fields::NamespaceList(columns.begin(), columns.end());
  }

 private:
  void Header() {
    if (headerDone_) return;
    headerDone_ = true;
    if (paths_.size() >= 2) out_.Add(CSVRecord(paths_));
  }
  fields::NamespaceList paths_;
  bool headerDone_ = false;
};

// Column widths depend on every row: the rows are kept as their wrapped
// cell texts and the table is written at the end.
class TableSink : public Sink {
 public:
  TableSink(render::ChunkedWriter& out, bool vertical) : Sink(out), vertical_(vertical) {}
  base::Result<Piece> Render(const Value& item) override {
    CAV_ASSIGN_OR_RETURN(std::string packed, render::TableBuilder::PackItem(item, columns_, vertical_));
    return Piece{std::move(packed), nullptr};
  }
  void Put(Piece piece) override {
    if (!table_) table_.emplace(vertical_ ? std::vector<std::string>{} : columns_);
    table_->AddPacked(piece.text);
  }
  base::Error Finish() override {
    if (table_) table_->WriteTo(out_);
    return {};
  }
  bool UsesColumns() const override { return true; }
  void SetColumns(std::vector<std::string> columns) override { columns_ = std::move(columns); }

 private:
  bool vertical_;
  std::vector<std::string> columns_;
  std::optional<render::TableBuilder> table_;  // made with the first row
};

// The items of a sorted listing wait here for the last one: each with its
// key and its rendered text. Keys are checked as they come; once two cannot
// be compared the rest is only read for lookup failures, which are reported
// first as they would be by a sorter that looks every key up before
// comparing.
class SortedListing {
 public:
  SortedListing(Sink& sink, const SortOptions& sort) : sink_(sink), sort_(sort) {}

  base::Error Add(const Value& item) {
    CAV_ASSIGN_OR_RETURN(Value v, fields::GetOne(item, sort_.SortBy));
    SortKey key = SortKey::Of(v);
    ++count_;
    if (count_ == 1) {
      first_ = key;
    } else if (!SortKey::Comparable(first_, key)) {
      incomparable_ = true;
      entries_.clear();
      entries_.shrink_to_fit();
    }
    if (incomparable_) return {};
    auto piece = sink_.Render(item);
    if (!piece.ok() && !sink_.WritesBeforeFailure()) return piece.error();
    Entry e{std::move(key), {}, {}};
    if (piece.ok()) {
      e.piece = std::move(*piece);
    } else {
      e.err = piece.error();
    }
    entries_.push_back(std::move(e));
    return {};
  }

  base::Error Finish() {
    if (incomparable_) return base::Error::New("Could not make comparison");
    const bool reverse = sort_.Reverse;
    std::stable_sort(entries_.begin(), entries_.end(), [reverse](const Entry& a, const Entry& b) {
      return reverse ? SortKey::Less(b.key, a.key) : SortKey::Less(a.key, b.key);
    });
    for (Entry& e : entries_) {
      if (e.err) return e.err;
      sink_.Put(std::move(e.piece));
    }
    entries_.clear();
    return sink_.Finish();
  }

 private:
  struct Entry {
    SortKey key;
    Piece piece;
    base::Error err;
  };
  Sink& sink_;
  const SortOptions& sort_;
  std::vector<Entry> entries_;
  std::size_t count_ = 0;
  SortKey first_;
  bool incomparable_ = false;
};

// The failure of a format no encoder writes.
base::Error UnknownFormat(std::string_view format) {
  return base::Errorf("Did not recognize format {}", base::Quote(format));
}

// The sink of the mode the options choose: count, template, or format.
base::Result<std::unique_ptr<Sink>> ChooseSink(const EncodeHandler& enc, render::ChunkedWriter& out,
                                               bool vertical) {
  if (enc.Count) return std::unique_ptr<Sink>(std::make_unique<CountSink>(out));
  if (!enc.Template.empty()) {
    CAV_ASSIGN_OR_RETURN(templating::Template tpl, templating::Parse(enc.Template, "encoder"));
    if (enc.Group) return std::unique_ptr<Sink>(std::make_unique<GroupSink>(out, std::move(tpl)));
    return std::unique_ptr<Sink>(std::make_unique<TemplateSink>(out, std::move(tpl)));
  }
  const std::string& f = enc.Format;
  if (f == "xml") return std::unique_ptr<Sink>(std::make_unique<XMLSink>(out));
  if (f == "json") return std::unique_ptr<Sink>(std::make_unique<JSONSink>(out, enc.KeepList));
  if (f == "yaml") return std::unique_ptr<Sink>(std::make_unique<YAMLSink>(out));
  if (f == "csv") return std::unique_ptr<Sink>(std::make_unique<CSVSink>(out));
  if (f == "table") return std::unique_ptr<Sink>(std::make_unique<TableSink>(out, vertical));
  return UnknownFormat(f);
}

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
  return base::Error::New(std::string(kNoHeaders));
}

// A reply or a record too large for memory ends the listing like any
// other failure.
base::Error OutOfMemory() {
  return base::OutOfMemoryError("not enough memory to read the listing: a page of the reply is too large");
}

}  // namespace

base::Error EncodeHandler::encodeWithFields(const Value& value, const std::vector<std::string>& columns,
                                            bool vertical) {
  return EncodeTo(*CommandOutput(), value, columns, vertical);
}

base::Error EncodeHandler::EncodeTo(WriteCloser& out, const Value& value,
                                    const std::vector<std::string>& columns, bool vertical) {
  CAV_RETURN_IF_ERROR(Validate());
  render::ChunkedWriter writer(out);
  base::Error err;
  try {
    err = Stream(writer, value, columns, vertical);
  } catch (const std::bad_alloc&) {
    err = OutOfMemory();
  }
  // What was finished before a failure is written all the same.
  base::Error written = writer.Flush();
  return err ? err : written;
}

base::Error EncodeHandler::Stream(render::ChunkedWriter& out, const Value& value,
                                  const std::vector<std::string>& columns, bool vertical) {
  if (Terse) Template = TerseTemplate;
  CAV_ASSIGN_OR_RETURN(std::unique_ptr<Sink> sink, ChooseSink(*this, out, vertical));
  std::vector<std::string> cols =
      Fields.empty() ? columns : std::vector<std::string>(Fields.begin(), Fields.end());
  // Without columns a single item prints its own; more items cannot.
  const bool autoColumns = sink->UsesColumns() && cols.empty();
  sink->SetColumns(cols);

  CAV_RETURN_IF_ERROR(StartListing());
  std::optional<SortedListing> sorted;
  if (const SortOptions* sort = Sorting()) sorted.emplace(*sink, *sort);
  auto add = [&](const Value& item) -> base::Error {
    if (sorted) return sorted->Add(item);
    CAV_ASSIGN_OR_RETURN(Piece piece, sink->Render(item));
    sink->Put(std::move(piece));
    return {};
  };

  std::optional<Value> single;
  CAV_RETURN_IF_ERROR(fields::Each(
      value,
      [&](Value item) -> base::Error {
        CAV_ASSIGN_OR_RETURN(bool keep, Keep(item));
        if (!keep) return {};
        if (autoColumns) {
          if (single) return base::Error::New(std::string(kNoHeaders));
          single = std::move(item);
          return {};
        }
        return add(item);
      },
      AdaptItem));
  if (single) {
    CAV_ASSIGN_OR_RETURN(std::vector<std::string> own, AutoColumns(*single));
    sink->SetColumns(std::move(own));
    CAV_RETURN_IF_ERROR(add(*single));
  }
  if (sorted) return sorted->Finish();
  return sink->Finish();
}

base::Error EncodeHandler::count(WriteCloser& out, const std::vector<Value>& items) const {
  return WriteAll(out, fmt::format("{}\n", items.size()));
}

base::Error EncodeHandler::encodeTemplate(WriteCloser& out, const std::vector<Value>& items) const {
  render::ChunkedWriter writer(out);
  base::Error err = [&]() -> base::Error {
    CAV_ASSIGN_OR_RETURN(templating::Template tpl, templating::Parse(Template, "encoder"));
    std::unique_ptr<Sink> sink;
    if (Group) {
      sink = std::make_unique<GroupSink>(writer, std::move(tpl));
    } else {
      sink = std::make_unique<TemplateSink>(writer, std::move(tpl));
    }
    for (const Value& item : items) {
      CAV_ASSIGN_OR_RETURN(Piece piece, sink->Render(item));
      sink->Put(std::move(piece));
    }
    return sink->Finish();
  }();
  base::Error written = writer.Flush();
  return err ? err : written;
}

// ---- the checks before the command runs ----

namespace {

// The failure of an option's value, naming the option.
base::Error OptionRefused(std::string_view option, const base::Error& err) {
  return err.Wrap(fmt::format("invalid argument for flag `{}'", option));
}

}  // namespace

// Only what the chosen mode will use is checked, in the order ChooseSink
// takes the options: with --count neither a template nor a format is used,
// and --field matters only to the formats that print columns.
base::Error EncodeHandler::CheckOptions() const {
  CAV_RETURN_IF_ERROR(Validate());
  if (Count) return {};
  const std::string& text = Terse ? TerseTemplate : Template;
  if (!text.empty()) {
    auto parsed = templating::Parse(text, "encoder");
    if (!parsed.ok()) return OptionRefused(Terse ? "--terse" : "--template", parsed.error());
    return {};
  }
  if (!PrintsColumns() && Format != "xml" && Format != "json" && Format != "yaml") {
    return OptionRefused("--format", UnknownFormat(Format));
  }
  if (PrintedRecord != nullptr) return CheckFields(*PrintedRecord);
  return {};
}

bool EncodeHandler::PrintsColumns() const {
  return !Count && !Terse && Template.empty() && (Format == "csv" || Format == "table");
}

base::Error EncodeHandler::CheckFields(const schema::RecordSchema& record) const {
  if (!PrintsColumns()) return {};
  for (const std::string& path : Fields) {
    if (base::Error err = fields::CheckPath(record, path)) return OptionRefused("--field", err);
  }
  return {};
}

// ---- filter term ----

base::Error FilterEncodeHandler::Validate() const {
  if (!Filters.FilterTerm.empty()) CAV_RETURN_IF_ERROR(CompileTerm(Filters.FilterTerm).error());
  return {};
}

base::Error FilterEncodeHandler::StartListing() {
  term_.reset();
  if (Filters.FilterTerm.empty()) return {};
  CAV_ASSIGN_OR_RETURN(term_, CompileTerm(Filters.FilterTerm));
  return {};
}

base::Result<bool> FilterEncodeHandler::Keep(const Value& item) {
  if (!term_) return true;
  CAV_ASSIGN_OR_RETURN(Value v, fields::GetOne(item, Filters.FilterField));
  return RE2::PartialMatch(v.String(), *term_);
}

// ---- date filters and sorting ----

namespace {

// The age an option gives; a failure names the option and the form it
// expects, as the parser's conversion errors do.
base::Result<std::chrono::nanoseconds> OptionAge(std::string_view option, std::string_view text) {
  auto age = ParseFilterAge(text);
  if (age.ok()) return age;
  return age.error().Wrap(fmt::format(
      "invalid argument for flag `{}' (expected a whole number of 0 or more and one unit of s, m, h, d, w, y, "
      "such as 10d)",
      option));
}

}  // namespace

base::Error FilteringEncodeHandler::Validate() const {
  CAV_RETURN_IF_ERROR(FilterEncodeHandler::Validate());
  if (!DateFilters.OlderThan.empty()) CAV_RETURN_IF_ERROR(OptionAge("--older-than", DateFilters.OlderThan).error());
  if (!DateFilters.NewerThan.empty()) CAV_RETURN_IF_ERROR(OptionAge("--newer-than", DateFilters.NewerThan).error());
  return {};
}

namespace {

// now minus d, as a date.
schema::Date CutOff(std::chrono::system_clock::time_point now, std::chrono::nanoseconds d) {
  std::int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // Both operands are within the 64-bit range; their difference may not be.
  __int128 cut = static_cast<__int128>(nowNs) - d.count();
  std::int64_t seconds = static_cast<std::int64_t>(cut / 1'000'000'000);
  std::int64_t nanos = static_cast<std::int64_t>(cut % 1'000'000'000);
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --seconds;
  }
  return schema::Date::FromUnix(seconds, static_cast<std::int32_t>(nanos));
}

}  // namespace

base::Error FilteringEncodeHandler::StartListing() {
  CAV_RETURN_IF_ERROR(FilterEncodeHandler::StartListing());
  olderCut_.reset();
  newerCut_.reset();
  const bool older = !DateFilters.OlderThan.empty();
  const bool newer = !DateFilters.NewerThan.empty();
  if (!older && !newer) return {};
  base::Env& env = Clock ? *Clock : base::Env::Default();
  auto now = env.Now();  // once per listing
  if (older) {
    CAV_ASSIGN_OR_RETURN(auto d, OptionAge("--older-than", DateFilters.OlderThan));
    olderCut_ = CutOff(now, d);
  }
  if (newer) {
    CAV_ASSIGN_OR_RETURN(auto d, OptionAge("--newer-than", DateFilters.NewerThan));
    newerCut_ = CutOff(now, d);
  }
  return {};
}

// The date of an item is checked even when the term has already dropped it:
// an item without a usable date fails the listing either way.
base::Result<bool> FilteringEncodeHandler::Keep(const Value& item) {
  CAV_ASSIGN_OR_RETURN(bool keep, FilterEncodeHandler::Keep(item));
  if (!olderCut_ && !newerCut_) return keep;
  CAV_ASSIGN_OR_RETURN(Value v, fields::GetOne(item, DateFilters.DateField));
  if (v.type() != Value::Type::Date) return base::Error::New("Failed to create dater interface");
  const schema::Date& date = v.date();
  if (olderCut_ && date.After(*olderCut_)) keep = false;
  if (newerCut_ && date.Before(*newerCut_)) keep = false;
  return keep;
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

SortKey SortKey::Of(const Value& v) {
  SortKey k;
  switch (v.type()) {
    case Value::Type::Int:
      k.cls = Class::Number;
      k.whole = true;
      k.integer = v.integer();
      break;
    case Value::Type::Float:
      k.cls = Class::Number;
      k.number = v.number();
      break;
    case Value::Type::Text:
      k.cls = Class::Text;
      k.text = v.text();
      break;
    case Value::Type::Date:
      k.cls = Class::Date;
      k.integer = v.date().UnixNano();
      break;
    default: break;
  }
  return k;
}

// NaN has no place in an order.
bool SortKey::Ordered() const { return cls != Class::None && !(cls == Class::Number && !whole && number != number); }

bool SortKey::Comparable(const SortKey& a, const SortKey& b) { return a.Ordered() && b.Ordered() && a.cls == b.cls; }

bool SortKey::Less(const SortKey& a, const SortKey& b) {
  switch (a.cls) {
    case Class::Number:
      if (a.whole && b.whole) return a.integer < b.integer;
      return (a.whole ? double(a.integer) : a.number) < (b.whole ? double(b.integer) : b.number);
    case Class::Text: return a.text < b.text;
    case Class::Date: return a.integer < b.integer;
    case Class::None: return false;
  }
  return false;
}

// ---- flattening ----

namespace {

constexpr std::size_t kMaxFlattenDepth = 5;

void Walk(schema::ConstRecordRef r, const std::string& path, std::size_t depth, std::vector<std::string>& out);

void Leaf(const std::string& path, std::vector<std::string>& out) {
  out.push_back(path.empty() ? path : path.substr(1));
}

void WalkField(const schema::Field& f, const void* rec, const std::string& path, std::size_t depth,
               std::vector<std::string>& out) {
  if (depth >= kMaxFlattenDepth) return;
  using schema::Kind;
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
      schema::ConstRecordRef r = f.RecordAt(rec);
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
void Walk(schema::ConstRecordRef r, const std::string& path, std::size_t depth, std::vector<std::string>& out) {
  if (!r || depth >= kMaxFlattenDepth) return;
  for (const schema::Field& f : r.schema->fields()) {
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
  schema::ConstRecordRef ref;
  if (const auto* m = std::any_cast<cartavokit::entity::ModelRef>(&model)) {
    ref = m->ref;
  } else if (const auto* r = std::any_cast<schema::ConstRecordRef>(&model)) {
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

// The option tables, with the option names and texts users see.

const flags::FieldTable& EncodeHandler::FlagFields() {
  static const auto table = flags::Table<EncodeHandler>(
      flags::Field("Format", &EncodeHandler::Format,
                   fmt::format(R"d(short:"f" long:"format" default:"{}" choice:"yaml" choice:"json" choice:"xml" choice:"csv" choice:"table" description:"Output encoder to use")d",
                               kDefaultFormat)),
      flags::Field("Fields", &EncodeHandler::Fields,
                   R"d(short:"F" long:"field" description:"Fields to report (multiple parameters allowed)")d"),
      flags::Field("Terse", &EncodeHandler::Terse,
                   R"d(long:"terse" description:"Only print IDs, if available (same as --template='{{.Id}}')")d"),
      flags::Field("Group", &EncodeHandler::Group,
                   R"d(long:"group" description:"Template items as group")d"),
      flags::Field("Count", &EncodeHandler::Count,
                   R"d(long:"count" description:"Print number of items")d"),
      flags::Field("Template", &EncodeHandler::Template,
                   R"d(long:"template" description:"Template to use for output, the generic way to specify fields (for example --template='{{.Id}} {{.Name}}')")d"),
      flags::Opaque("KeepList", &EncodeHandler::KeepList).Private(),
      flags::Opaque("TerseTemplate", &EncodeHandler::TerseTemplate).Private(),
      flags::Opaque("PrintedRecord", &EncodeHandler::PrintedRecord).Private());
  return table;
}

const flags::FieldTable& FilterOptions::FlagFields() {
  static const auto table = flags::Table<FilterOptions>(
      flags::Field("FilterField", &FilterOptions::FilterField,
                   R"d(long:"filter-field" default:"Name" description:"Choose the field to use when filtering results")d"),
      flags::Field("FilterTerm", &FilterOptions::FilterTerm,
                   R"d(long:"filter-term" description:"Filter by regular expression")d"));
  return table;
}

const flags::FieldTable& FilterEncodeHandler::FlagFields() {
  static const auto table = flags::Table<FilterEncodeHandler>(
      flags::Embed<EncodeHandler>("EncodeHandler"),
      flags::Field("Filters", &FilterEncodeHandler::Filters, R"d(group:"Filter options")d"));
  return table;
}

const flags::FieldTable& DateFilterOptions::FlagFields() {
  static const auto table = flags::Table<DateFilterOptions>(
      flags::Field("OlderThan", &DateFilterOptions::OlderThan,
                   R"d(long:"older-than" description:"Filter for items that are older than the given duration, for example 10d (10 days) or 2y (2 years). Permitted suffixes are s, m, h, d, w, y")d"),
      flags::Field("NewerThan", &DateFilterOptions::NewerThan,
                   R"d(long:"newer-than" description:"Filter for items that are newer than the given duration, for example 5m (5 minutes) or 12h (12 hours). Permitted suffixes are s, m, h, d, w, y")d"),
      flags::Field("DateField", &DateFilterOptions::DateField,
                   R"d(long:"date-field" default:"DateCreated" description:"Field to use in date filtering operations")d"));
  return table;
}

const flags::FieldTable& SortOptions::FlagFields() {
  static const auto table = flags::Table<SortOptions>(
      flags::Field("SortBy", &SortOptions::SortBy,
                   R"d(long:"sort-by" description:"Sort output by supplied field")d"),
      flags::Field("Reverse", &SortOptions::Reverse,
                   R"d(long:"reverse-sort" description:"Use descending sort order")d"));
  return table;
}

const flags::FieldTable& FilteringEncodeHandler::FlagFields() {
  static const auto table = flags::Table<FilteringEncodeHandler>(
      flags::Embed<FilterEncodeHandler>("FilterEncodeHandler"),
      flags::Field("DateFilters", &FilteringEncodeHandler::DateFilters, R"d(group:"Date filter options")d"),
      flags::Field("Sort", &FilteringEncodeHandler::Sort, R"d(group:"Sort options")d"),
      flags::Opaque("Clock", &FilteringEncodeHandler::Clock).Private());
  return table;
}

}  // namespace cav::handlers

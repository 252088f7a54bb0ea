/*
 * Turns the text options of a launch and the defaults of its form into typed input values keyed by
 * control id. BuildPayload walks the known controls in form order, stores a default, lets a user
 * value replace it through SetControlOption, and evens out table columns in a second pass once
 * every length is known. SetControlOption chooses between a text, a list and two lists, and sends
 * each element through ProcessInput for the prefix and the library prep lookup. That lookup is a
 * callable passed in; PlatformLibraryPreps builds the one that asks the service.
 */
#include "commands/launch/payload.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "base/http.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/library.h"
#include "cartavokit/instance.h"
#include "cartavokit/views.h"
#include "cli/logger/logger.h"
#include "handlers/csvreader.h"

namespace cav::commands::launch {

using base::Error;
using base::Errorf;
using base::Result;
using base::http::CapReplyText;
namespace connector = cartavokit::connector;
namespace wrappers = cartavokit::entity::types;

namespace {

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

std::string ListText(const std::vector<std::string>& items) { return "[" + Join(items, " ") + "]"; }

// The kind of a value in debug messages.
std::string KindOf(const InputValue* value) {
  if (value == nullptr) return "none";
  if (std::holds_alternative<std::string>(*value)) return "text";
  if (std::holds_alternative<std::vector<std::string>>(*value)) return "list";
  return "two lists";
}

}  // namespace

// The brackets nest for the two-column form: {"a","b"} and an empty second list give "[[a b] []]".
// Elements are not quoted, so the text cannot be split back reliably.
std::string ValueText(const InputValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* l = std::get_if<std::vector<std::string>>(&value)) return ListText(*l);
  const auto& two = std::get<TwoLists>(value);
  return "[" + ListText(two[0]) + " " + ListText(two[1]) + "]";
}

Result<std::vector<std::string>> SplitArray(const std::string& text) {
  handlers::CSVReader reader(text, -1);
  return reader.Read();
}

Result<TwoLists> SplitMultiArray(const std::string& text) {
  TwoLists out;
  // Only the first ";" cuts, and without one the whole text is the first part: "a,b;c" gives {a,b}
  // and {c}, "a,b" gives {a,b} and an empty list.
  const std::size_t cut = text.find(';');
  const std::string parts[2] = {text.substr(0, cut), cut == std::string::npos ? "" : text.substr(cut + 1)};
  for (int i = 0; i < 2; ++i) {
    if (parts[i].empty()) continue;
    CAV_ASSIGN_OR_RETURN(out[i], SplitArray(parts[i]));
  }
  return out;
}

Result<std::string> ProcessInput(const std::string& value, const Control& control,
                                 const LibraryPrepFinder& libraryPreps) {
  std::string v = value;
  // A "/" anywhere marks the value as a full reference and turns prefixing off. With the prefix
  // "biosamples/", "123" becomes "biosamples/123", which then meets the biosample test below, so
  // the prefix has to come first.
  if (!Contains(v, "/")) v = control.Prefix() + v;
  if (v.size() >= 11 && v.starts_with("biosamples/") && !Contains(v, "librarypreps")) {
    // Calling an empty std::function would throw, so a missing finder becomes an ordinary error.
    if (!libraryPreps) return Errorf("failed parsing supplied option as biosample: '{}'", v);
    return libraryPreps(v);
  }
  return v;
}

Result<InputValue> SetControlOption(const std::string& value, const Control& control,
                                    const LibraryPrepFinder& libraryPreps) {
  auto splitFailure = [&](const Error& e) { return Errorf("failed parsing option: {}: {}", value, e.message()); };
  // Rewrites the elements in place and stops at the first failure; the half-converted list is then
  // dropped with the caller's return.
  auto process = [&](std::vector<std::string>& items) -> Error {
    for (std::string& item : items) {
      CAV_ASSIGN_OR_RETURN(item, ProcessInput(item, control, libraryPreps));
    }
    return {};
  };
  if (control.CType == "ResourceMatcher") {
    std::string v = value;
    // A value for one column only gets its delimiter here: "a,b" becomes "a,b;", so the second
    // list is empty. The count below runs after this and lets exactly one ";" through.
    if (!Contains(v, ";")) v += ";";
    if (std::count(v.begin(), v.end(), ';') > 1) {
      return Error::New("control accepts up to 2 columns but your option contains >1 column delimiters (;): " + v);
    }
    auto two = SplitMultiArray(v);
    if (!two.ok()) return splitFailure(two.error());
    CAV_RETURN_IF_ERROR(process((*two)[0]));
    CAV_RETURN_IF_ERROR(process((*two)[1]));
    return InputValue(std::move(*two));
  }
  // A comma splits the value in two cases: a control that is no text type and allows several
  // values, or a text control whose id contains "." and so is a table column. "a,b" for a text
  // control "title" stays one text, for "table.name" it becomes {a,b}. A value holding ";" is
  // never split here.
  const bool text = Contains(control.CType, "Text");
  const bool column = Contains(control.Id, ".");
  if (Contains(value, ",") && !Contains(value, ";") && ((!text && control.Multi) || (text && column))) {
    auto list = SplitArray(value);
    if (!list.ok()) return splitFailure(list.error());
    CAV_RETURN_IF_ERROR(process(*list));
    return InputValue(std::move(*list));
  }
  CAV_ASSIGN_OR_RETURN(std::string one, ProcessInput(value, control, libraryPreps));
  return InputValue(std::move(one));
}

Result<RunOpts> BuildPayload(const Form& form, const AppOptions& options, bool useDefaults,
                             const LibraryPrepFinder& libraryPreps) {
  auto& log = cli::logger::Log();
  RunOpts opts;
  // The longest list seen so far for each table, keyed by the id up to its first ".".
  std::map<std::string, std::size_t> columnCounts;
  for (const Control& field : form.Fields) {
    if (!IsKnownControlType(field.CType)) continue;
    const std::string& id = field.Id;
    const bool column = Contains(id, ".");
    if (useDefaults) {
      const std::string d = field.Default().text;  // a failing default keeps its text
      // Defaults are stored as the form gives them, without prefix, splitting or lookup. An empty
      // default still makes an entry with empty text. A default that comes from somewhere other
      // than Value is not applied to a table column, which then has no entry unless the user names
      // it.
      if (!field.Value.empty() || d.empty()) {
        opts[id] = field.Value;
      } else if (!column) {
        log.Debugf("setting default value '{}' for field {}", CapReplyText(d), CapReplyText(id));
        opts[id] = d;
      }
    }
    if (auto user = options.find(id); user != options.end()) {
      CAV_ASSIGN_OR_RETURN(opts[id], SetControlOption(user->second, field, libraryPreps));
    }
    if (!column) continue;
    auto entry = opts.find(id);
    InputValue* value = entry == opts.end() ? nullptr : &entry->second;
    // The padding pass below extends lists only, so a single text in a multi-value column becomes
    // a list of one. Empty text stays a text.
    if (field.Multi) {
      if (value != nullptr && std::holds_alternative<std::string>(*value)) {
        std::string s = std::get<std::string>(*value);
        if (!s.empty()) *value = std::vector<std::string>{s};
      } else if (value == nullptr || !std::holds_alternative<std::vector<std::string>>(*value)) {
        log.Debugf("unexpected type {} for option {} ({})", KindOf(value), CapReplyText(id),
                   CapReplyText(value == nullptr ? "none" : ValueText(*value)));
      }
    }
    const std::string table = id.substr(0, id.find('.'));
    const auto* list = value == nullptr ? nullptr : std::get_if<std::vector<std::string>>(value);
    auto count = columnCounts.find(table);
    if (count == columnCounts.end()) {
      // Anything that is not a list counts as one row. Columns holding 1, 3 and 2 values leave the
      // table at 3.
      columnCounts[table] = list != nullptr ? list->size() : 1;
    } else if (list != nullptr && list->size() > count->second && !list->empty()) {
      count->second = list->size();
    }
  }
  // Runs after the loop over the fields because a later column may be the longest one.
  for (const auto& [table, count] : columnCounts) {
    if (count <= 1) continue;
    // The dot belongs to the prefix, so table "in" does not also match "input.x".
    const std::string prefix = table + ".";
    for (auto& [id, value] : opts) {
      if (!id.starts_with(prefix)) continue;
      auto* list = std::get_if<std::vector<std::string>>(&value);
      if (list == nullptr || list->empty() || list->size() >= count) continue;
      // Copied out before the list grows. With a count of 4, {"a","b"} becomes {"a","b","b","b"};
      // an empty list has no last value to repeat and was skipped above.
      const std::string last = list->back();
      list->resize(count, last);
      log.Warnf("setting option {} {} times ({})", CapReplyText(id), count, CapReplyText(ListText(*list)));
    }
  }
  return opts;
}

LibraryPrepFinder PlatformLibraryPreps(const cartavokit::Instance& instance) {
  // The instance is captured by value, so the finder may outlive the reference it was built from.
  return [instance](const std::string& reference) -> Result<std::string> {
    // Anchored at the end only: text may precede "biosamples/", but nothing may follow the digits.
    static const RE2 bioSampleId(R"(biosamples/(\d+)$)");
    std::string id;
    if (!RE2::PartialMatch(reference, bioSampleId, &id)) {
      return Errorf("failed parsing supplied option as biosample: '{}'", reference);
    }
    cartavokit::V2 v2 = cartavokit::NewV2(instance);
    auto bioSample = v2.BioSample(id);
    if (!bioSample.ok()) return bioSample.error().Wrap(fmt::format("Failed getting biosample with ID {}", id));
    connector::PaginatorPtr libraries = bioSample->Libraries();
    auto total = libraries->Total();
    if (!total.ok()) return total.error().Wrap(fmt::format("Failed getting libraries from biosample {}", id));
    auto prepOf = [](const connector::Item& item) -> Result<std::string> {
      if (const auto* lib = std::any_cast<wrappers::Library>(&item)) return lib->record().LibraryPrep.Id;
      return Error::New("a library listing held something else than a library");
    };
    // No library, or none with a prep record: there is no prep to name, and
    // "biosamples/<id>/librarypreps/" with nothing after it names none.
    auto undiscovered = [&id] {
      return Errorf(
          "failed discovering libraryprepID for biosample {}, launch with 'biosamples/{}/librarypreps/<libraryPrepId>'",
          id, id);
    };
    // With a single library the prep is unambiguous, and only the first item is read.
    if (*total == 1) {
      CAV_ASSIGN_OR_RETURN(connector::Item first, connector::First(*libraries));
      CAV_ASSIGN_OR_RETURN(std::string prep, prepOf(first));
      if (prep.empty()) return undiscovered();
      return fmt::format("biosamples/{}/librarypreps/{}", id, prep);
    }
    if (*total == 0) return undiscovered();
    // From here on the result is an error whatever the listing holds: with two or more libraries
    // the choice is left to the user, and the full listing is read just to name the candidates.
    std::vector<connector::Item> items;
    CAV_RETURN_IF_ERROR(connector::Expand(*libraries, items));
    std::vector<std::string> preps;
    for (const auto& item : items) {
      CAV_ASSIGN_OR_RETURN(std::string prep, prepOf(item));
      // A library without a prep offers none to choose.
      if (!prep.empty()) preps.push_back(std::move(prep));
    }
    if (preps.empty()) return undiscovered();
    std::sort(preps.begin(), preps.end());
    return Errorf(
        "found multiple library prep kit IDs associated with this biosample: {}; choose one to launch with using the "
        "format: 'biosamples/{}/librarypreps/<libraryPrepId>'",
        Join(preps, ", "), id);
  };
}

}  // namespace cav::commands::launch

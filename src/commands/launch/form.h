// The launch form model: an application's published input form (JSON text
// that may carry comments, read as YAML) as a Form of Control records, with
// field sets flattened one level, and each control's default value, listed
// choices and href prefix. Pure: no requests, no state beyond the records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "schema/schema.h"

namespace cav::commands::launch {

// One choice of a RadioButton, Select or CheckBox.
struct Options {
  std::string Value;
  std::string Text;
  bool Selected = false;
  bool Checked = false;
};

// One column of a resource matcher.
struct MatcherColumn {
  std::string Id;
  std::string Label;
  std::string ResourceType;
};

// The outcome of Control::Default: the text is meaningful even with an
// error (a Select with two selected choices and no multiselect gives both).
struct DefaultValue {
  std::string text;
  base::Error error;
};

// One input control; children of field sets are controls too.
struct Control {
  std::string CType;  // "$type"
  std::string Id;
  std::string Label;
  bool Required = false;
  bool Multi = false;  // "multiselect", also set by the flattening rules
  std::string Help;    // "helpText"
  std::string Value;
  std::vector<launch::Options> Choices;
  std::vector<Control> Fields;
  std::vector<Control> DisplayFields;
  bool HasDisplayFields = false;  // "displayFields" was present
  std::vector<MatcherColumn> Columns;

  // Select and CheckBox: the selected choices, else (Select) the first
  // choice's value; other types: the value, else empty for choosers and
  // matchers, else "Couldn't parse default for <id>".
  DefaultValue Default() const;
  // The choices the option listing shows.
  std::vector<std::string> Options() const;
  // The href prefix of a bare id ("runs/", "biosamples/", ...), or empty.
  std::string Prefix() const;
};

// One row of the option listing.
struct LaunchOptionRow {
  std::string Option;
  std::string Help;
  std::string Type;
  schema::List<std::string> Choices;
  std::string Default;
  bool Multiselect = false;
  bool Required = false;
  static const schema::RecordSchema& schema();
};

// The control types the launch command lists and fills, in order; exact,
// case-sensitive membership.
const std::vector<std::string>& KnownControlTypes();
bool IsKnownControlType(std::string_view type);

struct Form {
  std::string FType;            // "type", kept and not interpreted
  std::vector<Control> Fields;  // form order, flattened children appended

  // One row per known field except tabular field sets, in field order; a
  // failing default shows as "<unknown>". Never fails.
  std::vector<LaunchOptionRow> ListOptions() const;
};

// Cleans the text (comments outside strings, tabs, quoted booleans) and
// decodes it. A decoding failure returns what was decoded so far (nothing)
// with the reader's error.
base::Result<Form> ParseForm(std::string_view bytes);
// The clean-up step alone, exposed for tests.
std::string CleanForm(std::string_view bytes);

// The selected (or checked) choices' values joined by ","; two or more
// without multiselect give the text and "multiple selected options without
// multiselect: true".
DefaultValue SelectDefault(const std::vector<Options>& choices, bool multiselect);

}  // namespace cav::commands::launch

/*
 * Turns the text of a launch form into a flat list of controls, and lists those controls as option
 * rows. The text is cleaned of comments and tabs, parsed as YAML and copied key by key into
 * controls, with errors that name the place of a bad value. Field sets are then flattened so that
 * their members stand beside them. Flattening has to follow decoding, because it reads each
 * control's type, nested fields and choices, and the listing expects its result.
 */
#include "commands/launch/form.h"

#include <fmt/format.h>
#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>

#include "schema/schema_builder.h"

namespace cav::commands::launch {

using base::Error;
using base::Errorf;
using base::Result;

const schema::RecordSchema& LaunchOptionRow::schema() {
  using Self = LaunchOptionRow;
  static const schema::RecordSchema s("launchOption", {
      CAV_FIELD(Option),
      CAV_FIELD(Help),
      CAV_FIELD(Type),
      CAV_FIELD(Choices),
      CAV_FIELD(Default),
      CAV_FIELD(Multiselect),
      CAV_FIELD(Required),
  });
  return s;
}

// The types ListOptions can give a row to. FieldSet is not among them, so a plain set is left out
// of the listing while its lifted members can still appear.
const std::vector<std::string>& KnownControlTypes() {
  static const std::vector<std::string> types = {
      "FileChooser", "ProjectChooser", "SampleChooser", "RunChooser", "AppResultChooser",
      "RadioButton", "TextBox",        "Select",        "CheckBox",   "TextArea",
      "Numeric",     "ResourceMatcher", "TabularFieldSet"};
  return types;
}

bool IsKnownControlType(std::string_view type) {
  const auto& known = KnownControlTypes();
  return std::find(known.begin(), known.end(), type) != known.end();
}

namespace {

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

// Joins the values of the picked choices with commas, in list order: with a selected, b untouched
// and c checked, the text is "a,c". Without multiselect, two or more picks also set the error, and
// the joined text is still returned beside it.
DefaultValue SelectDefault(const std::vector<Options>& choices, bool multiselect) {
  std::string joined;
  int count = 0;
  for (const Options& o : choices) {
    if (!o.Selected && !o.Checked) continue;
    // The comma depends on the count and not on joined being empty, so a first pick with an empty
    // value keeps its place: "" and "b" give ",b".
    if (count++ > 0) joined += ",";
    joined += o.Value;
  }
  if (count >= 2 && !multiselect) {
    return {joined, Error::New("multiple selected options without multiselect: true")};
  }
  return {joined, {}};
}

// The choice-based types look at their choices and ignore Value; the others use Value. An error
// means that no default could be worked out, while empty text without an error means that there is
// none.
DefaultValue Control::Default() const {
  if (CType == "Select" || CType == "CheckBox") {
    DefaultValue d = SelectDefault(Choices, Multi);
    if (d.error || !d.text.empty()) return d;
    // A check box with nothing ticked is a valid state, so it does not fall back to the first
    // choice as a Select does.
    if (CType == "CheckBox") return {};
    // A Select without choices has nothing to fall back on: no default.
    if (Choices.empty()) return {};
    return {Choices.front().Value, {}};
  }
  if (!Value.empty()) return {Value, {}};
  // Choosers and matchers may lack a value without that being an error. Other types, such as a
  // TextBox or a RadioButton, reach the error below.
  if (Contains(CType, "Chooser") || Contains(CType, "Matcher")) return {};
  return {"", Error::New("Couldn't parse default for " + Id)};
}

std::vector<std::string> Control::Options() const {
  if (Contains(CType, "Chooser")) {
    std::string word = "<" + CType + ">";
    // Cuts the 7 characters of "Chooser", so "RunChooser" becomes "<Run>". The find cannot miss,
    // since the condition above has already found the word.
    word.erase(word.find("Chooser"), 7);
    return {word};
  }
  if (Contains(CType, "Matcher")) {
    std::vector<std::string> out;
    // One entry for each column, in column order, so repeated resource types stay repeated and a
    // matcher without columns gives an empty list.
    for (const auto& c : Columns) out.push_back("<" + c.ResourceType + ">");
    return out;
  }
  if (CType == "Select" || CType == "CheckBox" || CType == "RadioButton") {
    std::vector<std::string> out;
    for (const auto& c : Choices) out.push_back(c.Value);
    return out;
  }
  if (CType == "Numeric") return {"<Number>"};
  if (CType == "TextBox" || CType == "TextArea") return {"<String>"};
  return {"<unknown>"};
}

std::string Control::Prefix() const {
  if (CType == "RunChooser") return "runs/";
  if (CType == "FileChooser") return "files/";
  if (CType == "SampleChooser") return "biosamples/";
  if (CType == "ProjectChooser") return "projects/";
  if (CType == "AppResultChooser") return "datasets/";
  if (CType == "ResourceMatcher") {
    // Without columns there is no first column to say otherwise.
    if (!Columns.empty() && Columns.front().ResourceType == "AppResult") return "datasets/";
    return "biosamples/";
  }
  return "";
}

std::vector<LaunchOptionRow> Form::ListOptions() const {
  std::vector<LaunchOptionRow> rows;
  for (const Control& f : Fields) {
    // A tabular set gets no row of its own: Flatten has already lifted its members into Fields
    // under "set.member" ids, and they are listed from there.
    if (!IsKnownControlType(f.CType) || f.CType == "TabularFieldSet") continue;
    LaunchOptionRow row;
    row.Option = f.Id;
    row.Help = f.Help;
    row.Type = f.CType;
    row.Choices = f.Options();
    row.Choices.MarkPresent();
    DefaultValue d = f.Default();
    // A default that cannot be worked out becomes a placeholder, so one such control does not stop
    // the listing. The error's message and any joined text are dropped.
    row.Default = d.error ? "<unknown>" : d.text;
    row.Multiselect = f.Multi;
    row.Required = f.Required;
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- clean-up ----

std::string CleanForm(std::string_view bytes) {
  // A double-quoted string is matched first and put back, so comment markers
  // inside strings survive; a comment has no group and goes.
  static const RE2 blockComments(R"re(("[^"\\]*(?:\\.[^"\\]*)*")|/\*[^*]*\*+(?:[^/*][^*]*\*+)*/)re");
  // (?U) swaps greedy and lazy: ".*?" runs to the end of its line.
  static const RE2 lineComments(R"re((?U)("[^"\\]*(?:\\.[^"\\]*)*")|\/{2}.*?)re");
  // Tabs go everywhere, inside strings as well. YAML does not allow them as indentation, so an
  // indented form could otherwise fail to parse.
  static const RE2 tabs("\t");
  static const RE2 quotedTrue(R"re("true")re");
  static const RE2 quotedFalse(R"re("false")re");
  std::string text(bytes);
  RE2::GlobalReplace(&text, blockComments, R"(\1)");
  RE2::GlobalReplace(&text, lineComments, R"(\1)");
  RE2::GlobalReplace(&text, tabs, "");
  // Losing the quotes does not harm text fields: ReadText takes the scalar's characters, which are
  // the same for true with or without them.
  RE2::GlobalReplace(&text, quotedTrue, "true");
  RE2::GlobalReplace(&text, quotedFalse, "false");
  return text;
}

// ---- decoding ----

namespace {

// Where a value sits, for messages: "field 3 (\"reads\")", "the form".
struct Where {
  std::string text;
};

Error TypeError(const Where& at, std::string_view key, std::string_view expected) {
  return Errorf("{}: \"{}\" must be {}", at.text, key, expected);
}

// An absent or null value leaves out as it was, so the member's initial value serves as the
// default. The test of !node must come first, because yaml-cpp throws when the node of a missing
// key is asked for its type. An unquoted number is a scalar too and is kept as its text.
Error ReadText(const YAML::Node& node, const Where& at, std::string_view key, std::string& out) {
  if (!node || node.IsNull()) return {};
  if (!node.IsScalar()) return TypeError(at, key, "a text");
  out = node.Scalar();
  return {};
}

// Decodes into a local first, so out changes only on success. The yaml-cpp conversion also accepts
// words such as yes and no.
Error ReadBool(const YAML::Node& node, const Where& at, std::string_view key, bool& out) {
  if (!node || node.IsNull()) return {};
  bool v = false;
  if (!node.IsScalar() || !YAML::convert<bool>::decode(node, v)) return TypeError(at, key, "true or false");
  out = v;
  return {};
}

// Declared ahead because ReadControl and ReadControls call each other for nested fields.
Error ReadControls(const YAML::Node& node, const Where& at, std::string_view key, std::vector<Control>& out);

// Walks the keys that are present and ignores those it does not know, so additions to a form do
// not make it fail. The first bad value ends the walk, which leaves c partly filled; ReadControls
// then discards it.
Error ReadControl(const YAML::Node& node, const Where& at, Control& c) {
  if (!node.IsMap()) return Errorf("{} is not an object", at.text);
  for (const auto& kv : node) {
    if (!kv.first.IsScalar()) continue;
    const std::string& key = kv.first.Scalar();
    const YAML::Node& v = kv.second;
    Error err;
    if (key == "$type") err = ReadText(v, at, key, c.CType);
    else if (key == "id") err = ReadText(v, at, key, c.Id);
    else if (key == "label") err = ReadText(v, at, key, c.Label);
    else if (key == "required") err = ReadBool(v, at, key, c.Required);
    else if (key == "multiselect") err = ReadBool(v, at, key, c.Multi);
    else if (key == "helpText") err = ReadText(v, at, key, c.Help);
    else if (key == "value") err = ReadText(v, at, key, c.Value);
    else if (key == "fields") err = ReadControls(v, at, key, c.Fields);
    else if (key == "displayFields") {
      // Tells an empty list from an absent or null one: "displayFields: []" sets this to true
      // although DisplayFields stays empty.
      c.HasDisplayFields = v && !v.IsNull();
      err = ReadControls(v, at, key, c.DisplayFields);
    } else if (key == "choices") {
      if (v && !v.IsNull()) {
        if (!v.IsSequence()) return TypeError(at, key, "a list");
        for (std::size_t i = 0; i < v.size(); ++i) {
          const YAML::Node& o = v[i];
          // Positions in messages count from 1, so the second choice of the third field is
          // reported as "field 3, choice 2".
          Where w{fmt::format("{}, choice {}", at.text, i + 1)};
          if (!o.IsMap()) return Errorf("{} is not an object", w.text);
          Options opt;
          if ((err = ReadText(o["value"], w, "value", opt.Value))) return err;
          if ((err = ReadText(o["text"], w, "text", opt.Text))) return err;
          if ((err = ReadBool(o["selected"], w, "selected", opt.Selected))) return err;
          if ((err = ReadBool(o["checked"], w, "checked", opt.Checked))) return err;
          c.Choices.push_back(std::move(opt));
        }
      }
    } else if (key == "columns") {
      if (v && !v.IsNull()) {
        if (!v.IsSequence()) return TypeError(at, key, "a list");
        for (std::size_t i = 0; i < v.size(); ++i) {
          const YAML::Node& o = v[i];
          Where w{fmt::format("{}, column {}", at.text, i + 1)};
          if (!o.IsMap()) return Errorf("{} is not an object", w.text);
          MatcherColumn col;
          if ((err = ReadText(o["id"], w, "id", col.Id))) return err;
          if ((err = ReadText(o["label"], w, "label", col.Label))) return err;
          if ((err = ReadText(o["resourceType"], w, "resourceType", col.ResourceType))) return err;
          c.Columns.push_back(std::move(col));
        }
      }
    }
    if (err) return err;
  }
  return {};
}

Error ReadControls(const YAML::Node& node, const Where& at, std::string_view key, std::vector<Control>& out) {
  if (!node || node.IsNull()) return {};
  if (!node.IsSequence()) return TypeError(at, key, "a list");
  out.reserve(node.size());
  for (std::size_t i = 0; i < node.size(); ++i) {
    Control c;
    // Top-level fields are named without the form, and nested ones carry the path of their
    // parents: "field 2", then "field 2, field 1".
    std::string prefix = at.text == "the form" ? "" : at.text + ", ";
    CAV_RETURN_IF_ERROR(ReadControl(node[i], Where{fmt::format("{}field {}", prefix, i + 1)}, c));
    out.push_back(std::move(c));
  }
  return {};
}

// The record as the form text holds it, before flattening.
struct RawForm {
  std::string FType;
  std::vector<Control> Fields;
};

Error DecodeNewForm(const YAML::Node& root, RawForm& f) {
  const Where at{"the form"};
  // Empty input ends here as well, since YAML loads it as null and not as a map.
  if (!root.IsMap()) return Error::New("the form is not an object");
  CAV_RETURN_IF_ERROR(ReadText(root["type"], at, "type", f.FType));
  return ReadControls(root["fields"], at, "fields", f.Fields);
}

// Flattens one level of field sets and applies the multiselect rules.
void Flatten(RawForm& f) {
  // Fixed before the loop, because members are appended to the same vector. The loop therefore
  // never reaches them, and a set inside a set is not opened.
  const std::size_t present = f.Fields.size();
  for (std::size_t i = 0; i < present; ++i) {
    const Control& field = f.Fields[i];
    const bool tabular = field.CType == "TabularFieldSet";
    if ((field.CType == "FieldSet" || tabular) && !field.Fields.empty()) {
      std::vector<Control> children = field.Fields;  // copied: appending moves the vector
      // Copied like the children: field refers into f.Fields, and the first push_back may move the
      // storage and leave it dangling.
      const std::string setId = field.Id;
      for (Control& child : children) {
        if (tabular) {
          // Qualifies the member with its set, so "name" in the set "samples" becomes
          // "samples.name" and cannot clash with a top-level "name".
          child.Id = setId + "." + child.Id;
          child.Multi = true;
        }
        // Members go to the end, and the set stays where it was with its own nested list. Fields
        // A, S with x and y, and B become A, S, B, x, y.
        f.Fields.push_back(std::move(child));
      }
    }
    // Looked up again by index, because the appends above may have invalidated field.
    Control& c = f.Fields[i];
    if (c.CType == "ResourceMatcher") c.Multi = true;
    // A single box is a plain yes or no and keeps its own setting; from two choices on, several
    // may be ticked together, which SelectDefault would otherwise report as an error.
    if (c.CType == "CheckBox" && c.Choices.size() > 1) c.Multi = true;
  }
}

}  // namespace

Result<Form> ParseForm(std::string_view bytes) {
  const std::string text = CleanForm(bytes);
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return Errorf("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg);
  }
  RawForm decoded;
  // The Read functions return their own errors for wrong shapes; this catch turns exceptions that
  // yaml-cpp throws during node access into an ordinary error result.
  try {
    CAV_RETURN_IF_ERROR(DecodeNewForm(root, decoded));
  } catch (const YAML::Exception& e) {
    return Errorf("cannot read the form: {}", e.msg);
  }
  Flatten(decoded);
  Form form;
  form.FType = std::move(decoded.FType);
  form.Fields = std::move(decoded.Fields);
  return form;
}

}  // namespace cav::commands::launch

// The launch form model and payload builder as a library: clean-up, decoding
// and flattening, defaults, listed choices, prefixes, and the inputs built
// from options, with a library-prep finder that records what it was asked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/launch/form.h"
#include "commands/launch/payload.h"
#include "commands/launch/request.h"

namespace cav::commands::launch {
namespace {

// A parse failure is recorded with EXPECT because gtest's ASSERT macros work only in functions
// that return void. An empty form is handed back so that there is something to return.
Form MustParse(const std::string& text) {
  auto f = ParseForm(text);
  EXPECT_TRUE(f.ok()) << (f.ok() ? "" : f.error().message());
  return f.ok() ? *f : Form{};
}

// Keeps the order of Fields, since the tests below address fields by their index.
std::vector<std::string> Ids(const Form& f) {
  std::vector<std::string> ids;
  for (const auto& c : f.Fields) ids.push_back(c.Id);
  return ids;
}

TEST(CleanForm, CommentsOutsideStringsGoAndStringsStay) {
  struct Case {
    std::string in, out;
  };
  // The scanner has to know when it is inside a string: slashes there are text, and an escaped
  // quote does not end the string. A line comment goes but its line feed stays, a raw tab inside a
  // string is removed, and the texts "true" and "false" become JSON booleans.
  const std::vector<Case> cases = {
      {R"({"a": "http://x.example//y"} // trailing)", R"({"a": "http://x.example//y"} )"},
      {"{\"a\": 1, /* gone */ \"b\": \"/* kept */\"}", "{\"a\": 1,  \"b\": \"/* kept */\"}"},
      {"{\"a\": \"x\ty\"}", "{\"a\": \"xy\"}"},
      {R"({"r": "true", "s": "false"})", R"({"r": true, "s": false})"},
      {"// one\n{\"a\": \"\\\"//\\\"\"} // two\n", "\n{\"a\": \"\\\"//\\\"\"} \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanForm(c.in), c.out) << c.in;
}

TEST(ParseForm, FlattensOneLevelAndAppliesMultiselectRules) {
  Form f = MustParse(R"({
    "type": "t",
    "fields": [
      {"$type": "FieldSet", "id": "set", "fields": [{"$type": "TextBox", "id": "a"}, {"$type": "TextBox", "id": "b",
        "fields": [{"$type": "TextBox", "id": "deep"}]}]},
      {"$type": "TextBox", "id": "box", "required": "true"},
      {"$type": "TabularFieldSet", "id": "tab", "fields": [{"$type": "TextBox", "id": "x"},
        {"$type": "CheckBox", "id": "y", "choices": [{"value": "1"}, {"value": "2"}]}]},
      {"$type": "CheckBox", "id": "one", "choices": [{"value": "1"}]},
      {"$type": "CheckBox", "id": "two", "choices": [{"value": "1"}, {"value": "2"}]},
      {"$type": "ResourceMatcher", "id": "m"}
    ]})");
  // The six top-level fields keep their places and the children are appended after them. Children
  // of a field set keep their bare id, while table columns get the table's id in front, as in
  // "tab.x". "deep" lies one level further down and is absent.
  EXPECT_EQ(Ids(f), (std::vector<std::string>{"set", "box", "tab", "one", "two", "m", "a", "b", "tab.x", "tab.y"}));
  EXPECT_EQ(f.FType, "t");
  // The form says "true" as a text, and it counts as the boolean.
  EXPECT_TRUE(f.Fields[1].Required);
  // A check box allows several values when it has at least two choices; with a single choice it
  // does not. A resource matcher allows them without any choices.
  EXPECT_FALSE(f.Fields[3].Multi);
  EXPECT_TRUE(f.Fields[4].Multi);
  EXPECT_TRUE(f.Fields[5].Multi);
  EXPECT_FALSE(f.Fields[6].Multi);  // a field set's children keep their own
  EXPECT_TRUE(f.Fields[8].Multi);   // table columns are multiselect
  EXPECT_EQ(f.Fields[7].Fields.size(), 1u);  // only one level is flattened
}

TEST(ParseForm, BadFormsAreClearErrors) {
  struct Case {
    std::string text, message;
  };
  // Positions in the messages count from 1. For broken JSON the test asks only that the message
  // names a line, leaving the parser's own wording open.
  const std::vector<Case> cases = {
      {"{\"fields\": [", "line"},
      {"[1, 2]", "the form is not an object"},
      {R"({"fields": {"a": 1}})", "\"fields\" must be a list"},
      {R"({"fields": [{"$type": "TextBox", "required": "maybe"}]})", "field 1: \"required\" must be true or false"},
      {R"({"fields": [{"$type": "Select", "choices": [3]}]})", "field 1, choice 1 is not an object"},
      {R"({"fields": [{"$type": "TextBox", "id": {"a": 1}}]})", "field 1: \"id\" must be a text"},
  };
  for (const auto& c : cases) {
    auto f = ParseForm(c.text);
    ASSERT_FALSE(f.ok()) << c.text;
    EXPECT_NE(f.error().message().find(c.message), std::string::npos) << f.error().message();
  }
}

TEST(Control, DefaultsOptionsAndPrefixes) {
  Form f = MustParse(R"({"fields": [
    {"$type": "Select", "id": "s2", "choices": [{"value": "a", "selected": true}, {"value": "b", "selected": true}]},
    {"$type": "Select", "id": "s0", "choices": [{"value": "a"}, {"value": "b"}]},
    {"$type": "Select", "id": "none"},
    {"$type": "RadioButton", "id": "r", "choices": [{"value": "a", "selected": true}]},
    {"$type": "TextBox", "id": "t"},
    {"$type": "FileChooser", "id": "f"},
    {"$type": "RunChooser", "id": "run", "value": "77"},
    {"$type": "CheckBox", "id": "c", "choices": [{"value": "x"}, {"value": "y", "checked": true}]},
    {"$type": "ResourceMatcher", "id": "m", "columns": [{"resourceType": "AppResult"}, {"resourceType": "Sample"}]},
    {"$type": "Numeric", "id": "n", "value": "3"},
    {"$type": "Label", "id": "skip"},
    {"$type": "TabularFieldSet", "id": "tab", "fields": [{"$type": "TextBox", "id": "z", "value": "q"}]}
  ]})");
  auto rows = f.ListOptions();
  struct Row {
    std::string option, type, choices, def;
  };
  // With nothing selected, a Select falls back to its first choice, "a", and with no choices its
  // default is empty. Two selected choices without multiselect cannot be told apart and show as
  // "<unknown>", as does a text box without a value, whereas a file chooser or a matcher without
  // one shows an empty default.
  const std::vector<Row> want = {
      {"s2", "Select", "a b", "<unknown>"}, {"s0", "Select", "a b", "a"},   {"none", "Select", "", ""},
      {"r", "RadioButton", "a", "<unknown>"}, {"t", "TextBox", "<String>", "<unknown>"},
      {"f", "FileChooser", "<File>", ""},   {"run", "RunChooser", "<Run>", "77"},
      {"c", "CheckBox", "x y", "y"},        {"m", "ResourceMatcher", "<AppResult> <Sample>", ""},
      {"n", "Numeric", "<Number>", "3"},    {"tab.z", "TextBox", "<String>", "q"},
  };
  // Eleven rows: the label and the table itself are no options, but the table's column is one, as
  // "tab.z". The assertion also keeps the index below within rows.
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::string choices;
    for (const auto& c : rows[i].Choices) choices += (choices.empty() ? "" : " ") + c;
    EXPECT_EQ(rows[i].Option, want[i].option);
    EXPECT_EQ(rows[i].Type, want[i].type);
    EXPECT_EQ(choices, want[i].choices) << want[i].option;
    EXPECT_EQ(rows[i].Default, want[i].def) << want[i].option;
  }
  EXPECT_EQ(f.Fields[8].Prefix(), "datasets/");
  EXPECT_EQ(f.Fields[5].Prefix(), "files/");
  EXPECT_EQ(f.Fields[4].Prefix(), "");
  // Text and error come back together. The text still names both selected values, and the error is
  // what makes the listing show "<unknown>".
  DefaultValue two = f.Fields[0].Default();
  EXPECT_EQ(two.text, "a,b");
  EXPECT_EQ(two.error.message(), "multiple selected options without multiselect: true");
}

// A finder that answers from a table and records the references asked for.
struct Finder {
  std::map<std::string, std::string> answers;
  std::vector<std::string> asked;
  // The returned function holds a pointer to this object, so the Finder has to stay where it is
  // for as long as the function is used.
  LibraryPrepFinder fn() {
    return [this](const std::string& ref) -> base::Result<std::string> {
      // Recorded before the lookup, so a reference with no answer is counted as well.
      asked.push_back(ref);
      auto it = answers.find(ref);
      if (it == answers.end()) return base::Error::New("no such biosample " + ref);
      return it->second;
    };
  }
};

// One form for the payload tests, with a plain text, a preset, a multiselect, a biosample, a
// matcher and table columns, so that the same text such as "a,b" can be sent to controls that
// treat it differently.
const char* kPayloadForm = R"({"fields": [
  {"$type": "TextBox", "id": "name"},
  {"$type": "TextBox", "id": "label", "value": "preset"},
  {"$type": "CheckBox", "id": "cb", "multiselect": true, "choices": [{"value": "a"}, {"value": "b"}]},
  {"$type": "SampleChooser", "id": "sample"},
  {"$type": "ResourceMatcher", "id": "rm", "columns": [{"resourceType": "AppResult"}]},
  {"$type": "TabularFieldSet", "id": "t", "fields": [
     {"$type": "TextBox", "id": "a"}, {"$type": "TextBox", "id": "b"}, {"$type": "Select", "id": "c",
      "choices": [{"value": "s", "selected": true}]}]},
  {"$type": "TextBox", "id": "tx"},
  {"$type": "FieldSet", "id": "fs"}
]})";

TEST(BuildPayload, ValuesFromDefaultsAndOptions) {
  Form f = MustParse(kPayloadForm);
  Finder finder;
  finder.answers["biosamples/4411"] = "biosamples/4411/librarypreps/lp7";
  struct Case {
    AppOptions options;
    std::string id;
    std::string want;  // ValueText of the entry, "<none>" when absent
  };
  // A comma splits only where several values are allowed, and a lone value of the check box stays
  // a text. For the matcher a comma separates entries and a semicolon separates columns, with an
  // empty second list when there is no semicolon. Splitting follows CSV quoting, so "a,b" in
  // quotes followed by c gives two values.
  const std::vector<Case> cases = {
      {{}, "name", ""},
      {{}, "label", "preset"},
      {{}, "t.c", "<none>"},  // a table column gets no default from a selection
      {{{"cb", "a,b"}}, "cb", "[a b]"},
      {{{"cb", "a"}}, "cb", "a"},
      {{{"cb", "a,b;c"}}, "cb", "a,b;c"},
      {{{"tx", "a,b"}}, "tx", "a,b"},
      {{{"t.a", "x,y"}}, "t.a", "[x y]"},
      {{{"rm", "11,12"}}, "rm", "[[datasets/11 datasets/12] []]"},
      {{{"rm", "11;12"}}, "rm", "[[datasets/11] [datasets/12]]"},
      {{{"sample", "4411"}}, "sample", "biosamples/4411/librarypreps/lp7"},
      {{{"sample", "biosamples/4411/librarypreps/lp2"}}, "sample", "biosamples/4411/librarypreps/lp2"},
      {{{"tx", "biosamples/4411"}}, "tx", "biosamples/4411/librarypreps/lp7"},
      {{{"cb", "\"a,b\",c"}}, "cb", "[a,b c]"},
      {{{"fs", "ignored"}}, "fs", "<none>"},
  };
  for (const auto& c : cases) {
    auto opts = BuildPayload(f, c.options, true, finder.fn());
    ASSERT_TRUE(opts.ok()) << opts.error().message();
    auto it = opts->find(c.id);
    EXPECT_EQ(it == opts->end() ? "<none>" : ValueText(it->second), c.want) << c.id;
  }
  // Two lookups for three biosample values. The bare 4411 is completed to "biosamples/4411", the
  // same reference in a plain text box is looked up too, and the value that already names a
  // library prep is left alone.
  EXPECT_EQ(finder.asked, (std::vector<std::string>{"biosamples/4411", "biosamples/4411"}));
}

TEST(BuildPayload, TableColumnsArePaddedToTheLongest) {
  Form f = MustParse(kPayloadForm);
  // No finder is needed here, because none of the values refers to a biosample.
  auto opts = BuildPayload(f, {{"t.a", "x,y,z"}, {"t.b", "w"}}, true, nullptr);
  ASSERT_TRUE(opts.ok()) << opts.error().message();
  EXPECT_EQ(ValueText(opts->at("t.a")), "[x y z]");
  // The single "w" is repeated until the column is as long as "t.a", so that each row of the table
  // has a value in both columns.
  EXPECT_EQ(ValueText(opts->at("t.b")), "[w w w]");
  // Entries of another table whose id merely starts with the same letters stay.
  Form g = MustParse(R"({"fields": [{"$type": "TabularFieldSet", "id": "t", "fields": [{"$type": "TextBox", "id": "a"}]},
    {"$type": "TabularFieldSet", "id": "tt", "fields": [{"$type": "TextBox", "id": "a"}]}]})");
  auto o2 = BuildPayload(g, {{"t.a", "1,2,3"}, {"tt.a", "9"}}, true, nullptr);
  ASSERT_TRUE(o2.ok());
  EXPECT_EQ(ValueText(o2->at("tt.a")), "[9]");
}

TEST(BuildPayload, FailingValuesStopTheBuild) {
  Form f = MustParse(kPayloadForm);
  Finder finder;
  struct Case {
    AppOptions options;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"rm", "1;2;3"}}, "control accepts up to 2 columns but your option contains >1 column delimiters (;): 1;2;3"},
      {{{"cb", "a\"b,c"}}, "failed parsing option: a\"b,c: "},
      {{{"sample", "4499"}}, "no such biosample biosamples/4499"},
  };
  for (const auto& c : cases) {
    auto opts = BuildPayload(f, c.options, true, finder.fn());
    ASSERT_FALSE(opts.ok());
    // Tests that the message begins with the expected text. What follows "failed parsing option"
    // is the CSV reader's own detail and is left open.
    EXPECT_EQ(opts.error().message().rfind(c.message, 0), 0u) << opts.error().message();
  }
}

TEST(Payload, BodyDropsEmptyTextsAndKeepsShapes) {
  Payload p;
  p.Label = "L <1>";
  p.StatusSummary = "CLI Launch";
  p.AutoStart = false;
  p.Inputs = {{"empty", std::string()}, {"one", std::string("v")}, {"list", std::vector<std::string>{"a"}},
              {"two", TwoLists{{{"x"}, {}}}}};
  // The outer members keep their fixed order, while the inputs come out sorted by name, whatever
  // order they were given in. The empty text is left out, but an empty list inside a pair stays,
  // because the place of a list tells which column it is.
  EXPECT_EQ(p.Body().dump(),
            R"({"Name":"L <1>","StatusSummary":"CLI Launch","AutoStart":false,"InputParameters":{"list":["a"],"one":"v","two":[["x"],[]]}})");
}

}  // namespace
}  // namespace cav::commands::launch

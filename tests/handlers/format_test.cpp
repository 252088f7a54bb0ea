// The formats: exact bytes for small records, in every layout.
#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "handlers/encode.h"
#include "handlers/exporters.h"
#include "handlers/render.h"
#include "records.h"

namespace cav::handlers {
namespace {

using cli::fields::Value;
using testing::MakeSpecimen;
using testing::MemoryWriter;
using testing::V;

// Together the two records cover both states of the optional parts. This one has tags and labels
// but no DateFinished and no Reviewer. Its labels are given as site, bay, so the sorted order bay,
// site in the output is the work of the code.
const char* kVessel = R"({"Name": "Vessel north", "Id": "101", "Size": 1835, "Score": 0.5, "Active": true,
  "DateCreated": "2026-03-04T09:12:44Z", "UserOwnedBy": {"Id": "7", "Name": "Ilse Marrow"},
  "Tags": ["blue", "raw"], "Labels": {"site": "Quay", "bay": "4"}})";
// The counterpart: DateFinished is set, while Tags, Labels and Active are left out. The score is
// large enough to print with an exponent, and the date has a fraction and an offset, which must
// both survive.
const char* kBrine = R"({"Name": "Brine", "Id": "102", "Size": 20, "Score": 1000000,
  "DateCreated": "2026-05-01T00:00:00.25+02:00", "DateFinished": "2026-05-02T00:00:00Z",
  "UserOwnedBy": {"Id": "8", "Name": "Oda"}})";

// One row of the table of formats. The rows fill it by position, so a field added in the middle
// shifts the values in all of them.
struct Case {
  // Also becomes the name of the gtest case, so it must be unique and made of letters and digits.
  std::string name;
  std::string format;
  std::vector<std::string> columns;
  bool vertical = false;
  // Keeps a list of one item as a list in JSON, where it would otherwise become the bare object.
  bool keepList = false;
  int items = 2;  // 0, 1 or 2 of the two specimens
  std::string want;
};

// With n = 0 this is an empty list and not an empty value, which is what the Empty rows need.
Value Items(int n) {
  std::vector<Value> items;
  if (n >= 1) items.push_back(V(MakeSpecimen(kVessel)));
  if (n >= 2) items.push_back(V(MakeSpecimen(kBrine)));
  return Value::List(std::move(items));
}

class FormatTest : public ::testing::TestWithParam<Case> {};

TEST_P(FormatTest, WritesExactBytes) {
  const Case& c = GetParam();
  EncodeHandler enc;
  enc.Format = c.format;
  enc.KeepList = c.keepList;
  MemoryWriter out;
  base::Error err = enc.EncodeTo(out, Items(c.items), c.columns, c.vertical);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(out.text(), c.want);
  // At most one and not exactly one, since an empty table has nothing to write.
  EXPECT_LE(out.writes(), 1) << "a format is written in one piece";
}

// The keys stand in the record's own order, unset fields are written as null, and only the entries
// of the Labels map are sorted. The text has no line break at its end, since it is used both alone
// and inside a list.
const char* kVesselJson = R"({
  "Name": "Vessel north",
  "Id": "101",
  "Size": 1835,
  "Score": 0.5,
  "Active": true,
  "DateCreated": "2026-03-04T09:12:44Z",
  "DateFinished": null,
  "UserOwnedBy": {
    "Id": "7",
    "Name": "Ilse Marrow"
  },
  "Reviewer": null,
  "Tags": [
    "blue",
    "raw"
  ],
  "Labels": {
    "bay": "4",
    "site": "Quay"
  }
})";

// The rows also fix where the formats differ. With no items a table prints nothing, CSV its
// header, JSON and YAML "[]", and XML a lone line break. One item is an object in JSON but stays a
// list in YAML, which also sorts the record's keys. A table replaces <nil> with a hint, while CSV
// leaves it. XML omits unset fields and empty lists and maps, and repeats the element for each
// entry of a list. Table headers are centred and cells start at the left.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    ::testing::Values(
        Case{"TableHorizontal", "table", {"Name", "Id", "Size"}, false, false, 2,
             "+--------------+-----+------+\n"
             "|     Name     | Id  | Size |\n"
             "+--------------+-----+------+\n"
             "| Vessel north | 101 | 1835 |\n"
             "| Brine        | 102 | 20   |\n"
             "+--------------+-----+------+\n"},
        Case{"TableVertical", "table", {"Name", "Reviewer.Name"}, true, false, 2,
             "+---------------+-------------------------------------+\n"
             "| Name          | Vessel north                        |\n"
             "| Reviewer.Name | <use `cav get` to obtain more info> |\n"
             "| Name          | Brine                               |\n"
             "| Reviewer.Name | <use `cav get` to obtain more info> |\n"
             "+---------------+-------------------------------------+\n"},
        Case{"TableCellFormats", "table", {"Score", "Active", "DateCreated", "Tags"}, false, false, 2,
             "+-------+--------+------------------------------------+-----------+\n"
             "| Score | Active |            DateCreated             |   Tags    |\n"
             "+-------+--------+------------------------------------+-----------+\n"
             "| 0.5   | true   | 2026-03-04 09:12:44 +0000 UTC      | blue, raw |\n"
             "| 1e+06 | false  | 2026-05-01 00:00:00.25 +0200 +0200 |           |\n"
             "+-------+--------+------------------------------------+-----------+\n"},
        Case{"TableEmpty", "table", {"Name", "Id"}, false, false, 0, ""},
        Case{"CsvTwoColumns", "csv", {"Name", "Id"}, false, false, 2, "Name,Id\nVessel north,101\nBrine,102\n"},
        Case{"CsvIgnoresVertical", "csv", {"Name", "Id"}, true, false, 1, "Name,Id\nVessel north,101\n"},
        Case{"CsvOneColumnHasNoHeader", "csv", {"Name"}, false, false, 2, "Vessel north\nBrine\n"},
        Case{"CsvNilUnchanged", "csv", {"Id", "Reviewer"}, false, false, 1, "Id,Reviewer\n101,<nil>\n"},
        Case{"CsvEmptyHeaderOnly", "csv", {"Name", "Id"}, false, false, 0, "Name,Id\n"},
        Case{"JsonOneItemIsObject", "json", {"Name"}, false, false, 1, std::string(kVesselJson) + "\n"},
        Case{"JsonKeepList", "json", {}, false, true, 1,
             "[\n  " + [] {
               // Shifts the object by two blanks for its place inside the list, by adding them
               // after each line break. The first line gets its blanks from the "[\n  " in front.
               std::string s = kVesselJson;
               std::string out;
               for (char ch : s) {
                 out += ch;
                 if (ch == '\n') out += "  ";
               }
               return out;
             }() + "\n]\n"},
        Case{"JsonEmpty", "json", {}, false, false, 0, "[]\n"},
        Case{"YamlList", "yaml", {}, false, false, 1,
             "- Active: true\n"
             "  DateCreated: \"2026-03-04T09:12:44Z\"\n"
             "  DateFinished: null\n"
             "  Id: \"101\"\n"
             "  Labels:\n"
             "    bay: \"4\"\n"
             "    site: Quay\n"
             "  Name: Vessel north\n"
             "  Reviewer: null\n"
             "  Score: 0.5\n"
             "  Size: 1835\n"
             "  Tags:\n"
             "    - blue\n"
             "    - raw\n"
             "  UserOwnedBy:\n"
             "    Id: \"7\"\n"
             "    Name: Ilse Marrow\n"},
        Case{"YamlEmpty", "yaml", {}, false, false, 0, "[]\n"},
        Case{"Xml", "xml", {}, false, false, 2,
             "<Specimen>\n"
             "  <Name>Vessel north</Name>\n"
             "  <Id>101</Id>\n"
             "  <Size>1835</Size>\n"
             "  <Score>0.5</Score>\n"
             "  <Active>true</Active>\n"
             "  <DateCreated>2026-03-04T09:12:44Z</DateCreated>\n"
             "  <UserOwnedBy>\n"
             "    <Id>7</Id>\n"
             "    <Name>Ilse Marrow</Name>\n"
             "  </UserOwnedBy>\n"
             "  <Tags>blue</Tags>\n"
             "  <Tags>raw</Tags>\n"
             "  <Labels>\n"
             "    <Entry Key=\"bay\">4</Entry>\n"
             "    <Entry Key=\"site\">Quay</Entry>\n"
             "  </Labels>\n"
             "</Specimen>\n"
             "<Specimen>\n"
             "  <Name>Brine</Name>\n"
             "  <Id>102</Id>\n"
             "  <Size>20</Size>\n"
             "  <Score>1e+06</Score>\n"
             "  <Active>false</Active>\n"
             "  <DateCreated>2026-05-01T00:00:00.25+02:00</DateCreated>\n"
             "  <DateFinished>2026-05-02T00:00:00Z</DateFinished>\n"
             "  <UserOwnedBy>\n"
             "    <Id>8</Id>\n"
             "    <Name>Oda</Name>\n"
             "  </UserOwnedBy>\n"
             "</Specimen>\n"},
        Case{"XmlEmpty", "xml", {}, false, false, 0, "\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Cells: wide characters take two columns, long texts re-flow at 50
// columns, tabs and carriage returns go, line breaks become blanks.
TEST(TableTest, WidthsWrappingAndCleaning) {
  struct Row {
    std::vector<std::string> cells;
  };
  // Three bytes each, so six bytes in all, while the terminal shows four columns.
  std::string wide = "\xe6\xa0\xb7\xe6\x9c\xac";  // two wide characters
  EXPECT_EQ(render::DisplayWidth(wide), 4u);
  // Three bytes and two code points, but the accent sits on the e and takes no column of its own.
  EXPECT_EQ(render::DisplayWidth("e\xcc\x81"), 1u);  // e and a combining accent

  // The wide text is exactly as wide as the header "Name", so it gets no padding and "ab" gets two
  // blanks. Padding by bytes would make the column six wide and push the border out of line.
  EXPECT_EQ(render::Table({"Id", "Name"}, {{"1", wide}, {"22", "ab"}}),
            "+----+------+\n"
            "| Id | Name |\n"
            "+----+------+\n"
            "| 1  | " + wide + " |\n"
            "| 22 | ab   |\n"
            "+----+------+\n");

  std::string longText =
      "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron";
  // The first line is exactly 50 columns long, so the limit itself is still allowed; "kappa" would
  // go past it and starts the next line.
  EXPECT_EQ(render::Reflow(longText),
            (std::vector<std::string>{"alpha beta gamma delta epsilon zeta eta theta iota",
                                      "kappa lambda mu nu xi omicron"}));
  std::string word(60, 'x');
  // A word longer than the limit is not cut. It gets a line of its own, and the short words beside
  // it do not join it.
  EXPECT_EQ(render::Reflow("a " + word + " b"), (std::vector<std::string>{"a", word, "b"}));
  EXPECT_EQ(render::Reflow("two\nlines"), (std::vector<std::string>{"two lines"}));
  // The tab and the carriage return vanish without leaving a blank, and <nil> is replaced even in
  // the middle of a longer text.
  EXPECT_EQ(render::PostProcessCell("a\tb\rc <nil>"), "abc <use `cav get` to obtain more info>");

  // A blank alone does not wrap a cell: "one two" is well under 50 columns and stays on one line,
  // and the column grows to its seven.
  EXPECT_EQ(render::Table({"N"}, {{"one two"}, {"x"}}),
            "+---------+\n"
            "|    N    |\n"
            "+---------+\n"
            "| one two |\n"
            "| x       |\n"
            "+---------+\n");
  // A wrapped cell makes a row of several lines.
  EXPECT_EQ(render::Table({}, {{"k", longText}}),
            "+---+----------------------------------------------------+\n"
            "| k | alpha beta gamma delta epsilon zeta eta theta iota |\n"
            "|   | kappa lambda mu nu xi omicron                      |\n"
            "+---+----------------------------------------------------+\n");
}

// Cells come from the service: nothing in them may drive the terminal,
// while the line breaks stay for the re-flow to turn into blanks.
TEST(TableTest, ControlCharactersInCellsAreShownAsEscapes) {
  // The length is given because a string built from the literal alone would end at the zero byte.
  std::string nul("a\0b", 3);
  // The escape and bell characters would make a terminal change its title; written out as \x1b and
  // \x07 they are plain text.
  EXPECT_EQ(render::PostProcessCell("x\x1b]0;title\x07y"), "x\\x1b]0;title\\x07y");
  EXPECT_EQ(render::PostProcessCell("\x1b[2J" + nul), "\\x1b[2Ja\\x00b");
  // U+009B is a control character too, though UTF-8 stores it in two bytes, and it is shown by its
  // code point. The lone byte 0xff is not valid UTF-8 and is shown as that byte.
  EXPECT_EQ(render::PostProcessCell("c1 \u009b2J, del \x7f, bad \xff"), "c1 \\u009b2J, del \\x7f, bad \\xff");
  // Other characters outside ASCII pass unchanged, so names with accents stay readable.
  EXPECT_EQ(render::PostProcessCell("two\nlines \u00e9"), "two\nlines \u00e9");
  // The width is that of the escaped text: \x1b[31mred takes 11 columns, and the border follows
  // it.
  EXPECT_EQ(render::Table({"Name"}, {{render::PostProcessCell("\x1b[31mred")}}),
            "+-------------+\n"
            "|    Name     |\n"
            "+-------------+\n"
            "| \\x1b[31mred |\n"
            "+-------------+\n");
}

TEST(CsvTest, QuotesWhereNeeded) {
  // Quotes are needed for a comma, a quote, a line break, a carriage return, and a blank or tab at
  // the start, but not for a blank at the end. An empty field stays bare. The text \. is quoted
  // only when it is the whole field.
  struct Q {
    std::string field;
    std::string want;
  } cases[] = {
      {"plain", "plain"},           {"", ""},
      {"a,b", "\"a,b\""},           {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""}, {"cr\rx", "\"cr\rx\""},
      {" lead", "\" lead\""},       {"\tlead", "\"\tlead\""},
      {"trail ", "trail "},         {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
  };
  for (const auto& q : cases) {
    EXPECT_EQ(CSVRecord({q.field}), q.want + "\n") << q.field;
  }
  EXPECT_EQ(CSVRecord({"a", "", "b"}), "a,,b\n");
  // With the second argument set, records end in a carriage return and line feed, and a line break
  // inside a quoted field is changed in the same way.
  EXPECT_EQ(CSVRecord({"x\ny", "z"}, true), "\"x\r\ny\",z\r\n");
}

TEST(YamlTest, QuotesOnlyWhatWouldReadAsAnotherType) {
  // A text is quoted when a reader would take it for a boolean, null, number or date, or when it
  // would act as YAML syntax. A colon or # counts only next to a blank, so "a:b" stays plain and
  // "key: value" does not. "12abc" and "v1.2.3" only begin like numbers and stay plain, too.
  struct Q {
    std::string text;
    std::string want;
  } cases[] = {
      {"plain words", "plain words"}, {"true", "\"true\""},   {"False", "\"False\""},
      {"null", "\"null\""},           {"~", "\"~\""},         {"", "\"\""},
      {"0012", "\"0012\""},           {"12", "\"12\""},       {"1.5e3", "\"1.5e3\""},
      {"0x1F", "\"0x1F\""},           {".inf", "\".inf\""},   {" lead", "\" lead\""},
      {"trail ", "\"trail \""},       {"key: value", "\"key: value\""},
      {"a:b", "a:b"},                 {"yes", "\"yes\""},     {"2026-03-04", "\"2026-03-04\""},                 {"- item", "\"- item\""}, {"# note", "\"# note\""},
      {"x #y", "\"x #y\""},           {"two\nlines", "\"two\\nlines\""},
      {"say \"hi\"", "say \"hi\""},   {"12abc", "12abc"},     {"v1.2.3", "v1.2.3"},
  };
  for (const auto& q : cases) {
    EXPECT_EQ(render::YAML(nlohmann::ordered_json(q.text)), q.want + "\n") << q.text;
  }
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(
      R"({"z": [[1, 2], {"b": {}, "a": []}], "y": {"k": 1.25, "n": null}, "x": "0", "w": false})");
  // The input is an ordered document with z first, so the sorted keys come from the renderer. The
  // keys y and n are quoted because YAML 1.1 readers take them for booleans. A list inside a list
  // starts on its parent's dash, and empty lists and maps are written inline.
  EXPECT_EQ(render::YAML(doc),
            "w: false\n"
            "x: \"0\"\n"
            "\"y\":\n"
            "  k: 1.25\n"
            "  \"n\": null\n"
            "z:\n"
            "  - - 1\n"
            "    - 2\n"
            "  - a: []\n"
            "    b: {}\n");
}

// The line breaks that YAML readers end a line at (U+0085, U+2028, U+2029)
// and the characters outside YAML's printable set are written quoted, by
// their escapes; a YAML reader then gives every text back as it was, as a
// value and as a key.
TEST(YamlTest, EveryTextReadsBack) {
  // U+2028 and U+2029 have the short escapes \L and \P; other code points use two hex digits where
  // they fit and four where they do not, as for U+FEFF. The no-break space and the Japanese text
  // are printable and stay plain.
  struct Q {
    std::string text;
    std::string want;
  } escaped[] = {
      {"a\u0085b", "\"a\\x85b\""},       {"a\u2028b", "\"a\\Lb\""},
      {"a\u2029b", "\"a\\Pb\""},       {"\u2028", "\"\\L\""},
      {"c1\u009b[2J", "\"c1\\x9B[2J\""}, {"del\x7f", "\"del\\x7F\""},
      {"bom\ufeff", "\"bom\\uFEFF\""},   {"bell\x07 tab\t", "\"bell\\x07 tab\\t\""},
      {"nbsp\u00a0ok", "nbsp\u00a0ok"},   {"日本 ü", "日本 ü"},
  };
  for (const auto& q : escaped) {
    EXPECT_EQ(render::YAML(nlohmann::ordered_json(q.text)), q.want + "\n") << q.text;
  }
  // A mix of YAML's indicator characters, blanks at either end, line breaks of each kind and texts
  // that look like other types. The longest has 1000 characters, which is below the 1024 that YAML
  // allows for a key written on one line.
  std::vector<std::string> texts = {
      "a/b",   "a b",   "ü",      "日本",    "a#b",  "a?b",        "a%2Fb", "a+b",   ".",       "..",
      "\n",    "a\nb",  " lead",  "trail ", "  ",   "123",        "0012",  "\"q\"", "'q'",     "it's",
      "a: b",  "- x",   "a\u0085b", "a\u2028b", "a\u2029b", "\u2028\u2029", "x\r\ny",  "\t",    "a #b",    "true",
      "null",  "~",     "é\u0085", std::string(255, 'n'), std::string(1000, 'm'), "{x}", "[1]", "*a", "&a", "!t",
      "%x",    "@x",    "`x`",    "|",       ">",    "?",          ":",     "-",     "a\u009fb", "\\",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // The JSON library takes a braced list of pairs that start with a text as an object and other
    // braced lists as arrays. So Tags is a list of one text, and Map has the text as both key and
    // value.
    nlohmann::ordered_json record = {{"Name", text}, {"Tags", {text}}, {"Map", {{text, text}}}};
    std::string out = render::YAML(record);
    YAML::Node doc;
    try {
      doc = YAML::Load(out);
    } catch (const YAML::Exception& e) {
      // Text that cannot be parsed is recorded as a failure and the loop goes on, so one run shows
      // all the texts that break the output.
      ADD_FAILURE() << e.what() << "\n" << out;
      continue;
    }
    // This gives the scalar's text whether it was quoted or not, so a 123 that lost its quotes
    // would still pass here; the quoting test above is what catches that.
    EXPECT_EQ(doc["Name"].as<std::string>(), text) << out;
    EXPECT_EQ(doc["Tags"][0].as<std::string>(), text) << out;
    // These two stop the test when they fail, because the lines below read the map's first entry
    // and need one to be there.
    ASSERT_TRUE(doc["Map"].IsMap()) << out;
    ASSERT_EQ(doc["Map"].size(), 1u) << out;
    EXPECT_EQ(doc["Map"].begin()->first.as<std::string>(), text) << out;
    EXPECT_EQ(doc["Map"].begin()->second.as<std::string>(), text) << out;
  }
}

TEST(JsonTest, EscapingAndNumbers) {
  using J = nlohmann::ordered_json;
  struct Q {
    J value;
    std::string want;
  } cases[] = {
      {J("<a & b>"), R"("\u003ca \u0026 b\u003e")"},
      {J("tab\tquote\"back\\"), R"("tab\tquote\"back\\")"},
      {J("\x01"), R"("\u0001")"},
      {J("\xe2\x80\xa8"), R"("\u2028")"},
      {J("\xff"), R"("\ufffd")"},
      {J("\xc3\xa9t\xc3\xa9"), "\"\xc3\xa9t\xc3\xa9\""},
      {J(1.0), "1"},
      {J(0.1), "0.1"},
      {J(1e21), "1e+21"},
      {J(1e-7), "1e-7"},
      {J(123456789.0), "123456789"},
      {J(-2), "-2"},
      {J::array(), "[]"},
      {J::object(), "{}"},
  };
  for (const auto& q : cases) EXPECT_EQ(JSONText(q.value, "", "  ", true), q.want) << q.value.dump();
  // The last argument switches the escaping of <, > and & off.
  EXPECT_EQ(JSONText(J("<b>"), "", "", false), "\"<b>\"");
  // An empty indent gives the compact form on one line, without a blank after the colon; a
  // non-empty one puts each member on its own line.
  EXPECT_EQ(JSONText(J::parse(R"({"a":[1,{"b":2}]})"), "", "", true), R"({"a":[1,{"b":2}]})");
  EXPECT_EQ(JSONText(J::parse(R"({"a":[1]})"), "", "\t", true), "{\n\t\"a\": [\n\t\t1\n\t]\n}");
}

TEST(ExporterTest, WritersFollowTheirOptions) {
  auto out = std::make_shared<MemoryWriter>();
  CSVWriter csv(out, true);
  ASSERT_FALSE(csv.Write({"a", "b,c"}));
  // Write only fills the buffer, so a caller that leaves out Flush finds nothing in the output.
  // The true passed above selects the carriage return and line feed at the record's end.
  EXPECT_EQ(out->text(), "") << "buffered until flushed";
  ASSERT_FALSE(csv.Flush());
  EXPECT_EQ(out->text(), "a,\"b,c\"\r\n");

  auto failing = std::make_shared<MemoryWriter>();
  failing->fail = true;
  CSVWriter broken(failing, false);
  // Succeeds although the writer is set to fail, because nothing has reached it yet. The failure
  // appears at Flush, is kept for Error, and makes later writes fail as well, so checking Write
  // alone is not enough.
  ASSERT_FALSE(broken.Write({"x"}));
  EXPECT_TRUE(broken.Flush());
  EXPECT_TRUE(broken.Error());
  EXPECT_TRUE(broken.Write({"y"})) << "the first failure sticks";

  auto jout = std::make_shared<MemoryWriter>();
  // A new encoder writes compact JSON and escapes <, > and &. The two setters act on the values
  // encoded after them, so the same record appears first in the default form and then indented and
  // unescaped, each ending in a line break.
  JSONEncoder enc(jout);
  ASSERT_FALSE(enc.Encode(nlohmann::json::parse(R"({"k":"<v>"})")));
  enc.SetIndent("", "  ");
  enc.SetEscapeHTML(false);
  ASSERT_FALSE(enc.Encode(nlohmann::json::parse(R"({"k":"<v>"})")));
  EXPECT_EQ(jout->text(), "{\"k\":\"\\u003cv\\u003e\"}\n{\n  \"k\": \"<v>\"\n}\n");
}

}  // namespace
}  // namespace cav::handlers

namespace cav::handlers {
namespace {

// An exporter that declares --stdout writes there.
TEST(ExporterTest, OwnStdoutIsHonoured) {
  std::string path = ::testing::TempDir() + "/exporter-out.json";
  JSONExporter exporter;
  exporter.Output.Output = path;
  exporter.Indent = "\t";
  auto file = exporter.Open();
  ASSERT_TRUE(file.ok()) << file.error().message();
  ASSERT_FALSE((*file)->Encode(nlohmann::json::parse(R"({"a":1})")));
  // Closed before the file is read back, so that all of its bytes have been written.
  ASSERT_FALSE((*file)->File->Close());
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{\n\t\"a\": 1\n}\n");

  CSVExporter csv;
  // Open reports a missing directory as an error; it does not create it.
  csv.Output.Output = ::testing::TempDir() + "/no-such-dir/out.csv";
  EXPECT_FALSE(csv.Open().ok());
}

TEST(XmlTest, EscapesTextAndNamesOtherItems) {
  // Quotes, tab and line break become character references. U+0001 is not allowed in XML 1.0 even
  // as a reference, so the replacement character U+FFFD takes its place. The element is named
  // after the record's type, and the result has no line break at its end.
  testing::Note note{"a<b & \"c\" 'd'\tz\n\x01"};
  EXPECT_EQ(render::XMLItem(Value::Own(note)),
            "<Note>\n  <Text>a&lt;b &amp; &#34;c&#34; &#39;d&#39;&#x9;z&#xA;\xEF\xBF\xBD</Text>\n</Note>");
  // Raw JSON has no type name and its keys need not be valid element names, so the item is called
  // Item and each key goes into a Key attribute. A list repeats the entry under the same key, and
  // a null is left out.
  auto json = Value::Json(nlohmann::json::parse(R"({"b": [1, 2], "a": {"k": "v"}, "n": null})"));
  EXPECT_EQ(render::XMLItem(json),
            "<Item>\n"
            "  <Entry Key=\"a\">\n"
            "    <Entry Key=\"k\">v</Entry>\n"
            "  </Entry>\n"
            "  <Entry Key=\"b\">1</Entry>\n"
            "  <Entry Key=\"b\">2</Entry>\n"
            "</Item>");
  EXPECT_EQ(render::XMLItem(Value::Text("plain")), "<Item>plain</Item>");
  // An empty value gives no element at all, not an empty Item.
  EXPECT_EQ(render::XMLItem(Value()), "");
}

}  // namespace
}  // namespace cav::handlers

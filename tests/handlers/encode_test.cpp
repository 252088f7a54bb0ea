// The printing pipeline: modes, filters, date filters, sorting, flattening,
// and the rule that a failure leaves the output untouched.
#include "handlers/encode.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/env.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/models/models.h"
#include "handlers/entity.h"
#include "records.h"

namespace cav::handlers {
namespace {

namespace connector = cartavokit::connector;
namespace models = cartavokit::entity::models;
using cli::fields::Value;
using testing::MakeSpecimen;
using testing::MemoryWriter;
using testing::Specimen;
using testing::V;

// Hands out its items and counts how often it was read.
class CountingPager : public connector::Paginator {
 public:
  explicit CountingPager(std::vector<Value> items) : items_(std::move(items)) {}
  base::Result<connector::Item> Next() override {
    // Counted before the end and failure checks, so the call that returns the end or the error
    // counts as well. A value of 0 therefore proves that Next was never called.
    ++reads;
    if (i_ < items_.size()) return connector::Item(items_[i_++]);
    // Reached only once the items are used up, so a consumer has already been given good items
    // when the failure arrives. That is the hard case for the rule that a failed listing prints
    // nothing.
    if (failAtEnd) return base::Error::New("page at offset 2: reply cut short");
    return connector::EndOfData();
  }
  base::Result<int64_t> Total() override { return int64_t(items_.size()); }
  int reads = 0;
  bool failAtEnd = false;

 private:
  std::vector<Value> items_;
  std::size_t i_ = 0;
};

// Specimens named and dated as given; Size is the index.
std::vector<Value> Specimens(const std::vector<std::pair<std::string, std::string>>& namesAndDates) {
  std::vector<Value> out;
  int i = 0;
  for (const auto& [name, date] : namesAndDates) {
    // The name and date are pasted into the JSON text as they are, so they must not contain quotes
    // or backslashes. The Ids are s0, s1 and so on, which the terse cases rely on.
    out.push_back(V(MakeSpecimen(R"({"Name": ")" + name + R"(", "Id": "s)" + std::to_string(i) +
                                 R"(", "Size": )" + std::to_string(i) + R"(, "DateCreated": ")" + date + R"("})")));
    ++i;
  }
  return out;
}


// What one run wrote and how it ended, kept together because a failing run must be checked for
// both.
struct Outcome {
  std::string out;
  base::Error err;
};

// Runs the handler against a fresh writer, so the text belongs to this call alone. The handler is
// taken by reference, so changes that a run makes to it stay visible to the test. The false asks
// for the horizontal layout.
Outcome Encode(EncodeHandler& enc, const Value& value, std::vector<std::string> columns = {"Name"}) {
  MemoryWriter w;
  base::Error err = enc.EncodeTo(w, value, columns, false);
  return {w.text(), err};
}

// ---- modes ----

TEST(ModeTest, CountWinsOverTerseWhichWinsOverTemplate) {
  Value items = Value::List(Specimens({{"a", "2026-01-01T00:00:00Z"}, {"b", "2026-01-02T00:00:00Z"}}));
  // The first row sets all three modes and only the count appears; the second drops Count, and the
  // Ids replace the names the template would give. With Group the list itself is the template's
  // dot, so len and range work on it and one line break ends the whole. The last three rows fix
  // how unset values print: an empty record as { }, an empty list as [], a null date as <nil>, and
  // numbers and booleans as 0 and false.
  struct C {
    bool count, terse;
    std::string tpl;
    bool group;
    std::string want;
  } cases[] = {
      {true, true, "{{.Name}}", false, "2\n"},
      {false, true, "{{.Name}}", false, "s0\ns1\n"},
      {false, false, "{{.Name}}={{.Size}}", false, "a=0\nb=1\n"},
      {false, false, "{{len .}} {{range .}}[{{.Name}}]{{end}}", true, "2 [a][b]\n"},
      {false, false, "{{.UserOwnedBy}} {{.Tags}} {{.DateFinished}}", false, "{ } [] <nil>\n{ } [] <nil>\n"},
      {false, false, "{{.DateCreated}}", false, "2026-01-01 00:00:00 +0000 UTC\n2026-01-02 00:00:00 +0000 UTC\n"},
      {false, false, "{{.Score}} {{.Active}} {{printf \"%05d\" .Size}}", false, "0 false 00000\n0 false 00001\n"},
  };
  for (const auto& c : cases) {
    EncodeHandler enc;
    enc.Count = c.count;
    enc.Terse = c.terse;
    enc.Template = c.tpl;
    enc.Group = c.group;
    Outcome r = Encode(enc, items);
    ASSERT_FALSE(r.err) << c.tpl << ": " << r.err.message();
    EXPECT_EQ(r.out, c.want) << c.tpl;
  }
}

// The count mode on an item list: the number of items and a line break.
TEST(ModeTest, CountWritesTheNumberOfItems) {
  const EncodeHandler enc;
  // Zero is included because an empty list must still print "0" and not an empty output.
  for (size_t n : {0u, 1u, 3u}) {
    // All n pairs are equal, so the count is also shown not to merge items of the same name.
    std::vector<std::pair<std::string, std::string>> names(n, {"a", "2026-01-01T00:00:00Z"});
    MemoryWriter w;
    ASSERT_FALSE(enc.count(w, Specimens(names)));
    EXPECT_EQ(w.text(), std::to_string(n) + "\n");
  }
}

// The template mode on an item list: the template once per item, or once
// over the whole list with Group.
TEST(ModeTest, EncodeTemplateWritesEachItemOrTheWholeList) {
  const std::vector<Value> items = Specimens({{"a", "2026-01-01T00:00:00Z"}, {"b", "2026-01-02T00:00:00Z"}});
  // Calls encodeTemplate directly on the vector, without the choice of mode that EncodeTo makes
  // first.
  EncodeHandler each;
  each.Template = "{{.Name}}={{.Size}}";
  MemoryWriter perItem;
  ASSERT_FALSE(each.encodeTemplate(perItem, items));
  EXPECT_EQ(perItem.text(), "a=0\nb=1\n");

  EncodeHandler grouped;
  grouped.Template = "{{len .}}:{{range .}}<{{.Name}}>{{end}}";
  grouped.Group = true;
  MemoryWriter whole;
  ASSERT_FALSE(grouped.encodeTemplate(whole, items));
  EXPECT_EQ(whole.text(), "2:<a><b>\n");

  EncodeHandler broken;
  // The action is never closed, so the template fails to parse before the first item is reached
  // and the writer stays empty.
  broken.Template = "{{.Name";
  MemoryWriter none;
  base::Error err = broken.encodeTemplate(none, items);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("template: encoder:"), std::string::npos) << err.message();
  EXPECT_EQ(none.text(), "");
}

TEST(ModeTest, TemplateValuesPrintLikeCells) {
  // A template prints a value as a table or CSV cell would: the float 1000000 becomes 1e+06 and
  // the unset Reviewer <nil>. The offset +02:00 has no zone name, so the offset stands in the
  // name's place too and appears twice. Tags print in brackets as a whole but can still be ranged
  // over, and Labels can be indexed by key.
  Value v = V(MakeSpecimen(R"({"Score": 1000000, "Tags": ["a", "b"], "Labels": {"k": "v"},
                               "DateCreated": "2026-05-01T00:00:00.25+02:00"})"));
  EncodeHandler enc;
  enc.Template = "{{.Score}}|{{.Tags}}|{{range .Tags}}<{{.}}>{{end}}|{{index .Labels \"k\"}}|{{.DateCreated}}|{{.Reviewer}}";
  Outcome r = Encode(enc, v);
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.out, "1e+06|[a b]|<a><b>|v|2026-05-01 00:00:00.25 +0200 +0200|<nil>\n");
}

TEST(ModeTest, TemplateFailures) {
  Value items = Value::List(Specimens({{"a", "2026-01-01T00:00:00Z"}, {"b", "2026-01-02T00:00:00Z"}}));
  {
    EncodeHandler enc;
    enc.Template = "{{.Name";
    Outcome r = Encode(enc, items);
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err.message().find("template: encoder:"), std::string::npos) << r.err.message();
    EXPECT_EQ(r.out, "");
  }
  {
    // The items before the failing one stay written.
    EncodeHandler enc;
    // The template parses, and item "a" takes the else branch; only item "b" asks for the missing
    // field. So the error comes up during execution, after "a" and its line break have gone out.
    // Template output is written item by item, unlike the formats, which are written in one piece.
    enc.Template = R"({{if eq .Name "b"}}{{.Missing}}{{else}}{{.Name}}{{end}})";
    Outcome r = Encode(enc, items);
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err.message().find("Missing"), std::string::npos) << r.err.message();
    EXPECT_EQ(r.out, "a\n");
  }
  {
    // --terse on records without an Id.
    testing::Note note{"hello"};
    EncodeHandler enc;
    enc.Terse = true;
    Outcome r = Encode(enc, Value::Own(note));
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err.message().find("Id"), std::string::npos) << r.err.message();
    // Terse works by putting {{.Id}} into Template, which is why a record without an Id fails as a
    // template does. The replacement stays in the handler after the run, so a handler used in
    // terse mode has lost the template it was given.
    EXPECT_EQ(enc.Template, "{{.Id}}");
  }
}

TEST(ModeTest, FailuresWriteNothing) {
  Value two = Value::List(Specimens({{"a", "2026-01-01T00:00:00Z"}, {"b", "2026-01-02T00:00:00Z"}}));
  // An unknown format is refused even though its columns are good. A misspelt column is reported
  // with the nearest name, so "Naame" suggests "Name", while "Owner" is close to no field and gets
  // no suggestion. The names in Fields are checked just like the columns passed in.
  struct C {
    std::string format;
    std::vector<std::string> fieldsOption;
    std::vector<std::string> columns;
    std::string want;
  } cases[] = {
      {"table", {}, {}, "Cannot auto generate headers, and none provided. Please choose a different output format"},
      {"csv", {}, {}, "Cannot auto generate headers, and none provided. Please choose a different output format"},
      {"toml", {}, {"Name"}, "Did not recognize format \"toml\""},
      {"table", {"Name", "Naame"}, {}, "Name \"Naame\" not found in object (Did you mean \"Name\"?)"},
      {"csv", {}, {"Id", "Owner"}, "Name \"Owner\" not found in object"},
  };
  for (const auto& c : cases) {
    EncodeHandler enc;
    enc.Format = c.format;
    enc.Fields.assign(c.fieldsOption.begin(), c.fieldsOption.end());
    Outcome r = Encode(enc, two, c.columns);
    ASSERT_TRUE(r.err) << c.format;
    EXPECT_EQ(r.err.message(), c.want);
    EXPECT_EQ(r.out, "");
  }

  // A listing that fails while being read prints nothing.
  auto pager = std::make_shared<CountingPager>(Specimens({{"a", "2026-01-01T00:00:00Z"}}));
  pager->failAtEnd = true;
  EncodeHandler enc;
  Outcome r = Encode(enc, Value::Paginator(pager));
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.message(), "page at offset 2: reply cut short");
  EXPECT_EQ(r.out, "");

  // A failing writer is the failure.
  MemoryWriter broken;
  // Here the items and the column are good, so the error can only come from the writer; EncodeTo
  // must hand it on and not report success.
  broken.fail = true;
  EXPECT_TRUE(enc.EncodeTo(broken, two, {"Name"}, false));
}

TEST(ModeTest, FieldsOptionReplacesColumnsOnlyForCsvAndTable) {
  Value one = V(MakeSpecimen(R"({"Name": "a", "Id": "1"})"));
  EncodeHandler enc;
  enc.Format = "csv";
  // Fields replaces both columns with Id alone, and a CSV of one column has no header, which
  // leaves just "1". JSON ignores fields and columns alike and prints the full record, so Size
  // appears although nobody asked for it.
  enc.Fields = {"Id"};
  EXPECT_EQ(Encode(enc, one, {"Name", "Size"}).out, "1\n");
  enc.Format = "json";
  EXPECT_NE(Encode(enc, one, {"Name"}).out.find("\"Size\": 0"), std::string::npos);

  // One item without columns: its record's leaves.
  enc.Format = "csv";
  // With neither Fields nor columns, a single item supplies its own headers from its flattened
  // record. The unset DateFinished and Reviewer and the list and map fields give no column, and
  // the unset DateCreated prints as the first day of year 1. A list of two items without columns
  // fails instead, as FailuresWriteNothing checks.
  enc.Fields.clear();
  EXPECT_EQ(Encode(enc, one, {}).out,
            "Name,Id,Size,Score,Active,DateCreated,UserOwnedBy.Id,UserOwnedBy.Name\n"
            "a,1,0,0,false,0001-01-01 00:00:00 +0000 UTC,,\n");
}

// ---- filters ----

TEST(FilterTest, TermMatchesAnywhereInTheFieldText) {
  Value items = Value::List(Specimens({{"Tumour-A", "2026-01-01T00:00:00Z"},
                                       {"tumour-b", "2026-01-02T00:00:00Z"},
                                       {"Normal", "2026-01-03T00:00:00Z"}}));
  // The term is a regular expression searched for in the field's printed text. It is
  // case-sensitive unless it says (?i), it matches anywhere unless anchored, and an empty term
  // keeps every item. Numbers and dates are matched as text as well: the sizes are 0, 1 and 2, so
  // ^[12]$ drops the first item, and 01-02 is found inside 2026-01-02.
  struct C {
    std::string field, term, want;
  } cases[] = {
      {"Name", "umour", "Tumour-A\ntumour-b\n"},
      {"Name", "^T", "Tumour-A\n"},
      {"Name", "(?i)^t", "Tumour-A\ntumour-b\n"},
      {"Name", "", "Tumour-A\ntumour-b\nNormal\n"},
      {"Size", "^[12]$", "tumour-b\nNormal\n"},
      {"DateCreated", "01-02", "tumour-b\n"},
  };
  for (const auto& c : cases) {
    FilterEncodeHandler enc;
    // CSV with the single column Name prints no header, so the output is just the names that
    // passed the filter.
    enc.Format = "csv";
    enc.Filters.FilterField = c.field;
    enc.Filters.FilterTerm = c.term;
    Outcome r = Encode(enc, items);
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(r.out, c.want) << c.term;
  }
  FilterEncodeHandler enc;
  // The filter runs before the count, so 2 of the 3 items are counted. FilterField is left at its
  // default here, and the term still finds the names.
  enc.Count = true;
  enc.Filters.FilterTerm = "umour";
  EXPECT_EQ(Encode(enc, items).out, "2\n");
  // An unknown field is an error and not a filter that matches nothing, so a typing slip cannot
  // pass for an empty result.
  enc.Filters.FilterField = "Nam";
  EXPECT_EQ(Encode(enc, items).err.message(), "Name \"Nam\" not found in object");
}

TEST(FilterTest, InvalidTermFailsBeforeTheListingIsRead) {
  // The empty listing matters: a term compiled only when the first item arrives would never be
  // compiled there, and the bad expression would go unnoticed.
  for (bool empty : {true, false}) {
    auto pager = std::make_shared<CountingPager>(
        empty ? std::vector<Value>{} : Specimens({{"a", "2026-01-01T00:00:00Z"}}));
    FilteringEncodeHandler enc;
    enc.Filters.FilterTerm = "(unclosed";
    Outcome r = Encode(enc, Value::Paginator(pager));
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err.message().find("error parsing regexp"), std::string::npos) << r.err.message();
    // The term has to be checked before the first Next, so that a bad one costs no read of the
    // listing.
    EXPECT_EQ(pager->reads, 0);
    EXPECT_EQ(r.out, "");
  }
}

TEST(DateFilterTest, CutOffsIncludeTheirBoundary) {
  base::FakeEnv env;  // now: 2027-01-15T08:00:00Z
  // The cut-off for 10d is 2027-01-05T08:00:00Z, and the first three items lie on it, one
  // nanosecond before it and one after it. The cut-off for 12h is 2027-01-14T20:00:00Z; "in-zone"
  // is the same instant written with an offset, 21:00+01:00, so it must be compared as a time and
  // not as text.
  Value items = Value::List(Specimens({{"exactly-10d", "2027-01-05T08:00:00Z"},
                                       {"older", "2027-01-05T07:59:59.999999999Z"},
                                       {"younger", "2027-01-05T08:00:00.000000001Z"},
                                       {"exactly-12h", "2027-01-14T20:00:00Z"},
                                       {"in-zone", "2027-01-14T21:00:00+01:00"},
                                       {"future", "2027-02-01T00:00:00Z"}}));
  // An item exactly on a cut-off passes both OlderThan and NewerThan, so "exactly-10d" appears in
  // the 10d rows on either side. With both options set an item must pass both: 1w and 10d keep
  // what lies from January 5 to January 8, 08:00. An age of 0s puts the cut-off at now, which
  // drops only "future".
  struct C {
    std::string older, newer, want;
  } cases[] = {
      {"10d", "", "exactly-10d\nolder\n"},
      {"", "12h", "exactly-12h\nin-zone\nfuture\n"},
      {"10d", "1y", "exactly-10d\nolder\n"},
      {"1w", "10d", "exactly-10d\nyounger\n"},
      {"0s", "", "exactly-10d\nolder\nyounger\nexactly-12h\nin-zone\n"},
  };
  for (const auto& c : cases) {
    FilteringEncodeHandler enc;
    enc.Format = "csv";
    // The ages are measured back from this clock, so the results do not depend on the day the test
    // runs.
    enc.Clock = &env;
    enc.DateFilters.OlderThan = c.older;
    enc.DateFilters.NewerThan = c.newer;
    Outcome r = Encode(enc, items);
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(r.out, c.want) << c.older << " " << c.newer;
  }

  // The date field must hold a date.
  for (std::string field : {"Name", "DateFinished"}) {
    FilteringEncodeHandler enc;
    enc.Clock = &env;
    enc.DateFilters.OlderThan = "1d";
    enc.DateFilters.DateField = field;
    Outcome r = Encode(enc, items);
    EXPECT_EQ(r.err.message(), "Failed to create dater interface") << field;
    EXPECT_EQ(r.out, "");
  }
}

TEST(DurationTest, ParsesCountAndUnit) {
  using std::chrono::hours;
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  // The units have fixed lengths: a day is 24 hours, a week 7 days and a year 365 days, so 2y is
  // 730 days. The count is held in 64-bit nanoseconds, which end near 9,223,372,036 seconds. 292y
  // is 9,208,512,000 seconds and just fits, while 293y is 9,240,048,000 and has to be refused, not
  // wrapped round. The LL keeps the expected product itself from overflowing an int.
  struct C {
    std::string text;
    nanoseconds want;
  } good[] = {
      {"10s", seconds(10)},   {"5m", seconds(300)},        {"12h", hours(12)},
      {"10d", hours(240)},    {"2w", hours(24 * 14)},      {"2y", hours(24 * 730)},
      {"0d", nanoseconds(0)}, {"+3s", seconds(3)},         {"292y", seconds(292LL * 31536000)},
  };
  for (const auto& c : good) {
    auto d = ParseFilterAge(c.text);
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error().message();
    EXPECT_EQ(*d, c.want) << c.text;
  }
  // The length is checked first, so "d" is reported as too short and not as a missing number.
  // Units are case-sensitive, a minus sign is refused although a plus sign is accepted, and a
  // count that is out of range gives the same message as a negative one.
  struct E {
    std::string text, want;
  } bad[] = {
      {"", "expected at least 2 characters, got 0: Invalid duration syntax"},
      {"d", "expected at least 2 characters, got 1: Invalid duration syntax"},
      {"10x", "invalid duration unit 'x'"},
      {"10D", "invalid duration unit 'D'"},
      {"-1d", "invalid duration \"-1d\""},
      {"293y", "invalid duration \"293y\""},
      {"99999999999999999999s", "invalid duration \"99999999999999999999s\""},
  };
  for (const auto& e : bad) {
    auto d = ParseFilterAge(e.text);
    ASSERT_FALSE(d.ok()) << e.text;
    EXPECT_EQ(d.error().message(), e.want);
  }
  auto d = ParseFilterAge("xd");
  ASSERT_FALSE(d.ok());
  // Only the count without its unit is quoted, so the message points at the part that did not
  // parse.
  EXPECT_NE(d.error().message().find("\"x\""), std::string::npos) << d.error().message();
}

// The options' checks name the option and the form it expects, with the
// reason after them.
TEST(DurationTest, OptionsThatDoNotParseAreNamed) {
  // Starts with the quote that closes the option's name, so each row below adds only the name
  // before it and the reason after it.
  const std::string form =
      "' (expected a whole number of 0 or more and one unit of s, m, h, d, w, y, such as 10d): ";
  // An empty option means not set and passes the check, although ParseFilterAge refuses an empty
  // text. The unit is looked at before the count: "ba" fails on its unit 'a', while "bad" has the
  // valid unit d and fails on the count "ba". A valid value in one option does not hide a bad one
  // in the other.
  struct C {
    std::string older, newer, want;
  } cases[] = {
      {"xd", "", "invalid argument for flag `--older-than" + form + "parsing \"x\": invalid syntax"},
      {"", "bad", "invalid argument for flag `--newer-than" + form + "parsing \"ba\": invalid syntax"},
      {"1d", "ba", "invalid argument for flag `--newer-than" + form + "invalid duration unit 'a'"},
      {"5", "1d", "invalid argument for flag `--older-than" + form +
                      "expected at least 2 characters, got 1: Invalid duration syntax"},
      {"-3d", "", "invalid argument for flag `--older-than" + form + "invalid duration \"-3d\""},
  };
  for (const auto& c : cases) {
    FilteringEncodeHandler enc;
    enc.DateFilters.OlderThan = c.older;
    enc.DateFilters.NewerThan = c.newer;
    // No clock and no items are given, so bad ages are found before there is anything to list.
    base::Error err = enc.Check();
    ASSERT_TRUE(err) << c.older << " " << c.newer;
    EXPECT_EQ(err.message(), c.want);
  }
}

// ---- sorting ----

TEST(SortTest, OrdersByKeyKind) {
  Value items = Value::List({
      V(MakeSpecimen(R"({"Name": "beta", "Size": 30, "Score": 2.5, "DateCreated": "2026-01-02T00:00:00Z"})")),
      V(MakeSpecimen(R"({"Name": "Zed", "Size": 4, "Score": -1, "DateCreated": "2026-01-01T23:00:00-02:00"})")),
      V(MakeSpecimen(R"({"Name": "alpha", "Size": 200, "Score": 10, "DateCreated": "2025-12-31T00:00:00Z"})")),
  });
  // Texts sort by byte value, so "Zed" comes before "alpha". Sizes sort as numbers, 4, 30, 200,
  // where text order would give 200, 30, 4. Dates sort as instants: Zed's 23:00-02:00 is 01:00Z on
  // January 2, an hour after beta, though its written date is the earlier one. UserOwnedBy.Name is
  // empty in all three, and items with equal keys keep the order they came in.
  struct C {
    std::string by;
    bool reverse;
    std::string want;
  } cases[] = {
      {"Name", false, "Zed\nalpha\nbeta\n"},       {"Name", true, "beta\nalpha\nZed\n"},
      {"Size", false, "Zed\nbeta\nalpha\n"},       {"Size", true, "alpha\nbeta\nZed\n"},
      {"Score", false, "Zed\nbeta\nalpha\n"},      {"DateCreated", false, "alpha\nbeta\nZed\n"},
      {"DateCreated", true, "Zed\nbeta\nalpha\n"}, {"UserOwnedBy.Name", false, "beta\nZed\nalpha\n"},
  };
  for (const auto& c : cases) {
    FilteringEncodeHandler enc;
    enc.Format = "csv";
    enc.Sort.SortBy = c.by;
    enc.Sort.Reverse = c.reverse;
    Outcome r = Encode(enc, items);
    ASSERT_FALSE(r.err) << c.by << ": " << r.err.message();
    EXPECT_EQ(r.out, c.want) << c.by << (c.reverse ? " reversed" : "");
  }
}

TEST(SortTest, KeysAreCheckedBeforeAnythingIsPrinted) {
  Value mixed = Value::List({
      V(MakeSpecimen(R"({"Name": "a", "DateFinished": "2026-01-02T00:00:00Z"})")),
      V(MakeSpecimen(R"({"Name": "b"})")),
  });
  // The second record has no DateFinished, and a date does not compare with an unset one. Active
  // and UserOwnedBy are refused for their kind, since booleans and records have no order here,
  // even though both items hold equal values. A misspelt key gets a suggestion like a misspelt
  // column.
  struct C {
    std::string by, want;
  } cases[] = {
      {"DateFinished", "Could not make comparison"},
      {"Active", "Could not make comparison"},
      {"UserOwnedBy", "Could not make comparison"},
      {"Sizes", "Name \"Sizes\" not found in object (Did you mean \"Size\"?)"},
  };
  for (const auto& c : cases) {
    FilteringEncodeHandler enc;
    enc.Sort.SortBy = c.by;
    Outcome r = Encode(enc, mixed);
    EXPECT_EQ(r.err.message(), c.want) << c.by;
    EXPECT_EQ(r.out, "");
  }
  // Raw JSON items: numbers of both kinds compare numerically; a text
  // against a number does not compare.
  auto json = [](const char* text) { return Value::Json(nlohmann::json::parse(text)); };
  FilteringEncodeHandler enc;
  enc.Format = "csv";
  enc.Sort.SortBy = "v";
  // 2.5 is stored as a float and 2 as an integer; 2 sorts first, so y comes before x.
  Outcome r = Encode(enc, Value::List({json(R"({"Name":"x","v":2.5})"), json(R"({"Name":"y","v":2})")}));
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.out, "y\nx\n");
  r = Encode(enc, Value::List({json(R"({"Name":"x","v":"2"})"), json(R"({"Name":"y","v":2})")}));
  EXPECT_EQ(r.err.message(), "Could not make comparison");
}

// ---- flattening ----

class ProbeKind : public Entity {
 public:
  // The lookups and Filter return empty results, because flattening needs only the model and no
  // service.
  base::Result<APIEntity> ByID(const cartavokit::Instance&, const std::string&) override { return APIEntity(); }
  base::Result<APIEntity> ByName(const cartavokit::Instance&, const std::string&) override { return APIEntity(); }
  std::vector<std::string> DefaultHeaders() override { return {"Name"}; }
  base::Result<connector::PaginatorPtr> Filter(const cartavokit::Instance&) override {
    return connector::PaginatorPtr();
  }
  APIEntity Methods() override { return nullptr; }
  // The record is returned together with the shared pointer that owns it, because the ref points
  // into the specimen and a ref to a local one would dangle as soon as this returns.
  std::any Model() override {
    auto r = std::make_shared<Specimen>();
    return cartavokit::entity::ModelRef{r, schema::Ref(*r)};
  }
  std::string Name() override { return "specimen"; }
};

TEST(FlattenTest, LeavesWithoutReferencesListsOrMaps) {
  // Declared as EntityPtr on purpose: std::any is matched by its exact type, and a shared pointer
  // to ProbeKind would be a different one.
  EntityPtr kind = std::make_shared<ProbeKind>();
  auto cols = FlattenedColumns(std::any(kind));
  ASSERT_TRUE(cols.ok()) << cols.error().message();
  // Tags and Labels are missing as list and map, DateFinished and Reviewer because the empty model
  // leaves them unset. UserOwnedBy is part of the record itself and is entered even when its
  // fields are empty.
  EXPECT_EQ(*cols, (std::vector<std::string>{"Name", "Id", "Size", "Score", "Active", "DateCreated",
                                             "UserOwnedBy.Id", "UserOwnedBy.Name"}));

  // Set references are followed.
  Specimen s = MakeSpecimen(R"({"DateFinished": "2026-01-01T00:00:00Z", "Reviewer": {"Id": "3"}})");
  FlatModel flat;
  ASSERT_FALSE(flat.FlattenModel(Value::Own(s), "specimen"));
  EXPECT_EQ(flat.UnsafeFlattening(),
            (std::vector<std::string>{"Name", "Id", "Size", "Score", "Active", "DateCreated", "DateFinished",
                                      "UserOwnedBy.Id", "UserOwnedBy.Name", "Reviewer.Id", "Reviewer.Name"}));

  EXPECT_EQ(FlattenedColumns(std::any(42)).error().message(), "type int does not support flattening");
  FlatModel bad;
  // The message carries the C++ type, the label passed as second argument and the printed value.
  EXPECT_EQ(bad.FlattenModel(std::any(Value::Text("x")), "specimen").message(),
            "type \"cav::cli::fields::Value\" not supported while flattening specimen: x");
}

TEST(FlattenTest, PlatformRecordsStopAtFourParts) {
  models::AppResult rec;
  FlatModel flat;
  ASSERT_FALSE(flat.FlattenModel(schema::ConstRecordRef(schema::Ref(rec)), "appresult"));
  // Without this check an empty result would pass the loop below without testing anything.
  ASSERT_FALSE(flat.UnsafeFlattening().empty());
  for (const auto& p : flat.UnsafeFlattening()) {
    // Four parts, as in A.B.C.D, have three dots.
    EXPECT_LE(std::count(p.begin(), p.end(), '.'), 3) << p;
  }
}

}  // namespace
}  // namespace cav::handlers

/*
 * Tests how command results are spread into items and then read by dotted paths. Unpack turns a
 * single value, a list, a JSON array or a paginator into a vector of values, and GetOne walks a
 * path such as UserOwnedBy.Name through records and JSON objects. CheckPath judges a path from the
 * schema alone and has to agree with GetOne, down to the message, while NamespaceList reads
 * several paths at once. Most expectations look at the default text form as well as the type,
 * because a list at the end of a path changes into text on the way out.
 */
#include "cli/fields/fields.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/float_text_cases.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/entity/models/models.h"
#include "support/record_text.h"

namespace cav::cli::fields {
namespace {

using nlohmann::json;
namespace connector = cartavokit::connector;
namespace models = cartavokit::entity::models;

// Hands out the given items, then fails instead of ending.
class FailingPager : public connector::Paginator {
 public:
  explicit FailingPager(std::vector<connector::Item> items) : items_(std::move(items)) {}
  base::Result<connector::Item> Next() override {
    if (i_ < items_.size()) return items_[i_++];
    return base::Error::New("Unpack page at offset 2: broken");
  }
  // One more than the pager can deliver, in keeping with a source that breaks off before its end.
  base::Result<int64_t> Total() override { return int64_t(items_.size()) + 1; }

 private:
  std::vector<connector::Item> items_;
  size_t i_ = 0;
};

// A paginator item that holds a record without being one. The reference from record() points into
// this object, so the holder has to live as long as the reference is used.
class Wrapper : public schema::RecordHolder {
 public:
  models::Project project;
  schema::ConstRecordRef record() const override { return schema::Ref(project); }
};

// Tests below repeat these literals, among them the ids 4821034 and 1102, the size 1835 and the
// date with its half second, so a change here has to be made there too.
models::Project SampleProject() {
  auto p = schema::DecodeFromText<models::Project>(
      R"({"Name": "Tumour panel", "Id": "4821034", "TotalSize": 1835,
          "UserOwnedBy": {"Id": "1102", "Name": "A. Lab"},
          "DateCreated": "2023-04-28T10:32:11.5Z"})");
  return *p;
}

TEST(UnpackTest, TurnsResultsIntoItems) {
  std::vector<Value> items;
  ASSERT_FALSE(Unpack(Value::Own(SampleProject()), items));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].type(), Value::Type::Record);

  // Cleared before each step, so that a count stands for one call of Unpack alone.
  items.clear();
  ASSERT_FALSE(Unpack(Value::List({Value::Int(1), Value::Text("b")}), items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].text(), "b");

  items.clear();
  // Null counts as a value and gives one null item, whereas an empty paginator, tested further
  // down, gives no items.
  ASSERT_FALSE(Unpack(Value::Null(), items));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].isNull());

  items.clear();
  ASSERT_FALSE(Unpack(Value::Json(json::parse(R"([{"Id": "a"}, {"Id": "b"}])")), items));
  ASSERT_EQ(items.size(), 2u);
  // Only the outer array is spread. Its elements stay JSON objects, from which a path can still be
  // read, and a lone object, as in the next step, remains one item.
  EXPECT_EQ(GetOne(items[1], "Id")->text(), "b");

  items.clear();
  ASSERT_FALSE(Unpack(Value::Json(json::parse(R"({"Id": "a"})")), items));
  EXPECT_EQ(items.size(), 1u);
}

TEST(UnpackTest, ReadsPaginatorsToTheEnd) {
  auto wrapper = std::make_shared<Wrapper>();
  wrapper->project.Name = "wrapped";
  // Four kinds of item in one pager. The wrapper is stored as a shared_ptr to its base because
  // std::any matches on the exact type held: stored as shared_ptr<Wrapper>, it would not be found
  // by a cast to the base pointer.
  std::vector<connector::Item> raw = {
      json{{"Name", "raw"}},
      std::shared_ptr<schema::RecordHolder>(wrapper),
      Value::Text("value"),
      42,
  };
  // Converts the int, and answers nullopt for whatever it does not recognise, which leaves such an
  // item to Unpack's own handling.
  auto adapt = [](const std::any& item) -> std::optional<Value> {
    if (const int* i = std::any_cast<int>(&item)) return Value::Int(*i);
    return std::nullopt;
  };
  std::vector<Value> items;
  ASSERT_FALSE(Unpack(Value::Paginator(connector::NewVirtualPager(raw)), items, adapt));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(GetOne(items[0], "Name")->text(), "raw");
  EXPECT_EQ(GetOne(items[1], "Name")->text(), "wrapped");
  EXPECT_EQ(items[2].text(), "value");
  EXPECT_EQ(items[3].integer(), 42);

  items.clear();
  ASSERT_FALSE(Unpack(Value::Paginator(connector::NewVirtualPager({})), items));
  EXPECT_TRUE(items.empty());

  items.clear();
  // The same 42 without the adapter: an unknown type is neither an error nor dropped, but arrives
  // as an Opaque value.
  ASSERT_FALSE(Unpack(Value::Paginator(connector::NewVirtualPager({42})), items));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].type(), Value::Type::Opaque);
}

TEST(UnpackTest, AFailingPageKeepsTheItemsReadBeforeIt) {
  auto pager = std::make_shared<FailingPager>(
      std::vector<connector::Item>{json{{"Id", "1"}}, json{{"Id", "2"}}});
  std::vector<Value> items;
  base::Error err = Unpack(Value::Paginator(pager), items);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "Unpack page at offset 2: broken");
  // The two items read before the failure remain, so an error from Unpack does not mean that the
  // vector is empty.
  EXPECT_EQ(items.size(), 2u);
}

TEST(GetOneTest, ReadsDottedPaths) {
  auto token = std::make_shared<models::Token>();
  token->Scopes = {"READ GLOBAL", "CREATE PROJECTS"};
  token->Application.Name = "cli";
  // The reference points into the token, and the shared_ptr passed beside it is the owner that
  // keeps it alive.
  Value tok = Value::Record(schema::Ref(*token), token);

  models::Token noScopes;
  models::DataSet ds = *schema::DecodeFromText<models::DataSet>(
      R"({"Attributes": {"common": {"MaxReadLength": 151, "IsPairedEnd": true,
                                   "Lanes": [1, 2]}}})");
  models::LaunchSpec launch = *schema::DecodeFromText<models::LaunchSpec>(
      R"({"Properties": [{"Name": "Input.x", "Content": "p1"}, 3]})");
  // Read1 stands at the top level of this text but is read as SampleMetadata.Read1 below. Name
  // belongs to the sample itself, so SampleMetadata.Name stays empty.
  models::Sample sample = *schema::DecodeFromText<models::Sample>(
      R"({"Name": "S", "SampleId": "SA", "Read1": 151})");
  models::LaneQCThreshold threshold = *schema::DecodeFromText<models::LaneQCThreshold>(
      R"({"Name": "PercentPf", "ThresholdValues": [70.5, 1000000, 0.00001]})");
  models::AppResult result = *schema::DecodeFromText<models::AppResult>(
      R"({"References": [{"Rel": "using", "Href": "v1/x"}]})");

  struct Case {
    Value value;
    const char* path;
    const char* want;  // default text form of the result
    Value::Type type;
  };
  // A list at the end of a path becomes one Text joined by a comma and a space: Lanes [1, 2] reads
  // "1, 2" and can no longer be walked as a list. Elements that are objects are written as JSON.
  // An absent optional record gives Null, and so does a path that goes on through it, as ParentRun
  // and ParentRun.Name show.
  const Case cases[] = {
      {Value::Own(SampleProject()), "Name", "Tumour panel", Value::Type::Text},
      {Value::Own(SampleProject()), "TotalSize", "1835", Value::Type::Int},
      {Value::Own(SampleProject()), "UserOwnedBy.Name", "A. Lab", Value::Type::Text},
      {Value::Own(SampleProject()), "DateCreated", "2023-04-28 10:32:11.5 +0000 UTC",
       Value::Type::Date},
      {tok, "Scopes", "READ GLOBAL, CREATE PROJECTS", Value::Type::Text},
      {tok, "Application.Name", "cli", Value::Type::Text},
      {Value::Own(noScopes), "Scopes", "", Value::Type::Text},
      {Value::Own(ds), "Attributes.common.MaxReadLength", "151", Value::Type::Int},
      {Value::Own(ds), "Attributes.common.Lanes", "1, 2", Value::Type::Text},
      {Value::Own(ds), "Attributes.common.IsPairedEnd", "true", Value::Type::Bool},
      {Value::Own(threshold), "ThresholdValues", "70.5, 1e+06, 1e-05", Value::Type::Text},
      {Value::Own(threshold), "ThresholdOperator.Operator", "", Value::Type::Text},
      {Value::Own(launch), "Properties", R"({"Content":"p1","Name":"Input.x"}, 3)",
       Value::Type::Text},
      {Value::Own(sample), "Name", "S", Value::Type::Text},
      {Value::Own(sample), "SampleId", "SA", Value::Type::Text},
      {Value::Own(sample), "SampleMetadata.Read1", "151", Value::Type::Int},
      {Value::Own(sample), "SampleMetadata.Name", "", Value::Type::Text},
      {Value::Own(result), "References", R"({"Href":"v1/x","Rel":"using"})", Value::Type::Text},
      {Value::Own(models::File{}), "ParentRun", "<nil>", Value::Type::Null},
      {Value::Own(models::File{}), "ParentRun.Name", "<nil>", Value::Type::Null},
      {Value::Own(models::V1Pre3Run{}), "DateUploadStarted", "<nil>", Value::Type::Null},
      {Value::Json(json::parse(R"({"Id": "x", "Sizes": [1, 2.5], "N": {"K": true}})")),
       "Sizes", "1, 2.5", Value::Type::Text},
      {Value::Json(json::parse(R"({"Id": "x", "N": {"K": true}})")), "N.K", "true",
       Value::Type::Bool},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = GetOne(c.value, c.path);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->String(), c.want);
    EXPECT_EQ(got->type(), c.type);
  }

  // A JSON object is returned unchanged.
  auto group = GetOne(Value::Own(ds), "Attributes");
  ASSERT_TRUE(group.ok());
  EXPECT_EQ(group->type(), Value::Type::Json);
  // Keys come out sorted and without spaces, whatever their order in the source: MaxReadLength is
  // first in the text above and last here.
  EXPECT_EQ(group->String(), R"({"common":{"IsPairedEnd":true,"Lanes":[1,2],"MaxReadLength":151}})");
}

TEST(GetOneTest, MissingNamesSuggestNearNames) {
  struct Case {
    Value value;
    const char* path;
    const char* message;
  };
  // The message quotes only the part that failed, and suggestions come from the level reached: in
  // UserOwnedBy.nAME the name is compared with the owner's fields. NameId contains both Name and
  // Id and gets the two in one pair of quotes. A text value has no names below it, so Name.Length
  // fails without a suggestion.
  const Case cases[] = {
      {Value::Own(SampleProject()), "name",
       R"(Name "name" not found in object (Did you mean "Name"?))"},
      {Value::Own(SampleProject()), "NameId",
       R"(Name "NameId" not found in object (Did you mean "Name, Id"?))"},
      {Value::Own(SampleProject()), "Owner", R"(Name "Owner" not found in object)"},
      {Value::Own(SampleProject()), "UserOwnedBy.nAME",
       R"(Name "nAME" not found in object (Did you mean "Name"?))"},
      {Value::Own(SampleProject()), "Name.Length", R"(Name "Length" not found in object)"},
      {Value::Own(SampleProject()), "", R"(Name "" not found in object)"},
      {Value::Json(json{{"Id", "x"}}), "id", R"(Name "id" not found in object (Did you mean "Id"?))"},
      {Value::Own(*schema::DecodeFromText<models::DataSet>(R"({"Attributes": {"common": {"MaxReadLength": 1}}})")),
       "Attributes.common.maxreadlength",
       R"(Name "maxreadlength" not found in object (Did you mean "MaxReadLength"?))"},
      {Value::Null(), "Id", R"(Name "Id" not found in object)"},
      {Value::Own(SampleProject()), "Sa\"y", R"(Name "Sa\"y" not found in object)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = GetOne(c.value, c.path);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.message);
  }
}

// The schema alone tells the paths a record can have, and refuses the rest
// with the message GetOne gives when it reads such a record.
TEST(CheckPathTest, AgreesWithGetOneOnRecords) {
  models::Sample sample = *schema::DecodeFromText<models::Sample>(R"({"Name": "S", "Read1": 151})");
  models::DataSet ds = *schema::DecodeFromText<models::DataSet>(
      R"({"Attributes": {"common": {"MaxReadLength": 151}}})");
  struct Case {
    Value value;
    const char* path;
    const char* message;  // null: the path is taken
  };
  // A trailing dot is not ignored: "UserOwnedBy." asks the owner for an empty name and is refused.
  const Case cases[] = {
      {Value::Own(SampleProject()), "Name", nullptr},
      {Value::Own(SampleProject()), "UserOwnedBy.Name", nullptr},
      {Value::Own(SampleProject()), "DateCreated", nullptr},
      {Value::Own(sample), "SampleMetadata.Read1", nullptr},
      {Value::Own(sample), "SampleId", nullptr},
      // Past a JSON object the keys are the data's.
      {Value::Own(ds), "Attributes.common.MaxReadLength", nullptr},
      {Value::Own(models::File{}), "ParentRun.Name", nullptr},
      {Value::Own(SampleProject()), "name", R"(Name "name" not found in object (Did you mean "Name"?))"},
      {Value::Own(SampleProject()), "NameId", R"(Name "NameId" not found in object (Did you mean "Name, Id"?))"},
      {Value::Own(SampleProject()), "UserOwnedBy.nAME", R"(Name "nAME" not found in object (Did you mean "Name"?))"},
      {Value::Own(SampleProject()), "Name.Length", R"(Name "Length" not found in object)"},
      {Value::Own(SampleProject()), "TotalSize.x", R"(Name "x" not found in object)"},
      {Value::Own(SampleProject()), "", R"(Name "" not found in object)"},
      {Value::Own(SampleProject()), "UserOwnedBy.", R"(Name "" not found in object)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The schema is taken from the same value that GetOne reads next, so both judge one record
    // type and only GetOne sees the data.
    base::Error checked = CheckPath(*c.value.record().schema, c.path);
    auto read = GetOne(c.value, c.path);
    if (c.message == nullptr) {
      EXPECT_FALSE(checked) << checked.message();
      // Reading succeeds even when the record is absent: ParentRun.Name on an empty File yields a
      // null value, not an error.
      EXPECT_TRUE(read.ok()) << read.error().message();
    } else {
      ASSERT_TRUE(checked);
      EXPECT_EQ(checked.message(), c.message);
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().message(), c.message);
    }
  }
  // Through an absent optional record the reader gives nil, but a record
  // that holds one can never have the path.
  EXPECT_TRUE(GetOne(Value::Own(models::File{}), "ParentRun.Nope").ok());
  EXPECT_TRUE(CheckPath(models::File::schema(), "ParentRun.Nope"));
}

TEST(GetOneTest, RecordValuesStayAliveWithTheirOwner) {
  Value name;
  {
    // The project lives only in this block, while name, a record nested inside it, is read after
    // the block. The nested value must therefore share ownership of the whole project, or the last
    // read would touch freed memory.
    Value project = Value::Own(SampleProject());
    auto owner = GetOne(project, "UserOwnedBy");
    ASSERT_TRUE(owner.ok());
    name = *owner;
  }
  EXPECT_EQ(GetOne(name, "Id")->text(), "1102");
}

TEST(NamespaceListTest, GetsEveryPathOrTheFirstError) {
  Value p = Value::Own(SampleProject());
  NamespaceList ok{"Id", "UserOwnedBy.Id", "TotalSize"};
  auto got = ok.Get(p);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].text(), "4821034");
  EXPECT_EQ((*got)[1].text(), "1102");
  EXPECT_EQ((*got)[2].integer(), 1835);

  // Two of the three paths are wrong, yet the error names Bogus, the earlier one. The failure
  // replaces the whole result, so the value already found for Id is not returned.
  NamespaceList bad{"Id", "Bogus", "Also.Bogus"};
  auto failed = bad.Get(p);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), R"(Name "Bogus" not found in object)");
}

TEST(FormatTest, DefaultTextForms) {
  struct Case {
    double v;
    const char* want;
  };
  // Numbers print with the fewest digits that identify them, and large or small ones switch to an
  // exponent of at least two digits: 123456 stays plain but 1234567 becomes 1.234567e+06, and
  // 0.0001 stays plain but 0.00001 becomes 1e-05.
  const Case floats[] = {
      {0, "0"},          {1.5, "1.5"},        {-2.25, "-2.25"},
      {123456, "123456"}, {1e6, "1e+06"},      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"}, {0.00001, "1e-05"},  {1e21, "1e+21"},
      {0.1, "0.1"},       {100.5, "100.5"},    {3e-300, "3e-300"},
  };
  for (const auto& c : floats) EXPECT_EQ(Value::Float(c.v).String(), c.want) << c.v;
  for (const auto& c : testing::kFloatTextCases) EXPECT_EQ(Value::Float(c.value).String(), c.text) << c.text;

  models::UserCompact u;
  u.Id = "1";
  u.Name = "A";
  // Fields are separated by single spaces and empty ones keep their place: the three spaces after
  // A stand before three empty fields.
  EXPECT_EQ(Value::Own(u).String(), "{1 A   }");
  EXPECT_EQ(Value::Bool(true).String(), "true");
  // A list printed directly has brackets and spaces, unlike the comma-joined text that GetOne
  // makes of a list at the end of a path.
  EXPECT_EQ(Value::List({Value::Int(1), Value::Null()}).String(), "[1 <nil>]");

  // Objects read as JSON; a text that is not UTF-8 is replaced, never fatal.
  const std::pair<json, std::string> objects[] = {
      {json::parse(R"({"kind": "x", "n": 2})"), R"({"kind":"x","n":2})"},
      {json::parse(R"({"a": {"b": [1, "c"]}})"), R"({"a":{"b":[1,"c"]}})"},
      {json::object(), "{}"},
      {json::object({{"bad", "\xff"}}), "{\"bad\":\"\xEF\xBF\xBD\"}"},
      {json::parse(R"([{"k": 1}, "t"])"), R"([{"k":1} t])"},
  };
  // The lone byte FF comes out as EF BF BD, the UTF-8 form of the replacement character U+FFFD. A
  // top-level JSON array prints in the list form, brackets with spaces and a bare t, and only the
  // object inside it keeps its JSON form.
  for (const auto& [j, want] : objects) EXPECT_EQ(Value::Json(j).String(), want) << j.dump();
}

}  // namespace
}  // namespace cav::cli::fields

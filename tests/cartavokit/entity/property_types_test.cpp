/*
 * Checks that a property's type name decides which wrapper its values become. A table pairs each
 * entity type with the reply members that carry its values and with a probe for the expected
 * wrapper. The fixture serves a reply built from that table, reads it back as a property, and the
 * probe then tells whether each item has the right type and id. Further tests pin down which type
 * names are known and what happens to a value that does not fit its type.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/file.h"
#include "cartavokit/entity/types/library.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/entity/types/run.h"
#include "cartavokit/entity/types/sample.h"
#include "support/emulator_fixture.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::json;

// The id of an item if it holds wrapper W, else nullopt.
template <class W>
std::optional<std::string> IdIf(const connector::Item& item) {
  // The pointer form of any_cast gives null on a different type and does not throw, so a wrong
  // wrapper becomes nullopt. It matches the exact type only.
  if (const auto* w = std::any_cast<W>(&item)) return w->ID();
  return std::nullopt;
}

struct Kind {
  std::string type;
  // The member that holds one value of this type; lists are in the member
  // of that name followed by "Items". Kinds without a member of their own
  // come in the generic "Content" and "Items".
  std::string single;
  std::string list;
  std::function<std::optional<std::string>(const connector::Item&)> id;
};

// The member names are spelled out because they do not follow from the type: "library" values come
// in SampleLibrary, and "sample" and "appresult" have only the generic members. The table is built
// once and shared by reference.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"run", "Run", "RunItems", IdIf<Run>},
      {"file", "File", "FileItems", IdIf<File>},
      {"sample", "Content", "Items", IdIf<Sample>},
      {"dataset", "Dataset", "DatasetItems", IdIf<DataSet>},
      {"library", "SampleLibrary", "SampleLibraryItems", IdIf<Library>},
      {"project", "Project", "ProjectItems", IdIf<Project>},
      {"appresult", "Content", "Items", IdIf<AppResult>},
      {"biosample", "BioSample", "BioSampleItems", IdIf<BioSample>},
      {"appsession", "AppSession", "AppSessionItems", IdIf<AppSession>},
  };
  return kinds;
}

class PropertyTypesTest : public cav::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    conn_ = Connect();
  }
  // A property of the type read from the emulator with the given value members.
  PropertyPtr Read(const std::string& type, json members) {
    members["Name"] = "Some.Values";
    members["Type"] = type;
    // The log starts empty for each read, so a count of one afterwards covers this property alone.
    emu().ClearRequests();
    // The route is added once per test. Its handler shares the JSON object with the fixture, so a
    // later Read() changes the reply by assigning to that object and needs no second route for the
    // same path.
    if (!route_) {
      route_ = std::make_shared<json>();
      emu().AddRoute("GET", "/v2/appsessions/42/properties/{name}",
                     [r = route_](emulator::Call& c) -> std::optional<emulator::Reply> { return emulator::Ok(c, *r); });
    }
    *route_ = members;
    auto p = property::GetWithParams(conn_, connector::Link("/v2/appsessions/42"), "Some.Values");
    EXPECT_TRUE(p.ok()) << p.error().message();
    // A failed read gives a null pointer, which callers must check. The check above is an EXPECT
    // because the ASSERT macros return without a value and cannot be used in a function that
    // returns one.
    return p.ok() ? *p : nullptr;
  }
  std::shared_ptr<json> route_;
  connector::ConnectorPtr conn_;
};

TEST_F(PropertyTypesTest, EntityValuesDecodeIntoTheirWrappers) {
  for (const auto& kind : Kinds()) {
    SCOPED_TRACE(kind.type);
    // A single value and a list of two, each read without naming a constructor.
    struct Shape {
      std::string type;
      json members;
      std::vector<std::string> ids;
    };
    // The list states 2 of 2 values, which makes it complete. For "run[]" the reply holds RunItems
    // with the ids a and b, and both must come back as Run in that order.
    const std::vector<Shape> shapes = {
        {kind.type, {{kind.single, {{"Id", "one"}}}}, {"one"}},
        {kind.type + "[]",
         {{kind.list, {{{"Id", "a"}}, {{"Id", "b"}}}}, {"ItemsDisplayedCount", 2},
          {"ItemsTotalCount", 2}},
         {"a", "b"}},
    };
    for (const auto& shape : shapes) {
      SCOPED_TRACE(shape.type);
      PropertyPtr p = Read(shape.type, shape.members);
      ASSERT_NE(p, nullptr);
      auto items = p->Items();
      ASSERT_TRUE(items.ok()) << items.error().message();
      std::vector<connector::Item> all;
      ASSERT_FALSE(connector::Expand(**items, all));
      std::vector<std::string> ids;
      for (const auto& item : all) {
        // An item of another wrapper type gives no id here, so the type is checked before the ids
        // are compared.
        auto id = kind.id(item);
        ASSERT_TRUE(id.has_value()) << "wrong wrapper kind: " << item.type().name();
        ids.push_back(*id);
      }
      EXPECT_EQ(ids, shape.ids);
      EXPECT_EQ(emu().Requests().size(), 1u) << "values held in the reply need no further request";
    }
  }
}

// No server is needed, since only the lookup by name is tested. A known name may carry one "[]" at
// its end; a capital, a prefix, a trailing blank, a half suffix or a second "[]" makes it unknown.
TEST(PropertyTypeTest, NamesAreMatchedExactly) {
  struct Row {
    std::string type;
    bool known;
  };
  const std::vector<Row> rows = {
      {"string", true},   {"string[]", true},    {"run", true},         {"run[]", true},
      {"appsession", true}, {"biosample[]", true}, {"Run", false},      {"dataset[][]", false},
      {"[]", false},      {"", false},           {"map", false},        {"v2run", false},
      {"appsession ", false}, {"sample[", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(static_cast<bool>(PropertyType(row.type)), row.known) << '"' << row.type << '"';
  }
  std::vector<std::string> kinds;
  for (const auto& [name, fn] : PropertyWrapperTypes()) {
    EXPECT_TRUE(static_cast<bool>(fn)) << name;
    kinds.push_back(name);
  }
  // Comparing vectors fixes the order of the table as well as its content. The plain "string" type
  // is not among the wrappers although PropertyType() knows it.
  EXPECT_EQ(kinds, (std::vector<std::string>{"run", "file", "sample", "dataset", "library", "project", "appresult",
                                             "biosample", "appsession"}));
}

TEST_F(PropertyTypesTest, AValueThatIsNoRecordFailsItsDecoding) {
  // The read itself succeeds, as the values are not yet turned into datasets at that point.
  // Items() then fails as a whole because of the second entry, even though the first is a good
  // record.
  PropertyPtr p = Read("dataset[]", {{"DatasetItems", {{{"Id", "a"}}, "not a dataset"}}});
  ASSERT_NE(p, nullptr);
  auto items = p->Items();
  EXPECT_FALSE(items.ok());
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

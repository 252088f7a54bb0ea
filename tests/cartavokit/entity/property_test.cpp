/*
 * Exercises reading, decoding and writing of properties of app session 42 against an emulated
 * server. A read gives a Property whose Items() hands out a paginator. If the reply holds the
 * whole list, that paginator works from memory, otherwise it asks the items path for the values.
 * Tests that need no reply fill a PropertyRecord directly and then check that no request was made.
 * Writes go through property::Set, where the exact body and the refusals before sending matter.
 * Routes must be added before the call that uses them, and the emulator's request log is the
 * evidence for what was sent.
 */
#include "cartavokit/entity/types/property.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/emulator_fixture.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::json;

class PropertyTest : public cav::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    conn_ = Connect();
  }
  // Answers GET of path with the property object.
  void ServeProperty(const std::string& pattern, json property) {
    // The lambda keeps its own copy of the property, because the argument is gone by the time a
    // request arrives. The handler does not look at the name in the path, so each name that fits
    // the pattern gets the same reply.
    emu().AddRoute("GET", pattern, [property](emulator::Call& c) -> std::optional<emulator::Reply> {
      return emulator::Ok(c, property);
    });
  }
  connector::ConnectorPtr conn_;
  connector::Link session_{"/v2/appsessions/42"};
};

// Two values displayed out of a total of two means the reply is the whole list. The link "x" has
// no route behind it, so following it could not give the expected values. The single logged
// request is the read of the property itself.
TEST_F(PropertyTest, CompleteListIsDecodedInMemoryWithoutFurtherRequests) {
  ServeProperty("/v2/appsessions/42/properties/{name}",
                {{"Name", "Input.Names"}, {"Type", "string[]"}, {"Items", {"a", "b"}},
                 {"ItemsDisplayedCount", 2}, {"ItemsTotalCount", 2}, {"HrefItems", "x"}});
  auto p = property::GetWithParams(conn_, session_, "Input.Names");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(emu().Requests().back().path, "/v2/appsessions/42/properties/Input.Names");
  auto items = (*p)->Items();
  ASSERT_TRUE(items.ok()) << items.error().message();
  std::vector<connector::Item> all;
  // Expand() gives back an error that is true when something failed, so ASSERT_FALSE here means
  // the walk reached its end. The values are collected in the second argument.
  ASSERT_FALSE(connector::Expand(**items, all));
  ASSERT_EQ(all.size(), 2u);
  // This form of any_cast throws if the item holds another type, so the line also checks that a
  // "string[]" yields std::string items.
  EXPECT_EQ(std::any_cast<std::string>(all[1]), "b");
  EXPECT_EQ(emu().Requests().size(), 1u);
}

// A value that is no JSON (one set by hand) fails in our own words, not in
// the JSON library's.
TEST_F(PropertyTest, AValueThatIsNoJsonFailsInOurOwnWords) {
  auto record = std::make_shared<PropertyRecord>();
  record->Name = "Input.Names";
  record->Type = "string[]";
  record->Items.MarkPresent();
  // The raw text is an array cut off after its first element. Building the record by hand is what
  // lets such text in, since a reply holding it could not be parsed at all.
  record->Items.push_back(schema::RawJson{"[\"a\", "});
  Property p(conn_, record);
  // The failure comes from Items() itself, before there is a paginator to walk.
  auto items = p.Items();
  ASSERT_FALSE(items.ok());
  EXPECT_EQ(items.error().message(), "cannot decode property value: it is not valid JSON");
}

// The reply holds 50 of 120 values, so the rest must be fetched. Its link names another host, yet
// the items are expected from the emulator, with the parameters of the original read and not those
// of the link.
TEST_F(PropertyTest, PartialListIsPagedFromOurServerWithTheReadParameters) {
  json first = json::array();
  for (int i = 0; i < 50; ++i) first.push_back("v" + std::to_string(i));
  ServeProperty("/v2/appsessions/42/properties/{name}",
                {{"Name", "Output.Names"}, {"Type", "string[]"}, {"Items", first},
                 {"ItemsDisplayedCount", 50}, {"ItemsTotalCount", 120},
                 {"HrefItems", "https://elsewhere.example/v2/appsessions/42/properties/Output.Names/items?x=1"}});
  emu().AddRoute("GET", "/v2/appsessions/42/properties/Output.Names/items",
                 [](emulator::Call& c) -> std::optional<emulator::Reply> {
                   // Both parameters have to be in the request, since std::stoi throws on an empty
                   // string.
                   int offset = std::stoi(c.Param("Offset"));
                   int limit = std::stoi(c.Param("Limit"));
                   json items = json::array();
                   // The upper bound keeps the page within v0 to v119. With Offset 0 and a Limit
                   // of 200, for example, the loop stops at 120 and not at 200.
                   for (int i = offset; i < std::min(offset + limit, 120); ++i) {
                     // A paged item wraps its value in a container with a Content member, while
                     // the first reply lists the bare strings. Both forms must decode to the same
                     // kind of item.
                     items.push_back({{"Content", "v" + std::to_string(i)}});
                   }
                   return emulator::Ok(c, {{"Items", items},
                                           {"Paging", {{"TotalCount", 120}, {"DisplayedCount", items.size()}}}});
                 });
  auto p = property::GetWithParams(conn_, session_, "Output.Names", {{"b", "2"}, {"a", "1"}});
  ASSERT_TRUE(p.ok()) << p.error().message();
  // The parameters were given as b, then a, but are sent sorted by key.
  EXPECT_EQ(emu().Requests().back().rawQuery, "a=1&b=2");
  auto items = (*p)->Items();
  ASSERT_TRUE(items.ok()) << items.error().message();
  std::vector<connector::Item> all;
  ASSERT_FALSE(connector::Expand(**items, all));
  // The 50 values of the first reply are not put in front of the paged ones, which would make 170
  // items with v0 to v49 twice.
  ASSERT_EQ(all.size(), 120u);
  EXPECT_EQ(std::any_cast<std::string>(all[0]), "v0") << "paging starts again at offset 0";
  EXPECT_EQ(std::any_cast<std::string>(all[119]), "v119");
  auto pages = emu().RequestsTo("/v2/appsessions/42/properties/Output.Names/items");
  // One request for all 120 values means the Limit sent was at least 120, as the handler never
  // returns more than it was asked for.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Param("a"), "1");
  EXPECT_EQ(pages[0].Param("b"), "2");
  EXPECT_EQ(pages[0].Param("Offset"), "0");
  EXPECT_EQ(pages[0].Param("x"), "") << "the link's own query is not used";
}

// Without a displayed count, the two values held are compared with the total of five, and the list
// counts as partial. The link has no leading slash here and must still lead to the same path.
TEST_F(PropertyTest, ReplyWithoutDisplayedCountIsPagedByItsTotal) {
  ServeProperty("/v2/appsessions/42/properties/{name}",
                {{"Name", "Output.Names"}, {"Type", "string[]"}, {"Items", {"v0", "v1"}},
                 {"ItemsTotalCount", 5}, {"HrefItems", "v2/appsessions/42/properties/Output.Names/items"}});
  emu().AddRoute("GET", "/v2/appsessions/42/properties/Output.Names/items",
                 [](emulator::Call& c) -> std::optional<emulator::Reply> {
                   json items = json::array();
                   // The handler ignores Offset and Limit and returns all five values each time. A
                   // needless second request would therefore show up both as repeated items and in
                   // the request count below.
                   for (int i = 0; i < 5; ++i) items.push_back({{"Content", "v" + std::to_string(i)}});
                   return emulator::Ok(c, {{"Items", items}, {"Paging", {{"TotalCount", 5}, {"DisplayedCount", 5}}}});
                 });
  auto p = property::GetWithParams(conn_, session_, "Output.Names");
  ASSERT_TRUE(p.ok()) << p.error().message();
  auto items = (*p)->Items();
  ASSERT_TRUE(items.ok()) << items.error().message();
  std::vector<connector::Item> all;
  ASSERT_FALSE(connector::Expand(**items, all));
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(std::any_cast<std::string>(all[4]), "v4");
  EXPECT_EQ(emu().RequestsTo("/v2/appsessions/42/properties/Output.Names/items").size(), 1u);
}

// With no link to follow, the values at hand are still delivered and the error comes after them,
// so a caller sees both the data and the fact that it is incomplete.
TEST_F(PropertyTest, PartialListWithoutLinkKeepsItsValuesAndReportsTheMissingLink) {
  // The null round stands for a reply that has no displayed count. Both rounds must end the same
  // way, because 2 values of 5 are held in either case.
  for (json displayed : {json(2), json(nullptr)}) {
    emu().ClearRequests();
    json property = {{"Name", "Output.Names"}, {"Type", "string[]"}, {"Items", {"a", "b"}},
                     {"ItemsTotalCount", 5}, {"HrefItems", ""}};
    // In the null round the member is left out entirely, not written as a JSON null.
    if (!displayed.is_null()) property["ItemsDisplayedCount"] = displayed;
    Property p(conn_, std::make_shared<PropertyRecord>());
    // Decoding straight into the property's own record replaces the read over the network, so the
    // request log stays empty unless Items() or the walk asks for something.
    ASSERT_FALSE(schema::DecodeInto(schema::MutRef(p.record()), property));
    auto items = p.Items();
    // Items() succeeds even though the list is partial. The missing link is reported only once the
    // walk has used up the held values.
    ASSERT_TRUE(items.ok()) << items.error().message();
    std::vector<connector::Item> all;
    base::Error err = connector::Expand(**items, all);
    ASSERT_EQ(all.size(), 2u) << displayed;
    EXPECT_EQ(std::any_cast<std::string>(all[1]), "b");
    ASSERT_TRUE(err) << displayed;
    EXPECT_EQ(err.message(),
              "property \"Output.Names\" holds 2 of its 5 values and has no HrefItems to read the rest");
    // The total is the 5 the reply stated, not the 2 values that can be delivered.
    EXPECT_EQ(*(*items)->Total(), 5);
    EXPECT_TRUE(emu().Requests().empty()) << "nothing is asked of the server's root";
  }
}

// Three values are held against a stated total of two. Completeness is a matter of "at least the
// total", so an exact comparison would wrongly report a missing link here.
TEST_F(PropertyTest, ListWithoutLinkHoldingAtLeastItsTotalIsComplete) {
  json property = {{"Name", "Output.Names"}, {"Type", "string[]"}, {"Items", {"a", "b", "c"}},
                   {"ItemsDisplayedCount", 3}, {"ItemsTotalCount", 2}, {"HrefItems", ""}};
  Property p(conn_, std::make_shared<PropertyRecord>());
  ASSERT_FALSE(schema::DecodeInto(schema::MutRef(p.record()), property));
  auto items = p.Items();
  ASSERT_TRUE(items.ok()) << items.error().message();
  std::vector<connector::Item> all;
  ASSERT_FALSE(connector::Expand(**items, all));
  EXPECT_EQ(all.size(), 3u);
  EXPECT_TRUE(emu().Requests().empty());
}

// The first reply holds 1 of 3 values, which forces paging through the link. The page then brings
// one container with no value and one with two.
TEST_F(PropertyTest, PagedItemsMustHoldExactlyOneValue) {
  ServeProperty("/v2/appsessions/42/properties/{name}",
                {{"Name", "P"}, {"Type", "string[]"}, {"Items", {"a"}}, {"ItemsDisplayedCount", 1},
                 {"ItemsTotalCount", 3}, {"HrefItems", "/v2/p/items"}});
  emu().AddRoute("GET", "/v2/p/items", [](emulator::Call& c) -> std::optional<emulator::Reply> {
    return emulator::Ok(c, {{"Items", {json::object(), {{"Items", {"a", "b"}}}}},
                            {"Paging", {{"TotalCount", 2}, {"DisplayedCount", 2}}}});
  });
  auto p = property::GetWithParams(conn_, session_, "P");
  ASSERT_TRUE(p.ok());
  auto items = (*p)->Items();
  ASSERT_TRUE(items.ok());
  auto first = (*items)->Next();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message(), "No values for property");
  // The paginator goes on after a failed item: the second Next() reports the second container's
  // own error and does not repeat the first.
  auto second = (*items)->Next();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "Found 2 items in property items container; expected exactly 1");
}

TEST_F(PropertyTest, TypesWithoutAutomaticDecodingFail) {
  for (const char* type : {"map", "[]", "String"}) {
    // Neither a connection nor a value is set, so the type name alone decides the outcome. Names
    // are case sensitive, and the list suffix needs a type in front of it.
    Property p;
    p.record().Type = type;
    auto items = p.Items();
    ASSERT_FALSE(items.ok()) << type;
    EXPECT_EQ(items.error().message(),
              std::string("Unknown or unsupported automatic decoding of property type ") + type);
  }
}

TEST_F(PropertyTest, ContainerTakesTheFirstMemberPresent) {
  PropertyContainer c;
  c.Content.text = "\"one\"";
  // Content and Items are both set, so taking every member would give three values. Only the one
  // from Content may come out, with the quotes of its raw JSON text kept.
  c.Items = schema::List<schema::RawJson>{{schema::RawJson{"1"}, schema::RawJson{"2"}}};
  ASSERT_EQ(c.Values().size(), 1u);
  EXPECT_EQ(c.Value()->text, "\"one\"");
  EXPECT_TRUE(PropertyContainer().Values().empty());
}

TEST_F(PropertyTest, SetPostsFlatPropertiesAndRefusesNullEntries) {
  // The null entry comes last, after two good ones, to show that the whole list is checked before
  // anything is sent. The index in the message counts from zero.
  auto bad = property::Set(conn_, session_, {property::NewString("a", "", "x"), property::NewString("b", "", "y"), nullptr});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad.message(), "nil property at index 2");
  EXPECT_TRUE(emu().Requests().empty());

  emu().AddRoute("POST", "/v2/appsessions/42/properties", [](emulator::Call& c) -> std::optional<emulator::Reply> {
    return emulator::Ok(c, {{"Items", json::array()}});
  });
  ASSERT_FALSE(property::Set(conn_, session_,
                             {property::NewString("Note", "d", "hi <there>"),
                              property::NewStringItems("Tags", "", {})}));
  // A single value is sent as Content without Items, and an empty list as "Items":[] without
  // Content. The angle brackets are not escaped, and the body ends with a newline.
  auto req = emu().Requests().back();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/v2/appsessions/42/properties");
  // Members in the record's order, byte for byte.
  EXPECT_EQ(req.body,
            R"({"Properties":[)"
            R"({"Name":"Note","Description":"d","Type":"string","Content":"hi <there>","HrefItems":"",)"
            R"("ItemsDisplayedCount":null,"ItemsTotalCount":null},)"
            R"({"Name":"Tags","Description":"","Type":"string[]","Items":[],"HrefItems":"",)"
            R"("ItemsDisplayedCount":null,"ItemsTotalCount":null}]})"
            "\n");
}

// A value that is not UTF-8 has no JSON form: the set fails naming the
// member, and nothing is sent. Values that read like JSON stay texts.
TEST_F(PropertyTest, SetRefusesValuesThatAreNotUTF8NamingTheMember) {
  // The byte ff never occurs in UTF-8, e2 82 is a three-byte character cut short, and c3 is a lead
  // byte with nothing after it. A hex escape in C++ swallows all hex digits that follow, so the
  // letter after ff must not be one of a to f.
  const std::vector<std::pair<std::vector<PropertyPtr>, std::string>> cases = {
      {{property::NewString("x", "", "bad\xffx")}, "Properties[0].Content"},
      {{property::NewString("a", "", "fine"), property::NewString("b", "", "cut \xe2\x82")}, "Properties[1].Content"},
      {{property::NewStringItems("x", "", {"one", "t\xffwo", "three"})}, "Properties[0].Items[1]"},
      {{property::NewString("a", "", "1"), property::NewStringItems("x", "", {"\xc3"})}, "Properties[1].Items[0]"},
  };
  for (const auto& [properties, member] : cases) {
    SCOPED_TRACE(member);
    base::Error err = property::Set(conn_, session_, properties);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "cannot encode request body: the text of " + member + " is not valid UTF-8");
    EXPECT_TRUE(emu().Requests().empty());
  }

  emu().AddRoute("POST", "/v2/appsessions/42/properties", [](emulator::Call& c) -> std::optional<emulator::Reply> {
    return emulator::Ok(c, {{"Items", json::array()}});
  });
  ASSERT_FALSE(property::Set(
      conn_, session_, {property::NewString("n", "", "1"), property::NewStringItems("l", "", {"true", "[2]", "\"q\""})}));
  // Comparing parsed JSON tells the string "1" from the number 1, so a value sent without its
  // quotes would fail here.
  json sent = json::parse(emu().Requests().back().body);
  EXPECT_EQ(sent["Properties"][0]["Content"], "1");
  EXPECT_EQ(sent["Properties"][1]["Items"], json({"true", "[2]", "\"q\""}));
}

TEST_F(PropertyTest, ListDeleteAndRefusedNames) {
  emu().AddRoute("GET", "/v2/appsessions/42/properties", [](emulator::Call& c) -> std::optional<emulator::Reply> {
    return emulator::Ok(c, {{"Items", {{{"Name", "A"}, {"Type", "string"}, {"Content", "x"}},
                                       {{"Name", "B"}, {"Type", "string"}, {"Content", "y"}}}},
                            {"Paging", {{"TotalCount", 2}, {"DisplayedCount", 2}}}});
  });
  emu().AddRoute("DELETE", "/v2/appsessions/42/properties/{name}",
                 [](emulator::Call&) -> std::optional<emulator::Reply> { return emulator::NoContent(); });
  auto pager = property::All(conn_, session_);
  ASSERT_TRUE(pager.ok());
  base::Error err;
  // FromPager() returns the properties and reports a failure through the pointer, so err has to be
  // checked before the result is used.
  auto props = property::FromPager(**pager, &err);
  ASSERT_FALSE(err) << err.message();
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[1]->Name(), "B");

  ASSERT_FALSE(property::Delete(conn_, session_, "Old Name"));
  EXPECT_EQ(emu().Requests().back().method, "DELETE");
  // The blank in the name is escaped as %20 in the path.
  EXPECT_EQ(emu().Requests().back().path, "/v2/appsessions/42/properties/Old%20Name");
  size_t before = emu().Requests().size();
  // These names would change which resource the path points to: an empty one leaves the path of
  // the list, and dot segments are resolved away, so ".." would lead to the app session itself.
  // They must be refused before a request is made.
  for (const char* name : {"", ".", ".."}) {
    EXPECT_TRUE(property::Delete(conn_, session_, name)) << name;
    EXPECT_FALSE(property::GetWithParams(conn_, session_, name).ok()) << name;
  }
  EXPECT_EQ(emu().Requests().size(), before);
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

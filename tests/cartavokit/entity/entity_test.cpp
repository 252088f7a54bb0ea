/*
 * Checks the generic helpers that entity wrappers build on: fetching, constructing, listing,
 * updating, deleting and sending JSON. A small wrapper over models::Project stands for a real
 * entity, and the fixture's routes echo the posted members back over fixed ones, so a test can see
 * both the request sent and the record decoded from the reply. Several tests also count requests,
 * because bad input must be refused before anything is sent.
 */
#include "cartavokit/entity/entity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cartavokit/entity/models/apps.h"
#include "support/emulator_fixture.h"

namespace cav::cartavokit::entity {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// A wrapper written the way the entity wrappers are.
class Thing : public Wrapper<models::Project>, public connector::Entity {
 public:
  using Wrapper::Wrapper;
  // Delete sends its request to this path, so the id has to be escaped here just as it is in the
  // getters.
  std::string Href() const override { return Path("/v2/things/%s", record().Id); }
  std::string ID() const override { return record().Id; }
  std::string Name() const override { return record().Name; }
  std::any Model() const override { return ModelValue(); }
};

class EntityTest : public cav::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    conn_ = Connect();
    // Echoes what it was sent so tests can see the decoded reply.
    for (const char* method : {"GET", "POST", "PUT"}) {
      emu().AddRoute(method, "/v2/things/{id}", [](emulator::Call& c) -> std::optional<emulator::Reply> {
        json reply = {{"Id", c.vars["id"]}, {"Name", "thing " + c.vars["id"]}, {"TotalSize", 7}};
        // Sent members replace the fixed ones. Posting {"Description":"new words"} to id x gives
        // Id "x", Name "thing x", TotalSize 7 and that description. A request without an object
        // body gets the fixed members alone.
        if (auto body = c.Json(); body && body->is_object()) reply.update(*body);
        return emulator::Ok(c, reply);
      });
    }
    emu().AddRoute("DELETE", "/v2/things/{id}", [](emulator::Call& c) -> std::optional<emulator::Reply> {
      // The id "missing" is reserved for the failure case; other ids are deleted with an empty
      // reply.
      if (c.vars["id"] == "missing") return emulator::Fail(c, 404, "NotFound", "No such thing");
      return emulator::NoContent();
    });
  }
  connector::ConnectorPtr conn_;
};

TEST_F(EntityTest, GetterEscapesTheIdAsOneSegmentAndBindsTheConnector) {
  // Unescaped, the slash would split the id into two segments. It travels as a%2Fb%20c, and the
  // route hands back the decoded form.
  auto t = GetOne<Thing>(conn_, "/v2/things/%s", {"a/b c"});
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(t->ID(), "a/b c");
  EXPECT_EQ(t->Name(), "thing a/b c");
  EXPECT_EQ(t->connector(), conn_);
  auto reqs = emu().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "/v2/things/a%2Fb%20c");
  EXPECT_EQ(t->Href(), "/v2/things/a%2Fb%20c");
  // The model is the record itself, seen through its schema.
  schema::ConstRecordRef ref = RecordOf(t->Model());
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref.schema->name(), "Project");
  // Data is an untyped pointer, so the schema name is checked before the cast. Model() returned a
  // temporary, so the record must belong to t for this read to be valid.
  EXPECT_EQ(static_cast<const models::Project*>(ref.data)->TotalSize, 7);
}

TEST_F(EntityTest, EmptyDotAndDotDotIdsAreRefusedBeforeAnyRequest) {
  // Escaping cannot help with these: dots are left as they are in a path, where "." and ".." have
  // a meaning of their own, and an empty id would address the collection.
  for (const char* id : {"", ".", ".."}) {
    EXPECT_FALSE(GetOne<Thing>(conn_, "/v2/things/%s", {id}).ok()) << id;
    Thing t(conn_, models::Project{});
    t.record().Id = id;
    base::Error err = Delete(conn_, t);
    ASSERT_TRUE(err) << id;
    EXPECT_THAT(err.message(), HasSubstr("Unable to delete"));
    EXPECT_TRUE(UpdateField(conn_, schema::MutRef(t.record()), "/v2/things/%s", {id},
                            {{"name", "Name"}}, "name", "x"))
        << id;
  }
  EXPECT_TRUE(emu().Requests().empty());
}

TEST_F(EntityTest, ConstructorDecodesOrFails) {
  // The returned function yields a std::any, so the cast below must name exactly the type given to
  // Construct.
  auto make = Construct<Thing>();
  auto ok = make(conn_, json{{"id", "7"}, {"Name", "seven"}});
  ASSERT_TRUE(ok.ok());
  auto t = std::any_cast<Thing>(*ok);
  EXPECT_EQ(t.ID(), "7") << "keys match without regard to case";
  EXPECT_FALSE(make(conn_, json{{"TotalSize", "big"}}).ok());
  // Unlike the constructor, Make hands back the value next to the error, with the members that did
  // decode.
  Made<Thing> partial = Make<Thing>(conn_, json{{"Name", "kept"}, {"TotalSize", "big"}});
  EXPECT_TRUE(partial.error);
  EXPECT_EQ(partial.value.Name(), "kept");
}

TEST_F(EntityTest, FieldUpdateByNameChangesEveryHolderOfTheRecord) {
  auto t = GetOne<Thing>(conn_, "/v2/things/%s", {"x"});
  ASSERT_TRUE(t.ok());
  // The copy shares its record with t, which is what lets the update below show through it.
  Thing copy = *t;
  // Maps the names a caller may use to JSON keys. Lookup is exact and goes by the left side, so
  // "Name" is refused although it is a valid key.
  const FieldMap fields = {{"name", "Name"}, {"description", "Description"}};
  base::Error unknown =
      UpdateField(conn_, schema::MutRef(t->record()), "/v2/things/%s", {"x"}, fields, "Name", "y");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown.message(), "unknown field 'Name', available options are: description, name");
  EXPECT_EQ(emu().Requests().size(), 1u) << "no request for an unknown field";

  ASSERT_FALSE(UpdateField(conn_, schema::MutRef(t->record()), "/v2/things/%s", {"x"}, fields,
                           "description", "new words"));
  auto req = emu().Requests().back();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/v2/things/x");
  EXPECT_EQ(json::parse(req.body), (json{{"Description", "new words"}}));
  EXPECT_EQ(copy.record().Description, "new words");
  EXPECT_EQ(copy.record().TotalSize, 7) << "members the reply carries overwrite, others stay";
}

TEST_F(EntityTest, DeleteSendsToTheHrefAndWordsFailures) {
  Thing t(conn_, models::Project{});
  t.record().Id = "gone";
  // A set error converts to true, so false means the delete succeeded.
  ASSERT_FALSE(Delete(conn_, t));
  ASSERT_FALSE(DeletePreserveMetadata(conn_, t));
  auto reqs = emu().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "DELETE");
  EXPECT_EQ(reqs[0].path, "/v2/things/gone");
  EXPECT_EQ(reqs[0].rawQuery, "");
  EXPECT_EQ(reqs[1].rawQuery, "preserve=metadata");

  t.record().Id = "missing";
  base::Error err = Delete(conn_, t);
  ASSERT_TRUE(err);
  // The wording joins the quoted Href with the service's error code and message.
  EXPECT_EQ(err.message(), "Unable to delete \"/v2/things/missing\": NotFound: No such thing");
}

TEST_F(EntityTest, ListerMergesFiltersAndPagesLazily) {
  // Several values of one filter are joined by a comma into a single parameter. Offset and Limit
  // are not given here; the pager adds them when it reads the first page.
  auto p = List(conn_, "/v2/things", {}, Generic("Statuses", {"Running", "Complete"}), Construct<Thing>());
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_TRUE(emu().Requests().empty()) << "nothing is requested until the pager is read";
  (void)(*p)->Next();
  auto req = emu().Requests().back();
  EXPECT_EQ(req.path, "/v2/things");
  EXPECT_EQ(req.Param("Statuses"), "Running,Complete");
  EXPECT_EQ(req.Param("Offset"), "0");
  EXPECT_EQ(req.Param("Limit"), "200");
}

TEST_F(EntityTest, SendJsonIsCompactWithHtmlCharactersEscaped) {
  auto r = SendJson(conn_, "PUT", json{{"Name", "x<y>&z"}}, "/v2/things/%s", {"q"});
  ASSERT_TRUE(r.ok()) << r.error().message();
  auto req = emu().Requests().back();
  EXPECT_EQ(req.method, "PUT");
  EXPECT_EQ(req.body, R"({"Name":"x\u003cy\u003e\u0026z"})");
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
}

TEST_F(EntityTest, SendJsonRefusesABodyWithTextThatIsNotUTF8AndSendsNothing) {
  const std::size_t before = emu().Requests().size();
  // The byte 0xFF never occurs in UTF-8. The error names the place with a zero-based index, so the
  // second tag is Tags[1].
  auto r = SendJson(conn_, "PUT", json{{"Name", "fine"}, {"Tags", {"x", "bad\xffy"}}}, "/v2/things/%s", {"q"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "cannot encode request body: the text of Tags[1] is not valid UTF-8");
  EXPECT_EQ(emu().Requests().size(), before);
}

}  // namespace
}  // namespace cav::cartavokit::entity

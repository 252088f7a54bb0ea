/*
 * Covers an application and the app sessions that belong to it: reading, renaming, launching, and
 * listing with filters. Each test gets its Application from the emulator through Get(), which
 * empties the request log, so Sent() and Last() show only what the tested call sent. Most checks
 * pair the request sent with the state of the returned object, including what remains after a
 * failure.
 */
#include "cartavokit/entity/types/application.h"

#include <gtest/gtest.h>

#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/apps_fixture.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using connector::filter::ExecutionStatus;

class ApplicationTest : public cav::testing::AppsTest {
 protected:
  Application Get(const std::string& id = "15128113") {
    auto a = getter::Application(conn_, id);
    EXPECT_TRUE(a.ok()) << a.error().message();
    emu().ClearRequests();
    // After a failed read the test goes on with an empty Application, so the failure noted above
    // is the one to look at first.
    return a.ok() ? *a : Application();
  }
  static std::vector<std::string> Ids(connector::Paginator& p) {
    std::vector<std::string> out;
    // An empty error from the callback tells Walk() to go on to the next item. The any_cast throws
    // if an item is not an AppSession.
    EXPECT_FALSE(connector::Walk(p, [&](connector::Item& i) {
      out.push_back(std::any_cast<AppSession>(i).ID());
      return base::Error();
    }));
    return out;
  }
};

TEST_F(ApplicationTest, IdentityAndAccessors) {
  Application a = Get();
  EXPECT_EQ(a.Href(), "/v1pre3/applications/15128113");
  EXPECT_EQ(a.Name(), "Korvel Germline");
  EXPECT_EQ(a.AppVersionSlug(), "korvel-germline-4-2-4");
  EXPECT_EQ(a.AppFamilySlug(), "korvel-germline");
  models::Application spaced;
  spaced.Id = "a b";
  // The path is built from the record's Id alone, with the blank escaped, so no read from the
  // server is needed.
  EXPECT_EQ(Application(conn_, spaced).Href(), "/v1pre3/applications/a%20b");
}

TEST_F(ApplicationTest, AppSessionsByStatus) {
  struct Case {
    std::vector<ExecutionStatus> statuses;
    std::string query;  // the "Statuses" member sent, "-" for none
    std::vector<std::string> ids;
  } cases[] = {
      {{}, "-", {"710020011", "710019988"}},
      {{"Complete", "Aborted"}, "Complete,Aborted", {"710020011", "710019988"}},
      {{"Aborted"}, "Aborted", {"710019988"}},
  };
  Application a = Get();
  for (const auto& c : cases) {
    emu().ClearRequests();
    auto p = a.AppSessions(c.statuses);
    // Making the paginator sends nothing. The request goes out when Ids() walks it, which is why
    // the log is read only after that.
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Ids(*p), c.ids);
    auto r = Sent().front();
    EXPECT_EQ(r.path, "/v1pre3/applications/15128113/appsessions");
    // Counting the member first tells a filter that was left out from one sent with an empty
    // value.
    EXPECT_EQ(r.params.count("Statuses") ? r.Param("Statuses") : "-", c.query);
    // The first and last position are equal if the member occurs once, and both are npos if it is
    // missing. Two statuses must be joined by a comma in one member, not sent as two.
    EXPECT_EQ(r.rawQuery.find("Statuses="), r.rawQuery.rfind("Statuses="));  // one member at most
  }
}

TEST_F(ApplicationTest, RenameTakesTheReply) {
  Application a = Get();
  ASSERT_FALSE(a.Rename("Korvel Germline (lab)"));
  auto r = Last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1pre3/applications/15128113");
  EXPECT_EQ(Body(r), (ordered_json{{"Name", "Korvel Germline (lab)"}}));
  EXPECT_EQ(a.Name(), "Korvel Germline (lab)");
  // Only the name was sent, yet the version number is still there after the reply has been taken
  // over.
  EXPECT_EQ(a.record().VersionNumber, "4.2.4");
  FailNext("POST", "/v1pre3/applications/15128113", 404,
           R"({"ResponseStatus":{"ErrorCode":"NotFound","Message":"Application was removed"}})");
  base::Error err = a.Rename("again");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "NotFound: Application was removed");
  // A failed rename leaves the record as it was, so the object keeps the last name the server
  // confirmed.
  EXPECT_EQ(a.Name(), "Korvel Germline (lab)");
}

TEST_F(ApplicationTest, LaunchSendsTheSpecificationInOrder) {
  struct Case {
    const char* what;
    models::LaunchSpec spec;
    std::string body;
  };
  models::LaunchSpec full;
  full.Name = "Germline TN-014";
  full.StatusSummary = "from cav";
  full.AutoStart = true;
  // The extra blanks in this raw text do not affect the comparison, since the sent and the
  // expected body are both parsed and written out again.
  full.Properties = schema::List<schema::RawJson>{{R"({"Name":"Input.Samples","Content":  [1, 2]})"}};
  full.AgentId = "agent-7";
  // With only a name set, the empty StatusSummary and AgentId are left out of the body, while
  // AutoStart and Properties are still sent, as false and null.
  models::LaunchSpec bare;
  bare.Name = "Germline quick";
  Case cases[] = {
      {"full", full,
       R"({"Name":"Germline TN-014","StatusSummary":"from cav","AutoStart":true,"Properties":[{"Name":"Input.Samples","Content":[1,2]}],"AgentId":"agent-7"})"},
      {"bare", bare, R"({"Name":"Germline quick","AutoStart":false,"Properties":null})"},
  };
  Application a = Get();
  for (const auto& c : cases) {
    emu().ClearRequests();
    auto s = a.Launch(c.spec);
    ASSERT_TRUE(s.ok()) << c.what << ": " << s.error().message();
    auto r = Last();
    EXPECT_EQ(r.path, "/v1pre3/applications/15128113/appsessions") << c.what;
    // Plain json sorts its members, so this compares the values regardless of order. The next
    // check uses ordered_json and fails if only the order differs.
    EXPECT_EQ(json::parse(r.body).dump(), json::parse(c.body).dump()) << c.what;
    EXPECT_EQ(Body(r).dump(), ordered_json::parse(c.body).dump()) << c.what;  // member order kept
    EXPECT_EQ(s->Name(), c.spec.Name);
    EXPECT_EQ(s->record().Application.Id, "15128113");
    EXPECT_EQ(s->record().ExecutionStatus, c.spec.AutoStart ? "Running" : "New");
    // The new app session works over the same connection.
    ASSERT_FALSE(s->SetQcState("QcPassed", ""));
    // Launching uses a v1pre3 path but the QC state goes to v2, so this also shows that the
    // returned app session knows its own id and path.
    EXPECT_EQ(Last().path, "/v2/appsessions/" + s->ID());
  }
}

TEST_F(ApplicationTest, LaunchFailuresGiveNoAppSession) {
  models::LaunchSpec unnamed;
  auto refused = Get().Launch(unnamed);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "BadRequest: The launch request is not valid (Name: A name is required)");

  models::LaunchSpec spec;
  spec.Name = "x";
  // The free function takes the application's id directly, so the unknown id is first noticed by
  // the launch itself.
  auto missing = Launch(conn_, "999", spec);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "NotFound: Application not found: 999");

  // The status is 201, a success, but TotalSize holds a text that cannot be decoded. The launch
  // must fail on the content of the reply, not on its status.
  FailNext("POST", "/v1pre3/applications/15128113/appsessions", 201,
           R"({"Response":{"Id":"1","TotalSize":"big"},"ResponseStatus":{}})");
  EXPECT_FALSE(Get().Launch(spec).ok());
  // A success without a body gives nothing to build an app session from, so this must be an error
  // too and not an empty AppSession.
  emu().AddRoute("POST", "/v1pre3/applications/15128113/appsessions",
                 [](emulator::Call&) -> std::optional<emulator::Reply> { return emulator::NoContent(); });
  EXPECT_FALSE(Get().Launch(spec).ok());
  EXPECT_FALSE(Launch(conn_, "", spec).ok());
}

TEST_F(ApplicationTest, ListerByCategory) {
  struct Case {
    std::vector<std::string> categories;
    std::string sent;  // "-" for no category member
    // Several categories widen the result: both together match 2 applications, while
    // "Transcriptomics" alone matches 1.
    size_t count;
  } cases[] = {
      {{}, "-", 2},
      {{"Variant Calling", "Transcriptomics"}, "Variant Calling,Transcriptomics", 2},
      {{"Transcriptomics"}, "Transcriptomics", 1},
  };
  for (const auto& c : cases) {
    emu().ClearRequests();
    auto p = filters::Applications(conn_, c.categories);
    ASSERT_TRUE(p.ok());
    std::vector<connector::Item> items;
    ASSERT_FALSE(connector::Expand(**p, items));
    EXPECT_EQ(items.size(), c.count);
    auto r = Last();
    EXPECT_EQ(r.path, "/v1pre3/applications");
    EXPECT_EQ(r.params.count("category") ? r.Param("category") : "-", c.sent);
  }
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

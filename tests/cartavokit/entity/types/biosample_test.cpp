/*
 * Checks the biosample wrapper against the emulator seeded for lab runs: field changes, the
 * aggregation lock, yields, the related listings, file listing through datasets, and properties.
 * Get fetches a biosample and clears the request log, so the assertions see what the operation
 * itself sent. Calls that change the biosample send one request and merge the reply into the
 * record shared by all copies, whereas Locked and Yields read afresh and return their answer
 * separately. One-shot replies from FailNext supply the shapes that the seeded store does not
 * hold, including successful ones.
 */
#include "cartavokit/entity/types/biosample.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/lab_runs_fixture.h"
#include "cartavokit/entity/types/lane.h"
#include "cartavokit/entity/types/library.h"
#include "cartavokit/entity/types/preprequest.h"
#include "cartavokit/entity/types/project.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using ::testing::HasSubstr;

class BioSampleTest : public cav::testing::LabRunsTest {
 protected:
  // Reports a failed fetch without stopping and hands back a default wrapper, so look at the first
  // failure when a test shows several.
  BioSample Get(const std::string& id = "6012250") {
    auto b = getter::BioSample(conn_, id);
    EXPECT_TRUE(b.ok()) << b.error().message();
    emu().ClearRequests();
    return b.ok() ? *b : BioSample();
  }
};

TEST_F(BioSampleTest, IdentityAccessorsAndCapabilities) {
  cav::testing::ExpectCapabilityRow<BioSample>("BioSample");
  BioSample b = Get();
  EXPECT_EQ(b.Href(), "/v2/biosamples/6012250");
  EXPECT_EQ(b.Name(), "TN-014-T");
  EXPECT_EQ(b.DateModified().Format(), "2026-12-08T12:00:00Z");
  Project p = b.Project();
  EXPECT_EQ(p.ID(), "351862511");
  EXPECT_EQ(p.connector(), conn_);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(BioSampleTest, ChangesSendOneRequestAndTakeTheReply) {
  // Each field name maps to a differently named member: name to BioSampleName, project to
  // DefaultProjectId. An empty value is left out, so updating status to "" sends an empty object
  // and the biosample stays Active. Unlock goes to its own path and sends the text "false", not a
  // JSON boolean.
  struct Case {
    const char* what;
    std::function<base::Error(const BioSample&)> op;
    std::string path;
    ordered_json body;
    std::string name, status;  // the record afterwards
  } cases[] = {
      {"rename", [](const BioSample& b) { return b.Rename("TN-014-T2"); }, "/v2/biosamples/6012250",
       {{"BioSampleName", "TN-014-T2"}}, "TN-014-T2", "Active"},
      {"update name", [](const BioSample& b) { return b.Update("name", "TN-X"); }, "/v2/biosamples/6012250",
       {{"BioSampleName", "TN-X"}}, "TN-X", "Active"},
      {"update status", [](const BioSample& b) { return b.Update("status", "Archived"); }, "/v2/biosamples/6012250",
       {{"Status", "Archived"}}, "TN-014-T", "Archived"},
      {"update project", [](const BioSample& b) { return b.Update("project", "352018730"); },
       "/v2/biosamples/6012250", {{"DefaultProjectId", "352018730"}}, "TN-014-T", "Active"},
      {"update to empty", [](const BioSample& b) { return b.Update("status", ""); }, "/v2/biosamples/6012250",
       ordered_json::object(), "TN-014-T", "Active"},
      {"set status", [](const BioSample& b) { return b.SetStatus("Canceled"); }, "/v2/biosamples/6012250",
       {{"Status", "Canceled"}}, "TN-014-T", "Canceled"},
      {"unlock", [](const BioSample& b) { return b.Unlock(); }, "/v2/biosamples/6012250/aggregation",
       {{"Locked", "false"}}, "TN-014-T", "Active"},
  };
  // Reload at the top restores the lock as well, so the check after the loop depends on unlock
  // being the last row. A row added after it would bring the lock back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reload();
    BioSample b = Get();
    // Shares the record with b, so the checks on it show that the reply was merged in place.
    BioSample holder = b;
    base::Error err = c.op(b);
    ASSERT_FALSE(err) << err.message();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_EQ(Body(sent[0]), c.body);
    EXPECT_EQ(holder.Name(), c.name);
    EXPECT_EQ(holder.record().Status, c.status);
    // None of the rows sends this member, so it must come through every merge unchanged.
    EXPECT_EQ(holder.record().ContainerName, "Plate-6");
  }
  // The unlock reached the service: the lock test now answers false.
  auto locked = Get().Locked();
  ASSERT_TRUE(locked.ok());
  EXPECT_FALSE(*locked);
}

TEST_F(BioSampleTest, IdsAreEscapedOnceInEveryPath) {
  // The id holds a slash and a space, which become %2F and %20. Escaping twice would turn the
  // first into %252F, and the paths below would no longer match.
  emu().store().AddRecord("/v2/biosamples", {{"Id", "TN/014 a"}, {"BioSampleName", "odd"}});
  BioSample b = Get("TN/014 a");
  EXPECT_EQ(b.Href(), "/v2/biosamples/TN%2F014%20a");
  ASSERT_FALSE(b.Rename("even"));
  ASSERT_FALSE(b.Update("status", "Active"));
  // Locked returns a value or an error, and error() is tested here to ask just whether the read
  // worked. The answer itself does not matter.
  ASSERT_FALSE(b.Locked().error());
  for (const auto& r : Sent()) EXPECT_EQ(r.path, "/v2/biosamples/TN%2F014%20a");
  EXPECT_EQ(b.Name(), "even");
}

TEST_F(BioSampleTest, UnknownFieldsListTheThreeNamesAndSendNothing) {
  BioSample b = Get();
  // The match is exact: neither a different case nor the member's longer name is accepted.
  for (const char* field : {"Status", "biosample-name", "Name"}) {
    base::Error err = b.Update(field, "x");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), std::string("unknown field '") + field + "', available options are: name, project, status");
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(BioSampleTest, LockTestByReply) {
  // A biosample is locked when its data comes from several sources and the user has not unlocked
  // it. An absent flag counts as false, so an empty object means not locked, and with both flags
  // true the unlock wins.
  struct Case {
    json reply;
    bool locked;
  } cases[] = {
      {json::object(), false},
      {{{"UserHasUnlockedBioSampleForAggregation", true}}, false},
      {{{"UserHasUnlockedBioSampleForAggregation", true}, {"HasFastqDatasetsAggregatedFromMultipleSources", true}}, false},
      {{{"HasFastqDatasetsAggregatedFromMultipleSources", true}}, true},
      {{{"UserHasUnlockedBioSampleForAggregation", false}, {"HasFastqDatasetsAggregatedFromMultipleSources", true}}, true},
      {{{"HasFastqDatasetsAggregatedFromMultipleSources", false}}, false},
  };
  BioSample b = Get();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    // FailNext serves as a one-shot canned reply here, with status 200. Once it is used up the
    // emulator answers from its store again, which the check after the loop relies on.
    FailNext("GET", "/v2/biosamples/6012250", 200, c.reply.dump());
    auto locked = b.Locked();
    ASSERT_TRUE(locked.ok()) << locked.error().message();
    EXPECT_EQ(*locked, c.locked);
    EXPECT_EQ(Last().rawQuery, "Include=FastqDatasetAggregationCheck");
  }
  // Against the seeded state: several sources, not unlocked.
  auto seeded = b.Locked();
  ASSERT_TRUE(seeded.ok());
  EXPECT_TRUE(*seeded);
  // A member of the wrong type or an error reply is an error, not an answer.
  FailNext("GET", "/v2/biosamples/6012250", 200, R"({"HasFastqDatasetsAggregatedFromMultipleSources": "yes"})");
  EXPECT_FALSE(b.Locked().ok());
  FailNext("GET", "/v2/biosamples/6012250", 500, R"({"ErrorCode": "Internal", "ErrorMessage": "down"})");
  auto down = b.Locked();
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().message(), "Internal: down");
}

TEST_F(BioSampleTest, Yields) {
  BioSample b = Get();
  auto yields = b.Yields();
  ASSERT_TRUE(yields.ok()) << yields.error().message();
  ASSERT_EQ(yields->size(), 1u);
  EXPECT_EQ((*yields)[0].TotalActualYield, 96);
  EXPECT_EQ((*yields)[0].LibraryPrep.Name, "Quillan DNA Prep");
  EXPECT_EQ(Last().path, "/v2/biosamples/6012250");
  EXPECT_EQ(Last().rawQuery, "Include=Yields");
  // Neither the reply nor the biosample record are changed by the read.
  EXPECT_EQ(b.Name(), "TN-014-T");
  // An object where the list belongs is an error, while a reply with no Yields member at all gives
  // an empty list.
  FailNext("GET", "/v2/biosamples/6012250", 200, R"({"Yields": {"TotalLanes": 2}})");
  EXPECT_FALSE(b.Yields().ok());
  FailNext("GET", "/v2/biosamples/6012250", 200, R"({"Id": "6012250"})");
  auto none = b.Yields();
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(BioSampleTest, Listings) {
  BioSample b = Get();
  EXPECT_EQ(Ids<RunLaneSummary>(*b.RunLaneSummaries()),
            (std::vector<std::string>{"ln.241003371.1", "ln.241003371.2"}));
  EXPECT_EQ(Last().path, "/v2/biosamples/6012250/runlanesummaries");
  EXPECT_EQ(Ids<Library>(*b.Libraries()), (std::vector<std::string>{"lib.90211", "lib.90212"}));
  EXPECT_EQ(Last().path, "/v2/biosamples/6012250/libraries");
  EXPECT_EQ(Ids<PrepRequest>(*b.PrepRequests()), (std::vector<std::string>{"pr.3310"}));
  EXPECT_EQ(Last().path, "/v2/biosamples/6012250/preprequests");

  auto requeues = b.LabRequeues("NewLibrary");
  std::vector<std::string> ids;
  // Lab requeues come out as plain model records and not as wrappers, so the cast must name the
  // model type. Returning an empty error tells Walk to go on.
  ASSERT_FALSE(connector::Walk(*requeues, [&](connector::Item& i) {
    ids.push_back(std::any_cast<models::LabRequeue>(i).Id);
    return base::Error();
  }));
  EXPECT_EQ(ids, (std::vector<std::string>{"rq.501"}));
  EXPECT_EQ(Last().path, "/v2/biosamples/6012250/labrequeues");
  EXPECT_EQ(Last().Param("type"), "NewLibrary");
  EXPECT_EQ(Last().Param("Offset"), "0");
  EXPECT_FALSE(Last().Param("Limit").empty());

  auto sessions = b.AppSessions({connector::filter::ExecutionStatus("Complete")});
  EXPECT_FALSE(Ids<AppSession>(*sessions).empty());
  EXPECT_EQ(Last().path, "/v2/appsessions");
  // The listing is the general app session list narrowed by this biosample's id, and the caller's
  // filters are added to it.
  EXPECT_EQ(Last().Param("InputBiosamples"), "6012250");
  EXPECT_EQ(Last().Param("ExecutionStatus"), "Complete");
  EXPECT_FALSE(Ids<DataSet>(*b.DataSets({{"InputBiosamples", "6012251"}})).empty());
  EXPECT_EQ(Last().path, "/v2/datasets");
  // A caller's filter on the same parameter is kept and the biosample's own id is appended to it,
  // so the result is 6012251,6012250.
  EXPECT_EQ(Last().Param("InputBiosamples"), "6012251,6012250");

  // A biosample without an id lists nothing and sends nothing.
  BioSample blank(conn_, models::BioSample{});
  emu().ClearRequests();
  // These listings are returned without an error of their own, so the missing id shows up at the
  // first read or count.
  for (auto pager : {blank.RunLaneSummaries(), blank.LabRequeues("x"), blank.Libraries(), blank.PrepRequests()}) {
    EXPECT_FALSE(FirstFailure(*pager).empty());
    EXPECT_FALSE(pager->Total().ok());
  }
  EXPECT_FALSE(blank.Yields().ok());
  // Unlock returns an error object directly, so true here means that it was refused.
  EXPECT_TRUE(blank.Unlock());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(BioSampleTest, GetterReadsTheDatasetsFirst) {
  BioSample b = Get();
  auto files = b.Getter({"gz"});
  ASSERT_TRUE(files.ok()) << files.error().message();
  // The datasets are resolved inside Getter, before any file is listed, so this request comes
  // first in the log.
  EXPECT_EQ(Sent().front().path, "/v2/datasets");
  EXPECT_EQ(Sent().front().Param("InputBiosamples"), "6012250");
  auto total = (*files)->Total();
  ASSERT_TRUE(total.ok()) << total.error().message();
  EXPECT_GT(*total, 0);

  // The fault hits the dataset read, so Getter itself fails and passes on the service's message
  // instead of returning a list that breaks later.
  FailNext("GET", "/v2/datasets", 503, R"({"ErrorCode": "Unavailable", "ErrorMessage": "try later"})");
  auto failed = b.Getter();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "Unavailable: try later");
}

TEST_F(BioSampleTest, PropertiesAndGetterFailures) {
  BioSample b = Get();
  auto p = b.Property("Lab.Notes");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(Last().path, "/v2/biosamples/6012250/properties/Lab.Notes");
  auto all = b.Properties();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 1u);
  // Setting goes to the collection path with the names in the body, while reading one property
  // puts its name in the path.
  ASSERT_FALSE(b.SetProperties({property::NewString("Lab.Notes", "", "y")}));
  EXPECT_EQ(Last().path, "/v2/biosamples/6012250/properties");

  auto missing = getter::BioSample(conn_, "1");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().message(), HasSubstr("NotFound"));
  auto listed = filters::BioSamples(conn_, {connector::filter::BioSampleStatus("Active")});
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(Ids<BioSample>(**listed).size(), 4u);
  // The filter travels as Status on the list request.
  EXPECT_EQ(Last().Param("Status"), "Active");
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

/*
 * Calls the operations of the V1 and V2 views against an emulated service, then compares the
 * requests it recorded, and in places the decoded results, with what is expected. The fixture
 * seeds the emulator's store, empties its request log and opens the connector that the views are
 * built on. Data flows from a view through that connector to the emulator, so the request log is
 * the state shared between a call and its check. Listings send nothing until an item is pulled,
 * which is why their results pass through a helper that reads one item. A check on the newest
 * request must come before the next call that sends one.
 */
#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/filter/filter.h"
#include "cartavokit/connector/pager.h"
#include "cartavokit/entity/bulkimport.h"
#include "cartavokit/entity/models/runs.h"
#include "cartavokit/entity/models/workflow.h"
#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/domain.h"
#include "cartavokit/entity/types/file.h"
#include "cartavokit/entity/types/library.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/run.h"
#include "cartavokit/entity/types/sample.h"
#include "cartavokit/entity/types/seqstats.h"
#include "cartavokit/entity/types/token.h"
#include "cartavokit/entity/types/trash.h"
#include "cartavokit/entity/types/user.h"
#include "cartavokit/instance.h"
#include "cartavokit/io/download.h"
#include "cartavokit/views.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <string>

#include "support/emulator_fixture.h"

namespace cav::cartavokit {
namespace {

using nlohmann::json;
namespace filter = connector::filter;

// The emulator seeded with the demo data, the applications and projects
// fixture and the lab and runs fixture, plus the few resources only these
// tests read.
class ViewsTest : public cav::testing::EmulatorTest {
 protected:
  // The base SetUp runs first because everything after it works on emu(). A failed ASSERT in here
  // ends SetUp, and googletest then skips the test body, so no test runs on half-loaded data.
  void SetUp() override {
    EmulatorTest::SetUp();
    // The fixtures are added on top of what the base class has loaded. Load reports problems as
    // text, so an empty string means success.
    for (const char* name : {"apps_projects.json", "lab_runs.json"}) {
      std::ifstream in(std::string(CAV_EMULATOR_FIXTURES) + "/" + name);
      ASSERT_TRUE(in) << name;
      ASSERT_EQ(emu().store().Load(json::parse(in)), "") << name;
    }
    auto& store = emu().store();
    // Registers a collection with nothing but its path set; the other fields of the spec keep
    // their defaults.
    auto collection = [&store](const std::string& path) {
      emulator::CollectionSpec spec;
      spec.path = path;
      store.AddCollection(spec);
    };
    // Each collection is registered before a record is added to it.
    collection("/v1pre3/applications/15128113/versions");
    store.AddRecord("/v1pre3/applications/15128113/versions", {{"Id", "15128113"}, {"VersionNumber", "1.2.0"}});
    collection("/v1pre3/users/current/librarypools");
    store.AddRecord("/v1pre3/users/current/librarypools", {{"Id", "pl.7741"}, {"UserPoolId", "POOL-1"}});
    // Starts without records; it is the target that CreateWorkflow posts to.
    collection("/v2/applications/15128113/workflows");
    // A single document rather than a collection, since the thresholds are read and replaced as
    // one resource. The value 75.0 comes back in the thresholds test, where it is sent out as 75.
    store.PutDocument("/v2/laneqcthresholds",
                      {{"QcThresholds", {{{"Name", "PercentQ30"}, {"Group", "Lane"}, {"Operator", "GreaterThan"},
                                          {"ThresholdValues", {75.0}}}}}});
    // Drops whatever was logged so far. InspectingNoTokenIsRefusedBeforeAnyRequest expects an
    // empty log without clearing it itself, so nothing added after this line may send a request.
    emu().ClearRequests();
    conn_ = Connect();
  }

  // Returns a copy of the newest request. With an empty log it records a test failure and returns
  // a default request, because back() on an empty vector is undefined. ASSERT cannot be used here,
  // as it needs a function returning void.
  emulator::RecordedRequest Last() {
    auto all = emu().Requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? emulator::RecordedRequest{} : all.back();
  }

  connector::ConnectorPtr conn_;
};

// Reads the first item so that a lazy pager sends its request.
base::Error ReadFirst(const base::Result<PaginatorPtr>& pager, connector::Item* first = nullptr) {
  // The listing call itself may have failed, before there is a pager to read from.
  if (!pager.ok()) return pager.error();
  auto item = (*pager)->Next();
  // End of data counts as success, so a listing with no items passes. In that case `first` is left
  // as it was, and callers that need an item must check its content themselves.
  if (!item.ok()) return connector::IsEndOfData(item.error()) ? base::Error() : item.error();
  if (first) *first = *item;
  return base::Error();
}

// Drops the value and keeps the error, so operations with different result types fit the one
// signature of Case::call.
template <class T>
base::Error ErrorOf(const base::Result<T>& r) {
  return r.ok() ? base::Error() : r.error();
}

// One row of the request table: an operation to call and the single request it must produce.
struct Case {
  std::string name;
  // Takes a V2 for both generations. Rows for older operations that V2 replaces cast it to a V1
  // reference inside the lambda.
  std::function<base::Error(const V2&)> call;
  std::string method;
  std::string path;
  // Compared with the raw query, so both the percent encoding and the order of the parameters
  // count.
  std::string query;
};

// Cases run in table order against one emulator, so a case that writes or deletes can affect those
// after it. EmptyTrash stands last, well after the case that fetches a trash item by id.
TEST_F(ViewsTest, EveryOperationSendsItsRequest) {
  // The paging part of a listing that is given no page settings. Parameters are expected in byte
  // order of their names, so ExecutionStatus comes before Limit, Status after Offset, and the
  // lower-case category after them all.
  const std::string page = "Limit=200&Offset=0";
  // Lists become one comma-joined value and spaces become plus signs: {"Native", "Other Tools"}
  // gives category=Native%2COther+Tools. The static type of the view picks the generation:
  // AppSession("710020011") goes to /v2/appsessions on a V2, but to /v1pre3/appsessions through a
  // V1 reference.
  const std::vector<Case> cases = {
      // Older generation, also through a V2.
      {"V1.Application", [](const V2& v) { return ErrorOf(v.Application("15128113")); },
       "GET", "/v1pre3/applications/15128113", ""},
      {"V1.Applications", [](const V2& v) { return ReadFirst(v.Applications({"Native", "Other Tools"})); },
       "GET", "/v1pre3/applications", page + "&category=Native%2COther+Tools"},
      {"V1.Applications without categories", [](const V2& v) { return ReadFirst(v.Applications()); },
       "GET", "/v1pre3/applications", page},
      {"V1.ApplicationVersions", [](const V2& v) { return ReadFirst(v.ApplicationVersions("15128113")); },
       "GET", "/v1pre3/applications/15128113/versions", page},
      {"V1.AppResult", [](const V2& v) { return ErrorOf(v.AppResult("230441117")); },
       "GET", "/v1pre3/appresults/230441117", ""},
      {"V1.AppResults with statuses",
       [](const V2& v) { return ReadFirst(v.AppResults("351862511", {"Complete", "Running"})); },
       "GET", "/v1pre3/projects/351862511/appresults", page + "&Statuses=Complete%2CRunning"},
      {"V1.AppResults without statuses", [](const V2& v) { return ReadFirst(v.AppResults("351862511")); },
       "GET", "/v1pre3/projects/351862511/appresults", page},
      {"V1.AppSession through a V1 reference",
       [](const V2& v) { return ErrorOf(static_cast<const V1&>(v).AppSession("710020011")); },
       "GET", "/v1pre3/appsessions/710020011", ""},
      {"V1.Sample", [](const V2& v) { return ErrorOf(v.Sample("44102233")); },
       "GET", "/v1pre3/samples/44102233", ""},
      {"V1.Samples", [](const V2& v) { return ReadFirst(v.Samples("351862511", {"Complete"})); },
       "GET", "/v1pre3/projects/351862511/samples", page + "&Statuses=Complete"},
      {"V1.NewProject", [](const V2& v) { return ErrorOf(v.NewProject("Fresh", "A new one")); },
       "POST", "/v1pre3/projects", ""},
      {"V1.Project", [](const V2& v) { return ErrorOf(v.Project("351862511")); },
       "GET", "/v1pre3/projects/351862511", ""},
      {"V1.Projects", [](const V2& v) { return ReadFirst(v.Projects({"Exome Validation"})); },
       "GET", "/v1pre3/users/current/projects", page + "&name=Exome+Validation"},
      {"V1.Run through a V1 reference",
       [](const V2& v) { return ErrorOf(static_cast<const V1&>(v).Run("241003415")); },
       "GET", "/v1pre3/runs/241003415", ""},
      {"V1.Runs through a V1 reference", [](const V2& v) { return ReadFirst(static_cast<const V1&>(v).Runs()); },
       "GET", "/v1pre3/users/current/runs", page},
      {"V1.Pools", [](const V2& v) { return ReadFirst(v.Pools()); },
       "GET", "/v1pre3/users/current/librarypools", page},
      {"V1.CurrentUser", [](const V2& v) { return ErrorOf(v.CurrentUser()); },
       "GET", "/v1pre3/users/current", ""},
      {"V1.CurrentToken", [](const V2& v) { return ErrorOf(v.CurrentToken()); },
       "GET", "/v1pre3/oauthv2/token/current", ""},
      {"V1.InspectToken", [](const V2& v) { return ErrorOf(v.InspectToken("other token")); },
       "GET", "/v1pre3/oauthv2/token/current", "access_token=other+token"},
      {"V1.Trash through a V1 reference", [](const V2& v) { return ReadFirst(static_cast<const V1&>(v).Trash()); },
       "GET", "/v1pre3/users/current/trash", page},
      {"V1.TrashItem", [](const V2& v) { return ErrorOf(v.TrashItem("tr.60210")); },
       "GET", "/v1pre3/trash/tr.60210", ""},
      {"V1.File", [](const V2& v) { return ErrorOf(v.File("17001", true)); },
       "GET", "/v1pre3/files/17001", "FileHrefContentResolution=true&include=TotalCount"},
      {"V1.FileEntity through a V1 reference",
       [](const V2& v) { return ErrorOf(static_cast<const V1&>(v).FileEntity("17001")); },
       "GET", "/v1pre3/files/17001", ""},
      // Newer generation.
      {"V2.AppSession", [](const V2& v) { return ErrorOf(v.AppSession("710020011")); },
       "GET", "/v2/appsessions/710020011", ""},
      {"V2.AppSessions", [](const V2& v) { return ReadFirst(v.AppSessions({filter::ExecutionStatus("Complete")})); },
       "GET", "/v2/appsessions", "ExecutionStatus=Complete&" + page},
      {"V2.BioSample", [](const V2& v) { return ErrorOf(v.BioSample("6012250")); },
       "GET", "/v2/biosamples/6012250", ""},
      {"V2.BioSamples", [](const V2& v) { return ReadFirst(v.BioSamples({filter::BioSampleStatus("Ready")})); },
       "GET", "/v2/biosamples", page + "&Status=Ready"},
      {"V2.BioSamplesByName", [](const V2& v) { return ReadFirst(v.BioSamplesByName("TN-014-T")); },
       "GET", "/v2/biosamples", "BioSampleName=TN-014-T&" + page},
      {"V2.DataSet", [](const V2& v) { return ErrorOf(v.DataSet("ds.3f1c9a2b7e")); },
       "GET", "/v2/datasets/ds.3f1c9a2b7e", ""},
      {"V2.DataSets", [](const V2& v) { return ReadFirst(v.DataSets({filter::DataSetTypeFilter("common.fastq")})); },
       "GET", "/v2/datasets", "DatasetTypes=common.fastq&" + page},
      {"V2.Domain", [](const V2& v) { return ErrorOf(v.Domain("dXNlYXN0MTp5Njk1")); },
       "GET", "/v2/domains/dXNlYXN0MTp5Njk1", ""},
      {"V2.FileEntity", [](const V2& v) { return ErrorOf(v.FileEntity("fl.9001")); },
       "GET", "/v2/files/fl.9001", ""},
      {"V2.Library", [](const V2& v) { return ErrorOf(v.Library("lib.90211")); },
       "GET", "/v2/libraries/lib.90211", ""},
      {"V2.ImportBioSamples",
       [](const V2& v) {
         // The first argument, true, asks for a preview. The call returns a struct holding an
         // error next to an optional reply, so the error is taken directly and not through
         // ErrorOf.
         entity::BioSampleImportManifest m;
         m.BioSampleName = "NEW-7";
         m.DefaultProjectName = "Exome Validation";
         return v.ImportBioSamples(true, {m}).error;
       },
       "POST", "/v2/biosamples/bulkimport", ""},
      {"V2.LaneQCThresholds", [](const V2& v) { return ErrorOf(v.LaneQCThresholds()); },
       "GET", "/v2/laneqcthresholds", ""},
      {"V2.UpdateLaneQCThresholds", [](const V2& v) { return v.UpdateLaneQCThresholds({}); },
       "PUT", "/v2/laneqcthresholds", ""},
      {"V2.NewRun",
       [](const V2& v) {
         entity::models::RunCreateRequest r;
         r.Name = "Run 9";
         r.ExperimentName = "Exp 9";
         r.InstrumentType = "NV-Mini";  // the platform refuses unknown instrument types
         return ErrorOf(v.NewRun(r));
       },
       "POST", "/v2/runs", ""},
      {"V2.Run", [](const V2& v) { return ErrorOf(v.Run("r2.5c01a9")); },
       "GET", "/v2/runs/r2.5c01a9", ""},
      {"V2.Runs", [](const V2& v) { return ReadFirst(v.Runs({filter::RunStatus("Complete")})); },
       "GET", "/v2/runs", page + "&Status=Complete"},
      {"V2.UpdateRun",
       [](const V2& v) {
         // An update is a POST to the run's own path, unlike the thresholds, which are replaced
         // with PUT.
         entity::models::RunUpdateRequest r;
         r.FlowcellBarcode = "HXYZ";
         return ErrorOf(v.UpdateRun("241003371", r));
       },
       "POST", "/v2/runs/241003371", ""},
      {"V2.SeqStat", [](const V2& v) { return ErrorOf(v.SeqStat("241003371")); },
       "GET", "/v2/runs/241003371/sequencingstats", ""},
      {"V2.CreateWorkflow",
       [](const V2& v) { return ErrorOf(v.CreateWorkflow("15128113", "wf", "short", "710020011")); },
       "POST", "/v2/applications/15128113/workflows", ""},
      {"V2.Trash", [](const V2& v) { return ReadFirst(v.Trash()); }, "GET", "/v2/trash", page},
      {"V2.EmptyTrash", [](const V2& v) { return v.EmptyTrash(); }, "DELETE", "/v2/trash", ""},
  };
  // The braces matter: with parentheses this line would declare a function named view that takes a
  // V1 parameter.
  const V2 view{V1(conn_)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, so the count below covers this call alone.
    emu().ClearRequests();
    base::Error err = c.call(view);
    EXPECT_FALSE(err) << err.message();
    auto sent = emu().Requests();
    // Guards the indexing below. As a fatal check it ends the whole test and leaves later rows
    // unrun, whereas a failed EXPECT lets the loop go on.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_EQ(sent[0].rawQuery, c.query);
  }
}

TEST_F(ViewsTest, ReplacedOperationsHandOutTheNewerWrappers) {
  const V2 view{V1(conn_)};
  auto run = view.Run("r2.5c01a9");
  ASSERT_TRUE(run.ok()) << run.error().message();
  // Checked at compile time: if V2::Run went back to the older wrapper, the build would break
  // instead of a test.
  static_assert(std::is_same_v<std::decay_t<decltype(*run)>, types::V2Run>);
  EXPECT_EQ(run->ID(), "r2.5c01a9");

  // The newer run listing hands out older-generation runs.
  connector::Item first;
  // No error does not prove that an item was read, since ReadFirst also accepts an empty listing.
  // The null check after the cast catches that.
  ASSERT_FALSE(ReadFirst(view.Runs(), &first));
  const auto* legacy = std::any_cast<types::Run>(&first);
  ASSERT_NE(legacy, nullptr) << first.type().name();
  // An older-generation run reports the record's ExperimentName as its name.
  EXPECT_EQ(legacy->Name(), legacy->record().ExperimentName);

  // Trash items of the newer listing carry a type inferred from what they hold.
  ASSERT_FALSE(ReadFirst(view.Trash(), &first));
  // The pointer form of any_cast gives null on a type mismatch instead of throwing. Had the trash
  // been empty, `first` would still hold the run from above and this cast would give null.
  const auto* item = std::any_cast<types::TrashItem>(&first);
  ASSERT_NE(item, nullptr) << first.type().name();
  EXPECT_EQ(item->record().Type, "Project");
}

TEST_F(ViewsTest, WithConnectorKeepsTheGeneration) {
  const V2 view{V1(conn_)};
  auto other = Connect();
  // Returns a new view on the other connector; the view it is called on keeps its own, as the two
  // checks below show.
  const V2 moved = view.WithConnector(other);
  EXPECT_EQ(moved.Connector(), other);
  EXPECT_EQ(view.Connector(), conn_);
  emu().ClearRequests();
  ASSERT_TRUE(moved.AppSession("710020011").ok());
  EXPECT_EQ(Last().path, "/v2/appsessions/710020011");

  // Called through a V1 reference, the same method yields a V1, so the session id used above now
  // goes to the older path.
  const V1 older = static_cast<const V1&>(view).WithConnector(other);
  EXPECT_EQ(older.Connector(), other);
  ASSERT_TRUE(older.AppSession("710020011").ok());
  EXPECT_EQ(Last().path, "/v1pre3/appsessions/710020011");
}

TEST_F(ViewsTest, ViewsOfAnInstanceSendItsToken) {
  auto instance = NewInstance(emu().url(), cav::testing::kDemoToken, cav::testing::kAgent);
  ASSERT_TRUE(instance.ok()) << instance.error().message();
  auto user = NewV2(*instance).CurrentUser();
  ASSERT_TRUE(user.ok()) << user.error().message();
  // Checked before the V1 call below, because Last() sees just the newest request.
  EXPECT_EQ(Last().Header("authorization"), std::string("Bearer ") + cav::testing::kDemoToken);
  EXPECT_TRUE(NewV1(*instance).Project("351862511").ok());
}

TEST_F(ViewsTest, LaneQCThresholdsAreReadAndReplacedAsAWholeList) {
  const V2 view{V1(conn_)};
  // Read before the list is cleared, because this copy is written back afterwards.
  auto read = view.LaneQCThresholds();
  ASSERT_TRUE(read.ok()) << read.error().message();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].Name, "PercentQ30");
  EXPECT_EQ((*read)[0].Operator, "GreaterThan");

  // Clearing sends an empty list, never null.
  ASSERT_FALSE(view.UpdateLaneQCThresholds({}));
  EXPECT_EQ(Last().body, R"({"QcThresholds":[]})");
  // Members in the record's order, byte for byte.
  ASSERT_FALSE(view.UpdateLaneQCThresholds(*read));
  // The fixture's 75.0 must be written as 75, without a fraction.
  EXPECT_EQ(Last().body,
            R"({"QcThresholds":[{"Name":"PercentQ30","Group":"Lane","Operator":"GreaterThan","ThresholdValues":[75]}]})");
}

TEST_F(ViewsTest, CreateWorkflowSendsCompactJsonAndDecodesTheApplication) {
  const V2 view{V1(conn_)};
  auto app = view.CreateWorkflow("15128113", "QC <fast> & thorough", "short", "710020011");
  ASSERT_TRUE(app.ok()) << app.error().message();
  const auto sent = Last();
  EXPECT_EQ(sent.body,
            R"({"Name":"QC \u003cfast\u003e \u0026 thorough","ShortDescription":"short","AppSessionId":"710020011"})");
  // Decoding the reply turns the escapes back into the original characters.
  EXPECT_EQ(app->Name(), "QC <fast> & thorough");
  EXPECT_NE(app->ID(), "");
}

TEST_F(ViewsTest, EmptyTrashAcceptsEmptySuccessRepliesAndNamesOtherFailures) {
  const V2 view{V1(conn_)};
  struct Row {
    int status;
    std::string body;
    std::string error;  // empty: success
  };
  // The failure text is a fixed prefix followed by the code and the message from the body:
  // Internal and broken give "Failed to empty trash: Internal: broken".
  const std::vector<Row> rows = {
      {200, "", ""},
      {204, "", ""},
      {500, R"({"ErrorCode":"Internal","ErrorMessage":"broken"})", "Failed to empty trash: Internal: broken"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    // Removes the fault of the previous row, so that it cannot answer this row's request.
    emu().ClearFaults();
    emulator::Fault fault;
    fault.method = "DELETE";
    fault.path = "/v2/trash";
    fault.status = row.status;
    fault.body = row.body;
    emu().AddFault(fault);
    base::Error err = view.EmptyTrash();
    if (row.error.empty()) {
      EXPECT_FALSE(err) << err.message();
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message(), row.error);
    }
  }
}

TEST_F(ViewsTest, ImportBioSamplesSendsTheManifestItMakes) {
  const V2 view{V1(conn_)};
  entity::BioSampleImportManifest m;
  m.BioSampleName = "TN-014-T";
  m.DefaultProjectName = "Exome Validation";
  auto result = view.ImportBioSamples(false, {m}, {entity::kExistingBioSamplesAsError});
  // Both sides are parsed, so key order and spacing do not matter here. The sets of keys must
  // still match, so manifest fields that were not set may not appear in the body.
  EXPECT_EQ(json::parse(Last().body), json::parse(R"({"Preview": false,
      "ValidationFlags": ["ExistingBioSamplesAsError"],
      "BioSamples": [{"BioSampleName": "TN-014-T", "DefaultProjectName": "Exome Validation"}]})"));
  // A refused import fills both members: the error describes the rejected field, and the reply
  // stays available to show that nothing was committed.
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error.message(), "Error in BioSampleName: BioSample TN-014-T already exists");
  ASSERT_TRUE(result.reply.has_value());
  EXPECT_FALSE(result.reply->Committed);

  // Without flags the list is sent empty, not null.
  view.ImportBioSamples(true, {m});
  // A missing key would read as null here and fail the comparison too.
  EXPECT_EQ(json::parse(Last().body)["ValidationFlags"], json::array());
}

// A scope that hands out the type and score of each hit.
class HitScope : public SearchScope {
 public:
  // Sent as the scope parameter of the search request.
  std::string Scope() const override { return "projects"; }
  base::Result<connector::Item> Unpack(const ConnectorPtr&, const SearchResult& r) const override {
    // An error returned here reaches the caller as the error of the pager's Next().
    if (r.Type.empty()) return base::Error::New("hit without type");
    // The cast to int prints a score without decimals: type Project with score 3 gives
    // "Project/3". The item holds a std::string, which is the type the test has to cast to.
    return connector::Item(r.Type + "/" + std::to_string(static_cast<int>(r.Score)));
  }
};
class TextQuery : public SearchQuery {
 public:
  // Returned unescaped; the colon, spaces and ampersand are encoded when the request's query is
  // built.
  std::string Encode() const override { return "name:pilot & more"; }
};

TEST_F(ViewsTest, SearchSendsScopeAndQueryAndUnpacksEachHit) {
  // The second hit has no Type on purpose, so that HitScope refuses it while the first one
  // unpacks.
  emu().AddRoute("GET", "/v1pre3/search", [](emulator::Call& c) -> std::optional<emulator::Reply> {
    return emulator::Ok(c, {{"Items", {{{"Score", 3}, {"Type", "Project"}}, {{"Score", 1}}}},
                            {"DisplayedCount", 2}, {"TotalCount", 2}});
  });
  const V1 view(conn_);
  auto pager = view.Search().Query(std::make_shared<HitScope>(), TextQuery());
  ASSERT_TRUE(pager.ok()) << pager.error().message();
  auto first = (*pager)->Next();
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(std::any_cast<std::string>(*first), "Project/3");
  // The pager had yielded a good item before, so a bad hit fails at its own position and not when
  // the search is started.
  auto second = (*pager)->Next();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "hit without type");
  const auto sent = Last();
  EXPECT_EQ(sent.path, "/v1pre3/search");
  // In the query text the colon becomes %3A, a space becomes + and the ampersand becomes %26, so
  // the ampersand cannot split the query into another parameter.
  EXPECT_EQ(sent.rawQuery, "Limit=200&Offset=0&query=name%3Apilot+%26+more&scope=projects");
}

TEST_F(ViewsTest, InspectingNoTokenIsRefusedBeforeAnyRequest) {
  const V1 view(conn_);
  auto token = view.InspectToken("");
  ASSERT_FALSE(token.ok());
  // Relies on SetUp leaving the log empty; the refusal must come from the view itself, not from a
  // reply.
  EXPECT_TRUE(emu().Requests().empty());
}

TEST_F(ViewsTest, ServiceErrorsReachTheCallerUnchanged) {
  const V2 view{V1(conn_)};
  auto missing = view.BioSample("nope");
  ASSERT_FALSE(missing.ok());
  // As() gives null when the error is of another kind, so this also proves that the view passed
  // the connector's error on with its status code.
  const auto* detail = missing.error().As<connector::RequestError>();
  ASSERT_NE(detail, nullptr) << missing.error().message();
  EXPECT_EQ(detail->StatusCode(), 404);
  // An id is one path segment: it cannot reach another resource.
  EXPECT_FALSE(view.Project("..").ok());
  // An empty id would leave nothing after /v2/runs/, so the call has to fail rather than address
  // the listing.
  EXPECT_FALSE(view.Run("").ok());
}

}  // namespace
}  // namespace cav::cartavokit

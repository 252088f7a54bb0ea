// Runs of both generations.
#include <fstream>
#include "cartavokit/entity/types/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "cartavokit/entity/types/lab_runs_fixture.h"
#include "cartavokit/entity/types/lane.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;

// GetV1 and GetV2 read a run of either generation and clear the request log, so the tests count
// only their own requests. A failed lookup is recorded and an empty wrapper returned. A V2Run has
// two ids: r2.5c01a9 on the newer paths and 241003415 on the older ones.
class RunTest : public cav::testing::LabRunsTest {
 protected:
  // The qualifier is needed: testing::Test has a member named Run, which a bare Run would find
  // inside a test class.
  types::Run GetV1(const std::string& id = "241003371") {
    auto r = getter::V1Pre3Run(conn_, id);
    EXPECT_TRUE(r.ok()) << r.error().message();
    emu().ClearRequests();
    return r.ok() ? *r : types::Run();
  }
  // The newer-generation run whose older id (241003415) differs from its id.
  V2Run GetV2(const std::string& id = "r2.5c01a9") {
    auto r = getter::Run(conn_, id);
    EXPECT_TRUE(r.ok()) << r.error().message();
    emu().ClearRequests();
    return r.ok() ? *r : V2Run();
  }
};

TEST_F(RunTest, IdentityOfBothGenerationsAndCapabilities) {
  cav::testing::ExpectCapabilityRow<types::Run>("Run");
  cav::testing::ExpectCapabilityRow<V2Run>("V2Run");
  types::Run r = GetV1();
  EXPECT_EQ(r.Href(), "/v1pre3/runs/241003371");
  EXPECT_EQ(r.Name(), "261130_A01187_0412_AHV3DSXY");
  EXPECT_EQ(r.UIHref(), "https://app.cartavo.example/run/241003371");
  EXPECT_EQ(r.record().Instrument.InstrumentID, 1204);
  V2Run v2 = GetV2();
  EXPECT_EQ(v2.ID(), "r2.5c01a9");
  EXPECT_EQ(v2.V1ID(), "241003415");
  // Href uses the older id, though ID() answers the newer one.
  EXPECT_EQ(v2.Href(), "/v1pre3/runs/241003415");
  EXPECT_EQ(v2.Instrument().SerialNumber, "A01187");
  EXPECT_EQ(v2.Size(), 301000000000);
  EXPECT_EQ(RecordOf(v2.Model()).schema->name(), "Run");
}

TEST_F(RunTest, RenameSendsTheNameAndTheId) {
  // An empty name is left out, so that request carries only the id and the run keeps its name.
  struct Case {
    const char* name;
    ordered_json body;
    std::string after;
  } cases[] = {
      {"Re-run 412", {{"ExperimentName", "Re-run 412"}, {"Id", "241003371"}}, "Re-run 412"},
      {"", {{"Id", "241003371"}}, "261130_A01187_0412_AHV3DSXY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reload();
    types::Run r = GetV1();
    // The copy is taken before the rename and checked after it, which shows that copies share one
    // record.
    types::Run holder = r;
    ASSERT_FALSE(r.Rename(c.name));
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Last().method, "POST");
    EXPECT_EQ(Last().path, "/v1pre3/runs/241003371");
    EXPECT_EQ(Body(Last()), c.body);
    EXPECT_EQ(holder.Name(), c.after);
    EXPECT_EQ(holder.record().Number, 412);
  }
}

TEST_F(RunTest, ArchiveAndRestoreOfTheOlderRun) {
  types::Run r = GetV1();
  ASSERT_FALSE(r.Archive());
  EXPECT_EQ(Last().path, "/v2/archive");
  EXPECT_EQ(Body(Last()), (ordered_json{{"RunIds", {"241003371"}}}));
  // The order matters: a second archive is refused because the first took effect, and the same
  // holds for restoring below.
  EXPECT_EQ(r.Archive().message(), "Error archiving run 241003371: Run 241003371 is already archived");
  ASSERT_FALSE(r.Unarchive());
  EXPECT_EQ(Last().path, "/v2/restore");
  EXPECT_EQ(r.Unarchive().message(), "Error restoring run 241003371: Run 241003371 is not archived");
  // The same run stands in both lists here, and the failure wins even though the status is 200.
  FailNext("POST", "/v2/archive", 200,
           R"({"SuccessItems": [{"Id": "241003371", "Status": 202}], "TotalSuccessCount": 1,
               "FailureItems": [{"Id": "241003371", "ErrorCode": "Partial", "ErrorMessage": "2 of 9 files are locked"}],
               "TotalFailureCount": 1})");
  EXPECT_EQ(r.Archive().message(), "Error archiving run 241003371: 2 of 9 files are locked");
  // A failure count without entries still fails; with no message to quote, the count of 3 is put
  // in the text.
  FailNext("POST", "/v2/restore", 200, R"({"TotalFailureCount": 3, "FailureItems": []})");
  EXPECT_EQ(r.Unarchive().message(), "Error restoring run 241003371: the service counted 3 failures");
}

TEST_F(RunTest, OlderGenerationPathsOfBothRuns) {
  struct Case {
    const char* what;
    std::function<base::Error()> op;
    std::string method, path, query;
  };
  types::Run r = GetV1();
  V2Run v2 = GetV2();
  // Both generations use the same path shape: a V2Run puts its older id 241003415 where the older
  // run has 241003371. op returns the error of whatever it calls, and the file rows call Total()
  // because that is what sends their first request. The lambdas hold r and v2 by reference.
  Case cases[] = {
      {"run files", [&] { return (*r.Getter({"xml"}))->Total().error(); }, "GET", "/v1pre3/runs/241003371/files",
       "Extensions=xml&FileHrefContentResolution=true&Limit=200&Offset=0&include=TotalCount"},
      {"v2 files", [&] { return (*v2.Getter())->Total().error(); }, "GET", "/v1pre3/runs/241003415/files",
       "FileHrefContentResolution=true&Limit=200&Offset=0&include=TotalCount"},
      {"v2 upload target", [&] { return v2.Putter().error(); }, "GET", "/v1pre3/runs/241003415/direct-upload-info", ""},
      {"v2 statistics", [&] { return v2.SequencingStats().error(); }, "GET", "/v1pre3/runs/241003415/sequencingstats", ""},
      {"v2 property", [&] { return v2.Property("Lab.Notes").error(); }, "GET",
       "/v1pre3/runs/241003415/properties/Lab.Notes", ""},
      {"run property", [&] { return r.Property("Lab.Notes").error(); }, "GET",
       "/v1pre3/runs/241003371/properties/Lab.Notes", ""},
      {"v2 set properties", [&] { return v2.SetProperties({property::NewString("a", "", "b")}); }, "POST",
       "/v1pre3/runs/241003415/properties", ""},
      {"v2 delete keeping metadata", [&] { return v2.DeletePreserveMetadata(); }, "DELETE", "/v1pre3/runs/241003415",
       "preserve=metadata"},
      {"run delete", [&] { return r.Delete(); }, "DELETE", "/v1pre3/runs/241003371", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    emu().ClearRequests();
    base::Error err = c.op();
    // The emulator may have nothing to give for a row; the end of data is accepted, any other
    // error is not.
    EXPECT_TRUE(!err || connector::IsEndOfData(err)) << err.message();
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Sent()[0].method, c.method);
    EXPECT_EQ(Sent()[0].path, c.path);
    // The query is compared as one string, so the parameter order is fixed, with capitals before
    // include.
    EXPECT_EQ(Sent()[0].rawQuery, c.query);
  }
  auto props = v2.Properties();
  ASSERT_TRUE(props.ok());
  EXPECT_EQ(Last().path, "/v1pre3/runs/241003415/properties");
}

TEST_F(RunTest, PresignedUploadOfAV2RunAsksTheNewerPathWithTheNewerId) {
  V2Run v2 = GetV2();
  // A missing upload target does not fail Putter: the 404 switches it to pre-signed uploads.
  FailNext("GET", "/v1pre3/runs/241003415/direct-upload-info", 404, R"({"ErrorCode": "NotFound"})");
  auto target = v2.Putter();
  ASSERT_TRUE(target.ok()) << target.error().message();
  ASSERT_TRUE((*target)->UsePresignedUrl());
  // Three bytes are written to match the known size of 3 given below.
  std::string local = ::testing::TempDir() + "run_upload_a.txt";
  { std::ofstream(local) << "abc"; }
  // The emulator keeps no pre-signed uploads for this run, so the opening
  // fails; what counts is where it asked.
  (void)(*target)->FileWithKnownSize(local, "a.txt", 3);
  bool askedNewer = false;
  for (const auto& r : Sent()) {
    // The newer path must not be combined with the older id 241003415.
    EXPECT_EQ(r.path.find("/v2/runs/241003415"), std::string::npos) << r.path;
    // rfind at position 0 is a prefix test. The flag is needed because an upload that sent no such
    // request would pass the check above.
    if (r.path.rfind("/v2/runs/" + v2.record().Id + "/", 0) == 0) askedNewer = true;
  }
  EXPECT_TRUE(askedNewer);
}

TEST_F(RunTest, V2RunWithoutOlderIdNeverReachesTheOlderPaths) {
  V2Run v2 = GetV2();
  // Without the older id no older path can be built, so each call below fails on its own side,
  // with nothing sent. Getter still returns a paginator, and the error shows when Total() is
  // asked.
  v2.record().V1Pre3Id.clear();
  EXPECT_THAT(v2.Delete().message(), HasSubstr("Unable to delete"));
  EXPECT_TRUE(v2.DeletePreserveMetadata());
  EXPECT_FALSE(v2.Putter().ok());
  EXPECT_FALSE(v2.SequencingStats().ok());
  EXPECT_FALSE(v2.Property("x").ok());
  EXPECT_FALSE((*v2.Getter())->Total().ok());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(RunTest, StatisticsOfTheNewerRun) {
  V2Run v2 = GetV2();
  auto stats = v2.SequencingStats();
  ASSERT_TRUE(stats.ok()) << stats.error().message();
  // The request went to the older id, but the statistics name the run by its newer one.
  EXPECT_EQ(stats->Run.Id, "r2.5c01a9");
  EXPECT_EQ(stats->Chemistry, "Lumora-XP");
  ASSERT_EQ(stats->Lanes.size(), 1u);
  EXPECT_EQ(stats->LanesByRead[0].TileCount, 704);
  // Lanes must be a list; an object in its place fails the decoding despite status 200.
  FailNext("GET", "/v1pre3/runs/241003415/sequencingstats", 200, R"({"Response": {"Lanes": {"Id": 1}}, "ResponseStatus": {}})");
  EXPECT_FALSE(v2.SequencingStats().ok());
  FailNext("GET", "/v1pre3/runs/241003415/sequencingstats", 404,
           R"({"ResponseStatus": {"ErrorCode": "NotFound", "Message": "no statistics yet"}})");
  EXPECT_EQ(v2.SequencingStats().error().message(), "NotFound: no statistics yet");
}

TEST_F(RunTest, UpdateSendsOnlyTheGivenFieldsAndLeavesTheRecord) {
  struct Case {
    const char* what;
    models::RunUpdateRequest request;
    ordered_json body;
  };
  // Only fields that are set reach the body, so an untouched request is sent as an empty object
  // and still counts as one POST.
  models::RunUpdateRequest upload;
  upload.UploadStatus = "Completed";
  models::RunUpdateRequest full;
  full.InstrumentRunID = "261201_A01187_0415";
  full.InstrumentRunNumber = 415;
  full.InstrumentRunStatus = "Complete";
  full.UploadStatus = "Uploading";
  full.RunParametersXML = "<RunParameters/>";
  full.FlowcellBarcode = "HV415DSXY";
  full.PrepKitName = "Quillan";
  Case cases[] = {
      {"nothing", {}, ordered_json::object()},
      {"upload status", upload, {{"UploadStatus", "Completed"}}},
      {"everything", full,
       {{"InstrumentRunId", "261201_A01187_0415"}, {"InstrumentRunNumber", 415}, {"InstrumentRunStatus", "Complete"},
        {"UploadStatus", "Uploading"}, {"RunParametersXml", "<RunParameters/>"}, {"FlowcellBarcode", "HV415DSXY"},
        {"PrepKitName", "Quillan"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows must not see each other's writes, so store and wrapper are both fresh.
    Reload();
    V2Run v2 = GetV2();
    ASSERT_FALSE(v2.Update(c.request));
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Last().method, "POST");
    EXPECT_EQ(Last().path, "/v2/runs/r2.5c01a9");
    EXPECT_EQ(Body(Last()), c.body);
    // The last row shows it: it sends Uploading, and the record still says Completed.
    EXPECT_EQ(v2.record().UploadStatus, "Completed");  // the reply is not taken into the record
  }
  V2Run v2 = GetV2();
  // Although the reply is not kept, it is decoded: text in Number turns the update into an error.
  FailNext("POST", "/v2/runs/r2.5c01a9", 200, R"({"Id": "r2.5c01a9", "Number": "four hundred"})");
  EXPECT_TRUE(v2.Update(upload));
  FailNext("POST", "/v2/runs/r2.5c01a9", 400,
           R"({"ErrorCode": "BadRequest", "ErrorMessage": "invalid", "FormValidationErrors": [{"Type": "Error", "ControlId": "UploadStatus", "Message": "unknown status"}]})");
  EXPECT_EQ(v2.Update(upload).message(), "BadRequest: invalid (UploadStatus: unknown status)");

  // Updates by id, without reading a run first; the name was not in the request and is unchanged.
  auto updated = setter::UpdateRun(conn_, "241003371", upload);
  ASSERT_TRUE(updated.ok()) << updated.error().message();
  EXPECT_EQ(updated->ID(), "241003371");
  EXPECT_EQ(updated->Name(), "261130_A01187_0412_AHV3DSXY");
}

TEST_F(RunTest, LaneListingsOfTheNewerRun) {
  auto run = getter::Run(conn_, "241003371");
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(connector::Walk(*run->LaneLibraryMappings(), [](connector::Item& i) {
              EXPECT_EQ(std::any_cast<LaneLibraryMapping>(i).record().LibraryName, "TN-014-T_LIB1");
              return base::Error();
            }).message(), "");
  EXPECT_EQ(Last().path, "/v2/runs/241003371/lanelibrarymappings");
  auto first = connector::First(*run->LaneIndexSummaries());
  ASSERT_TRUE(first.ok()) << first.error().message();
  // A reference into first, without a copy, so first has to stay alive while summary is used.
  const auto& summary = std::any_cast<const models::LaneIndexSummary&>(*first);
  // Above the signed 32-bit limit of 2147483647, so the count needs a wider type.
  EXPECT_EQ(summary.IndexingSummary.TotalPFReads, 3055000000);
  EXPECT_EQ(summary.IndexingCounts[0].SampleSheet.SampleID, "TN-014-T");
  EXPECT_EQ(Last().path, "/v2/runs/241003371/laneindexsummaries");
}

TEST_F(RunTest, CreatorGettersAndListers) {
  models::RunCreateRequest req;
  req.Name = "261215_A01187_0420";
  req.ExperimentName = "Exp 420";
  req.InstrumentType = "Lumora6000";
  req.SampleSheetName = "SampleSheet.csv";
  auto created = creator::Run(conn_, req);
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_FALSE(created->ID().empty());
  EXPECT_EQ(Last().path, "/v2/runs");
  EXPECT_EQ(Body(Last()), (ordered_json{{"Name", "261215_A01187_0420"},
                                        {"ExperimentName", "Exp 420"},
                                        {"InstrumentType", "Lumora6000"},
                                        {"SampleSheetName", "SampleSheet.csv"}}));

  auto runs = filters::Runs(conn_, {connector::filter::RunStatus("Complete")});
  ASSERT_TRUE(runs.ok());
  auto first = connector::First(**runs);
  ASSERT_TRUE(first.ok());
  // The listing is asked on the newer path but hands out older-type runs: any_cast would throw if
  // the item were a V2Run.
  const types::Run& legacy = std::any_cast<const types::Run&>(*first);
  EXPECT_EQ(legacy.Name(), legacy.record().ExperimentName);
  EXPECT_EQ(Last().path, "/v2/runs");
  EXPECT_EQ(Last().Param("Status"), "Complete");

  EXPECT_EQ(getter::Run(conn_, "nope").error().message(), "NotFound: The requested resource was not found: /v2/runs/nope");
  EXPECT_EQ(getter::V1Pre3Run(conn_, "nope").error().message(),
            "NotFound: The requested resource was not found: /v1pre3/runs/nope");
  // Instrument has to be an object; text there fails the lookup even with status 200.
  FailNext("GET", "/v2/runs/241003371", 200, R"({"Id": "241003371", "Instrument": "Lumora"})");
  EXPECT_FALSE(getter::Run(conn_, "241003371").ok());
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

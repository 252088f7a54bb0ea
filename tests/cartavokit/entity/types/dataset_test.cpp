/*
 * Runs the DataSet wrapper against the emulated service and checks the requests it sends, the
 * record it holds afterwards and the text of its errors. Tests usually fetch a dataset with Get(),
 * which empties the request log, then call one method and inspect Sent() or Last(). Where cases
 * change the stored dataset, Reload() runs before each so that they stay independent. Replies the
 * service would not give by itself are arranged with FailNext just before the call that should
 * receive them, including replies with status 200 and an unusable body.
 */
#include "cartavokit/entity/types/dataset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/lab_runs_fixture.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/io/upload.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using ::testing::HasSubstr;

// The dataset most tests work on, and the default of Get().
constexpr const char* kFastq = "ds.3f1c9a2b7e";

class DataSetTest : public cav::testing::LabRunsTest {
 protected:
  // Fetches a dataset for a test to work on. ASSERT macros cannot be used in a function that
  // returns a value, so a failed fetch is recorded with EXPECT and an empty DataSet comes back.
  DataSet Get(const std::string& id = kFastq) {
    auto d = getter::DataSet(conn_, id);
    EXPECT_TRUE(d.ok()) << d.error().message();
    // Drops the fetch itself from the log, so that a later count of one request means the call
    // under test sent exactly one.
    emu().ClearRequests();
    return d.ok() ? *d : DataSet();
  }
};

TEST_F(DataSetTest, IdentityAccessorsAndCapabilities) {
  cav::testing::ExpectCapabilityRow<DataSet>("DataSet");
  DataSet d = Get();
  EXPECT_EQ(d.Href(), "/v2/datasets/ds.3f1c9a2b7e");
  EXPECT_EQ(d.ID(), kFastq);
  EXPECT_EQ(d.Name(), "TN-014-T_L001");
  EXPECT_EQ(d.DateCreated().Format(), "2026-12-02T10:00:00Z");
  EXPECT_EQ(RecordOf(d.Model()).schema->name(), "DataSet");
  AttributeMap attrs = d.Attributes();
  ASSERT_EQ(attrs.count("common_fastq"), 1u);
  EXPECT_EQ(attrs["common_fastq"].get().at("ReadLength"), 151);
  // Related wrappers are copies on the same connector.
  AppSession s = d.AppSession();
  Project p = d.Project();
  EXPECT_EQ(s.ID(), "710020011");
  EXPECT_EQ(p.ID(), "351862511");
  EXPECT_EQ(p.connector(), conn_);
  // Writes through the related wrapper's record to show that the dataset's own Project member
  // keeps the fetched name.
  p.record().Name = "changed";
  EXPECT_EQ(d.record().Project.Name, "Tumor-Normal WGS 2026");
  // Everything above was answered from the record already fetched; no accessor went back to the
  // service.
  EXPECT_TRUE(emu().Requests().empty());
}

// Each change: the one request it sends and what the record holds after.
TEST_F(DataSetTest, ChangesSendOneRequestAndTakeTheReply) {
  // Each case gives the exact path and body expected. check is optional: a null one means only the
  // request and the kept name matter.
  struct Case {
    const char* what;
    std::function<base::Error(const DataSet&)> op;
    std::string path;
    // Empty values are left out of the body. Updating qc-status to "" sends {} and the record
    // stays at QcPassed; a state with an empty summary sends the status member alone.
    ordered_json body;
    std::function<void(const models::DataSet&)> check;
  } cases[] = {
      {"qc-status update", [](const DataSet& d) { return d.Update("qc-status", "QcFailed"); },
       "/v2/datasets/ds.3f1c9a2b7e", {{"QcStatus", "QcFailed"}},
       [](const models::DataSet& r) { EXPECT_EQ(r.QcStatus, "QcFailed"); }},
      {"update to empty", [](const DataSet& d) { return d.Update("qc-status", ""); }, "/v2/datasets/ds.3f1c9a2b7e",
       ordered_json::object(), [](const models::DataSet& r) { EXPECT_EQ(r.QcStatus, "QcPassed"); }},
      {"qc state with summary", [](const DataSet& d) { return d.SetQcState("QcFailed", "low yield"); },
       "/v2/datasets/ds.3f1c9a2b7e", {{"QcStatus", "QcFailed"}, {"QcStatusSummary", "low yield"}},
       [](const models::DataSet& r) { EXPECT_EQ(r.QcStatusSummary, "low yield"); }},
      {"qc state without summary", [](const DataSet& d) { return d.SetQcState("QcPassed", ""); },
       "/v2/datasets/ds.3f1c9a2b7e", {{"QcStatus", "QcPassed"}}, nullptr},
      {"upload state", [](const DataSet& d) { return d.SetUploadState("Aborted", "cancelled"); },
       "/v2/datasets/ds.3f1c9a2b7e", {{"UploadStatus", "Aborted"}, {"UploadStatusSummary", "cancelled"}},
       [](const models::DataSet& r) { EXPECT_EQ(r.UploadStatus, "Aborted"); }},
      {"upload state without summary", [](const DataSet& d) { return d.SetUploadState("Complete", ""); },
       "/v2/datasets/ds.3f1c9a2b7e", {{"UploadStatus", "Complete"}}, nullptr},
      {"attributes",
       [](const DataSet& d) {
         // A json object keeps its keys sorted, so the expected ordered_json has IsPairedEnd
         // before ReadLength although the input names them the other way round.
         return d.SetAttributes({{"common_fastq", json{{"ReadLength", 100}, {"IsPairedEnd", false}}}});
       },
       "/v2/datasets/ds.3f1c9a2b7e",
       {{"Attributes", {{"common_fastq", {{"IsPairedEnd", false}, {"ReadLength", 100}}}}}},
       [](const models::DataSet& r) { EXPECT_EQ(r.Attributes.get()["common_fastq"]["ReadLength"], 100); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases change the same stored dataset: the first leaves it at QcFailed, while the second
    // expects to find QcPassed.
    Reload();
    DataSet d = Get();
    // The later checks read this copy and not d, which proves that the reply is merged into the
    // shared record and not into a new one seen by d alone.
    DataSet holder = d;  // shares the record
    // An Error converts to true when the call failed, so ASSERT_FALSE means success here and in
    // the tests below.
    base::Error err = c.op(d);
    ASSERT_FALSE(err) << err.message();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_EQ(sent[0].rawQuery, "");
    EXPECT_EQ(Body(sent[0]), c.body);
    EXPECT_EQ(holder.Name(), "TN-014-T_L001");  // members the reply carries are kept
    if (c.check) c.check(holder.record());
  }
}

// The field name is matched exactly, so other spellings of the same words are refused before any
// request is made. The empty name is refused too, with the message "unknown field '', available
// options are: qc-status".
TEST_F(DataSetTest, UnknownFieldListsOnlyQcStatusAndSendsNothing) {
  DataSet d = Get();
  for (const char* field : {"QcStatus", "name", "qc_status", ""}) {
    base::Error err = d.Update(field, "x");
    ASSERT_TRUE(err) << field;
    EXPECT_EQ(err.message(), std::string("unknown field '") + field + "', available options are: qc-status");
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DataSetTest, CopyKeepsTheParentOnlyWhenAskedAndKnown) {
  // body and copyHasSession go together: the copy has an app session only when ParentAppSessionId
  // was sent.
  struct Case {
    const char* what;
    bool keepParent;
    bool withoutSession;
    ordered_json body;
    bool copyHasSession;
  } cases[] = {
      {"flag not set", false, false, {{"ProjectId", "352018730"}}, false},
      {"flag set", true, false, {{"ProjectId", "352018730"}, {"ParentAppSessionId", "710020011"}}, true},
      {"flag set, no app session", true, true, {{"ProjectId", "352018730"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reload();
    DataSet d = Get();
    // Clears the session in the local record only; the service still has it. The expected body
    // without a parent therefore shows that Copy decides from the record it holds.
    if (c.withoutSession) d.record().AppSession = models::AppSession{};
    auto copy = d.Copy("352018730", c.keepParent);
    ASSERT_TRUE(copy.ok()) << copy.error().message();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/v2/datasets/ds.3f1c9a2b7e/copy");
    EXPECT_EQ(Body(sent[0]), c.body);
    // Read from the raw text, because the comparison of parsed bodies cannot see a trailing
    // newline.
    EXPECT_EQ(sent[0].body.back(), '\n');
    EXPECT_NE(copy->ID(), kFastq);
    EXPECT_EQ(copy->record().Project.Id, "352018730");
    // Both sides mean "no session": with the flag set and a session known, the id is filled and
    // both are false.
    EXPECT_EQ(copy->record().AppSession.Id.empty(), !c.copyHasSession);
    EXPECT_EQ(copy->connector(), conn_);
    EXPECT_EQ(d.record().Project.Id, "351862511");  // the source is unchanged
    // The copy is a dataset of its own on the service.
    EXPECT_TRUE(getter::DataSet(conn_, copy->ID()).ok());
  }
}

// Covers three kinds of failure: a refusal by the service, a reply with a member of the wrong
// type, and a successful status with no body.
TEST_F(DataSetTest, CopyFailures) {
  DataSet d = Get();
  auto missing = d.Copy("999", false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "NotFound: Project 999 was not found");
  // FailNext also serves odd successes. The status is 200 here, but Id is a number where the
  // record needs a string, so the copy cannot be read.
  FailNext("POST", "/v2/datasets/ds.3f1c9a2b7e/copy", 200, R"({"Id": 42})");
  auto badType = d.Copy("352018730", false);
  EXPECT_FALSE(badType.ok());
  // A 204 reports success yet carries no dataset. Copy has no wrapper to hand back and must return
  // an error instead of an empty one.
  FailNext("POST", "/v2/datasets/ds.3f1c9a2b7e/copy", 204, "");
  auto empty = d.Copy("352018730", false);
  ASSERT_FALSE(empty.ok());
  EXPECT_THAT(empty.error().message(), HasSubstr("without the new dataset"));
}

// Archive and restore fail whenever the reply lists a failure.
TEST_F(DataSetTest, ArchiveAndRestoreAgainstTheService) {
  DataSet d = Get();
  // The order of the steps matters: archiving twice and restoring twice each rely on the state
  // left by the call before.
  ASSERT_FALSE(d.Archive());
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/v2/archive");
  // The id travels in the body as a list of one, since the archive path does not name the dataset.
  EXPECT_EQ(Body(sent[0]), (ordered_json{{"DatasetIds", {kFastq}}}));
  // Looks into the emulator's store directly, so the change is confirmed without relying on the
  // wrapper.
  EXPECT_TRUE(emu().store().Get("/v2/datasets/ds.3f1c9a2b7e")->at("IsArchived").get<bool>());

  // Repeating the call is not a silent success: the service lists the dataset as a failure and its
  // message follows the wrapper's own prefix.
  base::Error again = d.Archive();
  ASSERT_TRUE(again);
  EXPECT_EQ(again.message(), "Error archiving dataset ds.3f1c9a2b7e: Dataset ds.3f1c9a2b7e is already archived");

  ASSERT_FALSE(d.Unarchive());
  EXPECT_EQ(Last().path, "/v2/restore");
  base::Error notArchived = d.Unarchive();
  ASSERT_TRUE(notArchived);
  EXPECT_EQ(notArchived.message(), "Error restoring dataset ds.3f1c9a2b7e: Dataset ds.3f1c9a2b7e is not archived");

  // Built by hand with nothing but an id, which is enough for Archive to send its request and name
  // the dataset in the error.
  DataSet gone(conn_, models::DataSet{});
  gone.record().Id = "ds.missing";
  EXPECT_EQ(gone.Archive().message(), "Error archiving dataset ds.missing: Dataset ds.missing was not found");
}

TEST_F(DataSetTest, ArchiveRepliesOfEveryShape) {
  // The cases fix where the message comes from. The first listed failure wins, by its ErrorMessage
  // or, if that is empty, its ErrorCode ("Partial"). With none listed, a count above zero is still
  // an error: 1 gives "counted 1 failure", 3 gives "counted 3 failures".
  struct Case {
    const char* what;
    std::string reply;
    // A "*" accepts any error text, for replies that cannot be read as the expected type.
    std::string archiveError, restoreError;  // empty: success
  } cases[] = {
      {"no failure, no success counted", R"({"TotalSuccessCount": 0, "TotalFailureCount": 0})", "", ""},
      {"one failure",
       R"({"SuccessItems": [], "TotalSuccessCount": 0, "FailureItems": [{"Id": "ds.3f1c9a2b7e", "ErrorCode": "Locked", "ErrorMessage": "dataset is in use"}], "TotalFailureCount": 1})",
       "Error archiving dataset ds.3f1c9a2b7e: dataset is in use", "Error restoring dataset ds.3f1c9a2b7e: dataset is in use"},
      {"two failures counted",
       R"({"FailureItems": [{"Id": "a", "ErrorCode": "E1", "ErrorMessage": "first"}, {"Id": "b", "ErrorCode": "E2", "ErrorMessage": "second"}], "TotalFailureCount": 2})",
       "Error archiving dataset ds.3f1c9a2b7e: first", "Error restoring dataset ds.3f1c9a2b7e: first"},
      {"failure listed but not counted", R"({"SuccessItems": [{"Id": "x", "Status": 202}], "TotalSuccessCount": 1, "FailureItems": [{"ErrorCode": "Partial", "ErrorMessage": ""}], "TotalFailureCount": 0})",
       "Error archiving dataset ds.3f1c9a2b7e: Partial", "Error restoring dataset ds.3f1c9a2b7e: Partial"},
      {"failure counted but not listed", R"({"TotalFailureCount": 1})",
       "Error archiving dataset ds.3f1c9a2b7e: the service counted 1 failure",
       "Error restoring dataset ds.3f1c9a2b7e: the service counted 1 failure"},
      {"failures counted but not listed", R"({"TotalFailureCount": 3})",
       "Error archiving dataset ds.3f1c9a2b7e: the service counted 3 failures",
       "Error restoring dataset ds.3f1c9a2b7e: the service counted 3 failures"},
      {"count of the wrong type", R"({"TotalFailureCount": "none"})", "*", "*"},
      {"items of the wrong type", R"({"FailureItems": "none"})", "*", "*"},
      {"not an object", R"([1, 2])", "*", "*"},
      {"older error envelope", R"({"ResponseStatus": {"ErrorCode": "Forbidden", "Message": "not yours"}})",
       "Forbidden: not yours", "Forbidden: not yours"},
      {"newer error envelope", R"({"ErrorCode": "Forbidden", "ErrorMessage": "not yours"})", "Forbidden: not yours",
       "Forbidden: not yours"},
  };
  DataSet d = Get();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The status is taken from the case's name: one containing "envelope" is answered with 403,
    // the others with 200. Renaming a case can therefore change what it tests.
    bool envelope = std::string(c.what).find("envelope") != std::string::npos;
    // Each reply is used for both calls, as archive and restore must read it by the same rules and
    // differ only in the wording of the prefix.
    for (bool archive : {true, false}) {
      const std::string path = archive ? "/v2/archive" : "/v2/restore";
      FailNext("POST", path, envelope ? 403 : 200, c.reply);
      base::Error err = archive ? d.Archive() : d.Unarchive();
      const std::string& want = archive ? c.archiveError : c.restoreError;
      if (want.empty()) {
        EXPECT_FALSE(err) << err.message();
      } else {
        ASSERT_TRUE(err);
        if (want != "*") {
          EXPECT_EQ(err.message(), want);
        }
      }
    }
  }
}

TEST_F(DataSetTest, DeletesAndTheirFailures) {
  // Uses another dataset than the default, because the test deletes it.
  DataSet d = Get("ds.a0b1c2d3e5");
  ASSERT_FALSE(d.DeletePreserveMetadata());
  EXPECT_EQ(Last().method, "DELETE");
  EXPECT_EQ(Last().path, "/v2/datasets/ds.a0b1c2d3e5");
  // Both deletes use the same method and path; only this query tells the service to keep the
  // metadata.
  EXPECT_EQ(Last().rawQuery, "preserve=metadata");
  // The dataset is already gone, so the plain delete is bound to fail, and the message shows how
  // the service's error is wrapped with the path.
  base::Error gone = d.Delete();
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone.message(),
            "Unable to delete \"/v2/datasets/ds.a0b1c2d3e5\": NotFound: The requested resource was not found: "
            "/v2/datasets/ds.a0b1c2d3e5");
  // A failed request is logged as well, so Last() is the plain delete and its query must be empty.
  EXPECT_EQ(Last().rawQuery, "");
}

TEST_F(DataSetTest, FilesAndUploadTarget) {
  DataSet d = Get();
  auto files = d.Getter({"gz"});
  ASSERT_TRUE(files.ok());
  EXPECT_TRUE(Sent().empty());  // nothing is read until asked
  // The first call that needs the service: asking for the total sends the file listing request,
  // with the extension given to Getter as a parameter.
  auto total = (*files)->Total();
  ASSERT_TRUE(total.ok()) << total.error().message();
  EXPECT_EQ(*total, 2);
  EXPECT_EQ(Last().path, "/v2/datasets/ds.3f1c9a2b7e/files");
  EXPECT_EQ(Last().Param("Extensions"), "gz");
  EXPECT_EQ(Last().Param("FileHrefContentResolution"), "");
  EXPECT_EQ((*files)->Entity()->ID(), kFastq);

  // The listing above is in the log and would spoil the count of one expected for Putter, which
  // contacts the service at once, unlike Getter.
  emu().ClearRequests();
  auto target = d.Putter();
  ASSERT_TRUE(target.ok()) << target.error().message();
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].path, "/v2/datasets/ds.3f1c9a2b7e/direct-upload-info");
}

TEST_F(DataSetTest, PropertiesUnderTheHref) {
  DataSet d = Get();
  auto p = d.Property("Lab.Notes");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ((*p)->Type(), "string");
  EXPECT_EQ(Last().path, "/v2/datasets/ds.3f1c9a2b7e/properties/Lab.Notes");
  auto all = d.Properties();
  ASSERT_TRUE(all.ok()) << all.error().message();
  EXPECT_EQ(all->size(), 1u);
  EXPECT_EQ(Last().path, "/v2/datasets/ds.3f1c9a2b7e/properties");
  ASSERT_FALSE(d.SetProperties({property::NewString("Lab.Notes", "", "x")}));
  EXPECT_EQ(Last().method, "POST");
  EXPECT_EQ(Body(Last())["Properties"][0]["Name"], "Lab.Notes");
  // A null entry is an error that names its position, counted from 0.
  EXPECT_EQ(d.SetProperties({nullptr}).message(), "nil property at index 0");
}

TEST_F(DataSetTest, ListersAndGetterFailures) {
  // The filter becomes a query parameter of the listing, as the Param check below confirms.
  auto list = filters::DataSets(conn_, {connector::filter::QcStatus("QcPassed")});
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(Ids<DataSet>(**list), (std::vector<std::string>{"ds.3f1c9a2b7e", "ds.3f1c9a2b7f"}));
  EXPECT_EQ(Last().path, "/v2/datasets");
  EXPECT_EQ(Last().Param("QcStatus"), "QcPassed");

  auto missing = getter::DataSet(conn_, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "NotFound: The requested resource was not found: /v2/datasets/nope");
  // An empty id is an error too, not an empty dataset.
  EXPECT_FALSE(getter::DataSet(conn_, "").ok());
  // An unexpected type in a reply is an error, never a half-filled success.
  FailNext("GET", "/v2/datasets/ds.3f1c9a2b7e", 200, R"({"Id": "ds.3f1c9a2b7e", "TotalSize": "big"})");
  EXPECT_FALSE(getter::DataSet(conn_, kFastq).ok());
  // A body that is not JSON at all must fail in the same way, even with status 200.
  FailNext("GET", "/v2/datasets/ds.3f1c9a2b7e", 200, "not json");
  EXPECT_FALSE(getter::DataSet(conn_, kFastq).ok());

  // An entity whose href cannot be made lists nothing and says why.
  DataSet blank(conn_, models::DataSet{});
  // Earlier fetches in this test are in the log; without clearing it the final check for no
  // requests could not hold.
  emu().ClearRequests();
  // The call returns a pager and no error of its own, so the bad path only shows when the first
  // item is asked for.
  auto pager = EntityDataSets(conn_, blank);
  EXPECT_THAT(FirstFailure(*pager), HasSubstr("invalid entity path"));
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

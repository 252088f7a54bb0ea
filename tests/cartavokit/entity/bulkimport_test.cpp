/*
 * Runs creator::BulkImportBioSample against an emulated service and checks the body it posts, the
 * statuses it decodes and the error it derives from them. The fixture holds one connection, and a
 * test either calls Serve to fix the reply or leaves the emulator's own import to answer. A result
 * holds a reply and an error side by side: a decoded reply with an Error status sets both, while a
 * refused request, an undecodable body or an empty answer sets the error alone. Texts turns error
 * lists into plain strings for comparison.
 */
#include "cartavokit/entity/bulkimport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/emulator_fixture.h"

namespace cav::cartavokit::entity {
namespace {

using nlohmann::json;

// Keeps order and duplicates, so one comparison of the result checks the count, the sequence and
// the wording of an error list together.
std::vector<std::string> Texts(const std::vector<base::Error>& errors) {
  std::vector<std::string> out;
  for (const auto& e : errors) out.push_back(e.message());
  return out;
}

class BulkImportTest : public cav::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    conn_ = Connect();
  }
  // Answers the import with a fixed reply from now on; before the first
  // call the emulator's own import answers.
  void Serve(int status, std::string body) {
    // The route is added on the first call only. Later calls change the Reply that the handler
    // already shares, so a test can switch replies without stacking up routes.
    if (!served_) {
      served_ = std::make_shared<emulator::Reply>();
      // The handler copies the shared pointer, not the Reply, and dereferences it when a request
      // arrives. It therefore sees the status and body set last, and hands out a copy of them.
      emu().AddRoute("POST", "/v2/biosamples/bulkimport",
                     [reply = served_](emulator::Call&) -> std::optional<emulator::Reply> { return *reply; });
    }
    served_->status = status;
    served_->body = std::move(body);
  }
  // Null until Serve is first called, which is also how Serve knows that its route is not there
  // yet.
  std::shared_ptr<emulator::Reply> served_;
  // An empty project is passed through as it is and does not fall back to the default; the
  // manifest test needs that for its second sample.
  BioSampleImportManifest Sample(const std::string& name, const std::string& project = "Exome Validation") {
    BioSampleImportManifest m;
    m.BioSampleName = name;
    m.DefaultProjectName = project;
    return m;
  }
  connector::ConnectorPtr conn_;
};

// The text is built as type, " in ", column, ": ", message. The separators stay when the parts are
// empty, which is why the last row expects " in : ". The line number is not part of the text.
TEST(BulkImportStatusTest, TextIsTypeColumnAndMessage) {
  struct Row {
    BulkImportStatus status;
    std::string text;
  };
  const std::vector<Row> rows = {
      {{"BioSample TN-014-T already exists", 3, "BioSampleName", "Error"},
       "Error in BioSampleName: BioSample TN-014-T already exists"},
      {{"Unknown project", 1, "DefaultProjectName", "Warning"}, "Warning in DefaultProjectName: Unknown project"},
      {{"", 0, "", ""}, " in : "},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.status.Text(), row.text);
    base::Error err = row.status.AsError();
    // A Warning and a wholly blank status also convert to a set error. The conversion does not
    // judge severity; that happens where the import picks its error.
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), row.text);
    const auto* detail = err.As<BulkImportStatusError>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->Status.Line, row.status.Line);
    EXPECT_EQ(detail->Status.Column, row.status.Column);
  }
}

TEST_F(BulkImportTest, ManifestIsSentAsCompactJsonWithEmptyMembersLeftOut) {
  // Any decodable reply without an Error status will do here, since only the request is examined.
  // Committed being false does not count as a failure.
  Serve(200, R"({"Committed":false})");
  BulkImportManifest manifest;
  manifest.Preview = true;
  manifest.ValidationFlags = std::vector<std::string>{kExistingBioSamplesAsError};
  BioSampleImportManifest full = Sample("S<1>", "P&Q");
  // This value has the only space in the expected body. The compactness check below finds "Plate"
  // and adds 6, which lands on the "1" just after that space, so another space from there on fails
  // it.
  full.ContainerName = "Plate 1";
  full.ContainerPosition = "A01";
  full.AnalysisWorkflow = "wf";
  full.AnalysisGroup = "g";
  full.SampleLabel = "lbl";
  full.PrepRequest = "pr.1";
  full.RequiredYieldGb = 2.5;
  full.Properties = std::map<std::string, std::string>{{"Tissue", "Liver"}};
  full.DeliveryMode = "Deliver";
  // The second sample shows which members may vanish: the nine it leaves unset are absent from the
  // body, but its empty DefaultProjectName is still written as "".
  manifest.BioSamples = std::vector<BioSampleImportManifest>{full, Sample("S2", "")};

  auto result = creator::BulkImportBioSample(conn_, manifest);
  ASSERT_FALSE(result.error) << result.error.message();
  auto sent = emu().Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/v2/biosamples/bulkimport");
  EXPECT_EQ(sent[0].rawQuery, "");
  EXPECT_EQ(sent[0].Header("content-type"), "application/json");
  // Members in the records' order, byte for byte.
  EXPECT_EQ(sent[0].body,
            R"({"Preview":true,"ValidationFlags":["ExistingBioSamplesAsError"],"BioSamples":[)"
            R"({"BioSampleName":"S\u003c1\u003e","DefaultProjectName":"P\u0026Q","ContainerName":"Plate 1",)"
            R"("ContainerPosition":"A01","AnalysisWorkflow":"wf","AnalysisGroup":"g","SampleLabel":"lbl",)"
            R"("PrepRequest":"pr.1","RequiredYieldGb":2.5,"Properties":{"Tissue":"Liver"},"DeliveryMode":"Deliver"},)"
            R"({"BioSampleName":"S2","DefaultProjectName":""}]})");
  // Compact, with the markup characters escaped, and no line break at the end.
  EXPECT_EQ(sent[0].body.find(' ', sent[0].body.find("Plate") + 6), std::string::npos) << sent[0].body;
  EXPECT_NE(sent[0].body.find(R"("S\u003c1\u003e")"), std::string::npos) << sent[0].body;
  EXPECT_NE(sent[0].body.find(R"("P\u0026Q")"), std::string::npos) << sent[0].body;
  EXPECT_NE(sent[0].body.back(), '\n');
}

TEST_F(BulkImportTest, RepliesAreDecodedAndTheFirstErrorFails) {
  struct Row {
    std::string name;
    std::string reply;
    std::string error;  // empty: none
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  };
  // In the first row the manifest's two errors precede the biosample's, the first of them becomes
  // the result's error, and the warning between them goes to its own list. The third row has no
  // totals and still fails, so the outcome follows the statuses and not TotalErrors. Equal
  // warnings on two biosamples are both kept.
  const std::vector<Row> rows = {
      {"errors on the manifest come before those on biosamples",
       R"({"Committed": false, "TotalErrors": 3, "TotalWarnings": 1,
           "ManifestStatuses": {"NewEntityCreated": false, "Statuses": [
             {"Type": "Error", "Column": "Header", "StatusMessage": "Missing column", "Line": 1},
             {"Type": "Warning", "Column": "Header", "StatusMessage": "Extra column", "Line": 1},
             {"Type": "Error", "Column": "Header", "StatusMessage": "Duplicate column", "Line": 1}]},
           "BioSamples": [{"BioSample": {"BioSampleName": "S1"}, "Statuses": [
             {"Type": "Error", "Column": "BioSampleName", "StatusMessage": "S1 exists", "Line": 2}]}]})",
       "Error in Header: Missing column",
       {"Error in Header: Missing column", "Error in Header: Duplicate column", "Error in BioSampleName: S1 exists"},
       {"Warning in Header: Extra column"}},
      {"warnings alone never fail",
       R"({"Committed": true, "TotalWarnings": 2, "BioSamples": [
             {"BioSample": {"Id": "7"}, "Statuses": [{"Type": "Warning", "Column": "SampleLabel", "StatusMessage": "Label reused"}]},
             {"BioSample": {"Id": "8"}, "Statuses": [{"Type": "Warning", "Column": "SampleLabel", "StatusMessage": "Label reused"}]}]})",
       "",
       {},
       {"Warning in SampleLabel: Label reused", "Warning in SampleLabel: Label reused"}},
      {"an error on a later biosample",
       R"({"BioSamples": [
             {"BioSample": {"BioSampleName": "S1"}, "Statuses": []},
             {"BioSample": {"BioSampleName": "S2"}, "Statuses": [
               {"Type": "Warning", "Column": "PrepRequest", "StatusMessage": "Unused"},
               {"Type": "Error", "Column": "DefaultProjectName", "StatusMessage": "No such project"}]}]})",
       "Error in DefaultProjectName: No such project",
       {"Error in DefaultProjectName: No such project"},
       {"Warning in PrepRequest: Unused"}},
      {"types are matched exactly",
       R"({"ManifestStatuses": {"Statuses": [
             {"Type": "error", "Column": "Header", "StatusMessage": "lower case"},
             {"Type": "Info", "Column": "Header", "StatusMessage": "note"}]}})",
       "",
       {},
       {}},
      {"an empty reply object", "{}", "", {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The route added in the first round has to outlive this reset, because Serve will not add it
    // again.
    emu().Reset();
    Serve(200, row.reply);
    auto result = creator::BulkImportBioSample(conn_, BulkImportManifest{});
    // Required in the failing rows too: an Error status must not cost the caller the reply, which
    // holds the remaining errors and the warnings.
    ASSERT_TRUE(result.reply.has_value()) << result.error.message();
    if (row.error.empty()) {
      EXPECT_FALSE(result.error) << result.error.message();
    } else {
      ASSERT_TRUE(result.error);
      EXPECT_EQ(result.error.message(), row.error);
    }
    // Statuses typed "error" or "Info" must show up in neither list, since only the exact words
    // "Error" and "Warning" count.
    EXPECT_EQ(Texts(result.reply->Errors()), row.errors);
    EXPECT_EQ(Texts(result.reply->Warnings()), row.warnings);
  }
}

TEST_F(BulkImportTest, ReplyMembersAreDecoded) {
  Serve(200, R"({"Committed": true, "TotalErrors": 0, "TotalWarnings": 1,
      "ManifestStatuses": {"Statuses": [], "NewEntityCreated": true},
      "BioSamples": [{"BioSample": {"Id": "6019001", "BioSampleName": "S1", "DefaultProject": {"Id": "349901223"}},
                      "Statuses": [{"Type": "Warning", "Column": "SampleLabel", "StatusMessage": "Label reused", "Line": 4}]}],
      "Subjects": ["subj-1"]})");
  auto result = creator::BulkImportBioSample(conn_, BulkImportManifest{});
  // The reply carries a warning, and a warning leaves the error unset.
  ASSERT_FALSE(result.error) << result.error.message();
  ASSERT_TRUE(result.reply);
  const auto& r = *result.reply;
  EXPECT_TRUE(r.Committed);
  EXPECT_EQ(r.TotalWarnings, 1);
  EXPECT_TRUE(r.ManifestStatuses.NewEntityCreated);
  ASSERT_EQ(r.BioSamples.size(), 1u);
  EXPECT_EQ(r.BioSamples[0].BioSample.Id, "6019001");
  EXPECT_EQ(r.BioSamples[0].BioSample.DefaultProject.Id, "349901223");
  ASSERT_EQ(r.Statuses().size(), 1u);
  EXPECT_EQ(r.Statuses()[0].Line, 4);
  EXPECT_EQ(r.Subjects, std::vector<std::string>{"subj-1"});
}

TEST_F(BulkImportTest, FailuresCarryNoReply) {
  struct Row {
    std::string name;
    int status;
    std::string body;
    // Empty means that some error is expected but its wording is left open, unlike the table
    // above, where empty means no error.
    std::string error;
  };
  // The last row is a successful status with nothing to decode, so the import has to supply an
  // error of its own; otherwise the caller would get neither reply nor error.
  const std::vector<Row> rows = {
      {"service error", 400, R"({"ErrorCode":"BadRequest","ErrorMessage":"Bad manifest"})", "BadRequest: Bad manifest"},
      {"member of the wrong kind", 200, R"({"TotalErrors":"many"})", ""},
      {"success without content", 204, "", "bulk import: the service sent no reply"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    emu().Reset();
    Serve(row.status, row.body);
    auto result = creator::BulkImportBioSample(conn_, BulkImportManifest{});
    EXPECT_FALSE(result.reply.has_value());
    ASSERT_TRUE(result.error);
    if (!row.error.empty()) {
      EXPECT_EQ(result.error.message(), row.error);
    }
  }
}

TEST_F(BulkImportTest, EmulatorValidatesPreviewsAndCommits) {
  // Serve is not called in this test, so the emulator's own import and its stored biosamples
  // decide the outcome.
  BulkImportManifest manifest;
  manifest.Preview = true;
  manifest.BioSamples = std::vector<BioSampleImportManifest>{Sample("TN-014-T"), Sample("NEW-1")};

  // An existing biosample is a warning unless the flag makes it an error.
  auto preview = creator::BulkImportBioSample(conn_, manifest);
  ASSERT_FALSE(preview.error) << preview.error.message();
  EXPECT_FALSE(preview.reply->Committed);
  EXPECT_EQ(Texts(preview.reply->Warnings()),
            std::vector<std::string>{"Warning in BioSampleName: BioSample TN-014-T already exists"});

  manifest.ValidationFlags = std::vector<std::string>{kExistingBioSamplesAsError};
  // With Preview off, the refusal below can only come from the flagged duplicate and not from
  // preview mode.
  manifest.Preview = false;
  auto refused = creator::BulkImportBioSample(conn_, manifest);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error.message(), "Error in BioSampleName: BioSample TN-014-T already exists");
  ASSERT_TRUE(refused.reply);
  EXPECT_FALSE(refused.reply->Committed);

  // The flag is still set, so this also proves that neither the preview nor the refused import
  // stored NEW-1: had one done so, it would now be reported as existing.
  manifest.BioSamples = std::vector<BioSampleImportManifest>{Sample("NEW-1")};
  auto committed = creator::BulkImportBioSample(conn_, manifest);
  ASSERT_FALSE(committed.error) << committed.error.message();
  EXPECT_TRUE(committed.reply->Committed);
  ASSERT_EQ(committed.reply->BioSamples.size(), 1u);
  const std::string id = committed.reply->BioSamples[0].BioSample.Id;
  ASSERT_NE(id, "");
  // Reads the emulator's store directly, so the check does not depend on the client code under
  // test.
  auto stored = emu().store().Get("/v2/biosamples/" + id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)["BioSampleName"], "NEW-1");
}

}  // namespace
}  // namespace cav::cartavokit::entity

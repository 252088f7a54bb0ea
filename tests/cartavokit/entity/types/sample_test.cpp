/*
 * Exercises samples against an emulated service, checking both the returned records and the
 * requests behind them. Most tests obtain a sample through Get, which empties the request log
 * after its own fetch, so that Last and Sent then describe what the test did next. Failures and
 * odd replies are queued just before the call that should meet them.
 */
#include "cartavokit/entity/types/sample.h"

#include <gtest/gtest.h>

#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/entity/types/apps_fixture.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::json;

class SampleTest : public cav::testing::AppsTest {
 protected:
  // A failed fetch counts as a non-fatal failure and yields a default Sample, since the ASSERT_
  // macros cannot be used in a function that returns a value. The error text is evaluated only
  // when the check fails, so error() is not called on a good result.
  Sample Get(const std::string& id = "44102233") {
    auto s = getter::Sample(conn_, id);
    EXPECT_TRUE(s.ok()) << s.error().message();
    emu().ClearRequests();
    return s.ok() ? *s : Sample();
  }
};

TEST_F(SampleTest, RecordAndIdentity) {
  Sample s = Get();
  EXPECT_EQ(s.Href(), "/v1pre3/samples/44102233");
  EXPECT_EQ(s.Name(), "TN-014-T");
  EXPECT_EQ(s.record().SampleNumber, 1);
  EXPECT_EQ(s.record().NumReadsPF, 812334221);
  EXPECT_TRUE(s.record().IsPairedEnd);
  // The size is far above 4294967295, so a 32-bit field would not hold it.
  EXPECT_EQ(s.Size(), 48211000000);
}

TEST_F(SampleTest, UpdateMetadataSendsTheMetadataAndTakesTheReply) {
  struct Case {
    const char* what;
    models::SampleMetadata md;
    // Compared as exact text, so the order of the members matters as well as their values.
    std::string body;
  };
  models::SampleMetadata counted;
  counted.Name = "TN-014-T";
  counted.SampleId = "TN-014-T";
  counted.SampleNumber = 1;
  counted.Read1 = 151;
  counted.Read2 = 151;
  counted.NumReadsPF = 800;
  counted.NumReadsRaw = 900;
  counted.NumClustersRaw = 450;
  counted.NumClustersPF = 400;
  counted.IsPairedEnd = true;
  counted.ExperimentName = "261130_A01187_0412_AHV3DSXY";
  // Leaves Read2, the four counts and ExperimentName untouched; the expected body omits them but
  // still carries IsPairedEnd, which is sent even when false.
  models::SampleMetadata single;
  single.Name = "TN-014-T";
  single.SampleId = "TN-014-T";
  single.SampleNumber = 1;
  single.Read1 = 75;
  Case cases[] = {
      {"every member", counted,
       R"({"Name":"TN-014-T","SampleId":"TN-014-T","SampleNumber":1,"Read1":151,"Read2":151,"NumReadsPF":800,"NumReadsRaw":900,"NumClustersRaw":450,"NumClustersPF":400,"IsPairedEnd":true,"ExperimentName":"261130_A01187_0412_AHV3DSXY"})"},
      {"zeros left out", single, R"({"Name":"TN-014-T","SampleId":"TN-014-T","SampleNumber":1,"Read1":75,"IsPairedEnd":false})"},
  };
  for (const auto& c : cases) {
    Reload();
    Sample s = Get();
    // A copy made before the update. The checks below read the copy rather than s, which shows
    // that copies of a sample share one record.
    Sample holder = s;
    ASSERT_FALSE(s.UpdateMetadata(c.md)) << c.what;
    auto r = Last();
    EXPECT_EQ(r.method, "POST") << c.what;
    EXPECT_EQ(r.path, "/v1pre3/samples/44102233") << c.what;
    // The body sent is the JSON text followed by a single newline.
    EXPECT_EQ(r.body, c.body + "\n") << c.what;
    EXPECT_EQ(holder.record().Read1, c.md.Read1) << c.what;
    EXPECT_EQ(holder.record().IsPairedEnd, c.md.IsPairedEnd) << c.what;
    EXPECT_EQ(holder.record().Status, "Complete") << c.what;  // the service keeps what was not sent
  }
}

TEST_F(SampleTest, UpdateMetadataFailures) {
  Sample s = Get();
  models::SampleMetadata md;
  md.Name = "x";
  // The error text joins ErrorCode and ErrorMessage; Message is passed over when ErrorMessage is
  // present. The failed update leaves the sample's record as it was, hence the old name below.
  FailNext("POST", "/v1pre3/samples/44102233", 404,
           R"({"ResponseStatus":{"ErrorCode":"NotFound","ErrorMessage":"Sample was deleted","Message":"ignored"}})");
  base::Error err = s.UpdateMetadata(md);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "NotFound: Sample was deleted");
  EXPECT_EQ(s.Name(), "TN-014-T");
  // Read1 is a number in the record, so a reply holding text there cannot be decoded and the
  // update reports an error.
  Answer("POST", "/v1pre3/samples/44102233", {{"Read1", "many"}});
  EXPECT_TRUE(s.UpdateMetadata(md));
  // An empty record has no address to post to, so the update must fail before anything reaches the
  // network.
  Sample empty(conn_, models::Sample{});
  emu().ClearRequests();
  EXPECT_TRUE(empty.UpdateMetadata(md));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(SampleTest, FilesUploadTargetAndAppSession) {
  Sample s = Get();
  // Building the file getter sends nothing; the listing is requested on the first NextFile, with
  // the extensions passed on as a query parameter.
  auto files = s.Getter({"fastq.gz"});
  ASSERT_TRUE(files.ok());
  EXPECT_TRUE(Sent().empty());
  auto f = (*files)->NextFile();
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ((*f)->FilePath(), "Data/Reads/TN-014-T_S1_L001_R1_001.fastq.gz");
  EXPECT_EQ(Last().path, "/v1pre3/samples/44102233/files");
  EXPECT_EQ(Last().Param("Extensions"), "fastq.gz");

  // Unlike Getter, Putter asks the service at once, because the answer decides how files will be
  // uploaded.
  auto target = s.Putter();
  ASSERT_TRUE(target.ok()) << target.error().message();
  EXPECT_TRUE((*target)->UsePresignedUrl());  // no direct-upload record for this sample
  EXPECT_EQ(Last().path, "/v1pre3/samples/44102233/direct-upload-info");

  // A record without an app session gives a session with an empty ID rather than an error, still
  // bound to the sample's connection.
  AppSession session = s.AppSession();
  EXPECT_EQ(session.ID(), "");
  EXPECT_EQ(session.connector(), conn_);
}

TEST_F(SampleTest, CreatedListedAndDeleted) {
  models::SampleMetadata md;
  md.Name = "TN-099-T";
  md.SampleId = "TN-099-T";
  md.SampleNumber = 9;
  md.Read1 = 151;
  auto made = creator::Sample(conn_, "351862511", md);
  ASSERT_TRUE(made.ok()) << made.error().message();
  // The session comes from the created sample's own record and is still running at this point.
  AppSession session = made->AppSession();
  EXPECT_EQ(session.record().ExecutionStatus, "Running");
  // Closing the sample's app session as an upload does.
  ASSERT_FALSE(session.Close(base::Error(), "1 file"));
  EXPECT_EQ(Last().path, "/v2/appsessions/" + session.ID());
  EXPECT_EQ(session.record().ExecutionStatus, "Complete");

  auto listed = EntitySamples(conn_, connector::Link("/v1pre3/projects/351862511"));
  // The new sample brings the project to two. With value_or(-1), a failed count shows up as a
  // plain mismatch instead of an access to a missing value.
  EXPECT_EQ(listed->Total().value_or(-1), 2);
  ASSERT_FALSE(made->Delete());
  EXPECT_EQ(Last().path, "/v1pre3/samples/" + made->ID());
  // The local object keeps its ID after the deletion, which lets the test ask the service for the
  // same sample again.
  auto gone = getter::Sample(conn_, made->ID());
  EXPECT_FALSE(gone.ok());
}

TEST_F(SampleTest, Properties) {
  Sample s = Get();
  ASSERT_FALSE(s.SetProperties({property::NewString("QC.Note", "", "ok")}));
  auto note = s.Property("QC.Note");
  ASSERT_TRUE(note.ok()) << note.error().message();
  EXPECT_EQ((*note)->Type(), "string");
  // A property that was never set is an error naming the full property path, not an empty value.
  auto missing = s.Property("QC.Other");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "NotFound: The requested resource was not found: /v1pre3/samples/44102233/properties/QC.Other");
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

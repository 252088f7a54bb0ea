/*
 * Drives the app result wrapper against the seeded emulator and checks both what it returns and
 * which requests it sends. Tests that start from a seeded record fetch it with Get, which empties
 * the request log, so Sent and Last then show just the traffic of the call under test. Several
 * assertions require that nothing was sent, since lazy listing and answering from the held record
 * are part of the behaviour pinned here.
 */
#include "cartavokit/entity/types/appresult.h"

#include <gtest/gtest.h>

#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/io/upload.h"
#include "cartavokit/entity/types/apps_fixture.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class AppResultTest : public cav::testing::AppsTest {
 protected:
  // A failed fetch is reported with EXPECT, because ASSERT contains a bare return and does not
  // compile in a function that returns a value. The test then goes on with a default wrapper.
  AppResult Get(const std::string& id = "230441117") {
    auto a = getter::AppResult(conn_, id);
    EXPECT_TRUE(a.ok()) << a.error().message();
    emu().ClearRequests();
    return a.ok() ? *a : AppResult();
  }
};

TEST_F(AppResultTest, GetterListsItsFilesLazily) {
  struct Case {
    std::vector<std::string> extensions;
    // Compared as raw text, so parameter order and escaping count: bam and bai are joined by a
    // comma that travels as %2C, and an empty list leaves Extensions out.
    std::string query;
  } cases[] = {
      {{}, "Limit=200&Offset=0&include=TotalCount"},
      {{"bam", "bai"}, "Extensions=bam%2Cbai&Limit=200&Offset=0&include=TotalCount"},
  };
  AppResult a = Get();
  for (const auto& c : cases) {
    emu().ClearRequests();
    auto files = a.Getter(c.extensions);
    ASSERT_TRUE(files.ok());
    EXPECT_TRUE(Sent().empty());
    auto total = (*files)->Total();
    ASSERT_TRUE(total.ok()) << total.error().message();
    EXPECT_EQ(*total, 3);
    auto r = Last();
    EXPECT_EQ(r.path, "/v1pre3/appresults/230441117/files");
    EXPECT_EQ(r.rawQuery, c.query);
    auto first = (*files)->NextFile();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ((*first)->FilePath(), "TN-014-T.bam");
    EXPECT_EQ((*first)->FileSize(), 60112000112);
    EXPECT_EQ((*files)->Entity()->Href(), "/v1pre3/appresults/230441117");
    // The page fetched for the count also serves NextFile, so the log holds one request.
    EXPECT_EQ(Sent().size(), 1u);
  }
}

TEST_F(AppResultTest, GetterOfAnAppResultWithoutListingFailsWhenRead) {
  models::AppResult r777;
  r777.Id = "777";
  AppResult a(conn_, r777);
  auto files = a.Getter();
  // Succeeds although the service has no such listing, because the error can appear no earlier
  // than the first read.
  ASSERT_TRUE(files.ok());
  auto total = (*files)->Total();
  ASSERT_FALSE(total.ok());
  EXPECT_EQ(total.error().message(), "NotFound: The requested resource was not found: /v1pre3/appresults/777/files");
  AppResult empty(conn_, models::AppResult{});
  auto none = empty.Getter();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE((*none)->NextFile().ok());
  EXPECT_EQ(Sent().size(), 1u);  // the empty id never reached the service
}

// The putter asks for the direct upload record while it is being built, and the seeded answers
// differ: 230441117 gives direct mode, 230441250 gives presigned URLs.
TEST_F(AppResultTest, PutterPicksTheModeFromTheDirectUploadRecord) {
  auto direct = Get().Putter();
  ASSERT_TRUE(direct.ok()) << direct.error().message();
  EXPECT_FALSE((*direct)->UsePresignedUrl());
  EXPECT_EQ(Last().path, "/v1pre3/appresults/230441117/direct-upload-info");
  auto presigned = Get("230441250").Putter();
  ASSERT_TRUE(presigned.ok()) << presigned.error().message();
  EXPECT_TRUE((*presigned)->UsePresignedUrl());
}

TEST_F(AppResultTest, AppSessionOfTheOlderGenerationAsTheNewer) {
  AppResult a = Get();
  AppSession s = a.AppSession();
  EXPECT_EQ(s.ID(), "710020011");
  // The older record's Status arrives as ExecutionStatus, while DeliveryStatus and DateStarted get
  // no value and stay empty or zero.
  EXPECT_EQ(s.record().ExecutionStatus, "Complete");
  EXPECT_EQ(s.record().DeliveryStatus, "");
  EXPECT_EQ(s.record().DateModified.Format(), "2026-12-01T13:44:00Z");
  EXPECT_TRUE(s.record().DateStarted.IsZero());
  EXPECT_EQ(s.connector(), conn_);
  s.record().Name = "changed";
  EXPECT_EQ(a.record().AppSession.Name, "Korvel Germline 12/01/2026 9:00:00");
  EXPECT_TRUE(Sent().empty());
}

TEST_F(AppResultTest, CreatedInAProjectWithItsAppSession) {
  auto made = creator::AppResult(conn_, "351862511", "TN-015 calls", "second cohort");
  ASSERT_TRUE(made.ok()) << made.error().message();
  auto r = Last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1pre3/projects/351862511/appresults");
  EXPECT_EQ(r.body, "{\"Name\":\"TN-015 calls\",\"Description\":\"second cohort\"}\n");
  EXPECT_FALSE(made->ID().empty());
  EXPECT_EQ(made->record().AppSession.Status, "Running");
  EXPECT_FALSE(made->record().AppSession.Id.empty());
  // It is now listed under the project and can be deleted.
  auto listed = EntityAppResults(conn_, connector::Link("/v1pre3/projects/351862511"));
  // value_or(-1) turns a failed count into a plain mismatch instead of a read of a missing value.
  EXPECT_EQ(listed->Total().value_or(-1), 3);
  ASSERT_FALSE(made->Delete());
  EXPECT_EQ(Last().method, "DELETE");
  EXPECT_EQ(Last().path, "/v1pre3/appresults/" + made->ID());
  auto missing = creator::AppResult(conn_, "000", "x", "");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "NotFound: Project not found: 000");
}

TEST_F(AppResultTest, PropertiesRoundTrip) {
  AppResult a = Get();
  auto none = a.Properties();
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_TRUE(none->empty());
  ASSERT_FALSE(a.SetProperties({property::NewStringItems("Review.Tags", "tags", {"germline", "cohort-b"})}));
  auto tags = a.Property("Review.Tags");
  ASSERT_TRUE(tags.ok()) << tags.error().message();
  EXPECT_EQ(Last().path, "/v1pre3/appresults/230441117/properties/Review.Tags");
  EXPECT_EQ((*tags)->Values().size(), 2u);
  auto all = a.Properties();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 1u);
  // One null entry makes the call fail, and the message names its zero-based position.
  base::Error nil = a.SetProperties({property::NewString("a", "", "x"), nullptr});
  ASSERT_TRUE(nil);
  EXPECT_EQ(nil.message(), "nil property at index 1");
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

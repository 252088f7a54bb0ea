/*
 * Covers trash entries from listing to restore: how inclusion flags are matched, how an entry's
 * type is worked out, and what counts as a successful restore. Entries are built from plain
 * records or JSON where only local logic matters, and fetched from the emulator where the requests
 * matter. Restoring consumes the entry on the service but leaves the local object unchanged.
 */
#include "cartavokit/entity/types/trash.h"

#include <gtest/gtest.h>

#include "cartavokit/entity/types/lab_runs_fixture.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::json;

class TrashTest : public cav::testing::LabRunsTest {};

TEST_F(TrashTest, InclusionTestsAreExact) {
  cav::testing::ExpectCapabilityRow<TrashItem>("TrashItem");
  // Matching is by whole string and case: "metadata" does not count as METADATA. An empty string
  // matches only when the list really holds one, so {""} and {} differ.
  struct Case {
    std::vector<std::string> includes;
    bool metadata, filedata, empty;
  } cases[] = {
      {{"METADATA", "FILEDATA"}, true, true, false},
      {{"metadata"}, false, false, false},
      {{"FILEDATA"}, false, true, false},
      {{""}, false, false, true},
      {{}, false, false, false},
  };
  for (const auto& c : cases) {
    TrashItem t(conn_, models::TrashItem{});
    t.record().Includes = c.includes;
    EXPECT_EQ(t.Metadata(), c.metadata);
    EXPECT_EQ(t.Filedata(), c.filedata);
    EXPECT_EQ(t.Contains(""), c.empty);
  }
}

TEST_F(TrashTest, ListersGetterAndTypeInference) {
  auto v1 = filters::Trash(conn_);
  ASSERT_TRUE(v1.ok());
  auto first = connector::First(**v1);
  ASSERT_TRUE(first.ok()) << first.error().message();
  // This reference points into the value held by first, which must outlive it. The cast throws if
  // the lister yields some other type.
  const TrashItem& item = std::any_cast<const TrashItem&>(*first);
  EXPECT_EQ(item.ID(), "tr.60210");
  EXPECT_EQ(item.Href(), "/v1pre3/trash/tr.60210");
  EXPECT_EQ(item.Type(), "Dataset");
  EXPECT_EQ(Last().path, "/v1pre3/users/current/trash");

  auto got = getter::TrashItem(conn_, "tr.60210");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->Name(), "TN-009-N_L002");

  // The type follows from which deleted resource is present, not from Type. Entry a holds a
  // dataset and a run and says Run, yet becomes Dataset; entry b prefers the run to the project.
  // Entry e has only a Type, which is not used, so it ends as Unknown.
  struct Case {
    json item;
    std::string type;
  } cases[] = {
      {{{"Id", "a"}, {"DeletedDataset", {{"Id", "d"}}}, {"DeletedRun", {{"Id", "r"}}}, {"Type", "Run"}}, "Dataset"},
      {{{"Id", "b"}, {"DeletedRun", {{"Id", "r"}}}, {"DeletedProject", {{"Id", "p"}}}}, "Run"},
      {{{"Id", "c"}, {"DeletedProject", {{"Id", "p"}}}}, "Project"},
      {{{"Id", "d"}, {"DeletedAppSession", {{"Id", "s"}}}}, "AppSession"},
      {{{"Id", "e"}, {"Type", "Dataset"}}, "Unknown"},
  };
  for (const auto& c : cases) {
    auto made = constructor::V2TrashItem(conn_, c.item);
    ASSERT_TRUE(made.ok()) << made.error().message();
    EXPECT_EQ(std::any_cast<const TrashItem&>(*made).Type(), c.type) << c.item.dump();
    // The plain constructor keeps the service's type.
    auto plain = constructor::TrashItem(conn_, c.item);
    ASSERT_TRUE(plain.ok());
    // Entries without a Type are expected to give an empty string, which value() supplies as its
    // default.
    EXPECT_EQ(std::any_cast<const TrashItem&>(*plain).Type(), c.item.value("Type", ""));
  }
  // Includes has to be a list; a bare string makes construction fail instead of being taken as one
  // element.
  EXPECT_FALSE(constructor::V2TrashItem(conn_, {{"Id", "f"}, {"Includes", "METADATA"}}).ok());

  auto v2 = filters::V2Trash(conn_);
  ASSERT_TRUE(v2.ok());
  auto v2first = connector::First(**v2);
  ASSERT_TRUE(v2first.ok()) << v2first.error().message();
  EXPECT_EQ(std::any_cast<const TrashItem&>(*v2first).Type(), "Project");
  EXPECT_EQ(Last().path, "/v2/trash");
}

TEST_F(TrashTest, RestorePostsWithoutBodyAndDropsTheReply) {
  auto item = getter::TrashItem(conn_, "tr.60210");
  ASSERT_TRUE(item.ok());
  emu().ClearRequests();
  ASSERT_FALSE(item->Restore());
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Last().method, "POST");
  EXPECT_EQ(Last().path, "/v1pre3/trash/tr.60210/restorefromtrash");
  EXPECT_EQ(Last().body, "");
  // Looks in the emulator's store directly, so this check adds no request to the log.
  EXPECT_FALSE(emu().store().Get("/v1pre3/trash/tr.60210").has_value());
  EXPECT_EQ(item->Name(), "TN-009-N_L002");  // the reply is not taken in
  // The service no longer has the entry, so a second restore reaches it and comes back as not
  // found; the local object does not remember that it was restored.
  base::Error again = item->Restore();
  ASSERT_TRUE(again);
  EXPECT_EQ(again.message(), "NotFound: The trash item was not found: tr.60210");
  emu().ClearRequests();
  // Without an ID there is no path to post to, and the call fails locally.
  EXPECT_TRUE(TrashItem(conn_, models::TrashItem{}).Restore());
  EXPECT_TRUE(Sent().empty());
}

// The reply is not read: a success whose body is empty, null or not JSON is
// a restore, on every success status; an error status is the connector's
// failure.
TEST_F(TrashTest, AnySuccessRestoresWhateverItsBodyAndAnErrorStatusFails) {
  struct Case {
    int status;
    std::string body;
    bool ok;
  } cases[] = {
      {200, "not json", true}, {200, "", true},  {201, "null", true}, {202, "", true},
      {202, "<p>ok</p>", true}, {204, "", true}, {200, "{}", true},   {409, "not json", false},
      {404, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " '" + c.body + "'");
    auto item = getter::TrashItem(conn_, "tr.60210");
    ASSERT_TRUE(item.ok());
    // The fault answers in the emulator's place, so the entry is not really removed and the next
    // round can fetch it again.
    emu().AddFault({"POST", "/v1pre3/trash/tr.60210/restorefromtrash", c.status, c.body, "application/json",
                    std::chrono::milliseconds(0), false, 1});
    base::Error err = item->Restore();
    // An Error converts to true when it holds a failure, so !err means the restore succeeded.
    EXPECT_EQ(!err, c.ok) << err.message();
    if (!c.ok) {
      // For 409 with a body that is not JSON, the failure must come from the status and not from
      // an attempt to parse the body.
      EXPECT_EQ(err.message().find("Failed to parse response data"), std::string::npos) << err.message();
    }
  }
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

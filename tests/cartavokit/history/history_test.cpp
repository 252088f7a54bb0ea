/*
 * Drives the activity feed through paging, ordering, cursors, totals and failures. A feed is made
 * from a link, which is checked at once, while requests wait for the first read. Each page can
 * name a cursor that the next request sends as After; reading stops when none is named, and with
 * an error when one is named twice. The request log is the main evidence, since it shows how many
 * pages were asked for and with which parameters.
 */
#include "cartavokit/history/history.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/emulator_fixture.h"

namespace cav::cartavokit::history {
namespace {

using nlohmann::json;

class FeedTest : public cav::testing::EmulatorTest {
 protected:
  // Takes the emulator as an argument so that a second server can be filled as well. The index
  // becomes the seconds of the date, padded to two digits (7 gives 00:07), so dates rise with the
  // IDs; n must not exceed 60 for the times to stay valid.
  void Seed(emulator::Emulator& e, int n) {
    json records = json::array();
    for (int i = 0; i < n; ++i) {
      records.push_back({{"Id", "r" + std::to_string(i)},
                         {"DateCreated", "2026-01-01T00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "Z"},
                         {"EventType", "Update"},
                         {"FieldChanges", {{"Name", {{"Old", "a"}, {"New", "b"}}}}},
                         {"Metadata", {{"k", "v"}}}});
    }
    e.store().PutDocument("/_emulator/history", records);
  }
  // Reads until the first error and returns the IDs gathered so far. Anything other than the end
  // of data is also recorded as a test failure, so tests expecting an error need their own loop.
  std::vector<std::string> ReadAll(Feed& f) {
    std::vector<std::string> ids;
    while (true) {
      auto r = f.NextRecord();
      if (!r.ok()) {
        EXPECT_TRUE(connector::IsEndOfData(r.error())) << r.error().message();
        break;
      }
      ids.push_back(r->Id);
    }
    return ids;
  }
};

TEST_F(FeedTest, OldestFirstPagesByCursorAndNeverRepeatsTheFirstPage) {
  Seed(emu(), 25);
  // The link already carries Limit=50, but the page size given here replaces it, as the first
  // query below shows. With 25 records and pages of 10, the reads take pages of 10, 10 and 5,
  // continued by cursor-10 and cursor-20.
  auto f = Feed::New(Connect(), emu().url() + "/v2/users/current/history?Limit=50", kOldestFirst, 10);
  ASSERT_TRUE(f.ok()) << f.error().message();
  auto ids = ReadAll(**f);
  ASSERT_EQ(ids.size(), 25u);
  EXPECT_EQ(ids.front(), "r0");
  EXPECT_EQ(ids.back(), "r24");
  auto reqs = emu().RequestsTo("/v2/users/current/history");
  ASSERT_EQ(reqs.size(), 3u) << "the last page names no cursor: no further request";
  EXPECT_EQ(reqs[0].rawQuery, "Limit=10&SortDir=asc");
  EXPECT_EQ(reqs[1].Param("After"), "cursor-10");
  EXPECT_EQ(reqs[2].Param("After"), "cursor-20");
  for (const auto& r : reqs) EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + cav::testing::kDemoToken);
  EXPECT_EQ(*(*f)->Total(), 25);
  // Reading on after the end sends nothing more.
  EXPECT_TRUE(connector::IsEndOfData((*f)->NextRecord().error()));
  EXPECT_EQ(emu().RequestsTo("/v2/users/current/history").size(), 3u);
}

TEST_F(FeedTest, CursorNamedAgainEndsTheFeedWithAnError) {
  // Every page of this service names the same cursor as the next one.
  auto f = Feed::New(Connect(), "/v2/quirks/repeating-cursor", kOldestFirst, 10);
  ASSERT_TRUE(f.ok()) << f.error().message();
  std::vector<std::string> ids;
  base::Error err;
  // A loop of its own, because ReadAll would treat the expected cursor error as a failure.
  while (true) {
    auto r = (*f)->NextRecord();
    if (!r.ok()) {
      err = r.error();
      break;
    }
    ids.push_back(r->Id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"f1", "f2"})) << "the records of the repeating page are kept";
  ASSERT_TRUE(err);
  EXPECT_FALSE(connector::IsEndOfData(err));
  EXPECT_EQ(err.message(), "the activity feed names the cursor \"cursor-loop\" a second time");
  // The first request gets the cursor and the second sends it, only to be given the same one
  // again. Without the check the feed would never end.
  EXPECT_EQ(emu().RequestsTo("/v2/quirks/repeating-cursor").size(), 2u);
  // The error stays with the feed: a further read repeats it and sends nothing.
  EXPECT_EQ((*f)->NextRecord().error().message(), err.message());
  EXPECT_EQ(emu().RequestsTo("/v2/quirks/repeating-cursor").size(), 2u);
}

TEST_F(FeedTest, NewestFirstAndDecodedRecords) {
  Seed(emu(), 3);
  // The order passed here wins over the SortDir in the link. Three records at two a page come as
  // r2 and r1, then r0.
  auto f = Feed::New(Connect(), "/v2/users/current/history?SortDir=asc", kNewestFirst, 2);
  ASSERT_TRUE(f.ok()) << f.error().message();
  auto first = (*f)->NextRecord();
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->Id, "r2");
  EXPECT_EQ(first->DateCreated.Format(), "2026-01-01T00:00:02Z");
  EXPECT_EQ(first->Metadata.at("k"), "v");
  EXPECT_EQ(first->FieldChanges.get()["Name"]["New"], "b");
  // Checked before the rest is read, so the last request is still the one for the first page.
  EXPECT_EQ(emu().Requests().back().Param("SortDir"), "desc");
  auto rest = ReadAll(**f);
  EXPECT_EQ(rest, (std::vector<std::string>{"r1", "r0"}));
}

TEST_F(FeedTest, EmptyFeedEndsAtOnceAndTotalAsksAgain) {
  Seed(emu(), 0);
  auto f = Feed::New(Connect(), "/v2/users/current/history", 0, 10);
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(connector::IsEndOfData((*f)->NextRecord().error()));
  // With no records, the total is reported as the end of data rather than as zero. It sends a
  // request of its own, which makes two with the read above.
  EXPECT_TRUE(connector::IsEndOfData((*f)->Total().error()));
  EXPECT_EQ(emu().RequestsTo("/v2/users/current/history").size(), 2u);
}

TEST_F(FeedTest, SetCursorBeforeTheFirstRead) {
  Seed(emu(), 15);
  auto f = Feed::New(Connect(), "/v2/users/current/history", kOldestFirst, 10);
  ASSERT_TRUE(f.ok());
  (*f)->SetCursor("cursor-12");
  // Starting at cursor-12 skips r0 to r11, and the remaining three records fit on one page.
  EXPECT_EQ(ReadAll(**f), (std::vector<std::string>{"r12", "r13", "r14"}));
  EXPECT_EQ(emu().RequestsTo("/v2/users/current/history")[0].Param("After"), "cursor-12");
}

TEST_F(FeedTest, ServiceErrorsAreReturned) {
  emulator::Fault fault;
  fault.path = "/v2/users/current/history";
  fault.status = 500;
  fault.body = R"({"ErrorCode":"Boom","ErrorMessage":"down"})";
  emu().AddFault(fault);
  auto f = Feed::New(Connect(), "/v2/users/current/history", kOldestFirst, 10);
  // Creating the feed succeeds although the service is failing, because nothing has been requested
  // yet; the failure belongs to the first read.
  ASSERT_TRUE(f.ok());
  auto r = (*f)->NextRecord();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Boom: down");
}

TEST_F(FeedTest, AnEmptyLinkOrOneOfAnotherSchemeIsRefusedBeforeAnyRequest) {
  // Links that are just a path, as used in other tests here, are resolved against the connection.
  // One that names a scheme must use http or https, and the refusal comes from New, not from a
  // later read.
  struct Case {
    std::string link;
    std::string want;
  } cases[] = {
      {"", "the history link is empty"},
      {"ftp://127.0.0.1:1/h", "the history link \"ftp://127.0.0.1:1/h\" is not an http or https address"},
      {"file:///v2/users/current/history", "the history link \"file:///v2/users/current/history\" is not an http or https address"},
      // Shown without its user name, password and query.
      {"gopher://ann:pw@127.0.0.1/h?access_token=t1",
       "the history link \"gopher://127.0.0.1/h\" is not an http or https address"},
  };
  for (const auto& c : cases) {
    // A message that quotes the link must leave out credentials and query, because error texts
    // tend to end up in logs.
    auto f = Feed::New(Connect(), c.link, kNewestFirst, 10);
    ASSERT_FALSE(f.ok()) << c.link;
    EXPECT_EQ(f.error().message(), c.want);
  }
  EXPECT_TRUE(emu().Requests().empty());
}

TEST_F(FeedTest, LinksToAnotherHostAreFollowedWithoutTheToken) {
  emulator::Options options;  // no fixture, no token check
  std::string error;
  auto other = emulator::Emulator::Start(options, &error);
  ASSERT_NE(other, nullptr) << error;
  Seed(*other, 2);
  // Traced like every other request.
  std::vector<std::string> traced;
  // The hook keeps a reference to a local vector and applies to all requests of the connector, so
  // it is removed once the feed has been read.
  connector::SetRequestHook([&traced](const base::http::Request& r) {
    traced.push_back(r.url + " " + r.headers.Get("Authorization").value_or(""));
  });
  auto f = Feed::New(Connect(), other->url() + "/v2/domains/d1/history", kOldestFirst, 10);
  ASSERT_TRUE(f.ok());
  auto ids = ReadAll(**f);
  connector::SetRequestHook({});
  EXPECT_EQ(ids.size(), 2u);
  // The entry ends in a space because the Authorization part after it is empty. Sending the
  // connection's token here would hand it to a host it was not issued for.
  EXPECT_EQ(traced, (std::vector<std::string>{other->url() + "/v2/domains/d1/history?Limit=10&SortDir=asc "}));
  auto reqs = other->RequestsTo("/v2/domains/d1/history");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "");
  EXPECT_EQ(reqs[0].Header("X-Access-Token"), "");
  other->Stop();
}

}  // namespace
}  // namespace cav::cartavokit::history

/*
 * Checks how a paginator turns a service's pages into one run of items, and when it stops asking.
 * The fixture's tests seed a collection in the emulator or script its replies, build a paginator
 * over the path and read it through Next, Total, First, Walk or Expand. They then compare both the
 * items and the requests the emulator recorded. A page is fetched only when reading reaches it, so
 * a fault added between two reads meets a chosen request. The filter and virtual pager tests at
 * the end need no emulator.
 */
#include "cartavokit/connector/pager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include "support/emulator_fixture.h"

namespace cav::cartavokit::connector {
namespace {

using nlohmann::json;

// The flags are positional: Quirks(std::nullopt, true, false, true) omits the total and reports
// zero displayed items. A total of nullopt is not a total of 0, which the service would really
// claim.
emulator::PagingQuirks Quirks(std::optional<int64_t> total, bool omitTotal = false, bool omitDisplayed = false,
                              bool zeroDisplayed = false) {
  emulator::PagingQuirks q;
  q.totalCount = total;
  q.omitTotal = omitTotal;
  q.omitDisplayed = omitDisplayed;
  q.zeroDisplayed = zeroDisplayed;
  return q;
}

// Each test uses paths of its own or clears the recorded requests between cases, because the
// request counts are taken per path.
class PagerTest : public cav::testing::EmulatorTest {
 protected:
  // A collection of n records at path; Status cycles through three values.
  void Seed(const std::string& path, int n, emulator::PagingQuirks quirks = {}) {
    emulator::CollectionSpec spec;
    spec.path = path;
    spec.itemPattern = path + "/{Id}";
    spec.quirks = quirks;
    emu().store().AddCollection(spec);
    const char* statuses[] = {"Complete", "Running", "Failed"};
    for (int i = 0; i < n; ++i) {
      // The Id is the position in the collection, so the last Id read tells how far a listing
      // came: "r449" closes one of 450 records.
      emu().store().AddRecord(path, json{{"Id", "r" + std::to_string(i)},
                                         {"Name", "Sample " + std::to_string(i)},
                                         {"Status", statuses[i % 3]}});
    }
  }

  // Builds a paginator over path with the filters already merged into its query. Each call makes a
  // new connector and a new paginator, so a second call for the same path starts again at offset 0
  // and adds to the requests recorded there.
  PaginatorPtr Pager(const std::string& path, std::vector<filter::Filter> filters = {}) {
    connector_ = Connect();
    auto u = connector_->URLf(path);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and does not compile
    // in a function that returns one.
    EXPECT_TRUE(u.ok());
    EXPECT_FALSE(ApplyFilterURL(*u, filters));
    return NewPaginator(connector_, *u);
  }

  // The offsets as sent, in order of arrival and with repeats kept: a page asked for twice shows
  // up twice.
  std::vector<std::string> Offsets(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : emu().RequestsTo(path)) out.push_back(r.Param("Offset"));
    return out;
  }

  // Holds only for items made without a ConstructorFn, which are json inside the std::any; for
  // another type the cast throws std::bad_any_cast.
  static std::string Id(const Item& item) { return std::any_cast<const json&>(item)["Id"].get<std::string>(); }

  // Closing our connections first lets the emulator stop at once.
  void TearDown() override {
    connector_.reset();
    EmulatorTest::TearDown();
  }

  ConnectorPtr connector_;
};

// 450 records make pages of 200, 200 and 50. The second path runs the same checks on the older
// form of the API path.
TEST_F(PagerTest, ReadsEveryPageOnceInBothGenerations) {
  for (std::string path : {"/v2/things", "/v1pre3/things"}) {
    Seed(path, 450);
    auto p = Pager(path);
    std::vector<Item> items;
    ASSERT_FALSE(Expand(*p, items));
    ASSERT_EQ(items.size(), 450u) << path;
    EXPECT_EQ(Id(items[0]), "r0");
    EXPECT_EQ(Id(items[449]), "r449");
    EXPECT_EQ(Offsets(path), (std::vector<std::string>{"0", "200", "400"})) << path;
    for (const auto& r : emu().RequestsTo(path)) EXPECT_EQ(r.Param("Limit"), "200");
    // Reading past the end reports the end again from what the paginator knows; the request count
    // below stays at three.
    EXPECT_TRUE(IsEndOfData(p->Next().error()));
    EXPECT_EQ(emu().RequestsTo(path).size(), 3u);
  }
}

// The second page brings the count to 400, which equals the reported total, so offset 400 is never
// asked for.
TEST_F(PagerTest, StopsAtAnExactTotalWithoutAnotherRequest) {
  Seed("/v2/four", 400);
  std::vector<Item> items;
  // The temporary paginator lives until the end of the full expression, so it outlasts the whole
  // Expand call.
  ASSERT_FALSE(Expand(*Pager("/v2/four"), items));
  EXPECT_EQ(items.size(), 400u);
  EXPECT_EQ(Offsets("/v2/four"), (std::vector<std::string>{"0", "200"}));
}

TEST_F(PagerTest, EmptyCollectionEndsAfterOneRequest) {
  Seed("/v2/none", 0);
  auto p = Pager("/v2/none");
  EXPECT_TRUE(IsEndOfData(p->Next().error()));
  EXPECT_TRUE(IsEndOfData(p->Next().error()));
  EXPECT_EQ(emu().RequestsTo("/v2/none").size(), 1u);
  // A new paginator, so this sends a request of its own; the count above is taken before it. First
  // turns the end of data into NoItemFound, which callers can tell from a failed request.
  auto first = First(*Pager("/v2/none"));
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), NoItemFound());
  EXPECT_EQ(first.error().message(), "no item found");
}

// Total has to fetch the first page to learn the count, and must keep that page for Next. The 200
// reads that follow are served from it, and the 201st causes the second request.
TEST_F(PagerTest, TotalReadsTheFirstPageOnlyOnce) {
  Seed("/v1pre3/tot", 450);
  auto p = Pager("/v1pre3/tot");
  auto total = p->Total();
  ASSERT_TRUE(total.ok());
  EXPECT_EQ(*total, 450);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(p->Next().ok());
  EXPECT_EQ(emu().RequestsTo("/v1pre3/tot").size(), 1u);
  ASSERT_TRUE(p->Next().ok());
  EXPECT_EQ(emu().RequestsTo("/v1pre3/tot").size(), 2u);
}

TEST_F(PagerTest, NoContentFirstPageIsAnEmptyCollection) {
  emu().AddRoute("GET", "/v2/gone", [](emulator::Call&) { return std::optional(emulator::NoContent()); });
  auto p = Pager("/v2/gone");
  EXPECT_TRUE(IsEndOfData(p->Next().error()));
  // The fallback of -1 keeps a failed Total apart from a real total of 0.
  EXPECT_EQ(p->Total().value_or(-1), 0);
}

TEST_F(PagerTest, StopWalkEndsQuietlyWithoutFurtherPages) {
  Seed("/v2/walk", 450);
  int seen = 0;
  // StopWalk is a signal to Walk and not a failure: the third item ends the walk, and Walk returns
  // an empty error. The first page holds 200 items, so no second request is due.
  base::Error err = Walk(*Pager("/v2/walk"), [&](Item&) {
    return ++seen == 3 ? StopWalk() : base::Error();
  });
  EXPECT_FALSE(err);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(emu().RequestsTo("/v2/walk").size(), 1u);

  // Any other error from the callback also ends the walk, but is handed back to the caller as it
  // is.
  base::Error boom = Walk(*Pager("/v2/walk"), [](Item&) { return base::Error::New("boom"); });
  EXPECT_EQ(boom.message(), "boom");
}

TEST_F(PagerTest, FiltersTravelWithEveryPage) {
  Seed("/v2/filtered", 1000);
  auto p = Pager("/v2/filtered", {filter::RunStatus("Complete"), filter::RunStatus("Failed")});
  std::vector<Item> items;
  ASSERT_FALSE(Expand(*p, items));
  // Of 1000 records 334 are Complete and 333 Failed. The 667 selected fill three pages of 200 and
  // one of 67, hence four requests.
  EXPECT_EQ(items.size(), 667u);  // two of every three
  auto reqs = emu().RequestsTo("/v2/filtered");
  ASSERT_EQ(reqs.size(), 4u);
  for (const auto& r : reqs) {
    // Two filters with the same key become one parameter with comma-separated values, not two
    // parameters.
    EXPECT_EQ(r.Param("Status"), "Complete,Failed");
    EXPECT_THAT(r.rawQuery, ::testing::StartsWith("Limit=200&Offset="));
  }
  // The exact query pins the key order and the escaping of the comma as %2C.
  EXPECT_EQ(reqs[0].rawQuery, "Limit=200&Offset=0&Status=Complete%2CFailed");
}

// The wanted Ids belong to the emulator's demo records and are compared in listing order, so a
// change to those records or their order must be made here too.
TEST_F(PagerTest, FiltersSelectDemoRecords) {
  struct Case {
    std::string path;
    std::vector<filter::Filter> filters;
    std::vector<std::string> want;
  } cases[] = {
      {"/v2/appsessions", {filter::ExecutionStatus("Complete"), filter::ExecutionStatus("Aborted")},
       {"710020011", "710019988"}},
      {"/v2/appsessions", {filter::Flag(filter::QcStatus("QcFailed"), filter::kNot)}, {"710020011", "710020144"}},
      {"/v2/datasets", {filter::DataSetTypeFilter("common.files")}, {"ds.a0b1c2d3e4"}},
      {"/v2/datasets", {filter::Flag(filter::DataSetTypeFilter("fastq"), filter::kLike), filter::UploadStatus("Complete")},
       {"ds.3f1c9a2b7e", "ds.3f1c9a2b7f"}},
      {"/v1pre3/users/current/projects", {filter::ProjectName("Exome Validation")}, {"349901223"}},
      {"/v2/runs", {filter::InstrumentRunStatus("Running")}, {"241122806"}},
  };
  for (const auto& tc : cases) {
    std::vector<Item> items;
    ASSERT_FALSE(Expand(*Pager(tc.path, tc.filters), items));
    std::vector<std::string> ids;
    for (const auto& i : items) ids.push_back(Id(i));
    EXPECT_EQ(ids, tc.want) << tc.path;
  }
}

// The paginator must end on whichever sign comes first: the items read reach the total, or a page
// comes back short or empty. With a total of 399, 200 is below it and 400 is past it, so two
// requests are made. With 100000, the short third page of 50 ends the listing. Without a total,
// 400 records need a third, empty page to show the end. A displayed count of zero must not end
// anything, since the items themselves are there.
TEST_F(PagerTest, InconsistentPagingNeverLoopsOrStopsEarly) {
  struct Case {
    std::string name;
    int records;
    emulator::PagingQuirks quirks;
    size_t maxRequests;
    int want;  // items read
  } cases[] = {
      // Reaching or passing the reported total ends the collection.
      {"total too low", 450, Quirks(100), 1, 200},
      {"total just below a page", 450, Quirks(399), 2, 400},
      {"total too high", 450, Quirks(100000), 3, 450},
      {"total zero", 450, Quirks(0), 1, 200},
      {"no total", 450, Quirks(std::nullopt, true), 3, 450},
      {"no total, exact pages", 400, Quirks(std::nullopt, true), 3, 400},
      {"zero displayed", 450, Quirks(std::nullopt, false, false, true), 3, 450},
      {"no displayed", 450, Quirks(std::nullopt, false, true), 3, 450},
      {"no total, zero displayed", 450, Quirks(std::nullopt, true, false, true), 3, 450},
  };
  int n = 0;
  for (const auto& tc : cases) {
    // A path for each case keeps its records and its request count apart from the others.
    std::string path = "/v2/quirk" + std::to_string(n++);
    Seed(path, tc.records, tc.quirks);
    std::vector<Item> items;
    ASSERT_FALSE(Expand(*Pager(path), items)) << tc.name;
    ASSERT_EQ(items.size(), static_cast<size_t>(tc.want)) << tc.name;
    EXPECT_EQ(Id(items.back()), "r" + std::to_string(tc.want - 1)) << tc.name;
    // An upper bound and not an exact count: what matters is that the listing does not run on.
    EXPECT_LE(emu().RequestsTo(path).size(), tc.maxRequests) << tc.name;
    auto offsets = Offsets(path);
    // A set drops duplicates, so equal sizes mean that no offset was asked for twice.
    EXPECT_EQ(std::set<std::string>(offsets.begin(), offsets.end()).size(), offsets.size()) << tc.name;
  }
}

TEST_F(PagerTest, ServiceThatIgnoresTheOffsetEndsTheListingWithAnError) {
  // The service sends the same full page for every offset. Whatever total it
  // claims, or none, the listing stops at the second page: by the page's own
  // "Offset" when it reports one, else by its items repeating the first page.
  struct Case {
    std::string query;
    std::string want;
  } cases[] = {
      {"Total=1000000000",
       "listing /v2/quirks/ignores-offset: the service ignored the offset (asked for offset 200, the reply is "
       "for offset 0)"},
      {"Total=none", "the reply is for offset 0"},
      {"Total=1000000000&Report=asked", "the page at offset 200 repeats the previous page"},
      {"Total=none&Report=none", "the page at offset 200 repeats the previous page"},
      {"Total=450&Report=none", "the page at offset 200 repeats the previous page"},
  };
  for (const auto& tc : cases) {
    // The cases share one path, so requests left from the case before would show up in Offsets.
    emu().ClearRequests();
    connector_ = Connect();
    auto u = connector_->URLf("/v2/quirks/ignores-offset");
    ASSERT_TRUE(u.ok());
    // The query steers what the emulator's route claims. It is set on the URL before the paginator
    // is made, and the paginator adds its own offset to it.
    u->rawQuery = tc.query;
    auto p = NewPaginator(connector_, *u);
    std::vector<Item> items;
    base::Error err = Expand(*p, items);
    ASSERT_TRUE(err) << tc.query;
    EXPECT_THAT(err.message(), ::testing::HasSubstr("the service ignored the offset")) << tc.query;
    EXPECT_THAT(err.message(), ::testing::HasSubstr(tc.want)) << tc.query;
    // The repeated page is rejected whole: the 200 items are those of the first page.
    EXPECT_EQ(items.size(), 200u) << tc.query;
    EXPECT_EQ(Offsets("/v2/quirks/ignores-offset"), (std::vector<std::string>{"0", "200"})) << tc.query;
    // The listing stays ended: no further request, the same failure.
    EXPECT_EQ(p->Next().error().message(), err.message());
    EXPECT_EQ(emu().RequestsTo("/v2/quirks/ignores-offset").size(), 2u) << tc.query;
  }
}

TEST_F(PagerTest, PagesThatRepeatMostItemsOfThePreviousOneEndTheListing) {
  // The service echoes the offset asked for but sends the same 200 items
  // every time, changing one of them a little per page: without a stop it
  // would be read up to its total of a billion.
  enum class Change { kId, kField, kFieldWithoutIds, kHalfShifted };
  // An item with an Id is recognised by that Id, one without by its content. Changing the name of
  // item 0 therefore leaves a full repeat when Ids are present, but 199 of 200 when they are not.
  // Changing its Id also gives 199.
  struct Case {
    const char* name;
    Change change;
    std::string want;  // empty: the listing reads every page
  } cases[] = {
      {"one Id changed per page", Change::kId, "the page at offset 200 repeats 199 of its 200 items from the previous page"},
      {"one field changed per page", Change::kField, "the page at offset 200 repeats the previous page"},
      {"items without Id, one field changed per page", Change::kFieldWithoutIds,
       "the page at offset 200 repeats 199 of its 200 items from the previous page"},
      // Half of a page again is a collection that moved a lot, not a repeat.
      {"half of the page shifted", Change::kHalfShifted, ""},
  };
  const int pages = 4;
  for (const auto& tc : cases) {
    // A listing that stops at its second page leaves two scripted pages and the closing reply
    // unused. Without clearing, they could answer the next case.
    emu().ClearFaults();
    emu().ClearRequests();
    for (int page = 0; page < pages; ++page) {
      json items = json::array();
      for (int i = 0; i < 200; ++i) {
        json item = {{"Id", "L" + std::to_string(i)}, {"Name", "Loop " + std::to_string(i)}};
        // Page 0 holds L0 to L199 and page 1 holds L100 to L299, so 100 of 200 items come back,
        // which is still read as a moving collection.
        if (tc.change == Change::kHalfShifted) item["Id"] = "L" + std::to_string(i + page * 100);
        if (i == 0) {  // the item that changes from page to page
          if (tc.change == Change::kId) item["Id"] = "L" + std::to_string(i) + "-" + std::to_string(page);
          if (tc.change != Change::kId) item["Name"] = "Changed on page " + std::to_string(page);
        }
        // Removed last, after the steps above have set or replaced the Id.
        if (tc.change == Change::kFieldWithoutIds) item.erase("Id");
        items.push_back(item);
      }
      emulator::Fault f;
      f.path = "/v2/lying";
      f.status = 200;
      // Each scripted page answers one request, so the order in which the faults are added is the
      // order of the pages.
      f.times = 1;
      f.body = json{{"Items", items},
                    {"Paging", {{"TotalCount", 1000000000}, {"DisplayedCount", 200}, {"Offset", page * 200},
                                {"Limit", 200}}}}
                   .dump();
      emu().AddFault(f);
    }
    // After the scripted pages the service has nothing more, so that a
    // listing that never stops by itself still ends.
    emulator::Fault end;
    end.path = "/v2/lying";
    end.status = 200;
    end.body = R"({"Items": [], "Paging": {"TotalCount": 1000000000, "DisplayedCount": 0}})";
    emu().AddFault(end);

    connector_ = Connect();
    auto p = NewPaginator(connector_, *connector_->URLf("/v2/lying"));
    std::vector<Item> items;
    base::Error err = Expand(*p, items);
    if (tc.want.empty()) {
      EXPECT_FALSE(err) << tc.name << ": " << err.message();
      // The four pages give 800 items, and the empty page after them ends the listing without an
      // error, far below the claimed total.
      EXPECT_EQ(items.size(), static_cast<size_t>(pages * 200)) << tc.name;
      continue;
    }
    ASSERT_TRUE(err) << tc.name << ": read " << items.size() << " items";
    EXPECT_EQ(err.message(), "listing /v2/lying: the service ignored the offset (" + tc.want + ")") << tc.name;
    EXPECT_EQ(items.size(), 200u) << tc.name;
    EXPECT_EQ(Offsets("/v2/lying"), (std::vector<std::string>{"0", "200"})) << tc.name;
    EXPECT_EQ(p->Next().error().message(), err.message()) << tc.name;
  }
}

TEST_F(PagerTest, PagesThatOverlapWithoutRepeatingAreRead) {
  // Records added between two requests shift the next page by one item: the
  // first item of the second page is the last of the first one. That is a
  // live collection, not an ignored offset.
  Seed("/v2/shifting", 450);
  auto p = Pager("/v2/shifting");
  // Exactly one page is used up, so the second request is sent only after the store has changed.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(p->Next().ok());
  emu().store().ClearCollection("/v2/shifting");
  // Starting at -1 puts one new record in front. Index 0 is r-1, so offset 200 now holds r199,
  // which the first page already gave.
  for (int i = -1; i < 450; ++i) {
    emu().store().AddRecord("/v2/shifting", json{{"Id", "r" + std::to_string(i)}, {"Name", "Sample"}});
  }
  std::vector<Item> rest;
  ASSERT_FALSE(Expand(*p, rest));
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(Id(rest.front()), "r199");
}

// A failed request must not move the offset or end the listing: the next call asks for offset 200
// again and goes on with r200. This differs from an ignored offset, whose error stays for good.
TEST_F(PagerTest, FailedPageIsAskedForAgain) {
  Seed("/v2/flaky", 450);
  emulator::Fault f;
  f.path = "/v2/flaky";
  f.status = 503;
  f.body = R"({"ErrorCode": "ServiceUnavailable", "ErrorMessage": "try later"})";
  auto p = Pager("/v2/flaky");
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(p->Next().ok());
  f.times = 1;
  // Added only after the first 200 items are read, so that the fault meets the request for the
  // second page.
  emu().AddFault(f);
  auto failed = p->Next();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "ServiceUnavailable: try later");
  auto again = p->Next();
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(Id(*again), "r200");
  EXPECT_EQ(Offsets("/v2/flaky"), (std::vector<std::string>{"0", "200", "200"}));
}

TEST_F(PagerTest, ExpandKeepsItemsReadBeforeAFailure) {
  Seed("/v2/half", 450);
  emulator::Fault f;
  f.path = "/v2/half";
  f.cut = true;
  f.times = 1;
  std::vector<Item> items;
  auto p = Pager("/v2/half");
  // Total loads the first page before the fault is in place, so the cut connection hits the second
  // request. Expand then returns the error with the first 200 items left in the vector.
  ASSERT_TRUE(p->Total().ok());
  emu().AddFault(f);
  base::Error err = Expand(*p, items);
  ASSERT_TRUE(err);
  EXPECT_EQ(items.size(), 200u);
  EXPECT_NE(err.As<base::http::TransportError>(), nullptr);
}

TEST_F(PagerTest, FirstReportsFailuresAsThemselves) {
  auto c = Connect("revoked");
  auto p = NewPaginator(c, *c->URLf("/v2/runs"));
  auto got = First(*p);
  ASSERT_FALSE(got.ok());
  // First must not fold a refused request into NoItemFound, or a rejected token would look like an
  // empty listing.
  ASSERT_NE(got.error().As<RequestError>(), nullptr);
  EXPECT_EQ(got.error().As<RequestError>()->StatusCode(), 401);

  auto ok = First(*Pager("/v2/runs"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(Id(*ok), "241003371");
}

// The wording tells where decoding failed: a bad field inside the envelope names the page's
// offset, while a reply that is no envelope fails before there is a page. A total of 1.5 is
// refused and not rounded.
TEST_F(PagerTest, UndecodablePageNamesItsOffset) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {R"({"Items": "none", "Paging": {"TotalCount": 1}})", "Unpack page at offset 0: cannot decode string into Items"},
      {R"({"Items": [], "Paging": {"TotalCount": "many"}})",
       "Unpack page at offset 0: cannot decode string into integer field TotalCount"},
      {R"({"Items": [], "TotalCount": 1.5})", "Unpack page at offset 0: cannot decode number into integer field TotalCount"},
      {R"([{"Id": "1"}])", "Failed to parse response data: cannot decode array as a reply envelope"},
      // A page that holds nothing is not an empty collection.
      {"null", "GET /v2/broken: the reply holds no record"},
      {R"({"Response": null, "ResponseStatus": {}})", "GET /v2/broken: the reply holds no record"},
      {"", "Failed to parse response data: EOF"},
  };
  for (const auto& tc : cases) {
    emu().ClearFaults();
    emulator::Fault f;
    f.path = "/v2/broken";
    f.status = 200;
    f.body = tc.body;
    emu().AddFault(f);
    auto got = Pager("/v2/broken")->Next();
    ASSERT_FALSE(got.ok()) << tc.body;
    EXPECT_EQ(got.error().message(), tc.want);
  }
}

TEST_F(PagerTest, ConstructorMakesTheItems) {
  Seed("/v2/made", 5);
  connector_ = Connect();
  // Receives the connector and the raw record, and decides the type held by each Item. Its error
  // for r3 ends the listing with that error, while r0, r1 and r2 stay in the vector.
  ConstructorFn make = [](const ConnectorPtr& c, const json& item) -> base::Result<Item> {
    if (c == nullptr) return base::Error::New("no connector");
    if (item["Id"] == "r3") return base::Error::New("cannot make r3");
    return Item(item["Name"].get<std::string>());
  };
  auto p = NewPaginator(connector_, *connector_->URLf("/v2/made"), make);
  std::vector<Item> items;
  base::Error err = Expand(*p, items);
  EXPECT_EQ(err.message(), "cannot make r3");
  ASSERT_EQ(items.size(), 3u);
  // The cast must name the type the function stored, here std::string and not json.
  EXPECT_EQ(std::any_cast<std::string>(items[2]), "Sample 2");
}

TEST(FilterTest, MergesIntoTheQueryInKeyOrder) {
  auto u = Url::Parse("https://api.example/v2/appsessions?Offset=5");
  ASSERT_TRUE(u.ok());
  ASSERT_FALSE(ApplyFilterURL(*u, {filter::ExecutionStatus("Running"), filter::QcStatus("QcPassed"),
                                   filter::ExecutionStatus("Complete")}));
  // Values of one key keep the order they were given in, even with another key's filter between
  // them, while the keys are sorted.
  EXPECT_EQ(u->rawQuery, "ExecutionStatus=Running%2CComplete&Offset=5&QcStatus=QcPassed");

  auto runs = Url::Parse("https://api.example/v2/runs?UploadStatus=old&name=a+b");
  ASSERT_FALSE(ApplyFilterURL(*runs, {filter::UploadStatus("Pending"), filter::UploadRunStatus("Completed")}));
  // Both filters use the key UploadStatus, so their values are joined, and together they replace
  // the "old" value in the URL instead of adding to it. Keys without a filter are kept.
  EXPECT_EQ(runs->rawQuery, "UploadStatus=Pending%2CCompleted&name=a+b");
}

// 1 gives "~", 2 gives "-" and 3 gives both, with the minus first. Values outside 0 to 3 add no
// prefix: -1 is not read as all flags set.
TEST(FilterTest, FlagsPrefixValues) {
  struct Case {
    int flag;
    std::string want;
  } cases[] = {{0, "X"}, {1, "~X"}, {2, "-X"}, {3, "-~X"}, {4, "X"}, {-1, "X"}};
  for (const auto& tc : cases) {
    filter::Filter f = filter::Flag(filter::DataSetTypeFilter("X"), tc.flag);
    EXPECT_EQ(f.Key(), "DatasetTypes");
    EXPECT_EQ(f.String(), tc.want) << tc.flag;
  }
  // The key sent to the service cannot be derived from the filter's name, and its case matters:
  // "category" is lower case, unlike the others here.
  EXPECT_EQ(filter::Filter(filter::BioSampleStatus("Active")).Key(), "Status");
  EXPECT_EQ(filter::Filter(filter::InstrumentRunStatus("Running")).Key(), "SequencingStatus");
  EXPECT_EQ(filter::Filter(filter::ApplicationCategory("Variant Calling")).Key(), "category");
}

TEST(VirtualPagerTest, RewindsAndPeeks) {
  auto p = NewVirtualPager({Item(1), Item(2)});
  EXPECT_EQ(p->Total().value_or(0), 2);
  // Current shows the next item without taking it, so the Next that follows returns the same one.
  // At the end both report the end of data, until Reset goes back to the first item.
  EXPECT_EQ(std::any_cast<int>(*p->Current()), 1);
  EXPECT_EQ(std::any_cast<int>(*p->Next()), 1);
  EXPECT_EQ(std::any_cast<int>(*p->Next()), 2);
  EXPECT_TRUE(IsEndOfData(p->Next().error()));
  EXPECT_TRUE(IsEndOfData(p->Current().error()));
  p->Reset();
  EXPECT_EQ(std::any_cast<int>(*p->Next()), 1);
}

}  // namespace
}  // namespace cav::cartavokit::connector

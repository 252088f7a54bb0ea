// Libraries, pools and preparation requests.
#include "cartavokit/entity/types/library.h"

#include <gtest/gtest.h>

#include <functional>

#include "cartavokit/entity/types/lab_runs_fixture.h"
#include "cartavokit/entity/types/pool.h"
#include "cartavokit/entity/types/preprequest.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::ordered_json;

class LibraryTest : public cav::testing::LabRunsTest {};

TEST_F(LibraryTest, IdentityAndCapabilities) {
  cav::testing::ExpectCapabilityRow<Library>("Library");
  cav::testing::ExpectCapabilityRow<Pool>("Pool");
  cav::testing::ExpectCapabilityRow<PrepRequest>("PrepRequest");
  auto lib = getter::Library(conn_, "lib.90211");
  ASSERT_TRUE(lib.ok()) << lib.error().message();
  EXPECT_EQ(lib->Href(), "/v2/libraries/lib.90211");
  EXPECT_EQ(lib->Name(), "TN-014-T_LIB1");
  EXPECT_EQ(lib->DateCreated().Format(), "2026-10-20T09:00:00Z");
  // Pools() must wrap the pool records that came with the library, so the log is emptied here and
  // must still be empty after the call.
  emu().ClearRequests();
  std::vector<Pool> pools = lib->Pools();
  ASSERT_EQ(pools.size(), 1u);
  EXPECT_EQ(pools[0].Href(), "/v2/librarypools/pl.7741");
  EXPECT_EQ(pools[0].Name(), "POOL-2026-48");  // the user's pool id
  EXPECT_EQ(pools[0].connector(), conn_);
  EXPECT_TRUE(Sent().empty());
  // A library without pools gives an empty list, not an error.
  EXPECT_TRUE(Library(conn_, models::Library{}).Pools().empty());

  PrepRequest pr(conn_, models::PrepRequest{});
  pr.record().Id = "pr.3310";
  EXPECT_EQ(pr.Href(), "/v2/preprequests/pr.3310");
  EXPECT_EQ(pr.ID(), "pr.3310");
}

TEST_F(LibraryTest, PoolLibraries) {
  Pool pool(conn_, models::Pool{});
  pool.record().Id = "pl.7741";
  EXPECT_EQ(Ids<Library>(*pool.Libraries()), (std::vector<std::string>{"lib.90211"}));
  EXPECT_EQ(Last().path, "/v2/librarypools/pl.7741/libraries");
  // A pool without an id still hands out a paginator; the error appears at the first read.
  EXPECT_FALSE(FirstFailure(*Pool(conn_, models::Pool{}).Libraries()).empty());
}

TEST_F(LibraryTest, RequeuesAndYieldUpdates) {
  // One row per operation: op is run against an emptied log, and the single request it sends is
  // compared with path, query and body.
  struct Case {
    const char* what;
    std::function<base::Error()> op;
    std::string path, query, body;
  };
  Library lib(conn_, models::Library{});
  lib.record().Id = "lib.90211";
  Pool pool(conn_, models::Pool{});
  pool.record().Id = "pl.7741";
  PrepRequest pr(conn_, models::PrepRequest{});
  pr.record().Id = "pr.3310";
  // The lambdas capture the wrappers above by reference, so those must outlive the table. A
  // requeue carries its yield in the query and has an empty body; UpdateYield puts it in a JSON
  // body ending in a newline. Zero is a real value: Requeue(0) sends RequestedAdditionalYield=0.
  Case cases[] = {
      {"library", [&] { return lib.Requeue(5); }, "/v2/libraries/lib.90211/labrequeues", "RequestedAdditionalYield=5", ""},
      {"pool", [&] { return pool.Requeue(12); }, "/v2/librarypools/pl.7741/labrequeues", "RequestedAdditionalYield=12", ""},
      {"prep request", [&] { return pr.Requeue(0); }, "/v2/preprequests/pr.3310/labrequeues", "RequestedAdditionalYield=0", ""},
      {"yield", [&] { return pr.UpdateYield(120); }, "/v2/preprequests/pr.3310", "", "{\"RequiredYield\":120}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    emu().ClearRequests();
    base::Error err = c.op();
    ASSERT_FALSE(err) << err.message();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_EQ(sent[0].rawQuery, c.query);
    EXPECT_EQ(sent[0].body, c.body);
    EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
  }
  // Reads back the last row's effect: the emulator's stored request now holds 120.
  EXPECT_EQ(emu().store().Get("/v2/preprequests/pr.3310")->at("RequiredYield"), 120);
  // The payload is not read, whatever its shape; a reply that is no JSON at
  // all is the connector's failure.
  FailNext("POST", "/v2/preprequests/pr.3310", 200, R"({"RequiredYield": "lots", "Id": 7})");
  EXPECT_FALSE(pr.UpdateYield(1));
  FailNext("POST", "/v2/preprequests/pr.3310", 200, "not JSON");
  EXPECT_NE(pr.UpdateYield(1).message().find("Failed to parse response data"), std::string::npos);
  FailNext("POST", "/v2/libraries/lib.90211/labrequeues", 409,
           R"({"ResponseStatus": {"ErrorCode": "Conflict", "Message": "already requeued"}})");
  // The refusal's code and message are joined with a colon.
  EXPECT_EQ(lib.Requeue(5).message(), "Conflict: already requeued");
  Library unknown(conn_, models::Library{});
  unknown.record().Id = "lib.0";
  // The request goes to the labrequeues path, but the emulator reports the missing library itself,
  // hence the shorter path.
  EXPECT_EQ(unknown.Requeue(5).message(),
            "NotFound: The requested resource was not found: /v2/libraries/lib.0");
  // An empty id must be refused before anything is sent; the earlier failures did send requests,
  // so the log is cleared first. A base::Error is true when it holds an error.
  emu().ClearRequests();
  EXPECT_TRUE(Library(conn_, models::Library{}).Requeue(1));
  EXPECT_TRUE(PrepRequest(conn_, models::PrepRequest{}).UpdateYield(1));
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http.h"
#include "cartavokit/connector/connector.h"
#include "emulator/process.h"
#include "support/emulator_fixture.h"

namespace cav::cartavokit::connector {
namespace {

TEST(ChildEmulatorTest, ServesTheDemoFixtureAndItsControlApi) {
  std::string error;
  auto child = emulator::ChildEmulator::Spawn(CAV_EMULATOR_BINARY, cav::testing::DemoFixturePath(),
                                              cav::testing::kDemoToken, &error);
  ASSERT_NE(child, nullptr) << error;
  auto c = NewConnectorWithClient(*Url::Parse(child->url()), cav::testing::kDemoToken, cav::testing::kAgent,
                                  base::http::NewCurlClient());
  auto runs = c->Get("/v2/runs");
  ASSERT_TRUE(runs.ok()) << runs.error().message();
  EXPECT_EQ((**runs)["Paging"]["TotalCount"], 3);

  // A fault set over the control API applies to the next request.
  base::http::Request fault;
  fault.method = "POST";
  fault.url = child->url() + "/_emulator/faults";
  fault.body = R"({"path": "/v2/runs", "status": 503, "body": "", "times": 1})";
  ASSERT_TRUE(c->Do(fault).ok());
  auto failed = c->Get("/v2/runs");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "503 Service Unavailable: Reason unknown");

  base::http::Request list;
  list.url = child->url() + "/_emulator/requests";
  auto recorded = c->Do(list);
  ASSERT_TRUE(recorded.ok()) << recorded.error().message();
  const auto& requests = (**recorded)["Requests"];
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/v2/runs");
  EXPECT_EQ(requests[0]["headers"]["authorization"], std::string("Bearer ") + cav::testing::kDemoToken);
}

}  // namespace
}  // namespace cav::cartavokit::connector

/*
 * Tests the emulator over real HTTP, both as a program in a process of its own and as a server
 * inside the test process. The tests send requests through a connector or a bare client and then
 * compare what the server recorded with what was sent. The recorded requests and the faults of the
 * child process are reached through addresses under /_emulator, since its memory is out of reach.
 * A failed start is reported as a null pointer with the reason in the error string.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>

#include "base/http.h"
#include "cartavokit/connector/connector.h"
#include "emulator/emulator.h"
#include "emulator/process.h"
#include "emulator/router.h"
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
  // The first star opens the result and the second the optional payload inside it, so both must
  // hold a value before this line.
  EXPECT_EQ((**runs)["Paging"]["TotalCount"], 3);

  // A fault set over the control API applies to the next request.
  base::http::Request fault;
  fault.method = "POST";
  fault.url = child->url() + "/_emulator/faults";
  // With "times" at 1 the fault is used up by the next matching request. The empty body carries no
  // error code or message, so the connector falls back to the status line below.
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
  // The two reads of /v2/runs are listed, the failed one included; the calls to the control API
  // itself are not. Header names are recorded in lower case.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/v2/runs");
  EXPECT_EQ(requests[0]["headers"]["authorization"], std::string("Bearer ") + cav::testing::kDemoToken);
}

// A port in use is refused, by the server in process and by the program,
// as servers do; a port given up is taken again at once.
TEST(ChildEmulatorTest, APortInUseIsRefused) {
  std::string error;
  auto first = emulator::Emulator::Start(emulator::Options{}, &error);
  ASSERT_NE(first, nullptr) << error;
  // The port is read back from the running server and then asked for again, so the test does not
  // depend on a fixed number being free.
  const int port = first->port();

  emulator::Options same;
  same.port = port;
  std::string refused;
  EXPECT_EQ(emulator::Emulator::Start(same, &refused), nullptr);
  EXPECT_EQ(refused, "cannot bind 127.0.0.1:" + std::to_string(port) + " (is the port in use?)");

  // The program: refused at once (a started one would serve until the
  // time limit ends it).
  std::string out;
  // popen delivers standard output alone, so standard error is merged into it. timeout passes on
  // the program's exit status, or gives 124 when the limit is hit, and the echo puts that status
  // in the captured text.
  std::string cmd = std::string("timeout 60 ") + CAV_EMULATOR_BINARY + " --port " + std::to_string(port) +
                    " 2>&1; echo \"status $?\"";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  EXPECT_EQ(out, "cav-emulator: cannot bind 127.0.0.1:" + std::to_string(port) + " (is the port in use?)\nstatus 1\n");

  // The first one still answers every request.
  auto c = NewConnectorWithClient(*Url::Parse(first->url()), "", cav::testing::kAgent, base::http::NewCurlClient());
  first->AddRoute("GET", "/v2/ping", [](emulator::Call& call) -> std::optional<emulator::Reply> {
    return emulator::Ok(call, {{"Pong", true}});
  });
  // Two listeners sharing a port could split the connections between them, so a single answered
  // request would not show that the first server gets them all.
  for (int i = 0; i < 20; ++i) {
    auto pong = c->Get("/v2/ping");
    ASSERT_TRUE(pong.ok()) << pong.error().message();
  }
  EXPECT_EQ(first->RequestsTo("/v2/ping").size(), 20u);

  // The server has to be down before the same port is requested again.
  first->Stop();
  first.reset();
  auto again = emulator::Emulator::Start(same, &error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_EQ(again->port(), port);
}

// A request whose query, header or body holds bytes that are not UTF-8 is
// listed with those bytes escaped; the list stays readable, with every
// request in it.
TEST(ChildEmulatorTest, TheRequestLogStaysReadableAfterBytesThatAreNotText) {
  std::string error;
  auto child = emulator::ChildEmulator::Spawn(CAV_EMULATOR_BINARY, cav::testing::DemoFixturePath(),
                                              cav::testing::kDemoToken, &error);
  ASSERT_NE(child, nullptr) << error;
  auto client = base::http::NewCurlClient();
  // Goes through the bare client so that header and body bytes are sent as given; the token, which
  // the connector would add, is therefore set here.
  auto send = [&](const std::string& method, const std::string& target, const std::string& body,
                  base::http::Headers headers) {
    base::http::Request req;
    req.method = method;
    req.url = child->url() + target;
    req.body = body;
    req.headers = std::move(headers);
    req.headers.Set("Authorization", std::string("Bearer ") + cav::testing::kDemoToken);
    return client->Do(req);
  };
  ASSERT_TRUE(send("GET", "/v2/datasets?Name=%FF%FE", "", {}).ok());
  ASSERT_TRUE(send("GET", "/v2/runs", "", {{"X-Lab-Note", "caf\xe9"}}).ok());
  ASSERT_TRUE(send("POST", "/v2/projects", "{\"Name\":\"caf\xe9\"}", {{"Content-Type", "application/json"}}).ok());

  // Read twice, because reading the list must neither clear it nor spoil the earlier entries.
  for (int reading = 0; reading < 2; ++reading) {
    auto listed = send("GET", "/_emulator/requests", "", {});
    ASSERT_TRUE(listed.ok()) << listed.error().message();
    ASSERT_EQ(listed->status, 200) << listed->body;
    // With exceptions switched off, invalid JSON gives a discarded value, which the next line can
    // report together with the body.
    auto j = nlohmann::json::parse(listed->body, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << listed->body;
    const auto& requests = j["Requests"];
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0]["path"], "/v2/datasets");
    // The query stays percent-encoded as it was sent. The parameters are decoded first, so %FF%FE
    // becomes two bytes that are not text and are shown as \xff\xfe.
    EXPECT_EQ(requests[0]["query"], "Name=%FF%FE");
    EXPECT_EQ(requests[0]["params"]["Name"], nlohmann::json::array({"\\xff\\xfe"}));
    EXPECT_EQ(requests[1]["headers"]["x-lab-note"], "caf\\xe9");
    EXPECT_EQ(requests[2]["body"], "{\"Name\":\"caf\\xe9\"}");
  }
}

}  // namespace
}  // namespace cav::cartavokit::connector

// The emulator seeded with the demo data and the applications, app sessions,
// app results, projects and samples fixture, and helpers to look at what the
// wrappers sent.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "support/emulator_fixture.h"

namespace cav::testing {

inline std::string AppsFixturePath() { return std::string(CAV_EMULATOR_FIXTURES) + "/apps_projects.json"; }

class AppsTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    Reload();
    conn_ = Connect();
  }
  // Back to the seeded state: requests and faults forgotten (added routes stay).
  void Reload() {
    emu().Reset();
    std::ifstream in(AppsFixturePath());
    ASSERT_TRUE(in) << AppsFixturePath();
    ASSERT_EQ(emu().store().Load(nlohmann::json::parse(in)), "");
  }

  // Requests other than those to the control API, in order.
  std::vector<emulator::RecordedRequest> Sent() { return emu().Requests(); }
  emulator::RecordedRequest Last() {
    auto all = emu().Requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? emulator::RecordedRequest{} : all.back();
  }
  static nlohmann::ordered_json Body(const emulator::RecordedRequest& r) {
    return r.body.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json::parse(r.body);
  }
  // Serves one JSON reply (in the call's envelope) for method and path.
  void Answer(const std::string& method, const std::string& path, nlohmann::json payload, int status = 200) {
    emu().AddRoute(method, path, [payload, status](emulator::Call& c) -> std::optional<emulator::Reply> {
      return emulator::Ok(c, payload, status);
    });
  }
  // Fails the next request to path with status and a raw body.
  void FailNext(const std::string& method, const std::string& path, int status, std::string body) {
    emulator::Fault f;
    f.method = method;
    f.path = path;
    f.status = status;
    f.body = std::move(body);
    f.times = 1;
    emu().AddFault(f);
  }

  cartavokit::connector::ConnectorPtr conn_;
};

}  // namespace cav::testing

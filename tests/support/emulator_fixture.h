// Starting the platform emulator from tests.
//
// EmulatorTest starts an in-process emulator over fixtures/demo.json for each
// test and makes connectors to it through the real HTTP transport. Tests that
// run the cav binary use cav::emulator::ChildEmulator (emulator/process.h)
// with DemoFixturePath() and kDemoToken.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "base/http.h"
#include "cartavokit/connector/connector.h"
#include "emulator/emulator.h"

namespace cav::testing {

inline constexpr const char* kDemoToken = "demo-token-3c9e61a0f2b84d17";
inline constexpr const char* kAgent = "CartavoCLI/1.7.1";

inline std::string DemoFixturePath() { return std::string(CAV_EMULATOR_FIXTURES) + "/demo.json"; }

// Blocks until n requests to path have reached the emulator (recorded as
// they arrive, before any fault's delay); false after a minute.
inline bool AwaitRequests(const emulator::Emulator& emu, const std::string& path, size_t n = 1) {
  size_t counted = 0;
  return emu.AwaitRequest([&](const emulator::RecordedRequest& r) { return r.path == path && ++counted >= n; },
                          std::chrono::minutes(1));
}

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator::Options options;
    options.fixturePath = DemoFixturePath();
    std::string error;
    emu_ = emulator::Emulator::Start(options, &error);
    ASSERT_NE(emu_, nullptr) << error;
  }
  void TearDown() override {
    if (emu_) emu_->Stop();
  }

  emulator::Emulator& emu() { return *emu_; }

  // The environment of a cav run against the emulator as the demo user.
  std::map<std::string, std::string> CavEnv() const {
    return {{"CARTAVO_API_SERVER", emu_->url()}, {"CARTAVO_ACCESS_TOKEN", kDemoToken}};
  }

  // A connector to the emulator with the given token over a fresh transport.
  cartavokit::connector::ConnectorPtr Connect(std::string token = kDemoToken) {
    auto host = cartavokit::connector::Url::Parse(emu_->url());
    EXPECT_TRUE(host.ok());
    return cartavokit::connector::NewConnectorWithClient(*host, std::move(token), kAgent,
                                                         base::http::NewCurlClient());
  }

 private:
  std::unique_ptr<emulator::Emulator> emu_;
};

}  // namespace cav::testing

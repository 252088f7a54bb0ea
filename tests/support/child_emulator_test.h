// A test suite that runs the cav binary against the platform emulator as a
// child process.
//
// The suite starts one emulator in its SetUpTestSuite (StartEmulator) and
// the base stops it after the suite. Each test starts with the emulator
// reset and a fresh home folder, where a default configuration points at it
// with the suite's token unless the suite writes its own. Suites of one test binary run one after another,
// so they share the static fields below in turn.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/http.h"
#include "emulator/process.h"
#include "support/cav_process.h"
#include "support/test_dir.h"

namespace cav::testing {

class ChildEmulatorTest : public ::testing::Test {
 protected:
  // Starts the emulator over fixture; homes are named homePrefix, the
  // process id and the test's name.
  static void StartEmulator(const std::string& fixture, const std::string& token, const std::string& homePrefix,
                            bool defaultConfig = true) {
    token_ = token;
    homePrefix_ = homePrefix;
    defaultConfig_ = defaultConfig;
    std::string error;
    emulator_ = emulator::ChildEmulator::Spawn(CAV_EMULATOR_BINARY, fixture, token, &error).release();
    ASSERT_NE(emulator_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete emulator_;
    emulator_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(emulator_, nullptr);
    Control("POST", "/_emulator/reset");
    home_ = cav::testing::FreshTestDir(homePrefix_);
    if (defaultConfig_) {
      std::filesystem::create_directories(home_ / ".cartavo");
      std::ofstream cfg(home_ / ".cartavo" / "default.cfg");
      cfg << "apiServer = " << emulator_->url() << "\naccessToken = " << token_ << "\n";
    }
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // A request to the emulator's control routes; the reply's body, or empty.
  static std::string Control(const std::string& method, const std::string& path, const std::string& body = "") {
    auto client = base::http::NewCurlClient();
    base::http::Request req;
    req.method = method;
    req.url = emulator_->url() + path;
    if (!body.empty()) {
      req.body = body;
      req.headers.Set("Content-Type", "application/json");
    }
    auto reply = client->Do(req);
    return reply.ok() ? reply->body : "";
  }
  // The requests the emulator saw, oldest first: objects with "method",
  // "path", "query" and "body".
  static nlohmann::json SeenRequests() {
    nlohmann::json j = nlohmann::json::parse(Control("GET", "/_emulator/requests"), nullptr, false);
    if (j.is_discarded() || !j.contains("Requests")) return nlohmann::json::array();
    return j["Requests"];
  }
  static void ClearRequests() { Control("DELETE", "/_emulator/requests"); }

  CavOutcome Cav(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return RunCav(CAV_BINARY, home_, args, env);
  }

  static inline emulator::ChildEmulator* emulator_ = nullptr;
  static inline std::string token_;
  static inline std::string homePrefix_;
  static inline bool defaultConfig_ = true;
  std::filesystem::path home_;
};

}  // namespace cav::testing

// The listings that scripts/demo runs show rows of the demo fixture: the
// cav binary against an emulator seeded with fixtures/demo.json alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cav_process.h"
#include "support/emulator_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs cav against the seeded emulator and compares its whole terse output, so a changed id, a
// different order or an extra line fails. SetUp readies the base fixture before making the home
// folder that Cav passes to each run, and TearDown undoes both in reverse.
class DemoTest : public cav::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    // The process id keeps test processes running side by side out of each other's home folder.
    home_ = fs::temp_directory_path() / ("cav-demo-listings-" + std::to_string(::getpid()));
    fs::create_directories(home_);
  }
  void TearDown() override {
    // With an error code, a failed removal doesn't throw, so the base TearDown still runs.
    std::error_code ec;
    fs::remove_all(home_, ec);
    EmulatorTest::TearDown();
  }
  cav::testing::CavOutcome Cav(const std::vector<std::string>& args) {
    return cav::testing::RunCav(CAV_BINARY, home_, args,
                                CavEnv());
  }
  fs::path home_;
};

TEST_F(DemoTest, EveryListingOfTheDemoShowsRows) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"list", "projects", "--terse"}, "351862511\n352018730\n349901223\n353310044\n"},
      // A listing without filters walks the datasets of every project.
      {{"list", "datasets", "--terse"}, "ds.3f1c9a2b7e\nds.3f1c9a2b7f\nds.a0b1c2d3e4\n"},
      {{"project", "get", "--id", "351862511", "--terse"}, "351862511\n"},
  };
  // Messages read args[1], so each case needs at least two words.
  for (const auto& c : cases) {
    auto got = Cav(c.args);
    EXPECT_EQ(got.status, 0) << c.args[1] << got.err;
    EXPECT_EQ(got.out, c.want) << c.args[0] << " " << c.args[1];
  }
  auto json = Cav({"list", "datasets", "-f", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Without exceptions, malformed output parses to a discarded value, which is_array() then
  // rejects.
  auto rows = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(rows.is_array()) << json.out;
  // An empty array would otherwise pass the loop below unchecked.
  ASSERT_EQ(rows.size(), 3u) << json.out;
  for (const auto& r : rows) EXPECT_EQ(r["Project"]["Id"], "351862511") << r.dump();
}

}  // namespace

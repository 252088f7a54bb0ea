// The emulator seeded with the demo data, the apps and projects fixture and
// the laboratory, dataset and run fixture, helpers to read collections, and
// the check of a wrapper type against its row of the capability table.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "cartavokit/entity/types/apps_fixture.h"
#include "cartavokit/entity/types/capability_table.h"

namespace cav::testing {

inline std::string LabRunsFixturePath() { return std::string(CAV_EMULATOR_FIXTURES) + "/lab_runs.json"; }

class LabRunsTest : public AppsTest {
 protected:
  void SetUp() override {
    AppsTest::SetUp();
    LoadLabRuns();
  }
  void Reload() {
    AppsTest::Reload();
    LoadLabRuns();
  }
  void LoadLabRuns() {
    std::ifstream in(LabRunsFixturePath());
    ASSERT_TRUE(in) << LabRunsFixturePath();
    ASSERT_EQ(emu().store().Load(nlohmann::json::parse(in)), "");
  }

  // The item ids of a collection read to its end; fails the test on an error.
  template <class W>
  static std::vector<std::string> Ids(cartavokit::connector::Paginator& p) {
    std::vector<std::string> out;
    base::Error err = cartavokit::connector::Walk(p, [&](cartavokit::connector::Item& i) {
      out.push_back(std::any_cast<W>(i).ID());
      return base::Error();
    });
    EXPECT_FALSE(err) << err.message();
    return out;
  }
  // The first read of a collection that must fail; its message.
  static std::string FirstFailure(cartavokit::connector::Paginator& p) {
    auto first = p.Next();
    EXPECT_FALSE(first.ok());
    return first.ok() ? "" : first.error().message();
  }
};

// W offers exactly the capabilities of its row, by type and by value.
template <class W>
void ExpectCapabilityRow(const char* name) {
  using cartavokit::entity::types::OfferedBy;
  auto row = TableRow(name);
  ASSERT_TRUE(row.has_value()) << name;
  EXPECT_EQ(CapabilityText(Offered<W>()), CapabilityText(*row)) << name;
  if constexpr (std::is_base_of_v<cartavokit::connector::Entity, W>) {
    W w;
    EXPECT_EQ(CapabilityText(OfferedBy(w)), CapabilityText(*row)) << name;
  }
}

}  // namespace cav::testing

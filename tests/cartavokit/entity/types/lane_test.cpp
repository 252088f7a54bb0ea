// Lanes, lane-library mappings and lane summaries.
#include "cartavokit/entity/types/lane.h"

#include <gtest/gtest.h>

#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/lab_runs_fixture.h"
#include "cartavokit/entity/types/library.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/run.h"

namespace cav::cartavokit::entity::types {
namespace {

class LaneTest : public cav::testing::LabRunsTest {
 protected:
  // Reads the first item of a listing and then clears the request log, so a later Sent() shows
  // just what the test itself asked for. A failed read is recorded without stopping the test, and
  // an empty W is returned; an item of another type makes any_cast throw.
  template <class W>
  W First(connector::Paginator& p) {
    auto first = connector::First(p);
    EXPECT_TRUE(first.ok()) << first.error().message();
    emu().ClearRequests();
    return first.ok() ? std::any_cast<W>(*first) : W();
  }
};

TEST_F(LaneTest, Capabilities) {
  cav::testing::ExpectCapabilityRow<Lane>("Lane");
  cav::testing::ExpectCapabilityRow<LaneLibraryMapping>("LaneLibraryMapping");
  cav::testing::ExpectCapabilityRow<RunLaneSummary>("RunLaneSummary");
}

TEST_F(LaneTest, SummaryAnswersTheLaneAndReadsRunAndLane) {
  auto b = getter::BioSample(conn_, "6012250");
  ASSERT_TRUE(b.ok());
  RunLaneSummary s = First<RunLaneSummary>(*b->RunLaneSummaries());
  EXPECT_EQ(s.ID(), "ln.241003371.1");  // the lane's id, not the run's
  EXPECT_EQ(RecordOf(s.Model()).schema->name(), "RunLaneSummary");
  auto run = s.Run();
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_EQ(run->ID(), "241003371");
  // Last() is the newest request, so it is checked before Lane() sends another.
  EXPECT_EQ(Last().path, "/v2/runs/241003371");
  auto lane = s.Lane();
  ASSERT_TRUE(lane.ok()) << lane.error().message();
  EXPECT_EQ(lane->ID(), "ln.241003371.1");
  EXPECT_EQ(lane->record().LaneNumber, 1);
  EXPECT_EQ(Last().path, "/v2/lanes/ln.241003371.1");

  // With only RunId set, Run() reaches the emulator and gets its not-found reply, while Lane() has
  // no id to ask for and must fail before sending, which the cleared log then shows.
  RunLaneSummary unknown(conn_, models::RunLaneSummary{});
  unknown.record().RunId = "999";
  EXPECT_EQ(unknown.Run().error().message(), "NotFound: The requested resource was not found: /v2/runs/999");
  emu().ClearRequests();
  EXPECT_FALSE(unknown.Lane().ok());  // no lane id
  EXPECT_TRUE(Sent().empty());
}

TEST_F(LaneTest, MappingReadsTheLaneAndWrapsItsRecords) {
  auto run = getter::Run(conn_, "241003371");
  ASSERT_TRUE(run.ok());
  LaneLibraryMapping m = First<LaneLibraryMapping>(*run->LaneLibraryMappings());
  // These four wrappers are made from records already inside the mapping, so no request goes out
  // until Lane() below.
  DataSet d = m.DataSet();
  BioSample b = m.BioSample();
  Library l = m.Library();
  Project p = m.Project();
  EXPECT_EQ(d.ID(), "ds.3f1c9a2b7e");
  EXPECT_EQ(b.ID(), "6012250");
  EXPECT_EQ(l.ID(), "lib.90211");
  EXPECT_EQ(p.ID(), "351862511");
  EXPECT_EQ(d.connector(), conn_);
  // The wrapper holds its own copy of the dataset record: renaming it leaves the mapping's record
  // at TN-014-T_L001.
  d.record().Name = "changed";
  EXPECT_EQ(m.record().DataSet.Name, "TN-014-T_L001");
  EXPECT_TRUE(Sent().empty());
  auto lane = m.Lane();
  ASSERT_TRUE(lane.ok());
  EXPECT_EQ(lane->record().PercentGtQ30, 91.4);
  // A lane record of the wrong shape fails the read.
  FailNext("GET", "/v2/lanes/ln.241003371.1", 200, R"({"Id": "ln.241003371.1", "LaneNumber": "one"})");
  EXPECT_FALSE(m.Lane().ok());
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

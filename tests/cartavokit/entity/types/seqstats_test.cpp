/*
 * Checks that sequencing statistics borrow their ID and name from the run while their address and
 * file listing stay under the statistics path. It also checks which failures appear when the
 * record is fetched and which wait until files are read.
 */
#include "cartavokit/entity/types/seqstats.h"

#include <gtest/gtest.h>

#include "cartavokit/entity/types/lab_runs_fixture.h"

namespace cav::cartavokit::entity::types {
namespace {

class SeqStatTest : public cav::testing::LabRunsTest {};

TEST_F(SeqStatTest, IdentityIsTheRunsAndFilesAreListedUnderTheStatistics) {
  // Its Getter has no error result, so it does not offer downloads.
  cav::testing::ExpectCapabilityRow<SeqStatItem>("SeqStatItem");
  auto s = getter::SeqStatItem(conn_, "241003371");
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(Last().path, "/v2/runs/241003371/sequencingstats");
  EXPECT_EQ(s->ID(), "241003371");
  EXPECT_EQ(s->Name(), "261130_A01187_0412_AHV3DSXY");
  EXPECT_EQ(s->Href(), "/v2/runs/241003371/sequencingstats");
  EXPECT_EQ(s->record().NumLanes, 2);
  EXPECT_EQ(RecordOf(s->Model()).schema->name(), "SequencingStats");

  // The container comes back directly, with no result to test, so any problem with the listing
  // first shows in NextFile or Total.
  io::GetterContainerPtr files = s->Getter({"bin"});
  auto file = files->NextFile();
  ASSERT_TRUE(file.ok()) << file.error().message();
  EXPECT_EQ((*file)->FilePath(), "InterOp/InterOp.bin");
  EXPECT_EQ(Last().path, "/v2/runs/241003371/sequencingstats/files");
  EXPECT_EQ(Last().Param("Extensions"), "bin");
  // Param gives an empty string here, so no content resolution is asked for.
  EXPECT_EQ(Last().Param("FileHrefContentResolution"), "");
}

TEST_F(SeqStatTest, ReadFailures) {
  EXPECT_EQ(getter::SeqStatItem(conn_, "240877112").error().message(),
            "NotFound: The requested resource was not found: /v2/runs/240877112/sequencingstats");
  // The status is a success, but Run is text where the record needs an object, so decoding fails.
  FailNext("GET", "/v2/runs/241003371/sequencingstats", 200, R"({"Run": "241003371"})");
  EXPECT_FALSE(getter::SeqStatItem(conn_, "241003371").ok());
  emu().ClearRequests();
  // As a path segment, two dots would climb out of the runs collection and address another
  // resource; the ID is refused before a request is made.
  EXPECT_FALSE(getter::SeqStatItem(conn_, "..").ok());
  EXPECT_TRUE(Sent().empty());
  // Made from a statistics record without its run, the listing fails when read.
  SeqStatItem blank(conn_, models::SequencingStats{});
  EXPECT_FALSE(blank.Getter()->Total().ok());
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

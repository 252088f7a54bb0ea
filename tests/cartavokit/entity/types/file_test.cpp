// Files and domains.
#include "cartavokit/entity/types/file.h"

#include <gtest/gtest.h>

#include "cartavokit/entity/types/domain.h"
#include "cartavokit/entity/types/lab_runs_fixture.h"

namespace cav::cartavokit::entity::types {
namespace {

class FileTest : public cav::testing::LabRunsTest {};

TEST_F(FileTest, GetterReadsTheOneFileAgainWithItsContentLink) {
  cav::testing::ExpectCapabilityRow<File>("File");
  auto f = getter::File(conn_, "fl.9001");
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(f->Href(), "/v2/files/fl.9001");
  EXPECT_EQ(f->Name(), "TN-014-T_S1_L001_R1_001.fastq.gz");
  // The lookup above also sent a request; clearing the log makes the count of one below cover
  // Getter alone.
  emu().ClearRequests();
  // A txt filter would drop this fastq.gz file, yet the total below is 1 and no Extensions
  // parameter is sent, because one file is read again by its id instead of being listed.
  auto files = f->Getter({"txt"});
  ASSERT_TRUE(files.ok()) << files.error().message();
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Last().path, "/v2/files/fl.9001");
  EXPECT_EQ(Last().Param("FileHrefContentResolution"), "true");
  EXPECT_EQ(Last().Param("Extensions"), "");  // not applied to a single file
  auto total = (*files)->Total();
  ASSERT_TRUE(total.ok());
  EXPECT_EQ(*total, 1);
  auto one = (*files)->NextFile();
  ASSERT_TRUE(one.ok());
  EXPECT_EQ((*one)->FileSize(), 4812301);

  // Only the id is filled in, by hand and without a lookup, so the first request is the one Getter
  // makes; its path, and the message, are built from fl.0.
  File gone(conn_, models::File{});
  gone.record().Id = "fl.0";
  auto failed = gone.Getter();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "NotFound: The requested resource was not found: /v2/files/fl.0");
  EXPECT_EQ(getter::V1File(conn_, "fl.0").error().message(),
            "NotFound: The requested resource was not found: /v1pre3/files/fl.0");
}

TEST_F(FileTest, DomainNameIsItsIdentifier) {
  cav::testing::ExpectCapabilityRow<Domain>("Domain");
  auto d = getter::Domain(conn_, "dXNlYXN0MTp5Njk1");
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_EQ(Last().path, "/v2/domains/dXNlYXN0MTp5Njk1");
  EXPECT_EQ(d->Name(), "dXNlYXN0MTp5Njk1");
  EXPECT_EQ(d->ID(), d->Name());
  EXPECT_EQ(d->Href(), "/v2/domains/dXNlYXN0MTp5Njk1");
  EXPECT_EQ(d->record().HrefHistory, "v2/domains/dXNlYXN0MTp5Njk1/history");
  // The reply has status 200 but a number where the id must be text, so the failure comes from
  // decoding and not from the service.
  FailNext("GET", "/v2/domains/x", 200, R"({"ID": 7})");
  EXPECT_FALSE(getter::Domain(conn_, "x").ok());
}

}  // namespace
}  // namespace cav::cartavokit::entity::types

// The cav binary's FASTQ uploads, with the emulator as the platform and
// s3rver behind the signature gate as the store. With --appsession (and
// --quiet) the printed app sessions are the run's only standard output, so
// that "-f csv" gives a CSV document; the steps go to the log. A dry run of
// one sample of 100 single-end lane files under a 1 GiB address-space
// limit ends with a result or a clean failure, never a signal.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cartavokit/io/transfer_peers.h"
#include "handlers/vfastq/gz.h"
#include "support/cav_process.h"
#include "support/test_dir.h"

namespace cav::integration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kProject = "351862511";

// A gzip FASTQ file of n single-end reads of the newer identifier form.
std::string FastqGz(int n) {
  return handlers::vfastq::testing::Gzip(handlers::vfastq::testing::Reads(n, 1, 50));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  return fields;
}

class FastqIntegrationTest : public transfertest::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    home_ = cav::testing::FreshTestDir("cav-fastq-");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
    TransferTest::TearDown();
  }

  void WriteFastq(const fs::path& folder, const std::string& name, int reads) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << FastqGz(reads);
  }

  // The app session of the project's sample named name, by its id; "" when
  // there is none.
  std::string SessionOfSample(const std::string& name) {
    auto samples = emu().store().Page(std::string("/v1pre3/projects/") + kProject + "/samples", {}, false);
    for (const auto& s : samples.payload.value("Items", json::array())) {
      if (s.value("SampleId", "") == name) return s["AppSession"]["Id"].get<std::string>();
    }
    return "";
  }

  fs::path home_;
};

TEST_F(FastqIntegrationTest, AnAppsessionRunPrintsItsSessionsAloneAsCsv) {
  struct Case {
    std::vector<std::string> options;
    bool csv;     // the sessions are the whole standard output
    bool logged;  // the log file takes information lines (not with -q)
  } cases[] = {
      {{"--appsession"}, true, true},
      {{"--appsession", "--quiet"}, true, true},
      {{"--appsession", "-q"}, true, false},
      {{}, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    emu().Reset();
    PointAt("http://" + peers_->gateDomain());
    OfferDirectCredentials(peers_->gateDomain());
    const fs::path fq = home_ / ("fq-" + std::to_string(++n));
    WriteFastq(fq, "LiverA_S1_L001_R1_001.fastq.gz", 3);
    WriteFastq(fq, "LiverB_S2_L001_R1_001.fastq.gz", 4);
    const fs::path log = home_ / ("cav-" + std::to_string(n) + ".log");
    std::vector<std::string> args = {"upload", "dataset", "-p", kProject, "-f", "csv", "--no-progress-bars",
                                     "--log", log.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(fq.string());
    auto run = testing::RunCav(CAV_BINARY, home_, args, CavEnv());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string a = SessionOfSample("LiverA"), b = SessionOfSample("LiverB");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const std::string logText = testing::ReadWholeFile(log);
    for (const std::string sample : {"LiverA", "LiverB"}) {
      EXPECT_EQ(logText.find("[ INFO    ] Creating sample: " + sample) != std::string::npos, c.logged) << logText;
    }
    if (!c.csv) {
      EXPECT_NE(run.out.find("Creating sample: LiverA\n"), std::string::npos) << run.out;
      continue;
    }
    EXPECT_EQ(run.out.find("Creating sample"), std::string::npos) << run.out;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], "Name,Id,ExecutionStatus");
    std::map<std::string, std::string> statusById;
    for (size_t i = 1; i < lines.size(); ++i) {
      std::vector<std::string> fields = Fields(lines[i]);
      ASSERT_EQ(fields.size(), 3u) << lines[i];
      statusById[fields[1]] = fields[2];
    }
    EXPECT_EQ(statusById, (std::map<std::string, std::string>{{a, "Complete"}, {b, "Complete"}})) << run.out;
  }
}

// Each lane file is a bundle of its own, validated on a thread of its own
// with its buffers: however far the limit lets them go, the run ends with
// its result or a failure that says why, never by a signal.
TEST_F(FastqIntegrationTest, AHundredLanesValidateInADryRunUnderAnAddressSpaceLimit) {
  const fs::path lanes = home_ / "lanes";
  char name[64];
  for (int lane = 1; lane <= 100; ++lane) {
    std::snprintf(name, sizeof name, "Many_S1_L%03d_R1_001.fastq.gz", lane);
    WriteFastq(lanes, name, 20000);
  }
  std::vector<std::string> args = {"-c", "ulimit -v 1048576 && exec \"$0\" \"$@\"", CAV_BINARY, "upload", "dataset",
                                   "-p", kProject, "--dry-run", "--no-progress-bars", lanes.string()};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto run = testing::RunCav("/bin/sh", home_, args, CavEnv());
    std::cout << "[ limit ] 100 lanes, dry run: status " << run.status << "\n";
    ASSERT_GE(run.status, 0) << "ended by signal " << -run.status << "\n" << run.err;
    EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
    if (run.status == 0) {
      EXPECT_NE(run.out.find("DRYRUN: would have uploaded sample: \"Many\"; single end; 2000000 clusters"),
                std::string::npos)
          << run.out << run.err;
    } else {
      EXPECT_EQ(run.status, 3) << run.err;
      EXPECT_NE(run.out.find("DRYRUN: upload would have failed with error: Sample(Many): "), std::string::npos)
          << run.out << run.err;
      EXPECT_NE(run.err.find("upload failed"), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace cav::integration

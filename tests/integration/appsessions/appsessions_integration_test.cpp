// Runs the real cav binary against the platform emulator (a child process
// seeded with fixtures/appsessions.json) with a temporary HOME whose default
// configuration points at it: the app-session commands in both trees, their
// progress lines, results, failures and what they log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/http.h"
#include "emulator/process.h"
#include "support/cav_process.h"
#include "support/child_emulator_test.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The suite hands this value to the emulator and the last test searches for the same text, so both
// must keep using this one constant.
constexpr const char* kToken = "as-token-61c0d2e94b7a";

using Outcome = cav::testing::CavOutcome;

using cav::testing::ReadWholeFile;

// Plain substring search; an empty part would match every text, so callers pass real fragments.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class AppSessionCommandsTest : public cav::testing::ChildEmulatorTest {
 protected:
  // Runs once for the whole suite, not before each test, so every test here talks to an emulator
  // seeded from the same fixture file.
  static void SetUpTestSuite() {
    StartEmulator(std::string(CAV_EMULATOR_FIXTURES) + "/appsessions.json", kToken, "cav_as_it_");
  }

  // The requests the emulator saw, as "METHOD path".
  static std::vector<std::string> Requests() {
    // The empty defaults keep a record without a method or path from throwing; it then yields a
    // string that matches no expected request.
    std::vector<std::string> out;
    for (const auto& r : SeenRequests()) out.push_back(r.value("method", "") + " " + r.value("path", ""));
    return out;
  }

};

TEST_F(AppSessionCommandsTest, KillPrintsOneLinePerSessionAndTheCount) {
  // Progress lines must follow the order of the arguments, and the total comes last.
  Outcome r = Cav({"appsession", "kill", "9400101", "9400102"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Aborting AppSession \"9400101\"...\nAborting AppSession \"9400102\"...\n"
            "...successfully aborted 2 appsession(s)\n");
  // The printed lines alone would not show that anything was sent, so the recorded requests are
  // searched for the stop call of the second session.
  auto requests = Requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "POST /v2/appsessions/9400102/stop"), requests.end());
}

TEST_F(AppSessionCommandsTest, KillOfAFinishedSessionFailsWithStatus3) {
  Outcome r = Cav({"kill", "appsession", "9400101", "9400103"});
  EXPECT_EQ(r.status, 3);
  // Sessions are handled in the given order: 9400101 is announced before 9400103 fails the run.
  // The finished session gets no progress line of its own and the closing count is missing.
  EXPECT_EQ(r.out, "Aborting AppSession \"9400101\"...\n");
  EXPECT_TRUE(Has(r.err,
                  "Invalid Execution Status: AppSession \"9400103\" cannot be aborted because it is in \"Complete\" "
                  "state"))
      << r.err;
}

TEST_F(AppSessionCommandsTest, AwaitInBothTrees) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The three rows cover the three result shapes: datasets by default, the sessions themselves
  // with --ignore-datasets, and app results with --appresults. The loop reads args[2], so a new
  // row needs at least three arguments.
  const std::vector<Case> cases = {
      {{"appsession", "await", "9400103", "-f", "csv"},
       "Name,Id,Project.Name,DataSetType.Id\npilot-01_bam,ds.7f30aa01,Marlowe Pilot,common.files\n"},
      {{"await", "appsession", "--ignore-datasets", "-f", "csv", "9400106", "9400103"},
       "Name,Id,ExecutionStatus\nTrimvale Align quiet,9400106,Complete\nTrimvale Align finished,9400103,Complete\n"},
      {{"appsession", "await", "--appresults", "-s", "5", "9400103", "-f", "csv"},
       "Id,Name,AppSession.Name\n88120031,pilot-01 alignments,Trimvale Align finished\n"},
  };
  for (const auto& c : cases) {
    Outcome r = Cav(c.args);
    ASSERT_EQ(r.status, 0) << c.args[0] << " " << r.err;
    // Sessions that finish together may arrive in either order.
    if (c.args[2] == "--ignore-datasets" && r.out != c.out) {
      // Reached only when the output differs from the listed order, so the swapped order is the
      // one other text accepted. Of the rows above, only the second has --ignore-datasets at index
      // 2.
      EXPECT_EQ(r.out,
                "Name,Id,ExecutionStatus\nTrimvale Align finished,9400103,Complete\nTrimvale Align quiet,9400106,"
                "Complete\n");
    } else {
      EXPECT_EQ(r.out, c.out) << c.args[0];
    }
  }
}

TEST_F(AppSessionCommandsTest, AwaitFailures) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Zero and a negative interval are refused alike, through the long and the short option; "-3"
  // must be read as the value of -s, not as a flag. The last message stops after the colon because
  // only its fixed beginning is compared.
  const std::vector<Case> cases = {
      {{"appsession", "await", "9400104"}, "appsession 9400104 status is Aborted"},
      {{"appsession", "await", "--interval", "0", "9400103"}, "the polling interval must be at least 1 second"},
      {{"appsession", "await", "-s", "-3", "9400103"}, "the polling interval must be at least 1 second"},
      {{"appsession", "await", "9499999"}, "failed polling appsession 9499999: "},
  };
  for (const auto& c : cases) {
    Outcome r = Cav(c.args);
    EXPECT_EQ(r.status, 3) << c.message;
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    // A failed wait must leave standard output empty, so a script reading the table never gets a
    // partial one.
    EXPECT_EQ(r.out, "");
  }
  Outcome none = Cav({"appsession", "await"});
  EXPECT_EQ(none.status, 3);
  EXPECT_TRUE(Has(none.err, "ID")) << none.err;
}

TEST_F(AppSessionCommandsTest, ChildrenAndLogsInBothTrees) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // By default 9400111 is absent and the shards 9400121 and 9400122 are listed, while
  // --direct-only gives 9400111 and 9400112. In the last row --include brings back what --exclude
  // "*" removed, leaving just the .txt file. The rows also mix singular and plural command names.
  const std::vector<Case> cases = {
      {{"appsession", "child", "9400110", "-f", "csv"},
       "Name,Id,ExecutionStatus\nTrimvale Align shard 1,9400121,Complete\nTrimvale Align shard 2,9400122,Complete\n"
       "Trimvale Align stage two,9400112,Complete\n"},
      {{"children", "appsession", "--direct-only", "9400110", "-f", "csv"},
       "Name,Id,ExecutionStatus\nTrimvale Align stage one,9400111,Complete\nTrimvale Align stage two,9400112,Complete\n"},
      {{"appsession", "log", "9400130", "-f", "csv"},
       "Id,Path,Size\n30111,logs/node1.stderr.log,45\n30112,logs/node1.stdout.log,120\n30121,logs/node2.stdout.log,130\n"},
      {{"logs", "appsession", "9400140", "--exclude", "*", "--include", "*.txt", "-f", "csv"},
       "Id,Path,Size\n30142,logs/align.metrics.txt,300\n"},
  };
  for (const auto& c : cases) {
    Outcome r = Cav(c.args);
    ASSERT_EQ(r.status, 0) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
  }
  // An empty listing counts as a failure with status 3, not as a table holding only its header.
  Outcome none = Cav({"appsession", "logs", "9400141"});
  EXPECT_EQ(none.status, 3);
  EXPECT_TRUE(Has(none.err, "no appsession logs found")) << none.err;
  // 9400121 is one of the shards listed in the first row above; it has no children of its own.
  Outcome childless = Cav({"appsession", "children", "--direct-only", "9400121"});
  EXPECT_EQ(childless.status, 3);
  EXPECT_TRUE(Has(childless.err, "no child appsessions found")) << childless.err;
}

TEST_F(AppSessionCommandsTest, HelpNamesTheCommands) {
  Outcome r = Cav({"appsession", "--help"});
  EXPECT_EQ(r.status, 0);
  // Short fragments are searched for one by one, so column widths and line wrapping may change
  // without breaking the test.
  for (const char* text : {"kill", "Abort an appsession", "await", "Await appsession completion", "children",
                           "Retrieve child appsessions", "logs", "Retrieve appsession log file listings"}) {
    EXPECT_TRUE(Has(r.out, text)) << text << "\n" << r.out;
  }
  Outcome await = Cav({"await", "appsession", "--help"});
  EXPECT_EQ(await.status, 0);
  for (const char* text : {"-s, --interval=", "Polling interval in seconds for", "--ignore-datasets", "--appresults",
                           "(default: 60)", "IDs of the appsession to wait for", "ID..."}) {
    EXPECT_TRUE(Has(await.out, text)) << text << "\n" << await.out;
  }
}

TEST_F(AppSessionCommandsTest, NoTokenInTheConsoleOrTheLogAtFullVerbosity) {
  // The last run waits for the aborted session, so an error path is searched too. That is also why
  // the loop does not check the exit status.
  const std::vector<std::vector<std::string>> runs = {
      {"appsession", "kill", "9400101"},          {"appsession", "await", "9400103"},
      {"appsession", "await", "--appresults", "9400103"}, {"appsession", "children", "9400110"},
      {"appsession", "logs", "9400130"},          {"appsession", "await", "9400104"},
  };
  // Taken by copy because the loop inserts options into the list, which is const.
  for (auto args : runs) {
    const fs::path log = home_ / "cav.log";
    // Three entries go in front of the command words, so args[3] and args[4] below are the
    // original first two.
    args.insert(args.begin(), {"-vvvvvvv", "--log", log.string()});
    Outcome r = Cav(args);
    const std::string logged = ReadWholeFile(log);
    // Without this check a run that logged nothing would pass the token search for the wrong
    // reason.
    EXPECT_FALSE(logged.empty()) << args[3];
    for (const std::string& text : {r.out, r.err, logged}) EXPECT_FALSE(Has(text, kToken)) << args[3] << " " << args[4];
  }
}

}  // namespace

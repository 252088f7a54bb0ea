// The output option of the download commands completes from file names, as
// the cav binary prints them in completion mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/cav_process.h"

namespace cav::handlers::transfer {
namespace {

namespace fs = std::filesystem;

// Builds one small folder, runs the cav binary once per case with the last argument as the
// unfinished word, and compares standard output exactly, order included.
TEST(DownloadCompletionTest, OutputCompletesFileNames) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path home = fs::temp_directory_path() / ("cav-download-completion-" + std::to_string(::getpid()));
  fs::create_directories(home / "backup-old");
  fs::create_directories(home / "backup-new" / "inner");
  std::ofstream(home / "backup.tar.gz") << "x";
  std::ofstream(home / "notes.txt") << "x";
  struct Case {
    std::vector<std::string> args;
    // One candidate a line. An option joined to its value stays in front, so -obackup-o gives
    // -obackup-old; a separate -o is not repeated. No match gives empty output, still with status
    // 0.
    std::string want;
  } cases[] = {
      {{"download", "dataset", "-o", "back"}, "backup-new\nbackup-old\nbackup.tar.gz\n"},
      {{"dataset", "download", "--output", "backup-n"}, "backup-new\n"},
      {{"download", "project", "--output=backup."}, "--output=backup.tar.gz\n"},
      {{"download", "run", "-obackup-o"}, "-obackup-old\n"},
      {{"download", "appsession", "-o", "backup-new/"}, "backup-new/inner\n"},
      {{"download", "dataset", "-o", "nothing-like-it"}, ""},
  };
  for (const auto& c : cases) {
    auto got = cav::testing::RunCav(CAV_BINARY, home, c.args, {{"VORLIN_COMPLETION", "1"}});
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(got.status, 0) << line << got.err;
    EXPECT_EQ(got.out, c.want) << line;
  }
  // Taking an error code, remove_all reports a failed cleanup there instead of throwing.
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
}  // namespace cav::handlers::transfer

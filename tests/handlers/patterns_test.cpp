/*
 * Checks how include and exclude patterns decide whether a file is kept. Entries of the form
 * kind:pattern sit in a process-wide queue, the option handlers append to it, and ApplyFilters
 * gives the verdict for a path: the last matching entry wins, and a path nothing matches is kept.
 * Tests that need a known queue swap their own in through DecideWith, while the option test works
 * on top of whatever is already there.
 */
#include "handlers/patterns.h"

#include <gtest/gtest.h>

namespace cav::handlers {
namespace {

// The decision with the process-wide queue holding `queue` alone; the
// options' entries come back afterwards.
bool DecideWith(const std::vector<std::string>& queue, std::string_view path) {
  // The swap needs a copy it can change. After the first swap kept holds the process's own
  // entries, and the second puts them back before any check is made.
  std::vector<std::string> kept = queue;
  PatternQueue().swap(kept);
  auto decided = ApplyFilters(path);
  PatternQueue().swap(kept);
  EXPECT_TRUE(decided.ok());
  // A failed decision counts as false, and the test of ok() comes first so that an empty result is
  // never dereferenced.
  return decided.ok() && *decided;
}

TEST(PatternTest, LastMatchingEntryDecides) {
  using Q = std::vector<std::string>;
  // An include alone shuts nothing out, so run/log.txt stays under include:*.csv. For
  // LV0042_R1.fastq, exclude:* after the include drops the file and before it keeps it.
  // Directories don't hinder *.csv, but run doesn't match run/file. Matching heeds case, [!ab]
  // negates a set, and a backslash makes the star literal.
  struct C {
    Q queue;
    std::string path;
    bool want;
  } cases[] = {
      {{}, "any/file", true},
      {{"include:*.csv"}, "run/log.txt", true},
      {{"exclude:*", "include:*.csv"}, "run/report.csv", true},
      {{"exclude:*", "include:*.csv"}, "run/log.txt", false},
      {{"include:LV0042*", "exclude:*"}, "LV0042_R1.fastq", false},
      {{"exclude:*", "include:LV0042*"}, "LV0042_R1.fastq", true},
      {{"exclude:*", "include:LV0042*"}, "LV0057_R1.fastq", false},
      {{"exclude:*.log", "exclude:*.tmp"}, "a.log", false},
      {{"exclude:*.log", "exclude:*.tmp"}, "b.tmp", false},
      {{"exclude:*.log", "exclude:*.tmp"}, "c.txt", true},
      {{"exclude:x", "include:x"}, "x", true},
      {{"exclude:*.csv"}, "dir/sub/file.csv", false},
      {{"exclude:*.CSV"}, "file.csv", true},
      {{"exclude:*"}, ".hidden", false},
      {{"exclude:?.txt"}, "a.txt", false},
      {{"exclude:?.txt"}, "ab.txt", true},
      {{"exclude:[ab]*"}, "beta", false},
      {{"exclude:[!ab]*"}, "beta", true},
      {{"exclude:\\*.txt"}, "*.txt", false},
      {{"exclude:\\*.txt"}, "a.txt", true},
      {{"exclude:run"}, "run/file", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideWith(c.queue, c.path), c.want) << c.path << " after " << ::testing::PrintToString(c.queue);
  }
}

TEST(PatternTest, OptionsFillTheQueueInOrder) {
  std::size_t before = PatternQueue().size();
  IncludeExcludeHandler h;
  EXPECT_FALSE(h.Active());
  // Each call appends one entry at once, so the order of the calls is the order in the queue.
  ASSERT_FALSE(h.ExcludeFilters.UnmarshalFlag("*"));
  ASSERT_FALSE(h.IncludeFilters.UnmarshalFlag("*.csv"));
  EXPECT_TRUE(h.Active());
  ASSERT_EQ(PatternQueue().size(), before + 2);
  EXPECT_EQ(PatternQueue()[before], "exclude:*");
  EXPECT_EQ(PatternQueue()[before + 1], "include:*.csv");
  // ApplyFilters sees older entries too, but exclude:* matches any file and comes after them, so
  // only the two new entries affect the result.
  auto kept = ApplyFilters("report.csv");
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(*kept);
  EXPECT_FALSE(*ApplyFilters("report.txt"));
}

}  // namespace
}  // namespace cav::handlers

#include "cli/logger/logger.h"

namespace cav::handlers {
namespace {

// Collects what the logger writes in memory, reporting every byte as accepted.
class Capture : public cli::streams::WriteCloser {
 public:
  base::Result<size_t> Write(std::string_view data) override {
    text.append(data);
    return data.size();
  }
  base::Error Close() override { return {}; }
  std::string text;
};

TEST(PatternTest, DecisionsAreLoggedAtDebugLevel) {
  // Ownership is shared with the logger, so the test can still read the text after handing the
  // writers over.
  auto out = std::make_shared<Capture>();
  auto err = std::make_shared<Capture>();
  ASSERT_FALSE(cli::logger::Log().Start(out, err, nullptr, 3));
  // Here exclude:* first rejects the file, *.csv then takes it back, and x* doesn't match. Both
  // matches are logged, even the one that is overruled.
  EXPECT_TRUE(DecideWith({"exclude:*", "include:*.csv", "exclude:x*"}, "run/report.csv"));
  EXPECT_NE(err->text.find("excluding run/report.csv based on *"), std::string::npos) << err->text;
  EXPECT_NE(err->text.find("including run/report.csv based on *.csv"), std::string::npos) << err->text;
  EXPECT_EQ(err->text.find("based on x*"), std::string::npos) << "a pattern that does not match says nothing";
  EXPECT_NE(err->text.find("after all filters applied, file run/report.csv included: true"), std::string::npos);
  // Decision lines go to the error stream alone, leaving regular output untouched.
  EXPECT_EQ(out->text, "");
  // The logger outlives this test, so it is restarted on discarding streams at level 1 to keep
  // later tests' lines out of these captures.
  ASSERT_FALSE(cli::logger::Log().Start(cli::streams::Discard(), cli::streams::Discard(), nullptr, 1));
}

}  // namespace
}  // namespace cav::handlers

#include "handlers/patterns.h"

#include <gtest/gtest.h>

namespace cav::handlers {
namespace {

TEST(PatternTest, LastMatchingEntryDecides) {
  using Q = std::vector<std::string>;
  struct C {
    Q queue;
    std::string path;
    bool want;
  } cases[] = {
      {{}, "any/file", true},
      {{"include:*.csv"}, "run/log.txt", true},
      {{"exclude:*", "include:*.csv"}, "run/report.csv", true},
      {{"exclude:*", "include:*.csv"}, "run/log.txt", false},
      {{"include:NA12878*", "exclude:*"}, "NA12878_R1.fastq", false},
      {{"exclude:*", "include:NA12878*"}, "NA12878_R1.fastq", true},
      {{"exclude:*", "include:NA12878*"}, "NA12891_R1.fastq", false},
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
    EXPECT_EQ(ApplyFiltersOn(c.queue, c.path), c.want) << c.path << " after " << ::testing::PrintToString(c.queue);
  }
}

TEST(PatternTest, OptionsFillTheQueueInOrder) {
  std::size_t before = PatternQueue().size();
  IncludeExcludeHandler h;
  EXPECT_FALSE(h.Active());
  ASSERT_FALSE(h.ExcludeFilters.UnmarshalFlag("*"));
  ASSERT_FALSE(h.IncludeFilters.UnmarshalFlag("*.csv"));
  EXPECT_TRUE(h.Active());
  ASSERT_EQ(PatternQueue().size(), before + 2);
  EXPECT_EQ(PatternQueue()[before], "exclude:*");
  EXPECT_EQ(PatternQueue()[before + 1], "include:*.csv");
  auto kept = ApplyFilters("report.csv");
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(*kept);
  EXPECT_FALSE(*ApplyFilters("report.txt"));
}

}  // namespace
}  // namespace cav::handlers

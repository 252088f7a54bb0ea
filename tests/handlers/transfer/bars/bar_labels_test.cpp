// What a bar's line says of its file: how full it reads as it ends, and
// labels that tell the files of one drawing apart, in every state and at
// every width where what differs fits.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "handlers/transfer/pool_bars.h"

namespace cav::handlers::transfer::bar_labels_test {
namespace {

using namespace std::chrono_literals;
using Ending = ProgressBar::Ending;
using Full = ProgressBar::Full;

void End(ProgressBar& bar, Ending how) {
  switch (how) {
    case Ending::kDone:
      bar.Finish();
      break;
    case Ending::kFailed:
      bar.Fail();
      break;
    case Ending::kCancelled:
      bar.Cancel();
      break;
    case Ending::kRunning:
      break;
  }
}

// A bar that ended badly shows what was counted (for an upload, what the
// store acknowledged) and never reads 100 %, nor is its bar drawn full,
// whatever it counted; a running upload's bar is short of full until it
// is finished; a download's is full once every byte is written.
TEST(BarMeasureTest, OnlyABarThatEndedWellReadsFull) {
  struct Case {
    Full full;
    Ending how;
    std::int64_t counted;  // of 667648 bytes
    std::string figures;
    bool barFull;
  } cases[] = {
      {Full::kFinished, Ending::kCancelled, 667648, "652.00 KiB / 652.00 KiB  99% cancelled", false},
      {Full::kFinished, Ending::kFailed, 667648, "652.00 KiB / 652.00 KiB  99% failed", false},
      {Full::kFinished, Ending::kFailed, 333824, "326.00 KiB / 652.00 KiB  50% failed", false},
      {Full::kFinished, Ending::kCancelled, 0, "0 B / 652.00 KiB   0% cancelled", false},
      {Full::kFinished, Ending::kRunning, 667648, "652.00 KiB / 652.00 KiB  99%", false},
      {Full::kFinished, Ending::kDone, 667648, "652.00 KiB / 652.00 KiB 100%", true},
      {Full::kCounted, Ending::kCancelled, 667648, "652.00 KiB / 652.00 KiB  99% cancelled", false},
      {Full::kCounted, Ending::kFailed, 667648, "652.00 KiB / 652.00 KiB  99% failed", false},
      {Full::kCounted, Ending::kRunning, 667648, "652.00 KiB / 652.00 KiB 100%", true},
      {Full::kCounted, Ending::kDone, 667648, "652.00 KiB / 652.00 KiB 100%", true},
  };
  auto now = std::chrono::steady_clock::now() + 2s;
  for (const auto& c : cases) {
    ProgressBar bar("instrument_part32.bin ", 667648, ProgressBar::Options{.bytes = true, .full = c.full});
    bar.Add(c.counted);
    End(bar, c.how);
    std::string line = ProgressBar::RenderAll({&bar}, {&bar}, 100, now).front();
    SCOPED_TRACE(line);
    EXPECT_NE(line.find(" " + c.figures), std::string::npos);
    EXPECT_TRUE(line.ends_with(c.figures));
    EXPECT_EQ(line.find("=]") != std::string::npos, c.barFull);
  }
}

// A bar that ended badly and counted all but nothing of a file of no
// bytes reads 0 %, like one that counted nothing.
TEST(BarMeasureTest, AnEmptyFileThatFailedReadsNothing) {
  ProgressBar bar("empty.txt ", 0, ProgressBar::Options{.bytes = true, .full = Full::kFinished});
  bar.Fail();
  std::string line = ProgressBar::RenderAll({&bar}, {&bar}, 100, std::chrono::steady_clock::now()).front();
  EXPECT_TRUE(line.ends_with("0 B / 0 B   0% failed")) << line;
}

// Percentages are rounded down: a bar reads 100 % only once it is full,
// whatever is left short of it (a download's summary bar with 996 of 1,001
// files ended, a file of 4 PiB with one byte to go).
TEST(BarMeasureTest, APercentageIsRoundedDownAndReadsFullOnlyOnceFull) {
  struct Case {
    std::int64_t total, counted;
    Full full;
    Ending how;
    std::string figures;  // how the line ends
  } cases[] = {
      {1001, 996, Full::kCounted, Ending::kRunning, "996 / 1001  99%"},
      {1001, 1000, Full::kCounted, Ending::kRunning, "1000 / 1001  99%"},
      {1001, 1001, Full::kCounted, Ending::kRunning, "1001 / 1001 100%"},
      {1001, 1001, Full::kCounted, Ending::kDone, "1001 / 1001 100%"},
      {1001, 996, Full::kCounted, Ending::kDone, "996 / 1001  99%"},
      {1000, 9, Full::kCounted, Ending::kRunning, "9 / 1000   0%"},
      {1000, 999, Full::kFinished, Ending::kRunning, "999 / 1000  99%"},
      {std::int64_t{1} << 52, (std::int64_t{1} << 52) - 1, Full::kCounted, Ending::kRunning,
       "4503599627370495 / 4503599627370496  99%"},
  };
  auto now = std::chrono::steady_clock::now() + 2s;
  for (const auto& c : cases) {
    ProgressBar bar("Completed files ", c.total, ProgressBar::Options{.full = c.full});
    bar.Add(c.counted);
    End(bar, c.how);
    std::string line = ProgressBar::RenderAll({&bar}, {&bar}, 100, now).front();
    EXPECT_TRUE(line.ends_with(" " + c.figures)) << line;
    EXPECT_EQ(line.find("=]") != std::string::npos, c.counted == c.total) << line;
  }
}

// The label of a bar's line: the name as drawn, without its padding (the
// names of these tests have no blanks).
std::string Label(const std::string& line) { return line.substr(0, line.find(' ')); }

std::vector<std::string> FastqNames() {
  // Four lanes, both mates, five numbered parts each: 40 files.
  std::vector<std::string> names;
  for (int lane = 1; lane <= 4; ++lane) {
    for (int mate = 1; mate <= 2; ++mate) {
      for (int part = 1; part <= 5; ++part) {
        names.push_back(fmt::format("TissueQ_S1_L00{}_R{}_00{}.fastq.gz", lane, mate, part));
      }
    }
  }
  return names;
}

struct FileSet {
  const char* what;
  std::vector<std::string> names;
  bool speed;       // download bars, with their rate and time left
  int narrowest;    // the fewest terminal columns in which every state keeps the labels apart
};

std::vector<FileSet> Sets() {
  return {
      {"an upload of four lanes, two mates and five parts", FastqNames(), false, 17},
      {"a download of two samples' mates",
       {"Cohort2_NormalA_S1_L001_R1_001.fastq.gz", "Cohort2_NormalA_S1_L001_R2_001.fastq.gz",
        "Cohort2_NormalB_S1_L001_R1_001.fastq.gz", "Cohort2_NormalB_S1_L001_R2_001.fastq.gz"},
       true, 24},
      {"a download of mates", {"KidneyC_S1_L001_R1_001.fastq.gz", "KidneyC_S1_L001_R2_001.fastq.gz"}, true, 12},
      {"the lanes of a run",
       {"Data/Signals/L001/s_1_1101.filter.bin", "Data/Signals/L002/s_1_1101.filter.bin",
        "Data/Signals/L003/s_1_1101.filter.bin", "Data/Signals/L004/s_1_1101.filter.bin"},
       false, 11},
      {"numbered parts",
       {"reference_genome_assembly_chunk_01.fa.gz", "reference_genome_assembly_chunk_02.fa.gz",
        "reference_genome_assembly_chunk_10.fa.gz", "reference_genome_assembly_chunk_11.fa.gz"},
       true, 11},
      {"samples whose numbers start alike",
       {"LiverA_S1_L001_R1_001.fastq.gz", "LiverA_S10_L001_R1_001.fastq.gz", "LiverA_S11_L001_R1_001.fastq.gz",
        "LiverA_S2_L001_R1_001.fastq.gz"},
       false, 11},
      {"a run's files", {"RunInfo.xml", "RunParameters.xml", "Data/Signals/L001/s_1_1101.filter.bin"}, false, 11},
  };
}

// What each bar of a set has done: the states of the lines a person sees.
enum class State { kRunning, kFailedAndCancelled, kDone, kMixed };

const char* StateName(State s) {
  switch (s) {
    case State::kRunning:
      return "running";
    case State::kFailedAndCancelled:
      return "one failed, the others cancelled";
    case State::kDone:
      return "done";
    case State::kMixed:
      return "done, running, failed and cancelled";
  }
  return "";
}

std::vector<ProgressBarPtr> Bars(const FileSet& set, State state) {
  std::vector<ProgressBarPtr> bars;
  for (size_t i = 0; i < set.names.size(); ++i) {
    auto bar = std::make_shared<ProgressBar>(
        set.names[i] + " ", 3 << 20,
        ProgressBar::Options{.bytes = true, .speed = set.speed, .full = set.speed ? Full::kCounted : Full::kFinished});
    switch (state) {
      case State::kRunning:
        bar->Add(static_cast<std::int64_t>(i + 1) << 14);
        break;
      case State::kFailedAndCancelled:
        bar->Add(1 << 20);
        End(*bar, i == 2 ? Ending::kFailed : Ending::kCancelled);
        break;
      case State::kDone:
        bar->Add(3 << 20);
        bar->Finish();
        break;
      case State::kMixed: {
        constexpr Ending kEndings[] = {Ending::kDone, Ending::kRunning, Ending::kFailed, Ending::kCancelled};
        bar->Add(2 << 20);
        End(*bar, kEndings[i % 4]);
        break;
      }
    }
    bars.push_back(std::move(bar));
  }
  return bars;
}

// Every label of a drawing differs from the others, at every width down to
// where what tells the names apart no longer fits beside what a line keeps
// last (a bar's ending mark), whatever the bars have done; the lines fit.
TEST(BarLabelsTest, LabelsStayApartInEveryStateWhereWhatDiffersFits) {
  auto now = std::chrono::steady_clock::now() + 2s;
  for (const FileSet& set : Sets()) {
    for (State state : {State::kRunning, State::kFailedAndCancelled, State::kDone, State::kMixed}) {
      std::vector<ProgressBarPtr> bars = Bars(set, state);
      std::vector<const ProgressBar*> frame;
      for (const auto& b : bars) frame.push_back(b.get());
      for (int columns = 140; columns >= set.narrowest; --columns) {
        // The display draws one column less than the terminal has.
        std::vector<std::string> lines = ProgressBar::RenderAll(frame, frame, columns - 1, now);
        SCOPED_TRACE(fmt::format("{}, {}, at {} columns:\n{}", set.what, StateName(state), columns,
                                 fmt::join(lines, "\n")));
        ASSERT_EQ(lines.size(), set.names.size());
        std::map<std::string, int> labels;
        for (const auto& line : lines) {
          EXPECT_LE(base::utf8::DisplayWidth(line), static_cast<size_t>(columns - 1));
          ++labels[Label(line)];
        }
        for (const auto& [label, n] : labels) ASSERT_EQ(n, 1) << label;
      }
    }
  }
}

// The drawings that read alike before: after a refusal at 60 columns,
// download mates at 80 and 60 columns, and forty files done at 20 columns.
// Each label keeps the words where its name differs.
TEST(BarLabelsTest, TheLabelsOfEachFileSayWhatSetsItApart) {
  auto now = std::chrono::steady_clock::now() + 2s;
  struct Case {
    size_t set;
    State state;
    int columns;
    std::vector<std::string> kept;  // what the labels of the first files hold, in order
  } cases[] = {
      {0, State::kFailedAndCancelled, 60, {"L001_R1_001", "L001_R1_002", "L001_R1_003"}},
      {0, State::kRunning, 60, {"L001_R1_001", "L001_R1_002", "L001_R1_003"}},
      {0, State::kDone, 20, {"L001_R1_001", "L001_R1_002", "L001_R1_003"}},
      {0, State::kFailedAndCancelled, 20, {"L001_R1_001", "L001_R1_002", "L001_R1_003"}},
      {1, State::kRunning, 80, {"NormalA_S1_L001_R1", "NormalA_S1_L001_R2", "NormalB_S1_L001_R1"}},
      {1, State::kRunning, 60, {"NormalA_S1_L001_R1", "NormalA_S1_L001_R2", "NormalB_S1_L001_R1"}},
      {1, State::kFailedAndCancelled, 60, {"NormalA_S1_L001_R1", "NormalA_S1_L001_R2", "NormalB_S1_L001_R1"}},
  };
  const std::vector<FileSet> sets = Sets();
  for (const auto& c : cases) {
    std::vector<ProgressBarPtr> bars = Bars(sets[c.set], c.state);
    std::vector<const ProgressBar*> frame;
    for (const auto& b : bars) frame.push_back(b.get());
    std::vector<std::string> lines = ProgressBar::RenderAll(frame, frame, c.columns - 1, now);
    SCOPED_TRACE(fmt::format("{}, {}, at {} columns:\n{}", sets[c.set].what, StateName(c.state), c.columns,
                             fmt::join(lines, "\n")));
    if (std::getenv("SHOW")) std::printf("%s\n", fmt::format("{}\n", fmt::join(lines, "\n")).c_str());
    for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_NE(Label(lines[i]).find(c.kept[i]), std::string::npos);
    // A bar that ended badly still says so.
    if (c.state == State::kFailedAndCancelled) {
      EXPECT_TRUE(lines[2].ends_with(" failed") || lines[2].ends_with(" f")) << lines[2];
      EXPECT_TRUE(lines[0].ends_with(" cancelled") || lines[0].ends_with(" c")) << lines[0];
    }
  }
}

}  // namespace
}  // namespace cav::handlers::transfer::bar_labels_test

namespace cav::handlers::transfer::bar_labels_test {
namespace {

std::vector<std::string> MatesAndParts(const std::string& head) {
  std::vector<std::string> names;
  for (int mate = 1; mate <= 2; ++mate) {
    for (int part = 1; part <= 3; ++part) names.push_back(fmt::format("{}L001_R{}_00{}.fastq.gz", head, mate, part));
  }
  return names;
}

// A cut name takes its whole column: the columns that the words where it
// differs leave go to its head, which names the sample, before the words
// after them; plain names do the same.
TEST(BarLabelsTest, ACutNameFillsItsColumn) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool speed;
    int columns;
    std::string first;  // the first line's label
  } cases[] = {
      {"upload mates at 60", FastqNames(), false, 60, "Tiss...L001_R1_001..."},
      {"download mates at 60", MatesAndParts("Cohort2_NormalA_S1_"), true, 60, "Co...R1_001..."},
      {"download mates at 63", MatesAndParts("Cohort2_NormalA_S1_"), true, 63, "Cohor...R1_001..."},
      {"upload mates at 50", MatesAndParts("S1_"), false, 50, "S1...R1_001"},
      {"upload mates at 37", MatesAndParts("S1_"), false, 37, "S1...R1_001"},
      {"plain names at 60",
       {"LongPlainFileName_number_one.txt", "LongPlainFileName_number_two.txt"},
       false,
       60,
       "LongPlain...r_one.txt"},
  };
  auto now = std::chrono::steady_clock::now() + 2s;
  for (const auto& c : cases) {
    FileSet set{c.what, c.names, c.speed, 0};
    std::vector<ProgressBarPtr> bars = Bars(set, State::kRunning);
    std::vector<const ProgressBar*> frame;
    for (const auto& b : bars) frame.push_back(b.get());
    // The display draws one column less than the terminal has.
    std::vector<std::string> lines = ProgressBar::RenderAll(frame, frame, c.columns - 1, now);
    SCOPED_TRACE(fmt::format("{}:\n{}", c.what, fmt::join(lines, "\n")));
    ASSERT_EQ(lines.size(), c.names.size());
    EXPECT_EQ(Label(lines[0]), c.first);
    std::set<std::string> labels;
    for (const auto& line : lines) {
      const std::string label = Label(line);
      labels.insert(label);
      // One blank after the label, then the bar or the figures.
      ASSERT_GT(line.size(), label.size() + 1) << line;
      EXPECT_NE(line[label.size() + 1], ' ') << line;
    }
    EXPECT_EQ(labels.size(), c.names.size());
  }
}

}  // namespace
}  // namespace cav::handlers::transfer::bar_labels_test

// The multi-bar display on a fake terminal of fixed size: what it draws,
// where it moves the cursor, and how it fits lines into the columns.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/env.h"
#include "base/utf8.h"
#include "handlers/transfer/bars/fake_terminal.h"
#include "handlers/transfer/pool_bars.h"
#include "support/wait.h"

namespace cav::handlers::transfer {
namespace {

using testing::FakeTerminal;
using namespace std::chrono_literals;

// One bar's line, drawn alone.
std::string Line(const ProgressBar& bar, int width, std::chrono::steady_clock::time_point now) {
  return ProgressBar::RenderAll({&bar}, {&bar}, width, now).front();
}

constexpr auto kNever = std::chrono::hours(1);

// Counts as plain numbers; sizes in byte units (an upload's bar); sizes with
// the rate and time left (a download's).
constexpr ProgressBar::Options kCounts{}, kSizes{.bytes = true}, kSizesAndRate{.bytes = true, .speed = true};

int Count(const std::vector<std::string>& lines, const std::string& needle) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

bool OnScreen(const FakeTerminal& term, const std::string& needle) { return Count(term.Screen(), needle) > 0; }

std::string Name(int i) { return fmt::format("LiverA_S{}_L001_R1_001.fastq.gz", i); }

// 45 files in a 30-row terminal below 20 lines of earlier output: two large
// files stay in flight while the others come and go, five at a time.
TEST(BarDisplayTest, BarsThatDoNotFitKeepTheRunningOnesInPlace) {
  auto term = std::make_shared<FakeTerminal>(120, 30);
  for (int i = 0; i < 20; ++i) term->Print(fmt::format("earlier line {}\n", i));
  term->MarkOrigin();
  BarDisplay display(term, kNever);
  ASSERT_FALSE(display.Start());
  std::vector<ProgressBarPtr> bars;
  const std::set<int> large = {3, 31};
  for (int step = 0; step < 9; ++step) {
    for (int i = step * 5; i < step * 5 + 5; ++i) {
      bars.push_back(std::make_shared<ProgressBar>(Name(i) + " ", large.count(i) ? 30 << 20 : 1 << 20, kSizes));
      display.Add(bars.back());
    }
    for (int i = 0; i < static_cast<int>(bars.size()); ++i) {
      if (large.count(i)) {
        bars[i]->Add(1 << 20);
      } else if (i < step * 5) {
        bars[i]->Add((1 << 20) - bars[i]->current());  // the earlier ones are done
      }
    }
    display.Refresh();
    display.Refresh();
    ASSERT_FALSE(term->movedAboveOrigin()) << "step " << step;
    ASSERT_FALSE(term->wrapped()) << "step " << step;
    // Nothing of the display scrolls away while it runs.
    EXPECT_EQ(Count(term->Scrollback(), ".fastq.gz"), 0) << "step " << step;
    for (int i : large) {
      if (i < static_cast<int>(bars.size())) {
        EXPECT_TRUE(OnScreen(*term, Name(i))) << "step " << step << ": " << Name(i);
      }
    }
    for (int i = 0; i < static_cast<int>(bars.size()); ++i) EXPECT_LE(Count(term->Screen(), Name(i) + " "), 1);
  }
  // 45 bars: 38 done; the two large ones and the last five are running.
  EXPECT_TRUE(OnScreen(*term, "38 files finished")) << fmt::format("{}", fmt::join(term->Screen(), "\n"));
  EXPECT_TRUE(OnScreen(*term, Name(44)));
  EXPECT_FALSE(OnScreen(*term, Name(0) + " "));
  EXPECT_EQ(Count(term->Screen(), ".fastq.gz"), 7);

  for (auto& b : bars) b->Finish();
  display.Stop();
  // The final drawing lists every file once; the earlier output is intact.
  std::vector<std::string> all = term->AllLines();
  for (int i = 0; i < 45; ++i) EXPECT_EQ(Count(all, Name(i) + " "), 1) << Name(i);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(std::count(all.begin(), all.end(), fmt::format("earlier line {}", i)), 1) << i;
  EXPECT_EQ(Count(all, "finished"), 0);
  EXPECT_FALSE(term->movedAboveOrigin());
  EXPECT_FALSE(term->wrapped());
  EXPECT_TRUE(term->unknown().empty());
}

TEST(BarDisplayTest, MoreRunningBarsThanRowsCountTheHiddenOnes) {
  auto term = std::make_shared<FakeTerminal>(80, 10);
  term->MarkOrigin();
  BarDisplay display(term, kNever);
  std::vector<ProgressBarPtr> bars;
  for (int i = 0; i < 14; ++i) {
    bars.push_back(std::make_shared<ProgressBar>(Name(i) + " ", 100, kSizes));
    display.Add(bars.back());
  }
  bars[0]->Finish();
  display.Refresh();
  display.Refresh();
  EXPECT_FALSE(term->movedAboveOrigin());
  EXPECT_TRUE(term->Scrollback().empty());
  // Nine lines above the cursor: the count and the first eight running.
  EXPECT_EQ(term->Screen()[0], "1 file finished, 5 more in progress");
  EXPECT_TRUE(OnScreen(*term, Name(1) + " "));
  EXPECT_TRUE(OnScreen(*term, Name(8) + " "));
  EXPECT_FALSE(OnScreen(*term, Name(9) + " "));
  EXPECT_EQ(term->Screen()[9], "");
}

// The count line of a display whose bars do not fit its rows, at every
// width: it shortens its words and keeps every figure whole.
TEST(BarDisplayTest, TheCountOfHiddenBarsKeepsItsFiguresWholeAtEveryWidth) {
  struct Case {
    int finished, running;
    int columns;  // the display takes one column less
    std::string want;
  } cases[] = {
      {0, 32, 120, "0 files finished, 24 more in progress"},
      {0, 32, 38, "0 files finished, 24 more in progress"},
      {0, 32, 37, "0 finished, 24 more in progress"},
      {0, 32, 32, "0 finished, 24 more in progress"},
      {0, 32, 31, "0 done, 24 more"},
      {0, 32, 21, "0 done, 24 more"},
      {0, 32, 16, "0 done, 24 more"},
      {0, 32, 15, "0 done"},
      {0, 32, 7, "0 done"},
      {0, 32, 6, ""},
      {0, 32, 2, ""},
      {1, 9, 40, "1 file finished, 1 more in progress"},
      {21, 3, 20, "21 files finished"},
      {21, 3, 17, "21 finished"},
      {21, 3, 11, "21 done"},
      {21, 9, 20, "21 done, 1 more"},
      {21, 9, 15, "21 done"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(fmt::format("{} finished, {} running, {} columns", k.finished, k.running, k.columns));
    // Ten rows: the count, eight bars and the cursor's row.
    auto term = std::make_shared<FakeTerminal>(k.columns, 10);
    term->MarkOrigin();
    BarDisplay display(term, kNever);
    std::vector<ProgressBarPtr> bars;
    for (int i = 0; i < k.finished + k.running; ++i) {
      bars.push_back(std::make_shared<ProgressBar>(Name(i) + " ", 100, kSizes));
      if (i < k.finished) bars.back()->Finish();
      display.Add(bars.back());
    }
    display.Refresh();
    EXPECT_EQ(term->Screen()[0], k.want);
    EXPECT_FALSE(term->wrapped());
  }
}

// The display reads the time from the clock the bars were made with.
TEST(BarDisplayTest, RatesAreTakenOnTheClockOfTheBars) {
  base::FakeEnv env;
  auto term = std::make_shared<FakeTerminal>(100, 5);
  term->MarkOrigin();
  BarDisplay display(term, kNever, 140, env);
  auto bar = std::make_shared<ProgressBar>("reads.fastq.gz ", 3 << 20, kSizesAndRate, env);
  display.Add(bar);
  bar->Add(1 << 20);
  env.Advance(2s);
  display.Refresh();
  EXPECT_NE(term->Screen()[0].find(" 1.00 MiB / 3.00 MiB  33% 512.00 KiB/s 4s"), std::string::npos)
      << term->Screen()[0];
}

TEST(BarDisplayTest, AShorterDrawingLeavesNothingBelowIt) {
  auto term = std::make_shared<FakeTerminal>(80, 12);
  term->MarkOrigin();
  BarDisplay display(term, kNever);
  std::vector<ProgressBarPtr> bars;
  for (int i = 0; i < 11; ++i) {
    bars.push_back(std::make_shared<ProgressBar>(Name(i) + " ", 100, kCounts));
    display.Add(bars.back());
  }
  display.Refresh();  // 11 lines fit
  EXPECT_EQ(Count(term->Screen(), ".fastq.gz"), 11);
  bars.push_back(std::make_shared<ProgressBar>(Name(11) + " ", 100, kCounts));
  display.Add(bars.back());
  for (int i = 0; i < 10; ++i) bars[i]->Add(100);
  display.Refresh();  // 12 do not: the count and two bars
  std::vector<std::string> screen = term->Screen();
  EXPECT_EQ(screen[0], "10 files finished");
  EXPECT_EQ(Count(screen, ".fastq.gz"), 2);
  for (size_t r = 3; r < screen.size(); ++r) EXPECT_EQ(screen[r], "") << r;
}

// Lines fit the columns whatever the name: the figures stay whole, the name
// gives way, and no cut falls inside a character.
TEST(BarDisplayTest, LinesFitTheColumnsAndKeepTheirFigures) {
  struct Case {
    std::string name;
    int width;
    bool speed;
    bool nameWhole;
  } cases[] = {
      {"reads.fastq.gz", 58, true, false},
      {"reads.fastq.gz", 59, true, true},
      {"reads.fastq.gz", 140, false, true},
      {std::string(70, 'a') + "_R2_001.fastq.gz", 60, true, false},
      {std::string(70, 'b') + "_R2_001.fastq.gz", 60, false, false},
      {"標本データ長い名前の試料ファイル_第一レーン_R1_001.fastq.gz", 40, false, false},
      {"標本データ長い名前の試料ファイル_第一レーン_R1_001.fastq.gz", 41, true, false},
      {"échantillon-très-long-nommé-ainsi-pour-le-test-R1.fastq.gz", 50, false, false},
      {"cafe\xcc\x81-combining-mark-in-a-long-file-name-R1.fastq.gz", 45, false, false},
  };
  auto now = std::chrono::steady_clock::now() + 2s;
  for (const auto& k : cases) {
    ProgressBar bar(k.name + " ", 3 << 20, ProgressBar::Options{.bytes = true, .speed = k.speed});
    bar.Add(3 << 19);
    std::string line = Line(bar, k.width, now);
    SCOPED_TRACE(k.name + " at " + std::to_string(k.width) + ": " + line);
    EXPECT_LE(base::utf8::DisplayWidth(line), static_cast<size_t>(k.width));
    EXPECT_NE(line.find(" 1.50 MiB / 3.00 MiB  50%"), std::string::npos);
    EXPECT_EQ(line.find("\xef\xbf\xbd"), std::string::npos);  // no character was split
    for (size_t at = 0; at < line.size();) {
      auto [r, len] = base::utf8::Decode(std::string_view(line).substr(at));
      ASSERT_NE(r, base::utf8::kError) << "invalid UTF-8 at byte " << at;
      at += len;
    }
    if (k.nameWhole) {
      EXPECT_EQ(line.rfind(k.name + " ", 0), 0u);
    } else {
      // Both ends of the name are kept around the elision.
      EXPECT_NE(line.find("..."), std::string::npos);
      EXPECT_EQ(line.rfind(std::string(base::utf8::CutToWidth(k.name, 2)), 0), 0u);
      EXPECT_NE(line.find(k.name.substr(k.name.size() - 3) + " "), std::string::npos);
    }
  }
  // Long names that differ near their end: at 60 columns the names are
  // shortened and the figures stay, rate and time left included.
  ProgressBar r1(std::string(40, 'x') + "_R1_001.fastq.gz ", 16 << 20, kSizesAndRate);
  ProgressBar r2(std::string(40, 'x') + "_R2_001.fastq.gz ", 16 << 20, kSizesAndRate);
  r1.Add(10 << 20);
  r2.Add(10 << 20);
  for (const std::string& line : {Line(r1, 59, now), Line(r2, 59, now)}) {
    EXPECT_LE(base::utf8::DisplayWidth(line), 59u) << line;
    EXPECT_NE(line.find("..."), std::string::npos) << line;
    EXPECT_NE(line.find(" 10.00 MiB / 16.00 MiB  62% "), std::string::npos) << line;
    EXPECT_NE(line.find("/s "), std::string::npos) << line;
  }
  // With room to spare the rate and time left are kept.
  EXPECT_NE(Line(r1, 100, now).find("/s"), std::string::npos);
  // Too narrow for the figures: the line is cut, never longer.
  ProgressBar narrow(std::string(30, 'n') + " ", 100, kSizesAndRate);
  EXPECT_LE(base::utf8::DisplayWidth(Line(narrow, 12, now)), 12u);
}

// A bar shortens its name before it gives up a figure: the counts' finer
// units go first, then the name is cut; the bar, the rate and the time left
// go only when even the shortest name leaves no room for them, the bar first.
TEST(BarDisplayTest, ABarShortensItsNameBeforeItGivesUpAFigure) {
  const std::string name = "sample_000_S1_L001_R1_001.fastq.gz";
  auto now = std::chrono::steady_clock::now() + 2s;
  ProgressBar bar(name + " ", 3'000'000, kSizesAndRate);
  bar.Add(2'160'000);
  struct Case {
    int width;
    bool nameWhole, bar, rate;
    bool finerUnits;  // the counts' column as wide as "1023.99 KiB"
  } cases[] = {
      {140, true, true, true, true},    {95, true, true, true, true},    {94, true, true, true, false},
      {92, true, true, true, false},    {91, false, true, true, false},  {66, false, true, true, false},
      {65, false, false, true, false},  {59, false, false, true, false}, {53, false, false, true, false},
      {52, false, true, false, false},  {46, false, true, false, false}, {45, false, false, false, false},
  };
  for (const auto& c : cases) {
    std::string line = Line(bar, c.width, now);
    SCOPED_TRACE(std::to_string(c.width) + ": " + line);
    EXPECT_LE(base::utf8::DisplayWidth(line), static_cast<size_t>(c.width));
    EXPECT_NE(line.find(" 2.06 MiB / 2.86 MiB  72%"), std::string::npos);
    EXPECT_EQ(line.find("    2.06 MiB") != std::string::npos, c.finerUnits);
    EXPECT_EQ(line.rfind(name + " ", 0) == 0, c.nameWhole);
    EXPECT_EQ(line.find(" [") != std::string::npos && line.find("]") != std::string::npos, c.bar);
    // The rate and the time left come together while the bar runs.
    EXPECT_EQ(line.find("/s ") != std::string::npos, c.rate);
    EXPECT_EQ(line.size() > 1 && line.back() == 's' && std::isdigit(static_cast<unsigned char>(line[line.size() - 2])),
              c.rate);
    if (!c.nameWhole) {
      // Both ends of the name are kept around the elision.
      EXPECT_EQ(line.rfind("sa", 0), 0u);
      EXPECT_NE(line.find("..."), std::string::npos);
    }
  }
}

// The download bar of a 60-column terminal: the name is shortened, and the
// counts, percentage, rate and time left are all drawn.
TEST(BarDisplayTest, SixtyColumnsKeepTheRateAndTimeLeftOfADownload) {
  auto term = std::make_shared<FakeTerminal>(60, 20);
  BarDisplay display(term, kNever);
  const std::string name = "sample_000_S1_L001_R1_001.fastq.gz";
  auto bar = std::make_shared<ProgressBar>(name + " ", 3'000'000, kSizesAndRate);
  bar->Add(2'160'000);
  display.Add(bar);
  display.Refresh();
  std::string first = term->Screen()[0];
  EXPECT_LE(base::utf8::DisplayWidth(first), 59u) << first;
  EXPECT_EQ(first.find(name), std::string::npos) << first;
  EXPECT_NE(first.find(" 2.06 MiB / 2.86 MiB  72% "), std::string::npos) << first;
  EXPECT_NE(first.find("/s "), std::string::npos) << first;
  EXPECT_FALSE(term->wrapped());
  display.Stop();
}

// The label of a bar's line: the name as drawn, without its padding (the
// names of these tests have no blanks).
std::string Label(const std::string& line) { return line.substr(0, line.find(' ')); }

// Names that differ only inside them (mates, lanes, numbered parts) keep
// what sets them apart when they are cut, in upload bars and in download
// bars with their rate, running or ended badly: at 60, 49 and 20 columns
// every bar has a label of its own, naming its mate, lane or part, with as
// much of the name's head as fits.
TEST(BarDisplayTest, CutNamesKeepWhatTellsThemApart) {
  struct Files {
    const char* what;
    std::vector<std::pair<std::string, std::string>> names;  // name, what tells it apart
  } sets[] = {
      {"mates",
       {{"KidneyC_S1_L001_R1_001.fastq.gz", "R1"}, {"KidneyC_S1_L001_R2_001.fastq.gz", "R2"}}},
      {"lanes of a run",
       {{"Data/Signals/L001/s_1_1101.filter.bin", "L001"}, {"Data/Signals/L002/s_1_1101.filter.bin", "L002"},
        {"Data/Signals/L003/s_1_1101.filter.bin", "L003"}, {"Data/Signals/L004/s_1_1101.filter.bin", "L004"}}},
      {"lanes of a sample",
       {{"TN-014-T_S1_L001_R1_001.fastq.gz", "L001"}, {"TN-014-T_S1_L002_R1_001.fastq.gz", "L002"},
        {"TN-014-T_S1_L003_R1_001.fastq.gz", "L003"}, {"TN-014-T_S1_L004_R1_001.fastq.gz", "L004"}}},
      {"numbered parts",
       {{"reference_genome_assembly_chunk_01.fa.gz", "01."}, {"reference_genome_assembly_chunk_02.fa.gz", "02."},
        {"reference_genome_assembly_chunk_03.fa.gz", "03."}}},
      {"a run's files", {{"RunInfo.xml", "RunI"}, {"RunParameters.xml", "RunP"}}},
  };
  auto now = std::chrono::steady_clock::now() + 2s;
  for (const auto& set : sets) {
    for (int columns : {60, 49, 20}) {
      for (bool speed : {false, true}) {
        for (bool endedBadly : {false, true}) {
          std::vector<ProgressBarPtr> bars;
          std::vector<const ProgressBar*> frame;
          for (const auto& [name, apart] : set.names) {
            bars.push_back(std::make_shared<ProgressBar>(name + " ", 6354000, ProgressBar::Options{.bytes = true, .speed = speed}));
            bars.back()->Add(3 << 20);
            frame.push_back(bars.back().get());
          }
          if (endedBadly) {
            bars[0]->Fail();
            for (auto& b : bars) b->Cancel();
          }
          // The display draws one column less than the terminal has.
          std::vector<std::string> lines = ProgressBar::RenderAll(frame, frame, columns - 1, now);
          SCOPED_TRACE(fmt::format("{} at {} columns, speed {}, ended badly {}:\n{}", set.what, columns, speed,
                                   endedBadly, fmt::join(lines, "\n")));
          ASSERT_EQ(lines.size(), set.names.size());
          std::set<std::string> labels;
          for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(base::utf8::DisplayWidth(lines[i]), static_cast<size_t>(columns - 1));
            std::string label = Label(lines[i]);
            labels.insert(label);
            EXPECT_NE(label.find(set.names[i].second), std::string::npos) << label;
          }
          EXPECT_EQ(labels.size(), set.names.size());
        }
      }
    }
  }
  // With room for the differing tail, the head takes the rest: the mates of
  // an upload at 60 columns.
  ProgressBar r1("KidneyC_S1_L001_R1_001.fastq.gz ", 6354000, kSizes);
  ProgressBar r2("KidneyC_S1_L001_R2_001.fastq.gz ", 6354000, kSizes);
  std::vector<std::string> lines = ProgressBar::RenderAll({&r1, &r2}, {&r1, &r2}, 59, now);
  EXPECT_EQ(Label(lines[0]), "Kid...R1_001.fastq.gz") << lines[0];
  EXPECT_EQ(Label(lines[1]), "Kid...R2_001.fastq.gz") << lines[1];
}

// An upload's bar is full only once its file has completed: with every
// byte acknowledged it stays below 100 %, running, and not among the
// finished of the count line, at every width and height; Finish fills it.
TEST(BarDisplayTest, AnUploadBarIsFullOnlyOnceFinished) {
  struct Size {
    int columns, rows;
  } sizes[] = {{120, 30}, {60, 20}, {60, 4}, {20, 10}, {20, 3}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(fmt::format("{}x{}", size.columns, size.rows));
    auto term = std::make_shared<FakeTerminal>(size.columns, size.rows);
    term->MarkOrigin();
    BarDisplay display(term, kNever);
    std::vector<ProgressBarPtr> bars;
    for (int i = 0; i < 4; ++i) {
      bars.push_back(std::make_shared<ProgressBar>(Name(i) + " ", 3006,
                                                   ProgressBar::Options{.bytes = true, .full = ProgressBar::Full::kFinished}));
      bars.back()->Add(i == 0 ? 3000 : 3006);  // every byte acknowledged, but the first's last few
      display.Add(bars.back());
    }
    // A download's bar is full once its bytes are written.
    auto download = std::make_shared<ProgressBar>(Name(4) + " ", 3006, kSizes);
    download->Add(3006);
    display.Add(download);
    for (const auto& b : bars) EXPECT_FALSE(b->done());
    EXPECT_TRUE(download->done());
    display.Refresh();
    std::vector<std::string> screen = term->Screen();
    SCOPED_TRACE(fmt::format("{}", fmt::join(screen, "\n")));
    // Only the download's line, when shown, is full ("S4_L" in its name).
    EXPECT_EQ(Count(screen, "100%"), Count(screen, "S4_L"));
    EXPECT_LE(Count(screen, "==]"), Count(screen, "S4_L"));
    // The download alone is among the finished when the lines do not fit.
    if (size.rows < 6) {
      EXPECT_TRUE(screen[0].rfind("1 ", 0) == 0) << screen[0];
    }
    bars[0]->Add(6);
    for (const auto& b : bars) b->Finish();
    display.Refresh();
    screen = term->Screen();
    if (size.rows < 6) {
      EXPECT_TRUE(screen[0].rfind("5 ", 0) == 0) << fmt::format("{}", fmt::join(screen, "\n"));
    } else if (size.columns > 20) {
      EXPECT_EQ(Count(screen, "100%"), 5) << fmt::format("{}", fmt::join(screen, "\n"));
    }
    display.Stop();
  }
}

// A finished bar keeps the rate it ended with, however long the display
// goes on for the others.
TEST(BarDisplayTest, AFinishedBarKeepsItsRate) {
  ProgressBar bar("done.fastq.gz ", 4 << 20, kSizesAndRate);
  bar.Add(4 << 20);
  bar.Finish();
  std::string line = Line(bar, 140, std::chrono::steady_clock::now() + std::chrono::hours(1));
  EXPECT_EQ(line.find(" B/s"), std::string::npos) << line;
  EXPECT_EQ(line.find("KiB/s"), std::string::npos) << line;
}

TEST(BarDisplayTest, ControlCharactersInNamesAreShownEscaped) {
  ProgressBar bar("evil\x1b]0;title\x07\x1b[2J\r\nname\tx.fastq.gz ", 10, kCounts);
  std::string line = Line(bar, 140, std::chrono::steady_clock::now());
  for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << line;
  EXPECT_EQ(line.rfind("evil\\x1b]0;title\\x07\\x1b[2J\\x0d\\x0aname\\x09x.fastq.gz [", 0), 0u) << line;
}

TEST(BarDisplayTest, TheSizeIsReadAtStartAndAgainAfterAResize) {
  auto term = std::make_shared<FakeTerminal>(120, 30);
  BarDisplay display(term, kNever);
  auto bar = std::make_shared<ProgressBar>(std::string(70, 'w') + ".fastq.gz ", 100, kSizes);
  display.Add(bar);
  ASSERT_FALSE(display.Start());
  ASSERT_TRUE(cav::testing::WaitUntil("the display's first drawing", [&] { return term->writes() > 0; }));
  display.Refresh();
  display.Refresh();
  EXPECT_EQ(term->sizeQueries(), 1);
  EXPECT_TRUE(OnScreen(*term, std::string(70, 'w') + ".fastq.gz ["));

  term->Resize(60, 30);
  std::raise(SIGWINCH);
  display.Refresh();
  EXPECT_EQ(term->sizeQueries(), 2);
  EXPECT_FALSE(term->wrapped());
  std::string first = term->Screen()[0];
  EXPECT_LE(base::utf8::DisplayWidth(first), 59u) << first;
  EXPECT_NE(first.find(" 0 B / 100 B   0%"), std::string::npos) << first;
  display.Refresh();
  EXPECT_EQ(term->sizeQueries(), 2);
  display.Stop();
  EXPECT_FALSE(term->movedAboveOrigin());
}


// The row of the first line of lines holding needle, or -1.
int RowOf(const std::vector<std::string>& lines, const std::string& needle) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// What a run's end must leave: every bar once, ended as it ended, the
// messages whole and above the final drawing, the earlier output intact,
// and no counting line left over from the running display.
void ExpectOneRecord(const FakeTerminal& term, int bars, const std::vector<std::string>& messages, int earlier) {
  std::vector<std::string> all = term.AllLines();
  SCOPED_TRACE(fmt::format("{}", fmt::join(all, "\n")));
  int firstBar = static_cast<int>(all.size());
  for (int i = 0; i < bars; ++i) {
    EXPECT_EQ(Count(all, Name(i) + " "), 1) << Name(i);
    firstBar = std::min(firstBar, RowOf(all, Name(i) + " "));
  }
  for (const auto& m : messages) {
    EXPECT_EQ(std::count(all.begin(), all.end(), m), 1) << m;
    EXPECT_LT(RowOf(all, m), firstBar) << m;
  }
  for (int i = 0; i < earlier; ++i) EXPECT_EQ(std::count(all.begin(), all.end(), fmt::format("earlier line {}", i)), 1) << i;
  EXPECT_EQ(Count(all, "finished"), 0);
  EXPECT_EQ(Count(all, "in progress"), 0);
  EXPECT_FALSE(term.movedAboveOrigin());
  EXPECT_FALSE(term.wrapped());
  EXPECT_TRUE(term.unknown().empty());
}

// One file of fourteen is refused while more bars run than the rows hold:
// the messages of the failure go above the bars, while the display runs as
// in the final record, and each bar says how its file ended.
TEST(BarDisplayTest, AFailureIsPrintedAboveTheBarsAndEveryBarEndsOnceWithItsOutcome) {
  auto term = std::make_shared<FakeTerminal>(100, 10);
  for (int i = 0; i < 4; ++i) term->Print(fmt::format("earlier line {}\n", i));
  term->MarkOrigin();
  BarDisplay display(term, kNever);
  ASSERT_FALSE(display.Start());
  std::vector<ProgressBarPtr> bars;
  for (int i = 0; i < 14; ++i) {
    bars.push_back(std::make_shared<ProgressBar>(Name(i) + " ", 4 << 20, kSizesAndRate));
    display.Add(bars.back());
  }
  for (int i : {0, 1}) {
    bars[i]->Add(4 << 20);
    bars[i]->Finish();
  }
  for (int i = 2; i < 14; ++i) bars[i]->Add(1 << 20);
  display.Refresh();
  ASSERT_TRUE(OnScreen(*term, "2 files finished, "));

  const std::string refused = "ERROR: failed getting file 'LiverA_S5_L001_R1_001.fastq.gz': 403 Forbidden";
  const std::string exiting = "exiting due to downloader error: failed getting file 'LiverA_S5_L001_R1_001.fastq.gz'";
  bars[5]->Fail();
  term->Output(refused + "\n");
  // The message is above the display, which is drawn again below it (and
  // fills the screen: the message is the scrollback's last line).
  std::vector<std::string> screen = term->AllLines();
  ASSERT_GE(RowOf(screen, refused), 0) << fmt::format("{}", fmt::join(screen, "\n"));
  EXPECT_LT(RowOf(screen, refused), RowOf(screen, "files finished"));
  EXPECT_GT(RowOf(screen, Name(2) + " "), RowOf(screen, refused));
  term->Output(exiting + "\n");
  display.Refresh();
  for (int i = 2; i < 14; ++i) bars[i]->Cancel();  // the others were given up
  display.Stop();

  ExpectOneRecord(*term, 14, {refused, exiting}, 4);
  std::vector<std::string> all = term->AllLines();
  for (int i = 0; i < 14; ++i) {
    const std::string& line = all[RowOf(all, Name(i) + " ")];
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find(" failed") != std::string::npos, i == 5);
    EXPECT_EQ(line.find(" cancelled") != std::string::npos, i >= 2 && i != 5);
    EXPECT_EQ(line.find("/s") != std::string::npos, i < 2);
  }
  EXPECT_NE(all[RowOf(all, Name(0) + " ")].find("4.00 MiB / 4.00 MiB 100%"), std::string::npos);
  EXPECT_NE(all[RowOf(all, Name(5) + " ")].find("1.00 MiB / 4.00 MiB  25% failed"), std::string::npos);
}

// An interrupt: the cancel's messages come in pieces, the last without its
// line's end, while the bars are up; they end above the final drawing, whole.
TEST(BarDisplayTest, AnInterruptsMessagesGoAboveTheBarsWhole) {
  auto term = std::make_shared<FakeTerminal>(90, 20);
  for (int i = 0; i < 3; ++i) term->Print(fmt::format("earlier line {}\n", i));
  term->MarkOrigin();
  BarDisplay display(term, kNever);
  ASSERT_FALSE(display.Start());
  std::vector<ProgressBarPtr> bars;
  for (int i = 0; i < 4; ++i) {
    bars.push_back(std::make_shared<ProgressBar>(Name(i) + " ", 1000, kSizesAndRate));
    bars.back()->Add(100 * (i + 1));
    display.Add(bars.back());
  }
  display.Refresh();
  term->Output("INFO: User cancel: wai");
  display.Refresh();
  term->Output("ting for cleanup\n");
  display.Refresh();
  term->Output("exiting due to downloader error: User cancel");
  for (auto& b : bars) b->Cancel();
  display.Stop();
  ExpectOneRecord(*term, 4, {"INFO: User cancel: waiting for cleanup", "exiting due to downloader error: User cancel"}, 3);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(OnScreen(*term, Name(i) + " ")) << Name(i);
  EXPECT_EQ(Count(term->Screen(), " cancelled"), 4);
  // What the program writes after the stop goes below the record.
  term->Output("after the display\n");
  std::vector<std::string> all = term->AllLines();
  EXPECT_GT(RowOf(all, "after the display"), RowOf(all, Name(3) + " "));
}

// The rate and time left of a running bar follow the last seconds: a stall
// shows as no rate, a faster stream as its own speed; a finished bar keeps
// the average of its whole run.
TEST(BarDisplayTest, TheRateFollowsTheLastSecondsAndTheFinishedBarKeepsItsAverage) {
  base::FakeEnv env;
  ProgressBar bar("reads.fastq.gz ", 102 << 20, kSizesAndRate, env);
  auto render = [&] { return Line(bar, 140, env.Steady()); };
  std::string line;
  for (int s = 0; s < 10; ++s) {  // 1 MiB/s for 10 s
    env.Advance(1s);
    bar.Add(1 << 20);
    line = render();
  }
  EXPECT_NE(line.find(" 1.00 MiB/s 92s"), std::string::npos) << line;
  for (int s = 0; s < 6; ++s) {  // nothing for 6 s
    env.Advance(1s);
    line = render();
  }
  EXPECT_NE(line.find(" 0 B/s"), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with(" 0 B/s")) << line;  // no time left while nothing moves
  for (int s = 0; s < 6; ++s) {  // 4 MiB/s for 6 s
    env.Advance(1s);
    bar.Add(4 << 20);
    line = render();
  }
  EXPECT_NE(line.find(" 4.00 MiB/s 17s"), std::string::npos) << line;
  // Renders close together change nothing.
  EXPECT_EQ(render(), line);
  env.Advance(1s);
  bar.Finish();
  env.Advance(std::chrono::hours(1));
  line = render();
  // 34 MiB in 23 s.
  EXPECT_NE(line.find("34.00 MiB / 102.00 MiB  33% 1.48 MiB/s"), std::string::npos) << line;
}

// A display that fills the screen has its first line on the top row; when
// it stops there, by an interrupt or by a refusal late in the run, its lines
// are erased one by one: no erase of all below from the top-left cell, which
// a multiplexer takes for a clear of the screen and keeps in its history.
// The history then holds the final drawing once and no earlier drawing.
TEST(BarDisplayTest, AStoppedDisplayThatFillsTheScreenLeavesNoEarlierDrawingInTheHistory) {
  const std::string refused = "ERROR: failed getting file 'LiverA_S7_L001_R1_001.fastq.gz': 403 Forbidden";
  const std::string exiting = "exiting due to downloader error: failed getting file 'LiverA_S7_L001_R1_001.fastq.gz'";
  struct Case {
    const char* name;
    bool interrupt;
    std::vector<std::string> messages;
  } cases[] = {
      {"interrupt", true, {"exiting due to downloader error: User cancel"}},
      {"late refusal", false, {refused, exiting}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto term = std::make_shared<FakeTerminal>(120, 30);
    for (int i = 0; i < 3; ++i) term->Print(fmt::format("earlier line {}\n", i));
    term->MarkOrigin();
    BarDisplay display(term, kNever);
    ASSERT_FALSE(display.Start());
    std::vector<ProgressBarPtr> bars;
    for (int i = 0; i < 32; ++i) {
      bars.push_back(std::make_shared<ProgressBar>(Name(i) + " ", 2 << 20, kSizesAndRate));
      bars.back()->Add(i << 14);
      display.Add(bars.back());
    }
    display.Refresh();
    display.Refresh();
    ASSERT_TRUE(OnScreen(*term, "0 files finished, 4 more in progress"));
    ASSERT_EQ(RowOf(term->Screen(), "files finished"), 0);
    if (c.interrupt) {
      term->Write("^C");  // the terminal's own echo, past the capture
    } else {
      bars[7]->Fail();
    }
    for (const auto& m : c.messages) {
      term->Output(m + "\n");
      display.Refresh();
    }
    for (auto& b : bars) b->Cancel();
    display.Stop();
    EXPECT_EQ(term->clearsToHistory(), 0);
    ExpectOneRecord(*term, 32, c.messages, 3);
  }
}

// Another thread logs while the display stops: before the stop, while the
// terminal is still captured after the final drawing, and just after it is
// handed back, the order in which a line was drawn over when the final
// drawing came after the hand-back. Each line is on the screen once, the
// first above the final drawing, the others below it, and the drawing whole.
TEST(BarDisplayTest, LinesLoggedWhileTheDisplayStopsAreAllShown) {
  auto term = std::make_shared<FakeTerminal>(100, 20);
  for (int i = 0; i < 2; ++i) term->Print(fmt::format("earlier line {}\n", i));
  term->MarkOrigin();
  BarDisplay display(term, kNever);
  ASSERT_FALSE(display.Start());
  std::vector<ProgressBarPtr> bars;
  for (int i = 0; i < 6; ++i) {
    bars.push_back(std::make_shared<ProgressBar>(Name(i) + " ", 1 << 20, kSizes));
    bars.back()->Add(1 << 19);
    display.Add(bars.back());
  }
  display.Refresh();

  // The logging thread writes a line each time the stopping thread asks for
  // one, and tells when it is written.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> asked;
  size_t written = 0;
  bool done = false;
  std::thread logger([&] {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return done || written < asked.size(); });
      if (written == asked.size()) return;
      std::string line = asked[written];
      lock.unlock();
      term->Output(line + "\n");
      lock.lock();
      ++written;
      cv.notify_all();
    }
  });
  auto logNow = [&](const std::string& line) {
    std::unique_lock lock(mu);
    asked.push_back(line);
    cv.notify_all();
    cv.wait(lock, [&] { return written == asked.size(); });
  };
  const std::string before = "## 299 / 300 uploads done", last = "## 300 / 300 uploads done",
                    after = "console logging re-enabled...";
  logNow(before);
  for (auto& b : bars) {
    b->Add(1 << 19);
    b->Finish();
  }
  term->OnRelease([&] { logNow(last); }, [&] { logNow(after); });
  display.Stop();
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  logger.join();

  ExpectOneRecord(*term, 6, {before}, 2);
  std::vector<std::string> all = term->AllLines();
  int lastBar = -1;
  for (int i = 0; i < 6; ++i) lastBar = std::max(lastBar, RowOf(all, Name(i) + " "));
  EXPECT_EQ(std::count(all.begin(), all.end(), last), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), after), 1);
  EXPECT_GT(RowOf(all, last), lastBar);
  EXPECT_GT(RowOf(all, after), RowOf(all, last));
}

// How each bar ended stays on its line at every width: the figures are
// given up first, then the word gives way to its first letter; a bar that
// ended well keeps its percentage before its name is cut further.
TEST(BarDisplayTest, ABarThatEndedBadlySaysSoAtEveryWidth) {
  auto now = std::chrono::steady_clock::now() + 2s;
  auto make = [](int i, bool speed) {
    auto b = std::make_shared<ProgressBar>(Name(i) + " ", 10099999, ProgressBar::Options{.bytes = true, .speed = speed});
    b->Add(2 << 20);
    return b;
  };
  struct Case {
    int width;
    std::vector<std::string> endings;  // failed, cancelled, done, running: how each line ends
  } cases[] = {
      {19, {" failed", " cancelled", " 100%", "  21%"}},
      {18, {" failed", " cancelled", " 100%", "  21%"}},
      {16, {" f", " c", "", ""}},
      {12, {" f", " c", "", ""}},
      {3, {" f", " c", "", ""}},
      {2, {"f", "c", "", ""}},
      {1, {"f", "c", "", ""}},
  };
  for (bool speed : {false, true}) {
    for (const auto& c : cases) {
      std::vector<ProgressBarPtr> bars;
      for (int i = 0; i < 4; ++i) bars.push_back(make(i, speed));
      bars[0]->Fail();
      bars[1]->Cancel();
      bars[2]->Add(10099999 - (2 << 20));
      bars[2]->Finish();
      std::vector<const ProgressBar*> frame;
      for (auto& b : bars) frame.push_back(b.get());
      std::vector<std::string> lines = ProgressBar::RenderAll(frame, frame, c.width, now);
      ASSERT_EQ(lines.size(), 4u);
      for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(fmt::format("speed {} width {}: '{}'", speed, c.width, lines[i]));
        EXPECT_LE(base::utf8::DisplayWidth(lines[i]), static_cast<size_t>(c.width));
        if (c.endings[i].empty()) {
          EXPECT_EQ(lines[i].find('%'), std::string::npos);
        } else {
          EXPECT_TRUE(lines[i].ends_with(c.endings[i]));
        }
        // The name comes first while there is room for it, its head or
        // the "..." before its differing tail.
        if (c.width > 2) {
          EXPECT_TRUE(lines[i].rfind("L", 0) == 0 || lines[i].rfind("...S", 0) == 0);
        }
      }
    }
  }
  // Alone, each at 19 columns: the word, or the percentage of a file done.
  for (auto [end, word] : {std::pair{0, " failed"}, std::pair{1, " cancelled"}, std::pair{2, " 100%"}}) {
    auto bar = make(end, false);
    if (end == 0) bar->Fail();
    if (end == 1) bar->Cancel();
    if (end == 2) {
      bar->Add(10099999 - (2 << 20));
      bar->Finish();
    }
    std::string line = Line(*bar, 19, now);
    EXPECT_TRUE(line.ends_with(word)) << line;
    EXPECT_EQ(line.rfind("Li", 0), 0u) << line;
  }
}

// A 20-column terminal: the final drawing of a failed run tells the failed
// bar from the cancelled ones.
TEST(BarDisplayTest, TwentyColumnsTellTheFailedBarFromTheCancelledOnes) {
  auto term = std::make_shared<FakeTerminal>(20, 10);
  term->MarkOrigin();
  BarDisplay display(term, kNever);
  ASSERT_FALSE(display.Start());
  std::vector<ProgressBarPtr> bars;
  for (int i = 0; i < 4; ++i) {
    bars.push_back(std::make_shared<ProgressBar>("TN-014-T_S" + std::to_string(i) + "_L001_R1_001.fastq.gz ", 2 << 20, kSizesAndRate));
    display.Add(bars.back());
  }
  display.Refresh();
  bars[2]->Fail();
  for (auto& b : bars) b->Cancel();
  display.Stop();
  std::vector<std::string> screen = term->Screen();
  SCOPED_TRACE(fmt::format("{}", fmt::join(screen, "\n")));
  EXPECT_EQ(Count(screen, " failed"), 1);
  EXPECT_EQ(Count(screen, " cancelled"), 3);
  EXPECT_TRUE(screen[2].ends_with(" failed"));
  EXPECT_FALSE(term->wrapped());
}

// The columns where a line's bar starts and ends and its percentage stands
// ('[', ']', '%'), -1 for those it lacks.
std::vector<int> BarColumns(const std::string& line) {
  std::vector<int> at;
  for (char mark : {'[', ']', '%'}) {
    size_t byte = line.find(mark);
    at.push_back(byte == std::string::npos ? -1 : static_cast<int>(base::utf8::DisplayWidth(line.substr(0, byte))));
  }
  return at;
}

// Bars of different names, sizes and rates share their columns in every
// drawing, and keep them from one drawing to the next while their figures
// grow and change units.
TEST(BarDisplayTest, TheBarsOfADrawingStandInTheSameColumnsAndStayThere) {
  for (int columns : {140, 100, 70}) {
    SCOPED_TRACE(columns);
    auto term = std::make_shared<FakeTerminal>(columns, 12);
    term->MarkOrigin();
    BarDisplay display(term, kNever);
    const std::vector<std::pair<std::string, std::int64_t>> files = {
        {"a.fastq.gz", 900}, {"LiverA_S12_L001_R1_001.fastq.gz", 5 << 20}, {"標本_R2.fastq.gz", std::int64_t{3} << 30},
        {"b.txt", 1023 << 10}};
    std::vector<ProgressBarPtr> bars;
    for (const auto& [name, size] : files) {
      bars.push_back(std::make_shared<ProgressBar>(name + " ", size, kSizesAndRate));
      display.Add(bars.back());
    }
    std::vector<int> first;
    // From nothing through every unit to the end, at rates of their own.
    for (double part : {0.0, 0.001, 0.2, 0.5, 0.999, 1.0}) {
      for (size_t i = 0; i < bars.size(); ++i) {
        std::int64_t want = static_cast<std::int64_t>(part * static_cast<double>(files[i].second));
        bars[i]->Add(want - bars[i]->current());
      }
      if (part == 1.0) {
        bars[0]->Finish();
        bars[1]->Fail();
      }
      display.Refresh();
      std::vector<std::string> screen = term->Screen();
      SCOPED_TRACE(fmt::format("at {}:\n{}", part, fmt::join(screen, "\n")));
      if (std::getenv("SHOW")) std::printf("%s\n", fmt::format("{}", fmt::join(screen, "\n")).c_str());
      for (int r = 0; r < 4; ++r) {
        std::vector<int> at = BarColumns(screen[r]);
        if (first.empty()) first = at;
        EXPECT_EQ(at, first) << screen[r];
      }
    }
    ASSERT_EQ(first.size(), 3u);
    EXPECT_GT(first[2], 0);
    if (columns >= 100) {
      EXPECT_GT(first[0], 0);
    }
    display.Stop();
    // The final drawing keeps them too.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(BarColumns(term->Screen()[r]), first) << term->Screen()[r];
  }
}

}  // namespace
}  // namespace cav::handlers::transfer

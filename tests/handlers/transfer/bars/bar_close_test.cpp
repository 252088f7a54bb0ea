// The display's end: a terminal that goes away or stops taking bytes never
// holds it, and once a run's display is closed nothing draws again, however
// late a worker adds its bar.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "cli/logger/logger.h"
#include "cli/test_writer.h"
#include "handlers/transfer/bars/fake_terminal.h"
#include "handlers/transfer/pool_bars.h"
#include "support/refused_thread.h"
#include "support/wait.h"

namespace cav::handlers::transfer::bar_close_test {
namespace {

using testing::FakeTerminal;
using namespace std::chrono_literals;

constexpr auto kNever = std::chrono::hours(1);

int Count(const std::vector<std::string>& lines, const std::string& needle) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

std::string Name(int i) { return fmt::format("SpleenD_S{}_L002_R2_001.fastq.gz", i); }

std::vector<ProgressBarPtr> AddBars(BarDisplay& display, int n) {
  std::vector<ProgressBarPtr> bars;
  for (int i = 0; i < n; ++i) {
    bars.push_back(std::make_shared<ProgressBar>(Name(i) + " ", 1 << 20, ProgressBar::Options{.bytes = true}));
    bars.back()->Add(1 << 18);
    display.Add(bars.back());
  }
  return bars;
}

// The terminal hangs up while the bars are shown: the first write that
// fails is the display's last. No drawing, no text and no final drawing
// is tried after it, and the display stops as usual.
TEST(BarTerminalGoneTest, NothingIsWrittenAfterAWriteFails) {
  auto term = std::make_shared<FakeTerminal>(100, 20);
  term->MarkOrigin();
  BarDisplay display(term, kNever);
  ASSERT_FALSE(display.Start());
  ASSERT_TRUE(cav::testing::WaitUntil("the display's first drawing", [&] { return term->writes() > 0; }));
  std::vector<ProgressBarPtr> bars = AddBars(display, 4);
  display.Refresh();
  ASSERT_EQ(Count(term->Screen(), ".fastq.gz ["), 4);
  const std::vector<std::string> before = term->Screen();

  term->HangUp();
  display.Refresh();
  EXPECT_EQ(term->refused(), 1);
  const int writes = term->writes();
  display.Refresh();
  term->Output("ERROR: the platform refused a file\n");
  term->Output("INFO: User cancel: waiting for cleanup\n");
  for (auto& b : bars) b->Cancel();
  display.Stop();
  EXPECT_EQ(term->writes(), writes);
  EXPECT_EQ(term->Screen(), before);
}

// The terminal takes nothing for a while (nobody reads it): the drawings
// and lines of that time are dropped, never written later, and the next
// drawing it takes is whole, in the display's place. A drawing cut short
// leaves the cursor inside it: the next one is drawn below, whole.
TEST(BarTerminalGoneTest, WhatAFullTerminalRefusesIsDroppedAndTheDrawingGoesOn) {
  for (size_t room : {size_t{0}, size_t{30}}) {
    SCOPED_TRACE(fmt::format("the terminal takes {} bytes", room));
    auto term = std::make_shared<FakeTerminal>(100, 30);
    term->MarkOrigin();
    BarDisplay display(term, kNever);
    ASSERT_FALSE(display.Start());
    ASSERT_TRUE(cav::testing::WaitUntil("the display's first drawing", [&] { return term->writes() > 0; }));
    std::vector<ProgressBarPtr> bars = AddBars(display, 4);
    display.Refresh();
    ASSERT_EQ(Count(term->Screen(), ".fastq.gz ["), 4);

    term->Hold(room);
    for (auto& b : bars) b->Add(1 << 18);
    display.Refresh();
    term->Output("dropped while the terminal was full\n");
    EXPECT_EQ(term->refused(), 2);
    term->Hold(std::string::npos);
    for (auto& b : bars) b->Add(1 << 18);
    term->Output("shown once the terminal takes bytes again\n");
    display.Refresh();
    for (auto& b : bars) {
      b->Add(1 << 18);
      b->Finish();
    }
    display.Stop();

    std::vector<std::string> all = term->AllLines();
    SCOPED_TRACE(fmt::format("{}", fmt::join(all, "\n")));
    EXPECT_EQ(term->refused(), 2);
    EXPECT_FALSE(term->movedAboveOrigin());
    EXPECT_FALSE(term->wrapped());
    EXPECT_EQ(Count(all, "dropped while"), 0);
    EXPECT_EQ(Count(all, "shown once the terminal"), 1);
    // The final drawing: every bar once below the line, full.
    auto shown = std::find(all.begin(), all.end(), "shown once the terminal takes bytes again");
    ASSERT_NE(shown, all.end());
    std::vector<std::string> below(shown + 1, all.end());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Count(below, Name(i) + " ["), 1) << Name(i);
    EXPECT_EQ(Count(below, " 1.00 MiB / 1.00 MiB 100%"), 4);
    if (room == 0) {
      // Nothing reached the screen: the drawings go on in the display's place.
      EXPECT_EQ(Count(all, ".fastq.gz ["), 4);
    }
  }
}

// The process's display, drawn on a fake terminal for the test's time.
class ProgressBarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    term_ = std::make_shared<FakeTerminal>(100, 30);
    term_->MarkOrigin();
    SetBarsTerminal(term_);
    BeginProgressBars();
  }
  void TearDown() override {
    StopProgressBars("console logging re-enabled...");
    SetBarsTerminal(nullptr);
  }
  static ProgressBarPtr Bar(const std::string& name) {
    auto bar = std::make_shared<ProgressBar>(name + " ", 1000, ProgressBar::Options{.bytes = true});
    bar->Add(100);
    return bar;
  }

  std::shared_ptr<FakeTerminal> term_;
};

// A worker that took its file just before the run was given up adds its
// bar once the display is closed: no display starts again, nothing is
// drawn after the final drawing, until the next run begins its own.
TEST_F(ProgressBarsTest, AClosedDisplayNeverStartsAgainUntilTheNextRun) {
  AddProgressBar(Bar("early.bin"));
  EXPECT_TRUE(BarsRunning());
  ASSERT_TRUE(cav::testing::WaitUntil("the first drawing", [&] { return term_->writes() > 0; }));
  StopProgressBars("console logging re-enabled...");
  EXPECT_FALSE(BarsRunning());
  const int writes = term_->writes();
  ASSERT_EQ(Count(term_->AllLines(), "early.bin"), 1);

  std::thread late([] { AddProgressBar(Bar("late.bin")); });
  late.join();
  EXPECT_FALSE(BarsRunning());
  StopProgressBars("console logging re-enabled...");
  EXPECT_EQ(term_->writes(), writes);
  EXPECT_EQ(Count(term_->AllLines(), "late.bin"), 0);

  BeginProgressBars();
  AddProgressBar(Bar("next.bin"));
  EXPECT_TRUE(BarsRunning());
  StopProgressBars("console logging re-enabled...");
  std::vector<std::string> all = term_->AllLines();
  EXPECT_EQ(Count(all, "next.bin"), 1) << fmt::format("{}", fmt::join(all, "\n"));
  EXPECT_EQ(Count(all, "late.bin"), 0);
  EXPECT_FALSE(term_->movedAboveOrigin());
}

// The display's thread cannot start: the run goes
// on without bars. The capture is undone (what the program writes reaches
// the terminal), console logging comes back with a warning that names the
// thread, and no later bar of the run tries again or draws.
TEST_F(ProgressBarsTest, ADisplayThatCannotStartLeavesTheRunWithoutBars) {
  auto out = std::make_shared<cli::testing::MemoryWriter>(), err = std::make_shared<cli::testing::MemoryWriter>();
  ASSERT_FALSE(cli::logger::Log().Start(out, err, nullptr, 2));
  {
    cav::testing::RefusedThread refused("the progress bars' redraw", 0);
    AddProgressBar(Bar("first.bin"));
    EXPECT_FALSE(BarsRunning());
    term_->Output("written by the program\n");
    cli::logger::Log().Info("logged after");
    AddProgressBar(Bar("second.bin"));
    EXPECT_FALSE(BarsRunning());
    EXPECT_EQ(refused.refused(), 1);
  }
  StopProgressBars("console logging re-enabled...");
  EXPECT_EQ(term_->writes(), 0);
  std::vector<std::string> all = term_->AllLines();
  EXPECT_EQ(Count(all, "written by the program"), 1) << fmt::format("{}", fmt::join(all, "\n"));
  EXPECT_EQ(Count(all, ".bin"), 0);
  const std::string log = err->text();
  const size_t warned =
      log.find("cannot start the progress bars' redraw: no thread left: going on without progress bars");
  EXPECT_NE(warned, std::string::npos) << log;
  EXPECT_NE(log.find("logged after", warned), std::string::npos) << log;
  EXPECT_EQ(log.find("console logging re-enabled"), std::string::npos) << log;
  EXPECT_EQ(out->text(), "");
  (void)cli::logger::Log().Start(cli::streams::Discard(), cli::streams::Discard(), nullptr, 1);
}

// Workers add bars while the run closes its display: each bar joins the
// display before the close and is in its final drawing once, or comes
// after it and is never shown; nothing is drawn once the close returned.
TEST_F(ProgressBarsTest, BarsAddedWhileTheDisplayClosesAreShownOnceOrNotAtAll) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    term_ = std::make_shared<FakeTerminal>(100, 200);
    term_->MarkOrigin();
    SetBarsTerminal(term_);
    BeginProgressBars();
    AddProgressBar(Bar("first.bin"));
    base::Event go;
    std::atomic<int> added{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
      workers.emplace_back([&, w] {
        go.WaitFor(60s);
        for (int i = 0; i < 10; ++i) {
          AddProgressBar(Bar(fmt::format("w{}_{:02}.bin", w, i)));
          ++added;
        }
      });
    }
    go.Set();
    cav::testing::WaitUntil("some bars added", [&] { return added.load() > 0; });
    StopProgressBars("console logging re-enabled...");
    const int writes = term_->writes();
    for (auto& t : workers) t.join();
    EXPECT_FALSE(BarsRunning());
    EXPECT_EQ(term_->writes(), writes);
    std::vector<std::string> all = term_->AllLines();
    for (int w = 0; w < 4; ++w) {
      for (int i = 0; i < 10; ++i) EXPECT_LE(Count(all, fmt::format("w{}_{:02}.bin [", w, i)), 1);
    }
    EXPECT_EQ(Count(all, "first.bin ["), 1);
  }
}

}  // namespace
}  // namespace cav::handlers::transfer::bar_close_test

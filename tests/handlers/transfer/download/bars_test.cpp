// Progress bars as a person sees them: the download runs in a tmux pane and
// the pane's screen is read back; without a terminal no bar is drawn. A run
// that is interrupted or fails leaves its messages above one final record
// of every bar, marked with how each file ended.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "support/emulator_fixture.h"
#include "support/stall.h"
#include "support/wait.h"

namespace cav::handlers::transfer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

class BarsTest : public cav::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    dir_ = fs::temp_directory_path() / ("cav-bars-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    emulator::CollectionSpec spec;
    spec.path = "/v2/datasets/ds.bars/files";
    spec.itemPattern = "/v1pre3/files/{Id}";
    emu().store().AddCollection(spec);
    for (const char* name : {"alpha.fastq", "beta.fastq"}) {
      std::string id = emu().store().AddRecord(
          spec.path, {{"Path", std::string("reads/") + name}, {"Name", name}, {"Size", 300000}, {"Content", std::string(300000, 'N')}});
      // The contents wait for the test to have seen the bars.
      HoldContent(id, contents_);
    }
    session_ = "cav-bars-" + std::to_string(::getpid());
  }
  void TearDown() override {
    contents_.Release();  // before the emulator stops: it waits for its replies
    if (!session_.empty()) Shell(Tmux() + "kill-server 2>/dev/null");
    std::error_code ec;
    fs::remove_all(dir_, ec);
    EmulatorTest::TearDown();
  }
  std::string Driver(const std::string& dataset = "ds.bars") const {
    return std::string(CAV_BINARY_DIR) + "/tests/handlers/transfer/download/bars_driver " + emu().url() + " " +
           cav::testing::kDemoToken + " " + dataset + " " + (dir_ / "out").string();
  }
  // The file's content is answered once stall is released; with refusal,
  // the answer is that reply instead of the content.
  void HoldContent(const std::string& id, const cav::testing::Stall& stall,
                   std::optional<emulator::Reply> refusal = std::nullopt) {
    emu().AddRoute("GET", "/v1pre3/files/" + id + "/content",
                   [hold = stall.hold(), refusal](emulator::Call&) -> std::optional<emulator::Reply> {
                     hold.Wait();
                     return refusal;
                   });
  }
  // Reads the pane until done holds for its screen, within a bound, calling
  // before ahead of each read; the last screen read.
  std::string AwaitScreen(const std::string& session, const std::function<bool(const std::string&)>& done,
                          const std::function<void()>& before = {}) {
    return cav::testing::LookUntil(
        [&] {
          if (before) before();
          return Shell(Tmux() + "capture-pane -p -t " + session);
        },
        done, std::chrono::seconds(30));
  }
  // tmux on a server of the test's own, which nothing else ends.
  std::string Tmux() const { return "tmux -L " + session_ + " -f /dev/null "; }
  // What scrolled off the top of the pane.
  std::string History() { return Shell(Tmux() + "capture-pane -p -S - -E -1 -t " + session_); }
  emulator::Emulator& emu() const { return const_cast<BarsTest*>(this)->EmulatorTest::emu(); }

  fs::path dir_;
  std::string session_;
  cav::testing::Stall contents_;  // holds the contents of ds.bars
};

TEST_F(BarsTest, ATerminalShowsOneBarPerFile) {
  std::string cmd = Tmux() + "new-session -d -s " + session_ + " -x 150 -y 20 '" + Driver() + "; sleep 60'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string during = AwaitScreen(session_, [](const std::string& screen) {
    return screen.find("alpha.fastq [") != std::string::npos && screen.find("beta.fastq  [") != std::string::npos;
  });
  EXPECT_TRUE(contents_.AwaitHeld(2)) << "the contents were not asked for";
  contents_.Release();
  std::string screen = AwaitScreen(
      session_, [](const std::string& screen) { return screen.find("download finished") != std::string::npos; });
  ASSERT_NE(screen.find("download finished"), std::string::npos) << screen;
  // At the end each file has its own bar, full, with its size in byte units
  // (the names share one column: the shorter one is padded).
  EXPECT_NE(screen.find("alpha.fastq [="), std::string::npos) << screen;
  EXPECT_NE(screen.find("beta.fastq  [="), std::string::npos) << screen;
  EXPECT_NE(screen.find("292.97 KiB / 292.97 KiB 100%"), std::string::npos) << screen;
  for (const auto& line : {std::string("alpha.fastq ["), std::string("beta.fastq  [")}) {
    size_t first = screen.find(line);
    EXPECT_EQ(screen.find(line, first + 1), std::string::npos) << "one line per bar:\n" << screen;
  }
  EXPECT_NE(during.find("alpha.fastq ["), std::string::npos) << "no bar was seen while downloading:\n" << during;
  EXPECT_EQ(fs::file_size(dir_ / "out/reads/alpha.fastq"), 300000u);
}

// More files than rows: while the slow ones run, the finished ones are one
// counting line, no bar scrolls away, and at the end every file has its
// line once.
TEST_F(BarsTest, MoreBarsThanRowsStayInPlace) {
  emulator::CollectionSpec spec;
  spec.path = "/v2/datasets/ds.many/files";
  spec.itemPattern = "/v1pre3/files/{Id}";
  emu().store().AddCollection(spec);
  // Two files stay on their way until the test has seen the others collapse.
  cav::testing::Stall slow;
  for (int i = 0; i < 16; ++i) {
    std::string name = "many_" + std::to_string(100 + i) + ".fastq";
    std::string id = emu().store().AddRecord(
        spec.path, {{"Path", "many/" + name}, {"Name", name}, {"Size", 1000}, {"Content", std::string(1000, 'N')}});
    if (i == 4 || i == 11) HoldContent(id, slow);
  }
  std::string cmd = Tmux() + "new-session -d -s " + session_ + " -x 100 -y 10 '" + Driver("ds.many") + "; sleep 60'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // History first: it only grows, so it is from the run when the screen
  // read after it still shows the run.
  std::string historyDuring;
  std::string during = AwaitScreen(
      session_, [](const std::string& screen) { return screen.find("14 files finished") != std::string::npos; },
      [&] { historyDuring = History(); });
  EXPECT_TRUE(slow.AwaitHeld(2)) << "the slow contents were not asked for";
  slow.Release();
  std::string screen = AwaitScreen(
      session_, [](const std::string& screen) { return screen.find("download finished") != std::string::npos; });
  ASSERT_NE(screen.find("download finished"), std::string::npos) << screen;
  ASSERT_NE(during.find("14 files finished"), std::string::npos) << "the finished files were never collapsed:\n" << during;
  EXPECT_NE(during.find("many_104.fastq ["), std::string::npos) << during;
  EXPECT_NE(during.find("many_111.fastq ["), std::string::npos) << during;
  EXPECT_EQ(during.find("many_100.fastq"), std::string::npos) << during;
  // Earlier output may scroll away as the display grows; no bar does.
  EXPECT_EQ(historyDuring.find("many_"), std::string::npos) << historyDuring;
  std::string all = Shell(Tmux() + "capture-pane -p -S - -t " + session_);
  for (int i = 0; i < 16; ++i) {
    std::string line = "many_" + std::to_string(100 + i) + ".fastq [";
    size_t first = all.find(line);
    EXPECT_NE(first, std::string::npos) << line << "\n" << all;
    EXPECT_EQ(all.find(line, first + 1), std::string::npos) << "one line per file:\n" << all;
  }
}

// The lines of text, one a line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The number of the first line holding needle, or -1.
int LineOf(const std::vector<std::string>& lines, const std::string& needle) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

int CountOf(const std::vector<std::string>& lines, const std::string& needle) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

// A download stopped while its bars are up, by Ctrl-C or by a file the store
// refuses: the messages stand above the bars, the bars are drawn once at the
// end, each marked with how its file ended, and nothing of the running
// display is left in the pane's history.
TEST_F(BarsTest, AStoppedDownloadLeavesItsMessagesAboveOneRecordOfTheBars) {
  struct Case {
    const char* name;
    bool interrupt;
    std::vector<std::string> messages;  // above the bars, once each
    std::string alpha, beta;            // how each file ends
    std::string result;                 // the driver's last line
  } cases[] = {
      {"interrupt", true, {"User cancel: waiting for cleanup", "exiting due to downloader error: User cancel"},
       " cancelled", " cancelled", "User cancel"},
      {"refused file", false, {"exiting due to downloader error: failed getting file 'stop/beta.fastq'"},
       " cancelled", " failed", "failed getting file 'stop/beta.fastq'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cav::testing::Stall refusal, onItsWay;  // the refused file's answer; the other contents
    std::string dataset = std::string("ds.stop.") + (c.interrupt ? "int" : "ref");
    emulator::CollectionSpec spec;
    spec.path = "/v2/datasets/" + dataset + "/files";
    spec.itemPattern = "/v1pre3/files/{Id}";
    emu().store().AddCollection(spec);
    for (const char* name : {"alpha.fastq", "beta.fastq"}) {
      std::string id = emu().store().AddRecord(
          spec.path, {{"Path", std::string("stop/") + name}, {"Name", name}, {"Size", 300000}, {"Content", std::string(300000, 'N')}});
      if (!c.interrupt && std::string(name) == "beta.fastq") {
        emulator::Reply refused;
        refused.status = 403;
        refused.body = "<Error><Code>AccessDenied</Code></Error>";
        refused.contentType = "application/xml";
        HoldContent(id, refusal, refused);
      } else {
        HoldContent(id, onItsWay);
      }
    }
    std::string session = session_ + (c.interrupt ? "-int" : "-ref");
    std::string cmd = Tmux() + "new-session -d -s " + session + " -x 120 -y 30 '" + Driver(dataset) + "; sleep 60'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The interrupt, or the refusal while the other file is still on its
    // way, comes once the bars are up.
    std::string up = AwaitScreen(session, [](const std::string& screen) {
      return screen.find("alpha.fastq [") != std::string::npos && screen.find("beta.fastq  [") != std::string::npos;
    });
    ASSERT_NE(up.find("beta.fastq  ["), std::string::npos) << up;
    EXPECT_TRUE(c.interrupt ? onItsWay.AwaitHeld(2) : refusal.AwaitHeld() && onItsWay.AwaitHeld())
        << "the contents were not asked for";
    if (c.interrupt) {
      ASSERT_EQ(std::system((Tmux() + "send-keys -t " + session + " C-c").c_str()), 0);
    } else {
      refusal.Release();
    }
    std::string screen = AwaitScreen(
        session, [&](const std::string& screen) { return screen.find("\n" + c.result) != std::string::npos; });
    std::string all = Shell(Tmux() + "capture-pane -p -S - -t " + session);
    // The pane stays until the test ends: a server left without sessions
    // ends, and may take the next case's new session with it.
    ASSERT_NE(screen.find("\n" + c.result), std::string::npos) << screen;
    std::vector<std::string> lines = Lines(all);
    SCOPED_TRACE(all);
    int alpha = LineOf(lines, "alpha.fastq ["), beta = LineOf(lines, "beta.fastq  [");
    ASSERT_GE(alpha, 0);
    ASSERT_GE(beta, 0);
    EXPECT_EQ(CountOf(lines, "alpha.fastq ["), 1);
    EXPECT_EQ(CountOf(lines, "beta.fastq  ["), 1);
    EXPECT_NE(lines[alpha].find(c.alpha), std::string::npos);
    EXPECT_NE(lines[beta].find(c.beta), std::string::npos);
    for (const auto& m : c.messages) {
      EXPECT_EQ(CountOf(lines, m), 1) << m;
      EXPECT_LT(LineOf(lines, m), std::min(alpha, beta)) << m;
    }
    EXPECT_EQ(CountOf(lines, "finished"), 0);
    EXPECT_EQ(CountOf(lines, "in progress"), 0);
    // The driver's own line follows the record.
    int last = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind(c.result, 0) == 0) last = static_cast<int>(i);
    }
    EXPECT_GT(last, std::max(alpha, beta));
  }
}

TEST_F(BarsTest, WithoutATerminalNoBarIsDrawn) {
  contents_.Release();  // nothing to watch
  // Standard output only: the console log on standard error has colours of its own.
  std::string out = Shell(Driver() + " 2>/dev/null");
  EXPECT_NE(out.find("download finished"), std::string::npos) << out;
  EXPECT_EQ(out.find("fastq"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b["), std::string::npos) << out;
  EXPECT_EQ(fs::file_size(dir_ / "out/reads/beta.fastq"), 300000u);
}

// The mates of two samples, downloaded in 80 and 60 columns: while they run
// and in the final drawing, each bar's label is its own and keeps the
// words where its name differs.
TEST_F(BarsTest, MatesKeepLabelsOfTheirOwn) {
  contents_.Release();  // ds.bars is not used here
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Cohort2_NormalA_S1_L001_R1_001.fastq.gz", "NormalA_S1_L001_R1"},
      {"Cohort2_NormalA_S1_L001_R2_001.fastq.gz", "NormalA_S1_L001_R2"},
      {"Cohort2_NormalB_S1_L001_R1_001.fastq.gz", "NormalB_S1_L001_R1"},
      {"Cohort2_NormalB_S1_L001_R2_001.fastq.gz", "NormalB_S1_L001_R2"}};
  for (int columns : {80, 60}) {
    SCOPED_TRACE(columns);
    cav::testing::Stall held;
    const std::string dataset = "ds.mates." + std::to_string(columns);
    emulator::CollectionSpec spec;
    spec.path = "/v2/datasets/" + dataset + "/files";
    spec.itemPattern = "/v1pre3/files/{Id}";
    emu().store().AddCollection(spec);
    for (const auto& [name, apart] : files) {
      std::string id = emu().store().AddRecord(
          spec.path, {{"Path", "mates" + std::to_string(columns) + "/" + name}, {"Name", name}, {"Size", 3000000}, {"Content", std::string(3000000, 'N')}});
      HoldContent(id, held);
    }
    const std::string session = session_ + "-" + std::to_string(columns);
    std::string cmd = Tmux() + "new-session -d -s " + session + " -x " + std::to_string(columns) + " -y 20 '" +
                      Driver(dataset) + "; sleep 60'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The labels of a screen's bar lines, with how often each is there.
    auto labels = [](const std::string& screen) {
      std::map<std::string, int> out;
      for (const auto& line : Lines(screen)) {
        if (line.find('%') != std::string::npos) ++out[line.substr(0, line.find(' '))];
      }
      return out;
    };
    auto apart = [&](const std::string& screen) {
      std::map<std::string, int> seen = labels(screen);
      if (seen.size() != files.size()) return false;
      for (const auto& file : files) {
        const std::string& kept = file.second;
        if (std::none_of(seen.begin(), seen.end(), [&](const auto& l) {
              return l.first.find(kept) != std::string::npos && l.second == 1;
            })) {
          return false;
        }
      }
      return true;
    };
    std::string during = AwaitScreen(session, [&](const std::string& screen) { return labels(screen).size() >= 4; });
    EXPECT_TRUE(held.AwaitHeld(4)) << "the contents were not asked for";
    held.Release();
    std::string screen = AwaitScreen(
        session, [](const std::string& screen) { return screen.find("download finished") != std::string::npos; });
    // The pane stays until the test ends: a server left without sessions
    // ends, and may take the next case's new session with it.
    ASSERT_NE(screen.find("download finished"), std::string::npos) << screen;
    EXPECT_TRUE(apart(during)) << during;
    EXPECT_TRUE(apart(screen)) << screen;
  }
}

}  // namespace
}  // namespace cav::handlers::transfer

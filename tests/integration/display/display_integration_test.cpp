// The progress display of the real cav binary as a person sees it in a
// terminal multiplexer with its default options (which keep a cleared
// screen in the history): a download of 40 files, 32 at a time, whose
// display fills a 120x30 pane, stopped by Ctrl-C or by a file the store
// refuses late in the run. The pane's history and screen then hold the
// messages once, above one final drawing of the bars, and nothing of an
// earlier drawing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cav_process.h"
#include "support/child_emulator_test.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using cav::testing::ShellOutput;

constexpr const char* kToken = "demo-token-3c9e61a0f2b84d17";
constexpr const char* kDataset = "ds.3f1c9a2b7e";
constexpr int kFiles = 40;

std::string FileName(int i) { return "TN-014-T_S" + std::to_string(i) + "_L001_R1_001.fastq.gz"; }
std::string FileId(int i) { return "fl.95" + std::to_string(10 + i); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

int CountOf(const std::vector<std::string>& lines, const std::string& needle) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

// Lines that end with tail: the bars that ended so.
int CountEnding(const std::vector<std::string>& lines, const std::string& tail) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(tail); }));
}

int LineOf(const std::vector<std::string>& lines, const std::string& needle) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// One emulator per suite: the contents it holds back keep their threads
// until it stops.
class DisplayTest : public cav::testing::ChildEmulatorTest {
 protected:
  static void SetUpTestSuite() {
    StartEmulator(std::string(CAV_EMULATOR_FIXTURES) + "/demo.json", kToken, "cav_display_it_");
  }

  void SetUp() override {
    ChildEmulatorTest::SetUp();
    if (ShellOutput("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    json records = json::array();
    for (int i = 1; i <= kFiles; ++i) {
      records.push_back({{"Id", FileId(i)},
                         {"Path", "reads/" + FileName(i)},
                         {"Name", FileName(i)},
                         {"Size", 4096},
                         {"Content", std::string(4096, 'N')}});
    }
    json seed = {{"collections", json::array({{{"path", std::string("/v2/datasets/") + kDataset + "/files"},
                                                {"item", "/v1pre3/files/{Id}"},
                                                {"records", records}}})}};
    Control("POST", "/_emulator/seed", seed.dump());
    // A server of its own, without any configuration: the default options.
    socket_ = "cav-display-" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server 2>/dev/null");
    ChildEmulatorTest::TearDown();
  }

  std::string Tmux(const std::string& args) { return ShellOutput("tmux -L " + socket_ + " -f /dev/null " + args); }
  std::string Screen() { return Tmux("capture-pane -p -t display"); }
  // The history and the screen, as one reads them scrolling up.
  std::string Everything() { return Tmux("capture-pane -p -S - -t display"); }

  // Holds the content of file i back for ms, or answers it with status.
  void Fault(int i, int ms, int status = 0) {
    json f = {{"path", "/v1pre3/files/" + FileId(i) + "/content"}, {"delayMs", ms}};
    if (status != 0) {
      f["status"] = status;
      f["body"] = "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>";
      f["contentType"] = "application/xml";
    }
    Control("POST", "/_emulator/faults", f.dump());
  }

  // Starts the download in a pane of columns and rows; its line after cav's end says so.
  void StartDownload(int columns = 120, int rows = 30) {
    std::string command = "cd " + home_.string() +
                          " && env -u CARTAVO_API_SERVER -u CARTAVO_ACCESS_TOKEN -u CARTAVO_DEBUG_TRACE HOME=" +
                          home_.string() + " TZ=UTC " + CAV_BINARY + " download dataset --id " + kDataset + " -o " +
                          (home_ / "out").string() + "; echo cav ended $?; sleep 600";
    Tmux(fmt::format("new-session -d -s display -x {} -y {} '{}'", columns, rows, command));
  }

  // Looks at the pane until done says so or the bound passes; the last screen.
  template <class Done>
  std::string WaitFor(Done done, std::chrono::seconds within = std::chrono::seconds(60)) {
    return cav::testing::LookUntil([this] { return Screen(); }, done, within);
  }
  // The count of the files and 28 running bars: 29 lines and the cursor's row.
  static bool Full(const std::string& screen) {
    return screen.find("0 files finished, 4 more in progress") != std::string::npos &&
           CountOf(Lines(screen), "_L001_R1_001.fastq.gz ") == 28;
  }
  static bool Ended(const std::string& screen) { return screen.find("cav ended ") != std::string::npos; }

  // The pane holds each message once and below them one drawing of at least
  // bars bars, each once; nothing of a running drawing is left. The pane's
  // lines, and the number of bars in *shownBars.
  std::vector<std::string> ExpectOneFinalDrawing(const std::vector<std::string>& messages, int bars,
                                                 int* shownBars = nullptr) {
    std::string all = Everything();
    std::vector<std::string> lines = Lines(all);
    SCOPED_TRACE(all);
    EXPECT_EQ(CountOf(lines, "finished"), 0);
    EXPECT_EQ(CountOf(lines, "in progress"), 0);
    int first = static_cast<int>(lines.size()), last = -1, shown = 0;
    for (int i = 1; i <= kFiles; ++i) {
      std::string name = FileName(i) + " ";
      int n = CountOf(lines, name);
      EXPECT_LE(n, 1) << name;
      if (n == 0) continue;
      ++shown;
      int at = LineOf(lines, name);
      first = std::min(first, at);
      last = std::max(last, at);
    }
    EXPECT_GE(shown, bars);
    if (shownBars != nullptr) *shownBars = shown;
    // One block: the final drawing.
    EXPECT_EQ(last - first + 1, shown);
    for (const auto& m : messages) {
      EXPECT_EQ(CountOf(lines, m), 1) << m;
      EXPECT_LT(LineOf(lines, m), first) << m;
    }
    EXPECT_GT(LineOf(lines, "cav ended "), last);
    return lines;
  }

  std::string socket_;
};

class InterruptedDisplayTest : public DisplayTest {};

TEST_F(InterruptedDisplayTest, CtrlCLeavesOneFinalDrawingBelowTheMessages) {
  for (int i = 1; i <= kFiles; ++i) Fault(i, 120000);
  StartDownload();
  std::string screen = WaitFor(Full);
  ASSERT_TRUE(Full(screen)) << screen;
  Tmux("send-keys -t display C-c");
  screen = WaitFor(Ended);
  ASSERT_TRUE(Ended(screen)) << screen;
  EXPECT_NE(screen.find("cav ended 3"), std::string::npos) << screen;
  int shown = 0;
  std::vector<std::string> lines = ExpectOneFinalDrawing({"exiting due to downloader error: User cancel"}, 32, &shown);
  EXPECT_EQ(shown, 32);
  EXPECT_EQ(CountOf(lines, ".fastq.gz "), 32);
  EXPECT_EQ(CountEnding(lines, " cancelled"), 32);
}

// At 20 columns and 10 rows: the count line, eight bars and the cursor's
// row. The count of the 24 bars left out fits in whole figures.
TEST_F(InterruptedDisplayTest, TwentyColumnsCountTheHiddenBarsInWholeFigures) {
  for (int i = 1; i <= kFiles; ++i) Fault(i, 120000);
  StartDownload(20, 10);
  auto counted = [](const std::string& s) {
    std::vector<std::string> lines = Lines(s);
    return std::find(lines.begin(), lines.end(), "0 done, 24 more") != lines.end();
  };
  std::string screen = WaitFor(counted);
  EXPECT_TRUE(counted(screen)) << screen;
  Tmux("send-keys -t display C-c");
  screen = WaitFor(Ended);
  ASSERT_TRUE(Ended(screen)) << screen;
}

class RefusedDisplayTest : public DisplayTest {};

// The first file to end makes room for the next, which the store refuses:
// the run fails while its display fills the screen.
TEST_F(RefusedDisplayTest, ALateRefusalLeavesOneFinalDrawingBelowTheMessages) {
  // Long enough for the display to fill the screen first on a busy machine
  // (it takes well under a second on an idle one).
  Fault(1, 20000);
  for (int i = 2; i <= 32; ++i) Fault(i, 120000);
  for (int i = 33; i <= kFiles; ++i) Fault(i, 0, 403);
  StartDownload();
  std::string screen = WaitFor([](const std::string& s) { return Full(s) || Ended(s); });
  ASSERT_TRUE(Full(screen)) << "the display never filled the screen before the refusal:\n" << screen;
  screen = WaitFor(Ended);
  ASSERT_TRUE(Ended(screen)) << screen;
  // The file that took the first one's place was refused (and, as the run
  // stops, maybe one or two more after it).
  std::vector<std::string> lines = Lines(Everything());
  const std::string exiting = "exiting due to downloader error: failed getting file '";
  int at = LineOf(lines, exiting);
  ASSERT_GE(at, 0);
  // The failure names the file by its path in the dataset; its bar by its name.
  std::string path = lines[at].substr(lines[at].find(exiting) + exiting.size());
  path = path.substr(0, path.find('\''));
  ASSERT_EQ(path.rfind("reads/", 0), 0u) << path;
  std::string name = path.substr(path.rfind('/') + 1);
  int shown = 0;
  lines = ExpectOneFinalDrawing({exiting + path + "'"}, 33, &shown);
  SCOPED_TRACE(fmt::format("{}", fmt::join(lines, "\n")));
  int refused = LineOf(lines, name + " ");
  ASSERT_GE(refused, 0);
  EXPECT_TRUE(lines[refused].ends_with(" failed")) << lines[refused];
  // File 1 is done, the refused ones failed, the others were given up.
  int failed = CountEnding(lines, " failed");
  EXPECT_GE(failed, 1);
  EXPECT_EQ(CountEnding(lines, " cancelled"), shown - 1 - failed);
  int done = LineOf(lines, FileName(1) + " ");
  ASSERT_GE(done, 0);
  EXPECT_NE(lines[done].find("100%"), std::string::npos) << lines[done];
}

}  // namespace

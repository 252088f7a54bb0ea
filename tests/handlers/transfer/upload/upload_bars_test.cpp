// The upload commands' progress as a person sees it: the real cav binary in
// a terminal multiplexer with its default options, against the emulator and
// s3rver behind the signature gate, reached through a proxy that holds each
// object's body, or its completion, at the store until the test lets it go.
// No bar is full before the store has completed its file; the final drawing
// shows how every file ended: 100% once the store has it, "cancelled" after
// Ctrl-C, "failed" for a file the store refuses; without bars, one line is
// printed per file the store has, when it has it.
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <re2/re2.h>

#include "cartavokit/io/transfer_peers.h"
#include "handlers/vfastq/gz.h"
#include "support/cav_process.h"
#include "support/stall.h"
#include "support/test_dir.h"
#include "support/wait.h"

namespace cav::handlers::transfer {
namespace {

namespace fs = std::filesystem;
using cav::testing::ShellOutput;
using vfastq::testing::Gzip;
using vfastq::testing::Reads;

constexpr const char* kProject = "351862511";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.push_back(line);
  }
  return out;
}

int CountEnding(const std::vector<std::string>& lines, const std::string& tail) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(tail); }));
}

int CountOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// What is uploaded: a generic dataset, a FASTQ sample or a run folder.
enum class Kind { kDataset, kFastq, kRun };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kDataset:
      return "dataset";
    case Kind::kFastq:
      return "FASTQ";
    case Kind::kRun:
      return "run";
  }
  return "";
}

// What of a file the store holds back.
enum class Held {
  kBodies,       // the part bodies (every PUT)
  kCompletions,  // the completion of its multipart upload, its parts stored
};

// Holds the requests of what (the bodies or the completions) on a stall of
// the file whose name is in the request's target, or refuses the bodies of
// the file named "refused" at once.
class StoreHold {
 public:
  StoreHold(std::vector<std::string> files, Held what) : what_(what) {
    for (const auto& f : files) stalls_[f] = std::make_unique<cav::testing::Stall>();
  }
  void Attach(s3test::FaultProxy& proxy) {
    std::map<std::string, cav::testing::Stall::Hold> holds;
    for (const auto& [f, s] : stalls_) holds.emplace(f, s->hold());
    auto all = all_.hold();
    proxy.SetFault([holds, all, what = what_](const httplib::Request& req, httplib::Response& res) {
      const bool body = req.method == "PUT";
      const bool completion = req.method == "POST" && req.target.find("uploadId=") != std::string::npos;
      if (body && req.target.find("refused") != std::string::npos) {
        res.status = 403;
        res.set_content("<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>", "application/xml");
        return true;
      }
      if (!(what == Held::kBodies ? body : completion)) return false;
      for (const auto& [f, h] : holds) {
        if (req.target.find(f) != std::string::npos) {
          all.Wait();  // counts the request as held; released with Release
          h.Wait();
          return false;
        }
      }
      return false;
    });
  }
  // Waits until n requests are held at the store (false after a minute).
  bool AwaitHeld(int n) const { return all_.AwaitHeld(n); }
  // Lets the bodies of file through, the others staying held.
  void Release(const std::string& file) {
    all_.Release();
    stalls_.at(file)->Release();
  }
  void ReleaseAll() {
    all_.Release();
    for (auto& [f, s] : stalls_) s->Release();
  }

 private:
  Held what_;
  // all_ counts the held requests; it is released before any file's stall
  // so that only the file's own stall holds a request from then on.
  cav::testing::Stall all_;
  std::map<std::string, std::unique_ptr<cav::testing::Stall>> stalls_;
};

class UploadBarsTest : public transfertest::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    if (ShellOutput("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    dir_ = cav::testing::FreshTestDir("cav-upload-bars-");
    fs::create_directories(dir_ / "home");
    socket_ = "cav-upload-bars-" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (started_ > 0) Tmux("kill-server 2>/dev/null");
    std::error_code ec;
    fs::remove_all(dir_, ec);
    TransferTest::TearDown();
  }

  void Write(const fs::path& rel, const std::string& bytes) {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << bytes;
  }

  // The files of kind (with a file named "refused" among them when asked),
  // written under a folder of their own; the folder, and each file's name
  // as the store's key shows it in *names.
  fs::path Files(Kind kind, bool refused, std::vector<std::string>* names) {
    std::string folder = std::string(KindName(kind)) + (refused ? "-refused" : "");
    names->clear();
    switch (kind) {
      case Kind::kDataset:
        for (int i = 1; i <= 4; ++i) names->push_back("part" + std::to_string(i) + ".bin");
        if (refused) names->back() = "refused.bin";
        for (const auto& n : *names) Write(folder + "/" + n, std::string(3000 + names->size(), 'd'));
        break;
      case Kind::kFastq:
        names->push_back("S-B_S1_L001_R1_001.fastq.gz");
        names->push_back(refused ? "S-B_S1_L001_R2_001.fastq.gz" : "S-B_S1_L001_R2_001.fastq.gz");
        Write(folder + "/" + (*names)[0], Gzip(Reads(40, 1, 60)));
        Write(folder + "/" + (*names)[1], Gzip(Reads(40, 2, 60)));
        break;
      case Kind::kRun:
        Write(folder + "/RunInfo.xml", "<RunInfo><Run Id=\"261204_NV7001_0045_FCX04\" Number=\"45\">"
                                       "<Flowcell>FCX04</Flowcell></Run></RunInfo>\n");
        Write(folder + "/RunParameters.xml", "<RunParameters/>\n");
        names->push_back("RunInfo.xml");
        names->push_back("RunParameters.xml");
        for (int i = 1; i <= 4; ++i) {
          std::string n = "t_1_110" + std::to_string(i) + ".sig";
          if (refused && i == 4) n = "refused.sig";
          Write(folder + "/Data/L001/" + n, std::string(2000 + i, 'c'));
          names->push_back(n);
        }
        break;
    }
    return dir_ / folder;
  }

  std::vector<std::string> Args(Kind kind, const fs::path& folder, const std::string& label) {
    switch (kind) {
      case Kind::kDataset:
        return {"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", label, folder.string()};
      case Kind::kFastq:
        return {"upload", "dataset", "-p", kProject, folder.string()};
      case Kind::kRun:
        return {"upload", "run", "-n", label, "-t", "NV-Arc", folder.string()};
    }
    return {};
  }

  std::string Tmux(const std::string& args) { return ShellOutput("tmux -L " + server_ + " -f /dev/null " + args); }
  std::string Screen() { return Tmux("capture-pane -p -t bars"); }
  std::string Everything() { return Tmux("capture-pane -p -S - -t bars"); }

  // Starts cav with args in a pane of columns and rows, its standard output
  // into cat when piped; the pane says when cav has ended.
  void StartCav(const std::vector<std::string>& args, int columns, int rows, bool piped = false) {
    std::string script = "cd '" + dir_.string() + "'\nenv -u CARTAVO_DEBUG_TRACE HOME='" + (dir_ / "home").string() +
                         "' CARTAVO_API_SERVER='" + emu().url() + "' CARTAVO_ACCESS_TOKEN='" +
                         cav::testing::kDemoToken + "' TZ=UTC '" + CAV_BINARY + "'";
    for (const auto& a : args) script += " '" + a + "'";
    script += piped ? " | cat\necho cav ended ${PIPESTATUS[0]}\n" : "\necho cav ended $?\n";
    script += "sleep 600\n";
    std::ofstream(dir_ / "run.sh") << script;
    // One pane at a time, each on a server of its own: the previous case's
    // server goes first.
    if (started_++ > 0) Tmux("kill-server 2>/dev/null");
    server_ = socket_ + "-" + std::to_string(started_);
    Tmux(fmt::format("new-session -d -s bars -x {} -y {} 'bash {}'", columns, rows, (dir_ / "run.sh").string()));
  }

  // Looks at the pane until done says so or the bound passes; the last screen.
  template <class Done>
  std::string WaitFor(Done done, std::chrono::seconds within = std::chrono::seconds(60)) {
    return cav::testing::LookUntil([this] { return Screen(); }, done, within);
  }
  static bool Ended(const std::string& screen) { return screen.find("cav ended ") != std::string::npos; }

  // The lines of the final drawing: those between the last message line
  // before it and "cav ended" that end as a bar ends.
  static std::vector<std::string> BarLines(const std::vector<std::string>& lines) {
    std::vector<std::string> bars;
    for (const auto& l : lines) {
      if (l.ends_with("%") || l.ends_with(" cancelled") || l.ends_with(" failed") || l.ends_with(" c") ||
          l.ends_with(" f")) {
        if (l.find("Uploaded ") == std::string::npos) bars.push_back(l);
      }
    }
    return bars;
  }

  // A fresh platform, the upload's files, and a store behind a proxy that
  // holds each file's bodies or completion until the test lets it go; cav
  // points at them.
  struct HeldRun {
    HeldRun(int gatePort, std::vector<std::string> files, Held what)
        : names(std::move(files)), proxy(gatePort, 16), hold(names, what) {
      hold.Attach(proxy);
    }
    std::vector<std::string> names;
    fs::path folder;
    s3test::FaultProxy proxy;
    StoreHold hold;
  };
  std::unique_ptr<HeldRun> HoldFiles(Kind kind, bool refused, Held what = Held::kBodies) {
    emu().Reset();
    std::vector<std::string> names;
    fs::path folder = Files(kind, refused, &names);
    auto held = std::make_unique<HeldRun>(peers_->gatePort(), std::move(names), what);
    held->folder = folder;
    PointAt("http://" + held->proxy.domain());
    OfferDirectCredentials(held->proxy.domain());
    return held;
  }

  fs::path dir_;
  std::string socket_;  // the servers' names start with it
  std::string server_;  // the current pane's server
  int started_ = 0;
};

struct Size {
  int columns, rows;
};
// The 60x4 pane has fewer rows than most uploads have bars: the finished
// ones are counted on one line.
constexpr Size kSizes[] = {{120, 30}, {60, 20}, {60, 4}, {20, 10}};

// The bar lines of a screen: those ending with a percentage.
std::vector<std::string> PercentLines(const std::string& screen) {
  std::vector<std::string> out;
  for (const auto& l : Lines(screen)) {
    if (l.ends_with("%") && l.find("Uploaded ") == std::string::npos) out.push_back(l);
  }
  return out;
}

// A count line that counts a file among the finished ("3 files finished",
// "3 finished, 1 more in progress", "3 done").
bool CountsAFinishedFile(const std::string& screen) {
  static const RE2 counted(R"(^[1-9][0-9]* (file|files|finished|done)\b)");
  for (const auto& l : Lines(screen)) {
    if (RE2::PartialMatch(l, counted)) return true;
  }
  return false;
}

// How a run ends: every file completed once the store answers the held
// completions, or Ctrl-C while every file's bodies are held. Until the store
// has completed a file no bar is full and no file counts as finished, at
// every width and height; the final drawing says how each file ended.
TEST_F(UploadBarsTest, EveryBarEndsAsItsFileDid) {
  struct Ending {
    const char* name;
    Held held;
    bool interrupt;
    const char* status;  // "cav ended N"
    const char* tail;    // how every bar line ends
  } endings[] = {
      {"completed", Held::kCompletions, false, "cav ended 0", "100%"},
      {"Ctrl-C", Held::kBodies, true, "cav ended 3", " cancelled"},
  };
  for (const Ending& ending : endings) {
    for (Kind kind : {Kind::kDataset, Kind::kFastq, Kind::kRun}) {
      for (const Size& size : kSizes) {
        SCOPED_TRACE(fmt::format("{}, {} at {}x{}", ending.name, KindName(kind), size.columns, size.rows));
        auto run = HoldFiles(kind, false, ending.held);
        StartCav(Args(kind, run->folder, ending.interrupt ? "int" : "done"), size.columns, size.rows);
        const int n = static_cast<int>(run->names.size());
        if (!run->hold.AwaitHeld(n)) {
          run->hold.ReleaseAll();
          FAIL() << "the files never reached the store:\n" << Screen() << run->proxy.log();
        }
        if (!ending.interrupt) {
          // Every part is stored and none of the files completed: once the
          // display has drawn the last parts, every bar shown is short of
          // full and the count line, if any, counts none as finished.
          std::string screen = WaitFor([](const std::string& s) {
            std::vector<std::string> bars = PercentLines(s);
            return (!bars.empty() || CountsAFinishedFile(s)) &&
                   std::all_of(bars.begin(), bars.end(),
                               [](const std::string& l) { return l.ends_with("99%") || l.ends_with("100%"); });
          });
          EXPECT_FALSE(PercentLines(screen).empty()) << screen;
          EXPECT_EQ(CountEnding(Lines(screen), "100%"), 0) << screen;
          EXPECT_FALSE(CountsAFinishedFile(screen)) << screen;
          run->hold.ReleaseAll();
        } else {
          Tmux("send-keys -t bars C-c");
        }
        std::string screen = WaitFor(Ended);
        run->hold.ReleaseAll();
        ASSERT_TRUE(Ended(screen)) << screen;
        std::string all = Everything();
        SCOPED_TRACE(all);
        EXPECT_NE(screen.find(ending.status), std::string::npos);
        std::vector<std::string> bars = BarLines(Lines(all));
        EXPECT_EQ(static_cast<int>(bars.size()), n);
        EXPECT_EQ(CountEnding(bars, ending.tail), n);
      }
    }
  }
}

// Ctrl-C while every file's completion is on its way: the completions the
// store then answers make their files whole, and their bars end full, not
// cancelled.
TEST_F(UploadBarsTest, AFileCompletedAfterTheInterruptEndsFull) {
  auto run = HoldFiles(Kind::kDataset, false, Held::kCompletions);
  std::vector<std::string> args = Args(Kind::kDataset, run->folder, "late");
  args.insert(args.begin() + 2, "-v");
  StartCav(args, 120, 30);
  const int n = static_cast<int>(run->names.size());
  if (!run->hold.AwaitHeld(n)) {
    run->hold.ReleaseAll();
    FAIL() << "the completions never reached the store:\n" << Screen() << run->proxy.log();
  }
  Tmux("send-keys -t bars C-c");
  std::string screen = WaitFor([](const std::string& s) {
    return s.find("waiting for cleanup") != std::string::npos || Ended(s);
  });
  run->hold.ReleaseAll();
  screen = WaitFor(Ended);
  ASSERT_TRUE(Ended(screen)) << screen;
  std::string all = Everything();
  SCOPED_TRACE(all);
  EXPECT_NE(screen.find("cav ended 3"), std::string::npos);
  std::vector<std::string> bars = BarLines(Lines(all));
  EXPECT_EQ(static_cast<int>(bars.size()), n);
  EXPECT_EQ(CountEnding(bars, "100%"), n);
}

// The store refuses one file while the others are held: its bar says
// failed, and the others, given up, say cancelled.
TEST_F(UploadBarsTest, AFileTheStoreRefusesEndsFailedAndTheOthersCancelled) {
  for (Kind kind : {Kind::kDataset, Kind::kRun}) {
    for (const Size& size : kSizes) {
      SCOPED_TRACE(fmt::format("{} at {}x{}", KindName(kind), size.columns, size.rows));
      auto run = HoldFiles(kind, true);
      const std::vector<std::string>& names = run->names;
      const fs::path& folder = run->folder;
      s3test::FaultProxy& proxy = run->proxy;
      StoreHold& hold = run->hold;
      StartCav(Args(kind, folder, "refused"), size.columns, size.rows);
      const int n = static_cast<int>(names.size());
      // The others are held until cav has ended: the refusal ends the run.
      std::string screen = WaitFor(Ended);
      int held = proxy.count();
      hold.ReleaseAll();
      ASSERT_TRUE(Ended(screen)) << screen << proxy.log();
      std::string all = Everything();
      SCOPED_TRACE(all);
      EXPECT_NE(screen.find("cav ended 3"), std::string::npos);
      EXPECT_GT(held, 0);
      std::vector<std::string> bars = BarLines(Lines(all));
      EXPECT_EQ(static_cast<int>(bars.size()), n);
      // In 20 columns the labels stay apart and the endings are marks.
      EXPECT_EQ(CountEnding(bars, " failed") + CountEnding(bars, " f"), 1);
      EXPECT_EQ(CountEnding(bars, " cancelled") + CountEnding(bars, " c"), n - 1);
      std::set<std::string> labels;
      for (const auto& l : bars) labels.insert(l.substr(0, l.find(' ')));
      EXPECT_EQ(static_cast<int>(labels.size()), n);
    }
  }
}

// Without bars (asked, or with standard output piped), one line per file
// the store has, printed when it has it, the last one at the end.
TEST_F(UploadBarsTest, PlainLinesComeOnePerStoredFile) {
  struct Case {
    Kind kind;
    bool piped;
  } cases[] = {{Kind::kDataset, false}, {Kind::kFastq, false}, {Kind::kRun, true}, {Kind::kDataset, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}{}", KindName(c.kind), c.piped ? ", piped" : ", --no-progress-bars"));
    auto run = HoldFiles(c.kind, false);
    const std::vector<std::string>& names = run->names;
    const fs::path& folder = run->folder;
    s3test::FaultProxy& proxy = run->proxy;
    StoreHold& hold = run->hold;
    std::vector<std::string> args = Args(c.kind, folder, "plain");
    if (!c.piped) args.insert(args.begin() + 2, "--no-progress-bars");
    StartCav(args, 120, 30, c.piped);
    const int n = static_cast<int>(names.size());
    if (!hold.AwaitHeld(n)) {
      hold.ReleaseAll();
      FAIL() << "the files never reached the store:\n" << Screen() << proxy.log();
    }
    EXPECT_EQ(Screen().find("Uploaded "), std::string::npos) << Screen();
    std::string screen;
    for (int i = 1; i <= n; ++i) {
      hold.Release(names[static_cast<size_t>(i - 1)]);
      std::string line = fmt::format("Uploaded {} / {} files ({:.2f} %)", i, n,
                                     static_cast<float>(i) / static_cast<float>(n) * 100.0f);
      screen = WaitFor([&](const std::string& s) { return s.find(line) != std::string::npos || Ended(s); });
      ASSERT_NE(screen.find(line), std::string::npos) << screen;
      // The files still held are not counted.
      EXPECT_EQ(CountOf(screen, "Uploaded "), i) << screen;
    }
    screen = WaitFor(Ended);
    hold.ReleaseAll();
    ASSERT_TRUE(Ended(screen)) << screen;
    EXPECT_NE(screen.find("cav ended 0"), std::string::npos) << screen;
    EXPECT_EQ(CountOf(Everything(), "Uploaded "), n) << Everything();
  }
}

}  // namespace
}  // namespace cav::handlers::transfer

// The cav binary's transfers when its terminal goes away or its output
// pipe closes, against the emulator and s3rver behind the signature gate
// (reached through a proxy that keeps the store's ledger of multipart
// uploads). A hangup, whether the terminal's far side closes or the signal
// is sent, closes an upload, a run's upload and a download like an
// interrupt: within the closing bound, with status 3, no multipart upload
// left open, the session ended "Aborted" with "User cancel". An upload whose
// standard output is a closed pipe goes on to its end.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cartavokit/io/transfer_peers.h"
#include "support/cav_process.h"
#include "support/emulator_records.h"
#include "support/test_dir.h"
#include "support/wait.h"

namespace cav::integration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kProject = "351862511";
constexpr int kFiles = 6;

// The store's multipart uploads as its replies through the proxy tell them:
// initiated (by the ids it gave), completed and aborted. Parts or object
// reads (GETs, ranged or whole) may be held until Release, then answered
// 503 without reaching the store.
class Ledger {
 public:
  enum Held { kNothing, kParts, kReads };
  explicit Ledger(Held held) : held_(held) {}
  ~Ledger() { Release(); }

  void Attach(s3test::FaultProxy& proxy) {
    proxy.SetFault([this](const httplib::Request& r, httplib::Response& res) { return Arrive(r, res); });
    proxy.SetReplyHook([this](const httplib::Request& r, httplib::Response& res) { Answered(r, res); });
  }
  // Waits until n requests that are held have arrived.
  bool AwaitHeld(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, testing::kStateLimit * 2, [&] { return held_count_ >= n; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  bool AwaitIdle() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, testing::kStateLimit, [&] { return active_ == 0; });
  }
  std::vector<std::string> open() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& id : initiated_) {
      if (completed_.count(id) == 0 && aborted_.count(id) == 0) out.push_back(id);
    }
    return out;
  }
  size_t initiated() {
    std::lock_guard lock(mu_);
    return initiated_.size();
  }
  size_t completed() {
    std::lock_guard lock(mu_);
    return completed_.size();
  }
  std::string Summary() {
    std::lock_guard lock(mu_);
    return "initiated " + std::to_string(initiated_.size()) + ", completed " + std::to_string(completed_.size()) +
           ", aborted " + std::to_string(aborted_.size());
  }

 private:
  static std::string Between(const std::string& body, const std::string& open, const std::string& close) {
    size_t at = body.find(open);
    if (at == std::string::npos) return "";
    at += open.size();
    size_t end = body.find(close, at);
    return end == std::string::npos ? "" : body.substr(at, end - at);
  }

  bool Arrive(const httplib::Request& r, httplib::Response& res) {
    std::unique_lock lock(mu_);
    ++active_;
    const bool part = r.method == "PUT" && r.has_param("partNumber");
    const bool read = r.method == "GET";
    if ((part && held_ == kParts) || (read && held_ == kReads)) {
      ++held_count_;
      cv_.notify_all();
      cv_.wait_for(lock, 120s, [&] { return released_; });
      res.status = 503;
      --active_;
      cv_.notify_all();
      return true;
    }
    return false;
  }

  void Answered(const httplib::Request& r, httplib::Response& res) {
    std::lock_guard lock(mu_);
    if (r.method == "POST" && r.has_param("uploads") && res.status == 200) {
      std::string id = Between(res.body, "<UploadId>", "</UploadId>");
      if (!id.empty()) initiated_.insert(id);
    } else if (r.method == "POST" && r.has_param("uploadId") && res.status == 200 &&
               res.body.find("CompleteMultipartUploadResult") != std::string::npos) {
      completed_.insert(r.get_param_value("uploadId"));
    } else if (r.method == "DELETE" && r.has_param("uploadId") && res.status == 204) {
      aborted_.insert(r.get_param_value("uploadId"));
    }
    --active_;
    cv_.notify_all();
  }

  const Held held_;
  std::mutex mu_;
  std::condition_variable cv_;
  int held_count_ = 0, active_ = 0;
  bool released_ = false;
  std::set<std::string> initiated_, completed_, aborted_;
};

// cav in a pseudo-terminal of its own (its controlling terminal, standard
// input, output and error), whose every byte the test reads until it hangs
// up: the terminal's far side closes.
class TerminalCav {
 public:
  TerminalCav(const fs::path& home, const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
      : home_(home) {
    winsize ws{};
    ws.ws_col = 120;
    ws.ws_row = 40;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      for (const char* v : {"CARTAVO_API_SERVER", "CARTAVO_ACCESS_TOKEN", "CARTAVO_DEBUG_TRACE"}) ::unsetenv(v);
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("TZ", "UTC", 1);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      ::signal(SIGPIPE, SIG_DFL);
      if (::chdir(home.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(CAV_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(CAV_BINARY, argv.data());
      ::_exit(127);
    }
    if (pid_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    reader_ = std::thread([this] { Read(); });
  }
  ~TerminalCav() {
    HangUp();
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Closes the terminal's far side: cav's terminal hangs up.
  void HangUp() {
    if (reader_.joinable()) {
      char c = 1;
      [[maybe_unused]] ssize_t n = ::write(stop_[1], &c, 1);
      reader_.join();
      for (int fd : stop_) ::close(fd);
    }
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  testing::TimedCavOutcome WaitWithin(std::chrono::steady_clock::time_point from, std::chrono::seconds limit) {
    reaped_ = true;
    return testing::WaitCavWithin(pid_, home_, from, limit);
  }
  std::string screen() {
    std::lock_guard lock(mu_);
    return bytes_;
  }

 private:
  void Read() {
    char buf[4096];
    for (;;) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return;
      std::lock_guard lock(mu_);
      bytes_.append(buf, static_cast<size_t>(n));
    }
  }

  fs::path home_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int stop_[2] = {-1, -1};
  std::thread reader_;
  std::mutex mu_;
  std::string bytes_;
};

enum class Hangup { kTerminalCloses, kSignal };

class SignalsIntegrationTest : public transfertest::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    home_ = testing::FreshTestDir("cav-signals-");
    fs::create_directories(home_ / "in");
    for (int i = 0; i < kFiles; ++i) {
      std::ofstream(home_ / "in" / ("h" + std::to_string(i) + ".bin"), std::ios::binary)
          << s3test::Bytes(1 << 20, static_cast<uint32_t>(70 + i));
    }
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
    TransferTest::TearDown();
  }
  std::vector<std::string> UploadArgs(const std::string& name) {
    return {"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", name, "--log",
            (home_ / "cav.log").string(), (home_ / "in").string()};
  }
  std::string DatasetNamed(const std::string& name) { return testing::DatasetNamed(emu(), kProject, name); }
  json SessionOfDataset(const std::string& name) { return testing::SessionOfDataset(emu(), kProject, name); }
  json RunNamed(const std::string& experiment) {
    for (const auto& r : emu().store().Page("/v2/runs", {}, false).payload.value("Items", json::array())) {
      if (r.value("ExperimentName", "") == experiment) {
        return emu().store().Get("/v2/runs/" + r["Id"].get<std::string>()).value_or(json::object());
      }
    }
    return json::object();
  }

  // Runs args in a terminal, hangs up once `held` requests are held at the
  // ledger, and checks how cav ended: within the closing bound, status 3,
  // the closing told in the log. The outcome for the caller's own checks.
  testing::TimedCavOutcome HangUpWhenHeld(const std::vector<std::string>& args, Ledger& ledger, int held, Hangup how) {
    TerminalCav cav(home_, args, CavEnv());
    const bool ready = ledger.AwaitHeld(held);
    if (ready) {
      if (how == Hangup::kTerminalCloses) {
        cav.HangUp();
      } else {
        ::kill(cav.pid(), SIGHUP);
      }
    }
    auto at = std::chrono::steady_clock::now();
    testing::TimedCavOutcome got = cav.WaitWithin(at, ready ? 30s : 0s);
    ledger.Release();
    EXPECT_TRUE(ledger.AwaitIdle()) << "requests still inside the proxy";
    EXPECT_TRUE(ready) << "the transfer never reached the store: " << ledger.Summary() << "\n" << cav.screen();
    EXPECT_TRUE(got.ended) << "cav was still running 30 s after the hangup\n" << cav.screen();
    std::cout << "[ hangup ] exit " << got.seconds << " s after the hangup; " << ledger.Summary() << "\n";
    EXPECT_LT(got.seconds, 2.0) << testing::ReadWholeFile(home_ / "cav.log");
    EXPECT_EQ(got.outcome.status, 3) << cav.screen();
    // The terminal is gone; the log still has the lines of the closing.
    EXPECT_NE(testing::ReadWholeFile(home_ / "cav.log").find("User cancel"), std::string::npos)
        << testing::ReadWholeFile(home_ / "cav.log");
    return got;
  }

  fs::path home_;
};

// An upload of six files, each sending its first part, in a terminal that
// hangs up (its far side closes, or the signal comes alone): every upload
// that the store initiated is aborted and the session ends "Aborted" with
// "User cancel", as after an interrupt.
TEST_F(SignalsIntegrationTest, AHangupClosesAnUploadLikeAnInterrupt) {
  int n = 0;
  for (Hangup how : {Hangup::kTerminalCloses, Hangup::kSignal}) {
    SCOPED_TRACE(how == Hangup::kSignal ? "the signal" : "the terminal closes");
    emu().Reset();
    PointAt("http://" + peers_->gateDomain());
    Ledger ledger(Ledger::kParts);
    s3test::FaultProxy proxy(peers_->gatePort(), 4 * kFiles);
    ledger.Attach(proxy);
    OfferDirectCredentials(proxy.domain());
    const std::string name = "hangup-" + std::to_string(++n);
    HangUpWhenHeld(UploadArgs(name), ledger, kFiles, how);
    EXPECT_EQ(ledger.initiated(), static_cast<size_t>(kFiles)) << ledger.Summary();
    auto open = ledger.open();
    EXPECT_TRUE(open.empty()) << open.size() << " multipart uploads left open: " << ledger.Summary();
    json session = SessionOfDataset(name);
    EXPECT_EQ(session.value("ExecutionStatus", ""), "Aborted") << session.dump();
    EXPECT_EQ(session.value("StatusSummary", ""), "User cancel") << session.dump();
    if (HasFatalFailure()) return;
  }
}

// A run's upload: the run ends "Failed", as after an interrupt, with no
// upload left open.
TEST_F(SignalsIntegrationTest, AHangupClosesARunsUploadLikeAnInterrupt) {
  fs::create_directories(home_ / "run" / "Data");
  std::ofstream(home_ / "run" / "RunInfo.xml")
      << "<RunInfo><Run Id=\"261206_NV7001_0047_FCX06\" Number=\"47\"><Flowcell>FCX06</Flowcell></Run></RunInfo>\n";
  std::ofstream(home_ / "run" / "RunParameters.xml") << "<RunParameters/>\n";
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(home_ / "run" / "Data" / ("t" + std::to_string(i) + ".sig"), std::ios::binary)
        << s3test::Bytes(1 << 20, static_cast<uint32_t>(90 + i));
  }
  Ledger ledger(Ledger::kParts);
  s3test::FaultProxy proxy(peers_->gatePort(), 64);
  ledger.Attach(proxy);
  OfferDirectCredentials(proxy.domain());
  // The run's files and its two run files, each sending.
  HangUpWhenHeld({"upload", "run", "-n", "exp-hangup", "-t", "NV-Arc", "--log", (home_ / "cav.log").string(),
                  (home_ / "run").string()},
                 ledger, kFiles + 2, Hangup::kTerminalCloses);
  EXPECT_GT(ledger.initiated(), 0u);
  auto open = ledger.open();
  EXPECT_TRUE(open.empty()) << open.size() << " multipart uploads left open: " << ledger.Summary();
  EXPECT_EQ(RunNamed("exp-hangup").value("Status", ""), "Failed") << RunNamed("exp-hangup").dump();
}

// A download whose reads are under way when its terminal hangs up ends as
// an interrupted one: "User cancel", no file under its final name.
TEST_F(SignalsIntegrationTest, AHangupEndsADownloadLikeAnInterrupt) {
  OfferDirectCredentials(peers_->gateDomain());
  testing::CavOutcome stored = testing::RunCav(CAV_BINARY, home_, UploadArgs("stored"), CavEnv());
  ASSERT_EQ(stored.status, 0) << stored.err;
  const std::string id = DatasetNamed("stored");
  ASSERT_FALSE(id.empty());
  Ledger ledger(Ledger::kReads);
  s3test::FaultProxy proxy(peers_->gatePort(), 4 * kFiles);
  ledger.Attach(proxy);
  PointAt("http://" + proxy.domain());
  const fs::path out = home_ / "out";
  HangUpWhenHeld({"download", "appresult", "--id", id, "-o", out.string(), "--log", (home_ / "cav.log").string()},
                 ledger, 1, Hangup::kTerminalCloses);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(out, ec); it != fs::recursive_directory_iterator(); ++it) {
    const std::string file = it->path().filename().string();
    EXPECT_FALSE(it->is_regular_file() && file.ends_with(".bin")) << it->path();
  }
}

// An upload whose standard output is a pipe that nobody reads any more:
// what cannot be written is dropped, and the upload goes on to its end.
TEST_F(SignalsIntegrationTest, AClosedOutputPipeEndsNoUpload) {
  Ledger ledger(Ledger::kNothing);
  s3test::FaultProxy proxy(peers_->gatePort(), 4 * kFiles);
  ledger.Attach(proxy);
  OfferDirectCredentials(proxy.domain());
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  const std::vector<std::string> args = UploadArgs("piped");
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const char* v : {"CARTAVO_API_SERVER", "CARTAVO_ACCESS_TOKEN", "CARTAVO_DEBUG_TRACE"}) ::unsetenv(v);
    ::setenv("HOME", home_.c_str(), 1);
    for (const auto& [k, v] : CavEnv()) ::setenv(k.c_str(), v.c_str(), 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(fds[1], 1);
    int err = ::open((home_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(CAV_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(CAV_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  testing::CavOutcome got = testing::WaitCav(pid, home_);
  ledger.AwaitIdle();
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(ledger.completed(), static_cast<size_t>(kFiles)) << ledger.Summary();
  EXPECT_TRUE(ledger.open().empty()) << ledger.Summary();
  json session = SessionOfDataset("piped");
  EXPECT_EQ(session.value("ExecutionStatus", ""), "Complete") << session.dump();
  // The lines that could not be shown are in the log.
  EXPECT_NE(testing::ReadWholeFile(home_ / "cav.log").find("Uploaded 6 / 6 files"), std::string::npos)
      << testing::ReadWholeFile(home_ / "cav.log");
}

}  // namespace
}  // namespace cav::integration

// The cav binary against a lying object store: a fault proxy in front of
// s3rver behind the signature gate, the emulator as the platform. A file
// refused for good ends the command within its closing bound however the
// store answers the aborts, naming each upload it left open, and
// megabytes of store error text never reach the console or the log. A part turned away once is sent again, and the
// console says so. An interrupt at any stage of many files leaves no
// multipart upload open at the store, the command ends within its closing
// bound even when every closing request stays silent, and an interrupt that
// meets the target's final status request still records it as interrupted.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "cartavokit/io/transfer_peers.h"
#include "handlers/vfastq/gz.h"
#include "support/cav_process.h"
#include "support/emulator_records.h"
#include "base/event.h"
#include "support/loopback.h"
#include "support/test_dir.h"

namespace cav::integration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kProject = "351862511";

std::string XmlError(const std::string& code, const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>" + message +
         "</Message><RequestId>proxy</RequestId></Error>";
}

bool IsPart(const httplib::Request& r) {
  return r.method == "PUT" && (r.has_param("partNumber") || r.has_param("X-Amz-Signature"));
}

using base::Event;

// A gzip FASTQ file of three single-end reads.
std::string FastqGz() {
  std::string reads;
  for (int i = 0; i < 3; ++i) {
    reads += "@NV7001:12:FCX01:1:" + std::to_string(1101 + i) + ":1000:2000 1:N:0:ACGTAC\n" + std::string(50, 'A') +
             "\n+\n" + std::string(50, 'F') + "\n";
  }
  return handlers::vfastq::testing::Gzip(reads);
}

class StoreIntegrationTest : public transfertest::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    home_ = cav::testing::FreshTestDir("cav-store-");
    fs::create_directories(home_ / "in");
    proxy_ = std::make_unique<s3test::FaultProxy>(peers_->gatePort());
  }
  void TearDown() override {
    proxy_.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
    TransferTest::TearDown();
  }

  // Direct uploads with temporary credentials for the store at domain.
  void OfferDirect(const std::string& domain) {
    OfferDirectCredentials(domain);
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(home_ / "in" / name, std::ios::binary) << bytes;
  }


  std::vector<std::string> UploadArgs(const std::string& name) const {
    return {"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", name, "--concurrent-files", "1",
            "--concurrent-parts", "1", "--no-progress-bars", "--log", (home_ / "cav.log").string(),
            (home_ / "in").string()};
  }

  // The Id of the project's dataset named name, or "".
  std::string DatasetNamed(const std::string& name) { return testing::DatasetNamed(emu(), kProject, name); }

  // The app session of the project's dataset named name.
  json SessionOfDataset(const std::string& name) { return testing::SessionOfDataset(emu(), kProject, name); }

  fs::path home_;
  std::unique_ptr<s3test::FaultProxy> proxy_;
};

// The store's multipart uploads as its own replies tell them, behind a
// proxy: those it initiated (by the ids it gave), completed and aborted.
// One kind of request may be held:
//   kParts, kCompletions: held before they reach the store, until Release,
//     then answered 503 without reaching it;
//   kLateInitiations: the store initiates the upload, and its reply is held
//     until the signal, and then for `late` more;
//   kSlowParts: every part reaches the store after a pause of its own.
// Aborts may be held too (silent), like parts, or the first abort of each
// upload answered with an internal error without reaching the store.
// Release before the proxy goes.
class StoreLedger {
 public:
  enum Held { kNothing, kParts, kCompletions, kLateInitiations, kSlowParts };
  enum Kind { kInitiation, kPart, kCompletion, kAbort, kOther };
  enum Aborts { kAnswered, kSilent, kFailedOnce };
  StoreLedger(Held held, bool silentAborts) : StoreLedger(held, silentAborts ? kSilent : kAnswered) {}
  StoreLedger(Held held, Aborts aborts, std::chrono::milliseconds late = std::chrono::milliseconds(0))
      : held_(held), silentAborts_(aborts == kSilent), failFirstAborts_(aborts == kFailedOnce), late_(late) {}
  ~StoreLedger() { Release(); }

  static Kind KindOf(const httplib::Request& r) {
    if (r.method == "POST" && r.has_param("uploads")) return kInitiation;
    if (r.method == "PUT" && r.has_param("partNumber")) return kPart;
    if (r.method == "POST" && r.has_param("uploadId")) return kCompletion;
    if (r.method == "DELETE" && r.has_param("uploadId")) return kAbort;
    return kOther;
  }

  void Attach(s3test::FaultProxy& proxy) {
    proxy.SetFault([this](const httplib::Request& r, httplib::Response& res) { return Arrive(r, res); });
    proxy.SetReplyHook([this](const httplib::Request& r, httplib::Response& res) { Answered(r, res); });
  }

  // Waits until n requests of kind have arrived (held ones included).
  bool AwaitArrived(Kind kind, int n, std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return arrived_[kind] >= n; });
  }
  // Waits until the store completed n uploads.
  bool AwaitCompleted(size_t n, std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return completed_.size() >= n; });
  }
  // The signal was sent: held initiations are answered `late` after it.
  void Signalled() {
    {
      std::lock_guard lock(mu_);
      signalAt_ = std::chrono::steady_clock::now();
    }
    signalled_.Set();
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
      cv_.notify_all();
    }
    releasedEvent_.Set();
    signalled_.Set();
  }
  // Waits until no request is inside the proxy.
  bool AwaitIdle(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return active_ == 0; });
  }
  int arrived(Kind kind) {
    std::lock_guard lock(mu_);
    return arrived_[kind];
  }
  // Initiated by the store and neither completed nor aborted.
  std::vector<std::string> open() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& id : initiated_) {
      if (completed_.count(id) == 0 && aborted_.count(id) == 0) out.push_back(id);
    }
    return out;
  }
  // Initiated by the store and never asked to abort.
  std::vector<std::string> unasked() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& id : initiated_) {
      if (asked_.count(id) == 0) out.push_back(id);
    }
    return out;
  }
  std::string Summary() {
    std::lock_guard lock(mu_);
    return "initiated " + std::to_string(initiated_.size()) + ", completed " + std::to_string(completed_.size()) +
           ", aborted " + std::to_string(aborted_.size()) + ", aborts asked " + std::to_string(arrived_[kAbort]);
  }
  size_t initiated() {
    std::lock_guard lock(mu_);
    return initiated_.size();
  }

 private:
  bool Arrive(const httplib::Request& r, httplib::Response& res) {
    Kind kind = KindOf(r);
    std::unique_lock lock(mu_);
    ++active_;
    int nth = ++arrived_[kind];
    if (kind == kAbort) asked_.insert(r.get_param_value("uploadId"));
    cv_.notify_all();
    bool hold = (kind == kPart && held_ == kParts) || (kind == kCompletion && held_ == kCompletions) ||
                (kind == kAbort && silentAborts_);
    if (hold) {
      cv_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; });
      res.status = 503;
      --active_;
      cv_.notify_all();
      return true;
    }
    if (kind == kAbort && failFirstAborts_ && failedAborts_.insert(r.get_param_value("uploadId")).second) {
      res.status = 500;
      res.set_content(XmlError("InternalError", "injected"), "application/xml");
      --active_;
      cv_.notify_all();
      return true;
    }
    if (kind == kPart && held_ == kSlowParts) {
      // Pauses of 60 to 300 ms, varying from part to part.
      cv_.wait_for(lock, std::chrono::milliseconds(60 + (nth * 37) % 240), [&] { return released_; });
    }
    return false;
  }

  void Answered(const httplib::Request& r, httplib::Response& res) {
    static const RE2 kUploadId("<UploadId>([^<]+)</UploadId>");
    Kind kind = KindOf(r);
    std::unique_lock lock(mu_);
    if (kind == kInitiation && res.status == 200) {
      std::string id;
      if (RE2::PartialMatch(res.body, kUploadId, &id)) initiated_.insert(id);
      if (held_ == kLateInitiations) {
        cv_.notify_all();
        // The reply comes `late` after the signal, however long the store
        // took to make the upload: it exists at the store all the while.
        lock.unlock();
        signalled_.WaitFor(std::chrono::seconds(60));
        lock.lock();
        const auto due = signalAt_ + late_;
        lock.unlock();
        if (late_.count() > 0) releasedEvent_.WaitFor(due - std::chrono::steady_clock::now());
        lock.lock();
      }
    } else if (kind == kCompletion && res.status == 200 &&
               res.body.find("CompleteMultipartUploadResult") != std::string::npos) {
      completed_.insert(r.get_param_value("uploadId"));
    } else if (kind == kAbort && res.status == 204) {
      aborted_.insert(r.get_param_value("uploadId"));
    }
    --active_;
    cv_.notify_all();
  }

  const Held held_;
  const bool silentAborts_, failFirstAborts_;
  const std::chrono::milliseconds late_;
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_[kOther + 1] = {};
  int active_ = 0;
  bool released_ = false;
  std::chrono::steady_clock::time_point signalAt_{};
  Event signalled_, releasedEvent_;
  std::set<std::string> initiated_, completed_, aborted_, asked_, failedAborts_;
};

// A store's front door with room for five connections waiting to be
// accepted (the listen backlog of many small servers): it relays every
// connection it accepts to the store behind it, each on a thread of its
// own. Busy(d) makes it accept nothing for d, as a store busy with other
// work, so that the system drops the requests to connect beyond the five
// it holds, and sends each again only a second later.
class SmallBacklogFront {
 public:
  explicit SmallBacklogFront(int upstreamPort) : upstream_(upstreamPort) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 5) != 0) {
      ADD_FAILURE() << "cannot listen on the loopback";
    }
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe2(stop_, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~SmallBacklogFront() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      cv_.notify_all();
    }
    char c = 1;
    [[maybe_unused]] ssize_t k = ::write(stop_[1], &c, 1);
    acceptor_.join();
    for (auto& t : relays_) t.join();
    for (int fd : {listen_, stop_[0], stop_[1]}) ::close(fd);
  }
  std::string domain() const { return "127.0.0.1:" + std::to_string(port_); }
  void Busy(std::chrono::milliseconds d) {
    std::lock_guard lock(mu_);
    busyUntil_ = std::chrono::steady_clock::now() + d;
  }

 private:
  void Accept() {
    for (;;) {
      {
        std::unique_lock lock(mu_);
        cv_.wait_until(lock, busyUntil_, [&] { return stopping_; });
        if (stopping_) return;
        if (std::chrono::steady_clock::now() < busyUntil_) continue;
      }
      pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // Looks at the time again at least every 10 ms, so that Busy takes
      // effect at once.
      if (::poll(fds, 2, 10) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      {
        std::lock_guard lock(mu_);
        if (std::chrono::steady_clock::now() < busyUntil_) continue;
      }
      int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      relays_.emplace_back([this, client] { Relay(client); });
    }
  }
  void Relay(int client) {
    int store = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(upstream_));
    if (::connect(store, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      char buf[65536];
      pollfd fds[3] = {{client, POLLIN, 0}, {store, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      bool open = true;
      while (open && ::poll(fds, 3, -1) >= 0) {
        if (fds[2].revents != 0) break;
        for (int i = 0; i < 2 && open; ++i) {
          if (fds[i].revents == 0) continue;
          ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
          if (n <= 0) {
            open = false;
            break;
          }
          if (!testing::SendAll(fds[1 - i].fd, std::string_view(buf, static_cast<size_t>(n)))) open = false;
        }
      }
    }
    ::close(store);
    ::close(client);
  }

  int upstream_;
  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point busyUntil_{};
  std::thread acceptor_;
  std::vector<std::thread> relays_;  // the acceptor's only, until it has ended
};

// One interrupted upload: how it went for the test's checks.
struct Interruption {
  bool ready = false;  // the stage to interrupt came, and the signal was sent
  testing::TimedCavOutcome run;
  bool idle = false;  // no request left inside the proxy afterwards
};

// Starts cav with args in home, sends it SIGINT once ready() says the
// stage has come (after atSignal, when given), and tells the ledger. Then
// waits at most 30 s for cav, lets the ledger's held requests go, and waits
// for the proxy to empty.
Interruption InterruptWhenReady(const fs::path& home, const std::map<std::string, std::string>& env,
                                const std::vector<std::string>& args, StoreLedger& ledger,
                                const std::function<bool()>& ready,
                                const std::function<void()>& atSignal = nullptr) {
  Interruption out;
  pid_t pid = testing::StartCav(CAV_BINARY, home, args, env);
  out.ready = ready();
  if (out.ready) {
    if (atSignal) atSignal();
    ::kill(pid, SIGINT);
  }
  auto signalled = std::chrono::steady_clock::now();
  ledger.Signalled();
  out.run = testing::WaitCavWithin(pid, home, signalled, out.ready ? 30s : 0s);
  ledger.Release();
  out.idle = ledger.AwaitIdle(60s);
  return out;
}

// What an interrupted upload of many files leaves, as a test expects it.
struct Expected {
  bool withinBound = false;  // cav ends within two seconds of the signal
  size_t initiated = 0;      // uploads the store initiated; 0: at least one
  // The store answered the initiations after the closing bound: cav never
  // learnt their ids, so it asked to abort none of them.
  bool answeredAfterTheBound = false;
  // Every completion was sent and held past the closing bound: the store
  // may yet complete those uploads, so none of them is aborted, and each is
  // named in a warning as possibly stored and not registered.
  bool completionsUnanswered = false;
};

// The checks that every interrupted upload of many files passes: the stage
// came and cav ended with status 3 (within its bound, when expected), no
// request is left inside the proxy, every upload that the store initiated
// was completed or aborted (or, answered after the bound, never asked to
// abort), and the dataset's session ended "Aborted" with "User cancel".
void ExpectInterruptedCleanly(const std::string& label, const Interruption& got, StoreLedger& ledger,
                              const s3test::FaultProxy& proxy, const json& session, const Expected& expected) {
  ASSERT_TRUE(got.ready) << "the stage to interrupt never came: " << ledger.Summary() << "\n" << got.run.outcome.err;
  ASSERT_TRUE(got.run.ended) << "cav was still running 30 s after the signal: " << ledger.Summary();
  std::cout << "[ interrupt ] " << label << ": exit " << got.run.seconds << " s after the signal; "
            << ledger.Summary() << "\n";
  EXPECT_TRUE(got.idle) << "requests still inside the proxy";
  if (expected.withinBound) {
    EXPECT_LT(got.run.seconds, 2.0) << got.run.outcome.err;
  }
  EXPECT_EQ(got.run.outcome.status, 3) << got.run.outcome.err;
  if (expected.initiated > 0) {
    EXPECT_EQ(ledger.initiated(), expected.initiated) << ledger.Summary();
  } else {
    EXPECT_GT(ledger.initiated(), 0u);
  }
  if (expected.answeredAfterTheBound) {
    EXPECT_EQ(ledger.unasked().size(), ledger.initiated()) << ledger.Summary() << "\n" << proxy.log();
  } else if (expected.completionsUnanswered) {
    EXPECT_EQ(ledger.unasked().size(), ledger.initiated()) << ledger.Summary() << "\n" << proxy.log();
    size_t warned = 0;
    const std::string warning = "it may be stored without the platform knowing it";
    for (size_t at = got.run.outcome.err.find(warning); at != std::string::npos;
         at = got.run.outcome.err.find(warning, at + 1)) {
      ++warned;
    }
    EXPECT_EQ(warned, ledger.initiated()) << got.run.outcome.err;
  } else {
    auto open = ledger.open();
    EXPECT_TRUE(open.empty()) << open.size() << " multipart uploads left open, " << ledger.unasked().size() << " never asked to abort: " << ledger.Summary() << "\n"
                              << proxy.log();
  }
  EXPECT_EQ(session.value("ExecutionStatus", ""), "Aborted") << session.dump();
  EXPECT_EQ(session.value("StatusSummary", ""), "User cancel") << session.dump();
}

// Many files in direct mode, interrupted at different stages of their
// uploads: every multipart upload that the store initiated is completed or
// aborted by the time cav ends, except one whose completion was sent and
// never answered, which is named as possibly stored instead.
TEST_F(StoreIntegrationTest, AnInterruptAtAnyStageLeavesNoMultipartUploadOpen) {
  struct Case {
    const char* name;
    StoreLedger::Held held;
    StoreLedger::Kind signalAt;  // the signal comes once `count` of these arrived (kCompletion with kSlowParts:
                                 // once `count` uploads were completed)
    int count;
    std::vector<std::string> extra;
    Expected expected;
  };
  constexpr int kFiles = 30;
  const std::vector<Case> cases = {
      {"every file sending its part", StoreLedger::kParts, StoreLedger::kPart, kFiles, {}, {}},
      {"every initiation answered late", StoreLedger::kLateInitiations, StoreLedger::kInitiation, kFiles, {}, {}},
      {"every completion held", StoreLedger::kCompletions, StoreLedger::kCompletion, kFiles, {},
       {.completionsUnanswered = true}},
      {"files at every stage", StoreLedger::kSlowParts, StoreLedger::kCompletion, 6,
       {"--concurrent-files", "8", "--concurrent-parts", "1"}, {}},
  };
  for (int i = 0; i < kFiles; ++i) {
    Write("f" + std::to_string(100 + i) + ".bin", s3test::Bytes(3 << 20, static_cast<uint32_t>(i)));
  }
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu().Reset();
    PointAt("http://" + peers_->gateDomain());
    StoreLedger ledger(c.held, false);
    s3test::FaultProxy proxy(peers_->gatePort(), 4 * kFiles);
    ledger.Attach(proxy);
    OfferDirect(proxy.domain());
    std::string name = "ledger-" + std::to_string(++n);
    std::vector<std::string> args = {"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", name,
                                     "--no-progress-bars", "--log", (home_ / "cav.log").string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back((home_ / "in").string());
    Interruption got = InterruptWhenReady(home_, CavEnv(), args, ledger, [&] {
      return c.held == StoreLedger::kSlowParts ? ledger.AwaitCompleted(static_cast<size_t>(c.count), 120s)
                                               : ledger.AwaitArrived(c.signalAt, c.count, 120s);
    });
    ExpectInterruptedCleanly(c.name, got, ledger, proxy, SessionOfDataset(name), c.expected);
    if (HasFatalFailure()) return;
  }
}

// Thirty files in direct mode are interrupted while they send, and the
// store makes the closing steps hard: it holds only five connections
// waiting to be accepted and is busy at the signal (the aborts beyond those
// five must connect again), its first answer to each abort is an internal
// error, or it answers the initiations 1.1 s after the signal. The closing
// steps use their whole bound: every upload that the store initiated is
// aborted, and cav still ends within two seconds of the signal. Initiations
// answered after the bound (4 s after the signal) are not waited for: cav
// ends within its two seconds and never learns the ids of those uploads,
// which stay at the store unasked.
TEST_F(StoreIntegrationTest, AnInterruptAbortsEveryUploadWithinTheWholeBound) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    StoreLedger::Held held;
    StoreLedger::Kind signalAt;  // the signal comes once kFiles of these arrived
    StoreLedger::Aborts aborts;
    milliseconds late;  // initiations answered this long after the signal
    milliseconds busy;  // with five pending connections: none accepted this long after the signal
    bool afterTheBound = false;  // the initiations are answered after the closing bound
  };
  constexpr int kFiles = 30;
  const std::vector<Case> cases = {
      {"five pending connections, busy at the signal", StoreLedger::kParts, StoreLedger::kPart,
       StoreLedger::kAnswered, milliseconds(0), milliseconds(1100)},
      {"every abort refused once", StoreLedger::kParts, StoreLedger::kPart, StoreLedger::kFailedOnce,
       milliseconds(0), milliseconds(0)},
      {"initiations answered 1.1 s after the signal", StoreLedger::kLateInitiations, StoreLedger::kInitiation,
       StoreLedger::kAnswered, milliseconds(1100), milliseconds(0)},
      {"initiations answered after the bound", StoreLedger::kLateInitiations, StoreLedger::kInitiation,
       StoreLedger::kAnswered, milliseconds(4000), milliseconds(0), true},
  };
  for (int i = 0; i < kFiles; ++i) {
    Write("w" + std::to_string(100 + i) + ".bin", s3test::Bytes(3 << 20, static_cast<uint32_t>(60 + i)));
  }
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu().Reset();
    PointAt("http://" + peers_->gateDomain());
    StoreLedger ledger(c.held, c.aborts, c.late);
    s3test::FaultProxy proxy(peers_->gatePort(), 4 * kFiles);
    ledger.Attach(proxy);
    SmallBacklogFront front(proxy.port());
    OfferDirect(c.busy.count() > 0 ? front.domain() : proxy.domain());
    std::string name = "bound-" + std::to_string(++n);
    std::vector<std::string> args = {"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", name,
                                     "--no-progress-bars", "--log", (home_ / "cav.log").string(),
                                     (home_ / "in").string()};
    Interruption got = InterruptWhenReady(
        home_, CavEnv(), args, ledger, [&] { return ledger.AwaitArrived(c.signalAt, kFiles, 120s); },
        [&] { front.Busy(c.busy); });
    ExpectInterruptedCleanly(c.name, got, ledger, proxy, SessionOfDataset(name),
                             {true, static_cast<size_t>(kFiles), c.afterTheBound});
    if (HasFatalFailure()) return;
  }
}

// The store never answers a part or an abort, and the platform never
// answers the target's closing status: the closing steps share one bound,
// so cav still ends within two seconds of the signal, having tried each.
TEST_F(StoreIntegrationTest, AnInterruptEndsWithinItsBoundWhenEveryClosingRequestIsSilent) {
  struct Case {
    const char* name;
    bool run;
    const char* closingPath;  // the target's closing status request, held; "*" ends a prefix
    const char* status;       // what it sets
  };
  const std::vector<Case> cases = {
      {"dataset", false, "/v2/appsessions/", "Aborted"},
      {"run", true, "/v2/runs/", "Failed"},
  };
  constexpr int kFiles = 6;
  for (int i = 0; i < kFiles; ++i) Write("g" + std::to_string(i) + ".bin", s3test::Bytes(1 << 20, 40 + i));
  fs::create_directories(home_ / "run" / "Data");
  std::ofstream(home_ / "run" / "RunInfo.xml")
      << "<RunInfo><Run Id=\"261204_NV7001_0045_FCX04\" Number=\"45\"><Flowcell>FCX04</Flowcell></Run></RunInfo>\n";
  std::ofstream(home_ / "run" / "RunParameters.xml") << "<RunParameters/>\n";
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(home_ / "run" / "Data" / ("t" + std::to_string(i) + ".sig"), std::ios::binary)
        << s3test::Bytes(1 << 20, 50 + i);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu().Reset();
    PointAt("http://" + peers_->gateDomain());
    StoreLedger ledger(StoreLedger::kParts, true);
    s3test::FaultProxy proxy(peers_->gatePort(), 64);
    ledger.Attach(proxy);
    OfferDirect(proxy.domain());
    std::vector<std::string> args;
    if (c.run) {
      args = {"upload", "run", "-n", "exp-silent", "-t", "NV-Arc", "--no-progress-bars", (home_ / "run").string()};
    } else {
      args = {"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", "silent", "--no-progress-bars",
              (home_ / "in").string()};
    }
    int files = c.run ? kFiles + 2 : kFiles;
    pid_t pid = testing::StartCav(CAV_BINARY, home_, args, CavEnv());
    // Every file is sending: the target's earlier requests are behind it,
    // and from now on its status requests are held.
    bool ready = ledger.AwaitArrived(StoreLedger::kPart, files, 120s);
    emulator::Fault silent;
    silent.method = "POST";
    silent.path = std::string(c.closingPath) + "*";
    silent.hold = true;
    emu().AddFault(silent);
    if (ready) ::kill(pid, SIGINT);
    auto signalled = std::chrono::steady_clock::now();
    testing::TimedCavOutcome e = testing::WaitCavWithin(pid, home_, signalled, ready ? 30s : 0s);
    ledger.Release();
    ASSERT_TRUE(ready) << "not every file reached the store: " << ledger.Summary() << "\n" << e.outcome.err;
    ASSERT_TRUE(e.ended) << "cav was still running 30 s after the signal";
    std::cout << "[ interrupt ] " << c.name << ", every closing request silent: exit " << e.seconds
              << " s after the signal; " << ledger.Summary() << "\n";
    EXPECT_LT(e.seconds, 2.0) << e.outcome.err;
    EXPECT_EQ(e.outcome.status, 3) << e.outcome.err;
    // Each closing step was tried: every upload's abort (a silent one may
    // be tried more than once), and the status.
    EXPECT_EQ(ledger.initiated(), static_cast<size_t>(files)) << proxy.log();
    EXPECT_TRUE(ledger.unasked().empty()) << ledger.unasked().size() << " uploads whose abort was never sent\n"
                                          << proxy.log();
    bool statusTried = false;
    for (const auto& r : emu().Requests()) {
      if (r.method == "POST" && r.path.rfind(c.closingPath, 0) == 0 && r.body.find(c.status) != std::string::npos) {
        statusTried = true;
      }
    }
    EXPECT_TRUE(statusTried) << "the target was never marked " << c.status;
    emu().ClearFaults();
    ledger.AwaitIdle(60s);
  }
}

// The interrupt comes while the platform holds the target's final status
// request (the one that completes it): the session still ends "Aborted"
// with "User cancel", the run "Failed", in one bounded attempt.
TEST_F(StoreIntegrationTest, AnInterruptThatMeetsTheFinalStatusRequestAbortsTheSession) {
  enum Mode { kDataset, kFastq, kRun };
  struct Case {
    const char* name;
    Mode mode;
    const char* path;       // of the final status request
    const char* completes;  // what that request asks for
  };
  const std::vector<Case> cases = {{"dataset", kDataset, "/v2/appsessions/", "Complete"},
                                   {"FASTQ sample", kFastq, "/v2/appsessions/", "Complete"},
                                   {"run", kRun, "/v2/runs/", "Completed"}};
  Write("final.bin", s3test::Bytes(2000, 9));
  fs::create_directories(home_ / "fq");
  std::ofstream(home_ / "fq" / "S-F_S1_L001_R1_001.fastq.gz", std::ios::binary) << FastqGz();
  fs::create_directories(home_ / "run");
  std::ofstream(home_ / "run" / "RunInfo.xml")
      << "<RunInfo><Run Id=\"261205_NV7001_0046_FCX05\" Number=\"46\"><Flowcell>FCX05</Flowcell></Run></RunInfo>\n";
  std::ofstream(home_ / "run" / "RunParameters.xml") << "<RunParameters/>\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu().Reset();
    PointAt("http://" + peers_->gateDomain());
    OfferDirect(peers_->gateDomain());
    if (c.mode == kRun) {
      // The run's first update (marked uploading) passes.
      emulator::Fault first;
      first.method = "POST";
      first.path = "/v2/runs/*";
      first.times = 1;
      emu().AddFault(first);
    }
    emulator::Fault held;
    held.method = "POST";
    held.path = std::string(c.path) + "*";
    held.hold = true;
    held.times = 1;
    emu().AddFault(held);
    std::vector<std::string> args;
    if (c.mode == kFastq) {
      args = {"upload", "dataset", "-p", kProject, "--no-progress-bars", (home_ / "fq").string()};
    } else if (c.mode == kDataset) {
      args = {"upload", "dataset", "-p", kProject, "--no-progress-bars", "-t", "common.files", "--name", "final",
              (home_ / "in").string()};
    } else {
      args = {"upload", "run", "-n", "exp-final", "-t", "NV-Arc", "--no-progress-bars", (home_ / "run").string()};
    }
    pid_t pid = testing::StartCav(CAV_BINARY, home_, args, CavEnv());
    std::string path = c.path, completes = c.completes;
    bool seen = emu().AwaitRequest(
        [path, completes](const emulator::RecordedRequest& r) {
          return r.method == "POST" && r.path.rfind(path, 0) == 0 && r.body.find(completes) != std::string::npos;
        },
        std::chrono::minutes(1));
    if (seen) ::kill(pid, SIGINT);
    auto signalled = std::chrono::steady_clock::now();
    testing::TimedCavOutcome e = testing::WaitCavWithin(pid, home_, signalled, seen ? 30s : 0s);
    ASSERT_TRUE(seen) << "the final status request never came\n" << e.outcome.err;
    ASSERT_TRUE(e.ended) << "cav was still running 30 s after the signal";
    std::cout << "[ interrupt ] " << c.name << ", final status held: exit " << e.seconds << " s after the signal\n";
    EXPECT_LT(e.seconds, 2.0) << e.outcome.err;
    EXPECT_EQ(e.outcome.status, 3) << e.outcome.err;
    EXPECT_NE(e.outcome.err.find("User cancel"), std::string::npos) << e.outcome.err;
    if (c.mode == kRun) {
      json run;
      for (const auto& r : emu().store().Page("/v2/runs", {}, false).payload.value("Items", json::array())) {
        if (r.value("ExperimentName", "") == "exp-final") run = r;
      }
      ASSERT_TRUE(run.is_object()) << run.dump();
      json record = emu().store().Get("/v2/runs/" + run["Id"].get<std::string>()).value_or(json::object());
      EXPECT_EQ(record.value("Status", ""), "Failed") << record.dump();
      continue;
    }
    json session;
    if (c.mode == kFastq) {
      auto samples = emu().store().Page(std::string("/v1pre3/projects/") + kProject + "/samples", {}, false);
      for (const auto& s : samples.payload.value("Items", json::array())) {
        if (s.value("SampleId", "") == "S-F") {
          session = emu().store().Get("/v2/appsessions/" + s["AppSession"]["Id"].get<std::string>()).value_or(json());
        }
      }
    } else {
      session = SessionOfDataset("final");
    }
    ASSERT_TRUE(session.is_object()) << session.dump();
    EXPECT_EQ(session.value("ExecutionStatus", ""), "Aborted") << session.dump();
    EXPECT_EQ(session.value("StatusSummary", ""), "User cancel") << session.dump();
  }
}

// One file's part is refused for good while the seven others' parts are
// on their way (the store holds them until cav has ended), and the store
// fails every abort: it asks for a wait longer than the closing bound,
// refuses it (expired credentials, a clock it rejects), or holds the
// first attempt of each and answers the later ones with 500. cav gives up
// at the refusal itself: it ends within two seconds of it with the
// refusal, status 3, sends no completion, tries each upload's abort at
// most six times, and names every upload whose abort failed in a warning
// at the default level, saying that its parts stay in the store.
TEST_F(StoreIntegrationTest, AFailureEndsWithinTheClosingBoundAndNamesEveryUploadLeftOpen) {
  struct Case {
    const char* name;
    std::function<void(httplib::Response&)> abort;  // the store's answer to every abort
    bool holdFirst;                                  // each upload's first abort held until the end
    const char* cause;                               // in every warning
  };
  const std::vector<Case> cases = {
      {"slow down, asking for 2 s",
       [](httplib::Response& res) {
         res.status = 503;
         res.set_header("Retry-After", "2");
         res.set_content(XmlError("SlowDown", "not now"), "application/xml");
       },
       false, "the time to close ran out: S3 [SlowDown]"},
      {"expired credentials",
       [](httplib::Response& res) {
         res.status = 400;
         res.set_content(XmlError("ExpiredToken", "the token has expired"), "application/xml");
       },
       false, "S3 [ExpiredToken]"},
      {"a clock the store rejects",
       [](httplib::Response& res) {
         res.status = 403;
         res.set_content(XmlError("RequestTimeTooSkewed", "the clock is off"), "application/xml");
       },
       false, "S3 [RequestTimeTooSkewed]"},
      {"the first abort held, then internal errors",
       [](httplib::Response& res) {
         res.status = 500;
         res.set_content(XmlError("InternalError", "abort refused"), "application/xml");
       },
       true, "the time to close ran out"},
  };
  constexpr int kFiles = 8;
  for (int i = 0; i < kFiles; ++i) Write("r" + std::to_string(i) + ".bin", s3test::Bytes(1000, 90 + i));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu().Reset();
    PointAt("http://" + peers_->gateDomain());
    s3test::FaultProxy proxy(peers_->gatePort(), 4 * kFiles);
    OfferDirect(proxy.domain());
    struct Seen {
      std::mutex mu;
      std::map<std::string, int> aborts;  // per upload id
      int completions = 0;
      std::chrono::steady_clock::time_point refusedAt;
    };
    auto seen = std::make_shared<Seen>();
    auto othersSending = std::make_shared<std::atomic<int>>(0);
    auto othersArrived = std::make_shared<Event>(), refused = std::make_shared<Event>();
    auto release = std::make_shared<Event>();
    proxy.SetFault([=, abort = c.abort, holdFirst = c.holdFirst](const httplib::Request& r, httplib::Response& res) {
      if (r.method == "DELETE") {
        int nth = 0;
        {
          std::lock_guard lock(seen->mu);
          nth = ++seen->aborts[r.get_param_value("uploadId")];
        }
        if (holdFirst && nth == 1) release->WaitFor(60s);
        abort(res);
        return true;
      }
      if (r.method == "POST" && r.has_param("uploadId")) {
        std::lock_guard lock(seen->mu);
        ++seen->completions;
      }
      if (!IsPart(r)) return false;
      if (r.path.find("r0.bin") != std::string::npos) {
        othersArrived->WaitFor(60s);
        {
          std::lock_guard lock(seen->mu);
          seen->refusedAt = std::chrono::steady_clock::now();
        }
        refused->Set();
        res.status = 403;
        res.set_content(XmlError("AccessDenied", "parts are refused here"), "application/xml");
        return true;
      }
      if (++*othersSending == kFiles - 1) othersArrived->Set();
      release->WaitFor(60s);
      res.status = 503;
      return true;
    });
    std::string name = "refused-" + std::to_string(++n);
    std::vector<std::string> args = {"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", name,
                                     "--concurrent-files", std::to_string(kFiles), "--concurrent-parts", "1",
                                     "--no-progress-bars", (home_ / "in").string()};
    pid_t pid = testing::StartCav(CAV_BINARY, home_, args, CavEnv());
    const bool wasRefused = refused->WaitFor(120s);
    std::chrono::steady_clock::time_point refusedAt;
    {
      std::lock_guard lock(seen->mu);
      refusedAt = seen->refusedAt;
    }
    testing::TimedCavOutcome e =
        testing::WaitCavWithin(pid, home_, wasRefused ? refusedAt : std::chrono::steady_clock::now(),
                               wasRefused ? 30s : 0s);
    release->Set();
    proxy.SetFault(nullptr);
    ASSERT_TRUE(wasRefused) << "the part was never refused\n" << e.outcome.err;
    ASSERT_TRUE(e.ended) << "cav was still running 30 s after the refusal\n" << proxy.log();
    std::cout << "[ failure ] " << c.name << ": exit " << e.seconds << " s after the refusal\n";
    EXPECT_LT(e.seconds, 2.0) << e.outcome.err;
    EXPECT_EQ(e.outcome.status, 3) << e.outcome.err;
    EXPECT_NE(e.outcome.err.find("AccessDenied"), std::string::npos) << e.outcome.err;
    std::lock_guard lock(seen->mu);
    EXPECT_EQ(seen->completions, 0) << proxy.log();
    EXPECT_EQ(seen->aborts.size(), static_cast<size_t>(kFiles)) << proxy.log();
    for (const auto& [id, count] : seen->aborts) EXPECT_LE(count, 6) << id << "\n" << proxy.log();
    // One warning per upload, naming it.
    int warned = 0;
    std::istringstream lines(e.outcome.err);
    std::set<std::string> named;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("its parts stay in the store until it is aborted") == std::string::npos) continue;
      ++warned;
      EXPECT_NE(line.find(c.cause), std::string::npos) << line;
      for (int i = 0; i < kFiles; ++i) {
        if (line.find("/r" + std::to_string(i) + ".bin ") != std::string::npos) named.insert(std::to_string(i));
      }
    }
    EXPECT_EQ(warned, kFiles) << e.outcome.err;
    EXPECT_EQ(named.size(), static_cast<size_t>(kFiles)) << e.outcome.err;
    EXPECT_EQ(SessionOfDataset(name).value("ExecutionStatus", ""), "Aborted");
  }
}

// A pre-signed part that the store turns away once is sent again, and the
// part uploader's warning of the retry reaches the console: the program
// hands that uploader its structured logger at start-up.
TEST_F(StoreIntegrationTest, APresignedPartSentAgainIsWarnedOfOnTheConsole) {
  PointAt("http://" + proxy_->domain());
  Write("reads.bin", s3test::Bytes(1000, 7));
  // Shared with the handler: the fixture's proxy outlives the test body.
  auto parts = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([parts](const httplib::Request& r, httplib::Response& res) {
    if (!IsPart(r) || ++*parts > 1) return false;
    res.status = 503;
    res.set_content(XmlError("SlowDown", "not now"), "application/xml");
    return true;
  });
  auto got = testing::RunCav(CAV_BINARY, home_, UploadArgs("sent-again"), CavEnv());
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(parts->load(), 2) << proxy_->log();
  EXPECT_NE(got.err.find("Pre-signed part request failure [attempt 1]: "), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("status 503"), std::string::npos) << got.err;
}

// A store that refuses with an error document of 5 MiB: what the upload
// and the download print and log holds a few KiB of it.
TEST_F(StoreIntegrationTest, HugeStoreErrorRepliesAreCutOnTheConsoleAndInTheLog) {
  auto huge = std::make_shared<const std::string>(XmlError("AccessDenied", std::string(5 << 20, 'M')));
  auto refuse = [&](bool parts, bool reads) {
    proxy_->SetFault([huge, parts, reads](const httplib::Request& r, httplib::Response& res) {
      if (!(parts && IsPart(r)) && !(reads && r.method == "GET")) return false;
      res.status = 403;
      res.set_content(*huge, "application/xml");
      return true;
    });
  };
  Write("sample.bin", s3test::Bytes(1000, 6));
  struct Run {
    const char* what;
    testing::CavOutcome got;
  };
  std::vector<Run> runs;

  // A file stored without faults (pre-signed, straight to the gate), for the
  // download below.
  auto stored = testing::RunCav(CAV_BINARY, home_, UploadArgs("stored"), CavEnv());
  ASSERT_EQ(stored.status, 0) << stored.err;
  std::string id = DatasetNamed("stored");
  ASSERT_FALSE(id.empty());

  // A direct upload whose parts are refused.
  OfferDirect(proxy_->domain());
  refuse(true, false);
  runs.push_back({"direct upload", testing::RunCav(CAV_BINARY, home_, UploadArgs("refused"), CavEnv())});
  EXPECT_NE(runs.back().got.status, 0) << runs.back().got.err.substr(0, 2000);

  // The stored file's download, its store now refusing.
  PointAt("http://" + proxy_->domain());
  refuse(false, true);
  runs.push_back({"download", testing::RunCav(CAV_BINARY, home_,
                                              {"download", "appresult", "--id", id, "-o", (home_ / "out").string(),
                                               "--no-progress-bars", "--log", (home_ / "cav.log").string()},
                                              CavEnv())});
  EXPECT_NE(runs.back().got.status, 0) << runs.back().got.err.substr(0, 2000);
  EXPECT_NE(runs.back().got.out.find("exiting due to downloader error: "), std::string::npos)
      << runs.back().got.out.substr(0, 2000);

  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    EXPECT_LT(run.got.out.size(), 64u << 10) << run.got.out.substr(0, 2000);
    EXPECT_LT(run.got.err.size(), 64u << 10) << run.got.err.substr(0, 2000);
    const std::string shown = run.got.out + run.got.err;
    EXPECT_NE(shown.find("more bytes left out)"), std::string::npos) << "the store's message was not shown, cut\n"
                                                                     << shown.substr(0, 2000);
  }
  std::error_code ec;
  EXPECT_LT(fs::file_size(home_ / "cav.log", ec), 256u << 10);
}

// A store that refuses a chunk after the file has begun: the download ends
// naming that file, by its path in the dataset, in front of the store's
// own error, on standard output and on standard error.
TEST_F(StoreIntegrationTest, AChunkRefusedAfterTheFileBeganNamesTheFile) {
  Write("qc_1.txt", "first");
  Write("qc_2.bin", s3test::Bytes(11 << 20, 8));  // three chunks
  Write("qc_3.txt", "third");
  auto stored = testing::RunCav(CAV_BINARY, home_, UploadArgs("chunked"), CavEnv());
  ASSERT_EQ(stored.status, 0) << stored.err;
  std::string id = DatasetNamed("chunked");
  ASSERT_FALSE(id.empty());

  PointAt("http://" + proxy_->domain());
  auto refused = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([refused](const httplib::Request& r, httplib::Response& res) {
    std::string range = r.get_header_value("Range");
    if (r.method != "GET" || range.empty() || range.rfind("bytes=0-", 0) == 0) return false;
    ++*refused;
    res.status = 403;
    res.set_content(XmlError("AccessDenied", "Access Denied"), "application/xml");
    return true;
  });
  auto got = testing::RunCav(CAV_BINARY, home_,
                             {"download", "appresult", "--id", id, "-o", (home_ / "out").string(),
                              "--no-progress-bars", "--log", (home_ / "cav.log").string()},
                             CavEnv());
  EXPECT_NE(got.status, 0) << got.err;
  EXPECT_GT(refused->load(), 0) << proxy_->log();
  const std::string failure = "failed getting file 'qc_2.bin': S3 [AccessDenied]: ";
  EXPECT_NE(got.out.find("exiting due to downloader error: " + failure), std::string::npos) << got.out;
  EXPECT_NE(got.err.find(failure), std::string::npos) << got.err;
}

// cav under a limit of its address space, as batch machines set with
// `ulimit -v` (KiB): 24 files upload in direct mode and 200 download at the
// default concurrency within 1,000,000 KiB. Under tighter limits a command
// ends with status 0 or 3 and a message, never a signal: the uploads it
// began are aborted, the session is not left running, and the download
// leaves no partial or temporary file behind.
TEST_F(StoreIntegrationTest, TransfersWithinAnAddressSpaceLimit) {
  constexpr int kUploads = 24, kDownloads = 200;
  for (int i = 0; i < kUploads; ++i) {
    Write("u" + std::to_string(100 + i) + ".bin", s3test::Bytes(6 << 20, static_cast<uint32_t>(i)));
  }
  // The files to download, sent without a limit.
  fs::create_directories(home_ / "many");
  for (int i = 0; i < kDownloads; ++i) {
    std::ofstream(home_ / "many" / ("d" + std::to_string(1000 + i) + ".bin"), std::ios::binary)
        << s3test::Bytes(256 << 10, static_cast<uint32_t>(500 + i));
  }
  auto sent = testing::RunCav(CAV_BINARY, home_,
                              {"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", "many",
                               "--no-progress-bars", (home_ / "many").string()},
                              CavEnv());
  ASSERT_EQ(sent.status, 0) << sent.err;
  const std::string many = DatasetNamed("many");
  ASSERT_FALSE(many.empty());

  // cav with args under a limit of limitKiB.
  auto limited = [&](long limitKiB, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "ulimit -v " + std::to_string(limitKiB) + " && exec \"$0\" \"$@\"", CAV_BINARY});
    return testing::RunCav("/bin/sh", home_, args, CavEnv());
  };
  struct Case {
    long limitKiB;
    bool whole;  // every file arrives
  };
  int n = 0;
  for (const Case& c : {Case{1000000, true}, Case{300000, false}, Case{150000, false}}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(c.limitKiB));
    StoreLedger ledger(StoreLedger::kNothing, false);
    s3test::FaultProxy proxy(peers_->gatePort(), 4 * kUploads);
    ledger.Attach(proxy);
    OfferDirect(proxy.domain());
    const std::string name = "limited-" + std::to_string(++n);
    auto up = limited(c.limitKiB, {"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", name,
                                   "--no-progress-bars", "--log", (home_ / "cav.log").string(),
                                   (home_ / "in").string()});
    EXPECT_TRUE(ledger.AwaitIdle(60s));
    std::cout << "[ limit ] " << c.limitKiB << " KiB: upload status " << up.status << "; " << ledger.Summary()
              << "\n";
    if (c.whole) {
      EXPECT_EQ(up.status, 0) << up.err;
      EXPECT_EQ(ledger.initiated(), static_cast<size_t>(kUploads)) << ledger.Summary();
    } else {
      EXPECT_TRUE(up.status == 0 || up.status == 3) << up.status << "\n" << up.err;
    }
    if (up.status != 0) {
      EXPECT_NE(up.err, "");
    }
    EXPECT_EQ(up.err.find("terminate"), std::string::npos) << up.err;
    // Every upload that cav asked to abort is aborted. Those whose
    // initiation was still on its way at the failure are not looked at here.
    auto open = ledger.open();
    auto unasked = ledger.unasked();
    for (const auto& id : open) {
      EXPECT_NE(std::find(unasked.begin(), unasked.end(), id), unasked.end())
          << id << " was asked to abort and left open: " << ledger.Summary() << "\n" << up.err;
    }
    json session = SessionOfDataset(name);
    if (!session.empty()) {
      EXPECT_NE(session.value("ExecutionStatus", ""), "Running") << session.dump();
    }

    const fs::path out = home_ / ("out-" + std::to_string(n));
    auto down = limited(c.limitKiB, {"download", "appresult", "--id", many, "-o", out.string(),
                                     "--no-progress-bars", "--no-metadata"});
    std::cout << "[ limit ] " << c.limitKiB << " KiB: download status " << down.status << "\n";
    if (c.whole) {
      EXPECT_EQ(down.status, 0) << down.err;
    } else {
      EXPECT_TRUE(down.status == 0 || down.status == 3) << down.status << "\n" << down.err;
    }
    if (down.status != 0) {
      EXPECT_NE(down.err, "");
    }
    EXPECT_EQ(down.err.find("terminate"), std::string::npos) << down.err;
    // Every file there is whole under its final name; nothing else is.
    int whole = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(out, ec)) {
      if (!e.is_regular_file()) continue;
      const std::string file = e.path().filename().string();
      ASSERT_TRUE(file.size() == 9 && file.rfind("d", 0) == 0 && file.ends_with(".bin")) << e.path();
      const int i = std::stoi(file.substr(1, 4)) - 1000;
      EXPECT_EQ(testing::ReadWholeFile(e.path()), s3test::Bytes(256 << 10, static_cast<uint32_t>(500 + i))) << file;
      ++whole;
    }
    if (c.whole) {
      EXPECT_EQ(whole, kDownloads);
    }
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace cav::integration

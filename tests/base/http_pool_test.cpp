// The connection pool under many threads: connections stay with one thread
// at a time, survive servers that end them in every way, and at most a few
// stay open idle.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/http.h"
#include "support/loopback.h"

namespace cav::base::http {
namespace {

using namespace std::chrono_literals;

// The bytes GET /bytes/SIZE/SEED answers with.
std::string Bytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((seed * 31 + i * 7 + (i >> 8)) & 0xff);
  return out;
}

// What PUT /sum answers: the body's length and FNV-1a hash.
std::string Sum(std::string_view body) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : body) h = (h ^ c) * 1099511628211ull;
  return std::to_string(body.size()) + ":" + std::to_string(h);
}

// A loopback HTTP/1.1 server on plain sockets, so that it can end a
// keep-alive connection the ways servers and middle boxes do: announced,
// silently, with a reset, or by dropping a request unanswered. It counts the
// connections it accepted and those still open.
class RawServer {
 public:
  enum class End {
    kKeep,        // stays open for the next request
    kAnnounced,   // "Connection: close", then closed
    kSilent,      // closed after the reply without a word
    kReset,       // reset (RST) after the reply
    kUnanswered,  // the request is read and the connection closed without a reply
  };
  // What happens at the n-th request (from 1) of a connection.
  using Policy = std::function<End(int n, std::mt19937& rng)>;

  RawServer() {
    listen_ = cav::testing::ListenOnLoopback(port_);
    acceptor_ = std::thread([this] { Accept(); });
  }

  ~RawServer() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      for (int fd : fds_) shutdown(fd, SHUT_RDWR);
      cv_.notify_all();
    }
    shutdown(listen_, SHUT_RDWR);
    acceptor_.join();
    close(listen_);
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return live_ == 0; });
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void SetPolicy(Policy p) {
    std::lock_guard lock(mu_);
    policy_ = std::move(p);
  }
  // Replies wait until n requests have arrived since (at most 30 s).
  void HoldRepliesUntil(int n) {
    std::lock_guard lock(mu_);
    holdUntil_ = n;
    arrived_ = 0;
  }
  int accepted() {
    std::lock_guard lock(mu_);
    return accepted_;
  }
  // Waits until exactly n connections are open, at most 15 s; the count
  // then.
  int WaitOpen(int n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 15s, [&] { return static_cast<int>(fds_.size()) == n; });
    return static_cast<int>(fds_.size());
  }

 private:
  void Accept() {
    for (;;) {
      int fd = accept(listen_, nullptr, nullptr);
      std::lock_guard lock(mu_);
      if (fd < 0 || stopping_) {
        if (fd >= 0) close(fd);
        return;
      }
      ++accepted_;
      ++live_;
      fds_.insert(fd);
      std::thread([this, fd, seed = accepted_] { Serve(fd, seed); }).detach();
    }
  }

  // Reads one request into method, path and body; false at the end of the
  // connection.
  static bool Read(int fd, std::string& buf, std::string& method, std::string& path, std::string& body) {
    size_t headEnd = cav::testing::ReadHead(fd, buf);
    if (headEnd == std::string::npos) return false;
    size_t end = headEnd - 4;
    std::string head = buf.substr(0, end);
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t sp = head.find(' ');
    method = buf.substr(0, sp);
    path = buf.substr(sp + 1, buf.find(' ', sp + 1) - sp - 1);
    size_t length = 0;
    if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::stoul(head.substr(at + 17));
    }
    if (!cav::testing::ReadTo(fd, buf, headEnd + length)) return false;
    body = buf.substr(end + 4, length);
    buf.erase(0, end + 4 + length);
    return true;
  }

  static std::string Answer(const std::string& method, const std::string& path, const std::string& body,
                            unsigned connection) {
    if (path == "/connection") return std::to_string(connection);
    size_t size = 0;
    unsigned seed = 0;
    if (method == "GET" && std::sscanf(path.c_str(), "/bytes/%zu/%u", &size, &seed) == 2) return Bytes(size, seed);
    if (method == "PUT" && path == "/sum") return Sum(body);
    return "ok";
  }

  void Serve(int fd, unsigned seed) {
    std::mt19937 rng(seed);
    std::string buf, method, path, body;
    bool reset = false;
    for (int n = 1; Read(fd, buf, method, path, body); ++n) {
      End end;
      {
        std::unique_lock lock(mu_);
        end = policy_ ? policy_(n, rng) : End::kKeep;
        ++arrived_;
        cv_.notify_all();
        cv_.wait_for(lock, 30s, [&] { return arrived_ >= holdUntil_ || stopping_; });
      }
      if (end == End::kUnanswered && n == 1) end = End::kKeep;  // a fresh connection always answers
      if (end == End::kUnanswered) {
        reset = rng() % 2 == 0;
        break;
      }
      std::string reply = Answer(method, path, body, seed);
      std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n";
      if (end == End::kAnnounced) head += "Connection: close\r\n";
      if (!cav::testing::SendAll(fd, head + "\r\n" + reply) || end != End::kKeep) {
        reset = end == End::kReset;
        break;
      }
    }
    if (reset) cav::testing::ResetOnClose(fd);
    std::lock_guard lock(mu_);
    fds_.erase(fd);
    close(fd);
    --live_;
    cv_.notify_all();
  }

  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  Policy policy_;
  int holdUntil_ = 0;
  int arrived_ = 0;
  int accepted_ = 0;
  int live_ = 0;          // serving threads
  std::set<int> fds_;     // open connections
};

// Each thread sends its own mix of downloads (whole and streamed) and
// uploads through a client of its own and one all threads share, while the
// server ends connections at random in every way it knows. Every reply that
// arrives carries exactly the bytes asked for; a request that fails does so
// as a transport failure, and a bounded retry (as the callers do) gets it
// through, since a fresh connection is always answered. Under
// ThreadSanitizer this is the check that no connection is touched by two
// threads at once.
TEST(HttpThreadsTest, ManyThreadsAgainstAServerThatEndsConnectionsAtRandom) {
  constexpr int kThreads = 16;
  constexpr int kRequests = 60;
  constexpr int kTries = 8;
  RawServer srv;
  srv.SetPolicy([](int, std::mt19937& rng) {
    switch (rng() % 10) {
      case 0: return RawServer::End::kAnnounced;
      case 1: return RawServer::End::kSilent;
      case 2: return RawServer::End::kReset;
      case 3: return RawServer::End::kUnanswered;
      default: return RawServer::End::kKeep;
    }
  });
  auto shared = NewCurlClient();
  std::atomic<int> wrong{0}, failed{0}, retried{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto own = NewCurlClient();
      std::mt19937 rng(1000 + t);
      for (int i = 0; i < kRequests; ++i) {
        Client& c = i % 2 == 0 ? *own : *shared;
        size_t size = rng() % (128 * 1024);
        unsigned seed = rng() % 1000;
        int kind = static_cast<int>(rng() % 3);
        std::string upload = Bytes(rng() % (32 * 1024), seed);
        std::string streamed;
        Request r;
        r.timeout = 60s;
        if (kind == 2) {
          r.method = "PUT";
          r.url = srv.url("/sum");
          r.body = upload;
        } else {
          r.url = srv.url("/bytes/" + std::to_string(size) + "/" + std::to_string(seed));
        }
        if (kind == 1) {
          r.sink = [&](int, const Headers&) -> BodySink {
            streamed.clear();
            return [&](std::string_view chunk) {
              streamed.append(chunk);
              return Error();
            };
          };
        }
        Result<Response> resp = Error::New("not sent");
        for (int k = 0; k < kTries; ++k) {
          resp = c.Do(r);
          if (resp.ok() || resp.error().As<TransportError>() == nullptr) break;
          ++retried;
        }
        if (!resp.ok()) {
          ++failed;
          ADD_FAILURE() << resp.error().message();
          continue;
        }
        std::string got = kind == 1 ? streamed : resp->body;
        std::string want = kind == 2 ? Sum(upload) : Bytes(size, seed);
        if (resp->status != 200 || got != want) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  // The server did end connections under the clients: more were opened than
  // threads ran, and some requests met a connection that had gone.
  EXPECT_GT(srv.accepted(), kThreads);
  RecordProperty("retried", retried.load());
  RecordProperty("connections", srv.accepted());
}

// Transfers at once, each holding a connection of its own until all are in
// flight; when they end, only the idle limit of connections stays open, and
// those are the ones the next transfers use.
TEST(HttpThreadsTest, AtMostTheIdleLimitOfConnectionsStaysOpenPerServer) {
  constexpr int kAtOnce = 40;
  struct Case {
    long option;
    int stays;
  } cases[] = {{0, 10}, {4, 4}, {64, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE("maxConnectionsPerHost " + std::to_string(c.option));
    RawServer srv;
    ClientOptions options;
    options.maxConnectionsPerHost = c.option;
    auto client = NewCurlClient(options);
    auto round = [&](int n) {
      srv.HoldRepliesUntil(n);
      std::atomic<int> good{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < n; ++i) {
        threads.emplace_back([&] {
          Request r;
          r.url = srv.url("/bytes/10/1");
          auto resp = client->Do(r);
          if (resp.ok() && resp->body == Bytes(10, 1)) ++good;
        });
      }
      for (auto& t : threads) t.join();
      return good.load();
    };
    ASSERT_EQ(round(kAtOnce), kAtOnce);
    EXPECT_EQ(srv.accepted(), kAtOnce);
    EXPECT_EQ(srv.WaitOpen(c.stays), c.stays);
    // The connections left open are reused, one per transfer.
    ASSERT_EQ(round(c.stays), c.stays);
    EXPECT_EQ(srv.accepted(), kAtOnce);
    EXPECT_EQ(srv.WaitOpen(c.stays), c.stays);
  }
}

// A thread sending again to one server gets back the connection it used
// last, while other threads send beside it.
TEST(HttpThreadsTest, AThreadKeepsItsConnectionWhileOthersSend) {
  constexpr int kThreads = 4;
  constexpr int kRequests = 25;
  RawServer srv;
  auto client = NewCurlClient();
  std::mutex mu;
  std::condition_variable cv;
  int first = 0;
  // The connections (by the server's count) each thread's requests came on.
  std::vector<std::set<std::string>> used(kThreads);
  srv.HoldRepliesUntil(kThreads);  // the first requests all need a connection of their own
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequests; ++i) {
        Request r;
        r.url = srv.url("/connection");
        auto resp = client->Do(r);
        ASSERT_TRUE(resp.ok()) << resp.error().message();
        used[t].insert(resp->body);
        if (i == 0) {
          // Every thread holds its first connection before any sends again
          // (a thread whose request failed never comes).
          std::unique_lock lock(mu);
          ++first;
          cv.notify_all();
          ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return first == kThreads; }))
              << "thread " << t << ": the other threads' first requests did not all end";
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(srv.accepted(), kThreads);
  std::set<std::string> all;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(used[t].size(), 1u) << "thread " << t;
    all.insert(used[t].begin(), used[t].end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads));
}

}  // namespace
}  // namespace cav::base::http

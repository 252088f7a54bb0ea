/*
 * Runs a client from NewCurlClient against a real HTTP server on the loopback address and checks
 * what Do hands back: replies, streamed bodies, failures and the reuse of connections. A typical
 * case adds handlers to the running server, sends a Request to its url and reads either the
 * response or an error that As narrows to a kind. Connections sit in one pool for the whole
 * process, so the pool cases count client ports on the server's side. The last cases need no
 * server: they check status texts, secret names and the headers dropped on a redirect.
 */
#include "base/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "support/serving.h"
#include "support/stall.h"

namespace cav::base::http {
namespace {

using namespace std::chrono_literals;

// A loopback server on a free port, stopped when the test ends.
class LocalServer {
 public:
  LocalServer() {
    // Connections outlive the clients that opened them (the pool is the
    // process's); a short keep-alive lets the server stop without waiting.
    server_.set_keep_alive_timeout(1);
    // The system picks the port, so test programs running at once do not collide. It is bound
    // before server_ goes to the serving thread, and url() is right from here on.
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_.emplace(server_);
  }
  httplib::Server& server() { return server_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  // Declared last, so it is destroyed first, while the server it was given still exists. The
  // optional keeps it unbuilt until the constructor has bound the port.
  std::optional<cav::testing::ServingThread> serving_;
};

class HttpTest : public ::testing::Test {
 protected:
  // A new server for each test, so handlers do not carry over. It outlives the test body together
  // with the handlers it stores, so a handler that may still run then must own what it captures.
  LocalServer srv_;
  std::shared_ptr<Client> client_ = NewCurlClient();
};

TEST_F(HttpTest, GetReturnsStatusHeadersAndBody) {
  srv_.server().Get("/a", [](const httplib::Request& req, httplib::Response& res) {
    // libcurl sends an Accept header by itself unless told not to; the handler reports whether one
    // arrived, and the test wants "no".
    res.set_header("X-Seen-Accept", req.has_header("Accept") ? "yes" : "no");
    res.set_content("hello", "text/plain");
  });
  Request r;
  r.url = srv_.url("/a");
  auto resp = client_->Do(r);
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->statusLine.substr(0, 12), "HTTP/1.1 200");
  EXPECT_EQ(resp->body, "hello");
  // Looked up in another letter case than the one set, here and on the next line: header names
  // match regardless of case.
  EXPECT_EQ(resp->headers.Get("content-type").value_or(""), "text/plain");
  EXPECT_EQ(resp->headers.Get("X-SEEN-ACCEPT").value_or(""), "no");
}

TEST_F(HttpTest, ErrorStatusIsAReplyNotAnError) {
  srv_.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content("busy", "text/plain");
  });
  Request r;
  r.url = srv_.url("/missing");
  auto resp = client_->Do(r);
  // ok() means that the exchange completed, not that the status is a good one; callers have to
  // look at status themselves.
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->status, 503);
  EXPECT_EQ(resp->body, "busy");
}

TEST_F(HttpTest, MethodsCarryTheirBodies) {
  for (std::string method : {"POST", "PUT", "DELETE", "PATCH"}) {
    // Echoes method, body and content type in one string, so a change to any of them shows. PUT
    // gives PUT:{"a":1}:application/json, and DELETE, sent with an empty body, gives
    // DELETE::application/json.
    auto handler = [method](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + ":" + req.body + ":" + req.get_header_value("Content-Type"),
                      "text/plain");
    };
    if (method == "POST") srv_.server().Post("/m", handler);
    if (method == "PUT") srv_.server().Put("/m", handler);
    if (method == "DELETE") srv_.server().Delete("/m", handler);
    if (method == "PATCH") srv_.server().Patch("/m", handler);
    Request r;
    r.method = method;
    r.url = srv_.url("/m");
    r.body = method == "DELETE" ? "" : "{\"a\":1}";
    r.headers.Set("Content-Type", "application/json");
    auto resp = client_->Do(r);
    ASSERT_TRUE(resp.ok()) << method << ": " << resp.error().message();
    EXPECT_EQ(resp->body, method + ":" + r.body + ":application/json") << method;
  }
}

TEST_F(HttpTest, StreamsRequestAndReplyBodies) {
  srv_.server().Put("/up", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.body.size()) + ":" + req.body.substr(0, 3), "text/plain");
  });
  // 3 MiB and 7 bytes, 3145735 in all: too much for one read and no round multiple of a buffer
  // size, so the reader is called repeatedly and ends on a partial block.
  std::string payload(3 * 1024 * 1024 + 7, 'x');
  // Marks the start: a server that got the bytes from the beginning sees "axx" as the first three.
  payload[0] = 'a';
  size_t pos = 0;
  Request r;
  r.method = "PUT";
  r.url = srv_.url("/up");
  // The length has to be given apart, since a reader does not tell its total in advance.
  r.bodySize = static_cast<int64_t>(payload.size());
  // Hands out the next part of payload, at most len bytes, and moves pos on. Once pos reaches the
  // end k is 0, so a further call copies nothing and returns 0.
  r.reader = [&](char* buf, size_t len) -> Result<size_t> {
    size_t k = std::min(len, payload.size() - pos);
    std::memcpy(buf, payload.data() + pos, k);
    pos += k;
    return k;
  };
  std::string got;
  int seenStatus = 0;
  // Called with the status and headers to choose where the body goes; the function it returns then
  // takes the chunks. Both write to locals of this test, which stay alive until Do returns.
  r.sink = [&](int status, const Headers&) -> BodySink {
    seenStatus = status;
    return [&](std::string_view chunk) {
      got.append(chunk);
      // An Error with nothing in it lets the transfer go on; one made with a text ends it, as the
      // next test shows.
      return Error();
    };
  };
  auto resp = client_->Do(r);
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(seenStatus, 200);
  EXPECT_EQ(got, std::to_string(payload.size()) + ":axx");
  // Bytes given to a sink are not collected in the response as well.
  EXPECT_TRUE(resp->body.empty());
}

TEST_F(HttpTest, SinkErrorAbortsWithThatError) {
  srv_.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1 << 20, 'z'), "application/octet-stream");
  });
  Request r;
  r.url = srv_.url("/big");
  r.sink = [](int, const Headers&) -> BodySink {
    return [](std::string_view) { return Error::New("disk full"); };
  };
  auto resp = client_->Do(r);
  ASSERT_FALSE(resp.ok());
  // The sink's own error comes back word for word, without the method and URL that are put before
  // the text of an exception.
  EXPECT_EQ(resp.error().message(), "disk full");
}

// The request's own code throws inside a transfer: the exception must not
// cross libcurl, the transfer fails with its text, and the client (its
// pooled handle, the cancel's hook) is left as after any failure.
TEST_F(HttpTest, AnExceptionOfTheSinkOrReaderBecomesTheTransfersFailure) {
  srv_.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1 << 20, 'z'), "application/octet-stream");
  });
  srv_.server().Put("/up", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.body.size()), "text/plain");
  });
  // Builds a sink that is chosen normally and then calls toss on its first chunk, so the exception
  // starts in the body callback and not in the choice of the sink. toss is copied into both
  // lambdas, as they outlive this call.
  auto sinkThrowing = [](std::function<void()> toss) {
    return [toss](int, const Headers&) -> BodySink {
      return [toss](std::string_view) {
        toss();
        return Error();
      };
    };
  };
  struct Case {
    const char* name;
    // Sets up the request to fail; it may change the method, so the loop picks the URL only after
    // calling it.
    std::function<void(Request&)> arm;
    std::string message;  // after "<method> <url>: "
    bool outOfMemory;
  };
  const std::vector<Case> cases = {
      {"sink throws", [&](Request& r) { r.sink = sinkThrowing([] { throw std::runtime_error("disk gone"); }); },
       "taking the reply's body: disk gone", false},
      {"choosing the sink throws",
       [](Request& r) { r.sink = [](int, const Headers&) -> BodySink { throw std::invalid_argument("no target"); }; },
       "taking the reply's body: no target", false},
      {"sink throws what is no exception", [&](Request& r) { r.sink = sinkThrowing([] { throw 7; }); },
       "taking the reply's body: an unknown exception", false},
      {"sink runs out of memory", [&](Request& r) { r.sink = sinkThrowing([] { throw std::bad_alloc(); }); },
       "taking the reply's body: not enough memory", true},
      {"reader throws",
       [](Request& r) {
         r.method = "PUT";
         r.bodySize = 1 << 20;
         // Throws on the first call, so the server never gets the 1 MiB that bodySize announced.
         r.reader = [](char*, size_t) -> Result<size_t> { throw std::runtime_error("source vanished"); };
       },
       "reading the request's body: source vanished", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cancel cancel;
    Request r;
    r.cancel = &cancel;
    c.arm(r);
    r.url = srv_.url(r.method == "PUT" ? "/up" : "/big");
    auto resp = client_->Do(r);
    ASSERT_FALSE(resp.ok());
    // For the first case this is "GET <url>: taking the reply's body: disk gone". The middle part
    // tells which side threw, the sink or the reader.
    EXPECT_EQ(resp.error().message(), r.method + " " + r.url + ": " + c.message);
    // Running out of memory keeps its own error type, so callers can tell it from other failures;
    // the remaining cases must not carry it.
    EXPECT_EQ(resp.error().As<OutOfMemory>() != nullptr, c.outOfMemory);
    cancel.Trigger();  // after the transfer: reaches nothing of it
    // A plain request on the same client straight after the failure: the server answers with the
    // body's size, 5 for "after", which shows that no state of the broken transfer leaked into
    // this one.
    Request next;
    next.method = "PUT";
    next.url = srv_.url("/up");
    next.body = "after";
    auto after = client_->Do(next);
    ASSERT_TRUE(after.ok()) << after.error().message();
    EXPECT_EQ(after->body, "5");
  }
}

TEST_F(HttpTest, RedirectsAreNotFollowed) {
  srv_.server().Get("/r", [](const httplib::Request&, httplib::Response& res) {
    // set_redirect answers 302 unless given another status. No handler exists for /elsewhere, so a
    // client that followed it would come back with a 404.
    res.set_redirect("/elsewhere");
  });
  Request r;
  r.url = srv_.url("/r");
  auto resp = client_->Do(r);
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->status, 302);
  EXPECT_EQ(resp->headers.Get("Location").value_or(""), "/elsewhere");
}

TEST_F(HttpTest, TransportFailuresCarryDetailWithoutQuery) {
  Request r;
  // Nothing is expected to listen on port 1, so the connection is refused at once. The query holds
  // a signature that must not get into messages or logs.
  r.url = "http://127.0.0.1:1/x?X-Amz-Signature=secret";
  auto resp = client_->Do(r);
  ASSERT_FALSE(resp.ok());
  ASSERT_NE(resp.error().As<TransportError>(), nullptr);
  // Refused: the request never reached a server.
  EXPECT_FALSE(resp.error().As<TransportError>()->connected);
  // The message keeps the method and the URL up to the question mark, enough to find the request,
  // and drops the query.
  EXPECT_EQ(resp.error().message().find("secret"), std::string::npos);
  EXPECT_NE(resp.error().message().find("GET http://127.0.0.1:1/x"), std::string::npos);
}

// Replies held until the test ends: only the time-out or the cancel ends
// the exchange.
TEST_F(HttpTest, TimeoutAndCancelEndSlowReplies) {
  testing::Stall stall;
  // The handler owns its hold, because the server keeps the handler longer than this body keeps
  // its locals.
  srv_.server().Get("/slow", [hold = stall.hold()](const httplib::Request&, httplib::Response& res) {
    hold.Wait();
    res.set_content("late", "text/plain");
  });
  Request r;
  r.url = srv_.url("/slow");
  // Far shorter than the stall, so the time-out is what ends this call.
  r.timeout = 200ms;
  auto resp = client_->Do(r);
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(resp.error().As<TransportError>()->timedOut);
  // Sent on a connection: the server may have seen it.
  EXPECT_TRUE(resp.error().As<TransportError>()->connected);

  Cancel cancel;
  Request c;
  c.url = srv_.url("/slow");
  c.cancel = &cancel;
  // The cancel comes once the request is held at the server.
  std::thread t([&, before = stall.held()] {
    // before was read when the thread was made, ahead of the second Do. If the timed-out request
    // had brought the count to 1, this waits for 2, so the cancel cannot fire on account of the
    // older request.
    stall.AwaitHeld(before + 1);
    cancel.Trigger();
  });
  auto cresp = client_->Do(c);
  // Joined before the assertion: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the process.
  t.join();
  ASSERT_FALSE(cresp.ok());
  EXPECT_TRUE(cresp.error().As<TransportError>()->cancelled);
}

TEST_F(HttpTest, ParallelCallsShareOneClient) {
  // Shared with the handler, which the server keeps after the body has returned.
  auto hits = std::make_shared<std::atomic<int>>(0);
  srv_.server().Get("/n", [hits](const httplib::Request&, httplib::Response& res) {
    ++*hits;
    res.set_content("ok", "text/plain");
  });
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k) {
        Request r;
        r.url = srv_.url("/n");
        auto resp = client_->Do(r);
        if (resp.ok() && resp->body == "ok") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads with 20 calls each make 160.
  EXPECT_EQ(good.load(), 160);
  // The server's own count must match as well, so no call was sent twice or answered without
  // reaching it.
  EXPECT_EQ(hits->load(), 160);
}

// Counts the connections a server accepted by the client ports its requests
// came from.
class ConnectionCount {
 public:
  // Requests that reuse a connection come from the same port, so a repeat leaves the set as it is.
  // The lock is needed as the server runs handlers on several threads.
  void Saw(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    ports_.insert(req.remote_port);
  }
  size_t connections() {
    std::lock_guard lock(mu_);
    return ports_.size();
  }

 private:
  std::mutex mu_;
  std::set<int> ports_;
};

TEST_F(HttpTest, ClientsOfTheProcessShareTheirConnections) {
  auto seen = std::make_shared<ConnectionCount>();
  // The server closes a connection after this many requests on it. The nine requests below must
  // stay under the limit, or a second connection would be opened and counted.
  srv_.server().set_keep_alive_max_count(1000);
  srv_.server().Get("/c", [seen](const httplib::Request& req, httplib::Response& res) {
    seen->Saw(req);
    res.set_content("ok", "text/plain");
  });
  // Clients made apart and with different settings, as the packages make
  // theirs, still draw on one pool.
  ClientOptions tuned;
  tuned.maxConnectionsPerHost = 10;
  tuned.keepAlive = std::chrono::seconds(45);
  std::vector<std::shared_ptr<Client>> clients = {client_, NewCurlClient(), NewCurlClient(tuned)};
  // Three rounds over three clients give nine requests, each started after the one before has
  // ended, so one connection is enough for all of them.
  for (int round = 0; round < 3; ++round) {
    for (auto& c : clients) {
      Request r;
      r.url = srv_.url("/c");
      auto resp = c->Do(r);
      ASSERT_TRUE(resp.ok()) << resp.error().message();
    }
  }
  EXPECT_EQ(seen->connections(), 1u);
}

TEST_F(HttpTest, TransfersAtOnceGetConnectionsOfTheirOwnAndLeaveThemPooled) {
  constexpr int kAtOnce = 4;
  // Shared with the handler, which the fixture's server may run after the body.
  struct Gate {
    ConnectionCount seen;
    // Guards waiting and closed; seen has a lock of its own.
    std::mutex mu;
    std::condition_variable cv;
    int waiting = 0;
    bool closed = true;
  };
  auto gate = std::make_shared<Gate>();
  srv_.server().set_keep_alive_max_count(1000);
  srv_.server().Get("/p", [gate](const httplib::Request& req, httplib::Response& res) {
    gate->seen.Saw(req);
    std::unique_lock lock(gate->mu);
    // The first round answers only once every transfer is in flight, which
    // needs as many connections as transfers.
    if (gate->closed) {
      ++gate->waiting;
      gate->cv.notify_all();
      // The wait releases mu so that the other handlers can get in and raise waiting to 4. The
      // limit of ten seconds keeps a client that sends one request at a time from hanging the
      // test; the connection count then fails instead.
      gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->waiting >= kAtOnce; });
    }
    res.set_content(std::to_string(req.remote_port), "text/plain");
  });
  // Sends kAtOnce requests from as many threads and returns how many got a 200.
  auto round = [&] {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < kAtOnce; ++i) {
      // i is copied, since the loop goes on changing it while the threads start.
      threads.emplace_back([&, i] {
        // Every other thread its own client: the pool is the process's.
        auto c = i % 2 == 0 ? client_ : NewCurlClient();
        Request r;
        r.url = srv_.url("/p");
        auto resp = c->Do(r);
        if (resp.ok() && resp->status == 200) ++good;
      });
    }
    for (auto& t : threads) t.join();
    return good.load();
  };
  EXPECT_EQ(round(), kAtOnce);
  {
    std::lock_guard lock(gate->mu);
    EXPECT_EQ(gate->waiting, kAtOnce);
    // From here on handlers answer without waiting for each other.
    gate->closed = false;
  }
  EXPECT_EQ(gate->seen.connections(), static_cast<size_t>(kAtOnce));
  for (int k = 0; k < 5; ++k) EXPECT_EQ(round(), kAtOnce);
  // The five further rounds made 20 requests and opened nothing new: they ran on the four
  // connections that the first round left in the pool, including those opened by clients that are
  // gone.
  EXPECT_EQ(gate->seen.connections(), static_cast<size_t>(kAtOnce));
}

TEST_F(HttpTest, ACancelledTransferLeavesThePoolUsable) {
  testing::Stall stall;
  srv_.server().Get("/slow", [hold = stall.hold()](const httplib::Request&, httplib::Response& res) {
    hold.Wait();
    res.set_content("late", "text/plain");
  });
  srv_.server().Get("/fast", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  Request fast;
  fast.url = srv_.url("/fast");
  // Leaves a pooled connection behind before the slow request, which a different client sends, so
  // that one may draw the connection that the cancel then breaks.
  ASSERT_TRUE(client_->Do(fast).ok());
  Cancel cancel;
  Request slow;
  slow.url = srv_.url("/slow");
  slow.cancel = &cancel;
  // The cancel comes while the reply is held at the server.
  std::thread t([&] {
    stall.AwaitHeld();
    cancel.Trigger();
  });
  auto cut = NewCurlClient()->Do(slow);
  t.join();
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.error().As<TransportError>()->cancelled);
  // The cancelled transfer's connection is gone; the next request gets a
  // working one.
  auto after = client_->Do(fast);
  ASSERT_TRUE(after.ok()) << after.error().message();
  EXPECT_EQ(after->body, "ok");
}

// One status text for the traces, the retry warnings and the service errors.
TEST(StatusTextTest, CodeAndReasonWhateverTheLineCarries) {
  // The reason is taken from the line without its trailing CR. Where the line has none, as in
  // "HTTP/2 200 " or an empty line, the standard phrase for the status fills in, and a code
  // without one stands alone with no blank after it.
  struct Case {
    int status;
    std::string line;
    std::string want;
  } cases[] = {
      {200, "HTTP/1.1 200 OK", "200 OK"},
      {404, "HTTP/1.1 404 Gone Fishing", "404 Gone Fishing"},  // the server's own reason wins
      {503, "HTTP/2 503", "503 Service Unavailable"},           // HTTP/2 sends no reason
      {200, "HTTP/2 200 ", "200 OK"},
      {413, "", "413 Request Entity Too Large"},
      {402, "", "402 Payment Required"},
      {599, "HTTP/2 599", "599"},  // no standard reason
      {502, "HTTP/1.1 502 Bad Gateway\r", "502 Bad Gateway"},
  };
  for (const auto& c : cases) {
    Response r;
    r.status = c.status;
    r.statusLine = c.line;
    EXPECT_EQ(StatusText(r), c.want) << c.line;
  }
  EXPECT_EQ(ReasonPhrase(401), "Unauthorized");
  // An unknown code gives an empty phrase, not an error.
  EXPECT_EQ(ReasonPhrase(299), "");
}

TEST(SecretNamesTest, OneListIgnoringLetterCase) {
  for (const char* name : {"Authorization", "authorization", "X-Access-Token", "x-access-token",
                           "Proxy-Authorization", "X-Amz-Security-Token", "x-amz-security-token"}) {
    EXPECT_TRUE(IsSecretHeader(name)) << name;
  }
  // Names are compared whole: "Authorizations" is one letter longer than a listed name and does
  // not match.
  for (const char* name : {"Accept", "X-Amz-Date", "Content-Type", "Authorizations"}) {
    EXPECT_FALSE(IsSecretHeader(name)) << name;
  }
  for (const char* key : {"access_token", "ACCESS_TOKEN", "client_secret", "X-Amz-Signature", "x-amz-signature",
                          "X-Amz-Credential", "X-Amz-Security-Token", "Signature", "AWSAccessKeyId"}) {
    EXPECT_TRUE(IsSecretQueryKey(key)) << key;
  }
  // A word such as "token" inside a key is not enough, so token_type stays visible.
  for (const char* key : {"Limit", "partNumber", "X-Amz-Algorithm", "X-Amz-Date", "uploadId", "token_type"}) {
    EXPECT_FALSE(IsSecretQueryKey(key)) << key;
  }
}

TEST(OriginCredentialsTest, TheHeadersARedirectToAnotherOriginLeavesBehind) {
  // Nine headers go in and four stay, in their order. Authorization, x-access-token and Cookie go
  // by name, the X-Amz- ones by prefix in any letter case; X-Amzfoo lacks the second dash and is
  // kept.
  Headers h{{"Authorization", "Bearer t"},     {"x-access-token", "t"}, {"X-Amz-Date", "20261218T000000Z"},
            {"X-AMZ-Security-Token", "s"},     {"Cookie", "a=1"},       {"Range", "bytes=0-9"},
            {"Proxy-Authorization", "Basic p"}, {"User-Agent", "CartavoCLI/1.7.1"}, {"X-Amzfoo", "kept"}};
  DropOriginCredentials(h);
  std::vector<std::string> kept;
  for (const auto& item : h.items()) kept.push_back(item.name);
  // The proxy's own credential is for the proxy, whatever the origin.
  EXPECT_EQ(kept, (std::vector<std::string>{"Range", "Proxy-Authorization", "User-Agent", "X-Amzfoo"}));
}

}  // namespace
}  // namespace cav::base

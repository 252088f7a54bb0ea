#include "base/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

namespace cav::base::http {
namespace {

using namespace std::chrono_literals;

// A loopback server on a free port, stopped when the test ends.
class LocalServer {
 public:
  LocalServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class HttpTest : public ::testing::Test {
 protected:
  LocalServer srv_;
  std::shared_ptr<Client> client_ = NewCurlClient();
};

TEST_F(HttpTest, GetReturnsStatusHeadersAndBody) {
  srv_.server().Get("/a", [](const httplib::Request& req, httplib::Response& res) {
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
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->status, 503);
  EXPECT_EQ(resp->body, "busy");
}

TEST_F(HttpTest, MethodsCarryTheirBodies) {
  for (std::string method : {"POST", "PUT", "DELETE", "PATCH"}) {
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
  std::string payload(3 * 1024 * 1024 + 7, 'x');
  payload[0] = 'a';
  size_t pos = 0;
  Request r;
  r.method = "PUT";
  r.url = srv_.url("/up");
  r.bodySize = static_cast<int64_t>(payload.size());
  r.reader = [&](char* buf, size_t len) -> Result<size_t> {
    size_t k = std::min(len, payload.size() - pos);
    std::memcpy(buf, payload.data() + pos, k);
    pos += k;
    return k;
  };
  std::string got;
  int seenStatus = 0;
  r.sink = [&](int status, const Headers&) -> BodySink {
    seenStatus = status;
    return [&](std::string_view chunk) {
      got.append(chunk);
      return Error();
    };
  };
  auto resp = client_->Do(r);
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(seenStatus, 200);
  EXPECT_EQ(got, std::to_string(payload.size()) + ":axx");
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
  EXPECT_EQ(resp.error().message(), "disk full");
}

TEST_F(HttpTest, RedirectsAreNotFollowed) {
  srv_.server().Get("/r", [](const httplib::Request&, httplib::Response& res) {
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
  r.url = "http://127.0.0.1:1/x?X-Amz-Signature=secret";
  auto resp = client_->Do(r);
  ASSERT_FALSE(resp.ok());
  ASSERT_NE(resp.error().As<TransportError>(), nullptr);
  EXPECT_EQ(resp.error().message().find("secret"), std::string::npos);
  EXPECT_NE(resp.error().message().find("GET http://127.0.0.1:1/x"), std::string::npos);
}

TEST_F(HttpTest, TimeoutAndCancelEndSlowReplies) {
  srv_.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1500ms);
    res.set_content("late", "text/plain");
  });
  Request r;
  r.url = srv_.url("/slow");
  r.timeout = 200ms;
  auto resp = client_->Do(r);
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(resp.error().As<TransportError>()->timedOut);

  Cancel cancel;
  Request c;
  c.url = srv_.url("/slow");
  c.cancel = &cancel;
  std::thread t([&] {
    std::this_thread::sleep_for(100ms);
    cancel.Trigger();
  });
  auto cresp = client_->Do(c);
  t.join();
  ASSERT_FALSE(cresp.ok());
  EXPECT_TRUE(cresp.error().As<TransportError>()->cancelled);
}

TEST_F(HttpTest, ParallelCallsShareOneClient) {
  std::atomic<int> hits{0};
  srv_.server().Get("/n", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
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
  EXPECT_EQ(good.load(), 160);
  EXPECT_EQ(hits.load(), 160);
}

TEST(StripQueryTest, CutsQueryAndFragment) {
  EXPECT_EQ(StripQuery("https://h/p?sig=1#f"), "https://h/p");
  EXPECT_EQ(StripQuery("https://h/p#f"), "https://h/p");
}

}  // namespace
}  // namespace cav::base

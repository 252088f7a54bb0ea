// Faults injected by a proxy between the engine and the signature gate: the
// engine's retries (waits recorded by FakeEnv) and what it makes of each.
#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cartavokit/io/s3io/harness.h"
#include "base/event.h"
#include "support/cutting_proxy.h"
#include "support/held_waits.h"
#include "support/refused_thread.h"
#include "support/loopback.h"
#include "support/short_stall.h"
#include "support/stall.h"

namespace cav::s3test {
namespace {

using std::chrono::milliseconds;

constexpr size_t kPart = 5 * 1024 * 1024;

std::string XmlError(const std::string& code) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>injected " + code +
         "</Message><RequestId>proxy</RequestId></Error>";
}

bool IsPart(const httplib::Request& r) { return r.method == "PUT" && r.has_param("partNumber"); }
bool IsInitiate(const httplib::Request& r) { return r.method == "POST" && r.has_param("uploads"); }
bool IsComplete(const httplib::Request& r) {
  return r.method == "POST" && r.has_param("uploadId") && !r.has_param("uploads");
}
bool IsRanged(const httplib::Request& r) { return r.method == "GET" && r.has_header("Range"); }

std::vector<milliseconds> Sleeps(const base::FakeEnv& env) {
  std::vector<milliseconds> out;
  for (auto d : env.sleeps()) out.push_back(std::chrono::duration_cast<milliseconds>(d));
  return out;
}

class FaultTest : public ProxiedStoreTest {
 protected:
  FaultTest() : ProxiedStoreTest(2) {}
};

TEST_F(FaultTest, ServerErrorsOnPartsAreRetriedWithBackOff) {
  LogCapture log;
  auto failures = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([failures](const httplib::Request& r, httplib::Response& res) {
    // Only part 1 fails: the short last part may reach the store before part 1's
    // retry, and its own failure would then stand in for the second one.
    if (!IsPart(r) || r.target.find("partNumber=1&") == std::string::npos || *failures >= 2) return false;
    ++*failures;
    res.status = *failures == 1 ? 500 : 503;
    res.set_content(XmlError(*failures == 1 ? "InternalError" : "SlowDown"), "application/xml");
    return true;
  });
  std::string data = Bytes(kPart + 100, 11);
  auto w = ViaProxy().PutWriter("retry-parts", nullptr);
  ASSERT_TRUE(w.ok()) << w.error().message();
  ASSERT_FALSE(Upload(**w, data));
  EXPECT_EQ(Sleeps(env_), (std::vector<milliseconds>{milliseconds(600), milliseconds(1200)}));
  EXPECT_EQ(log.Count("Error on attempt 0: Retrying part: "), 1) << log.text();
  EXPECT_EQ(log.Count("Error on attempt 1: Retrying part: "), 1) << log.text();
  auto r = Direct().GetReader("retry-parts");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(base::Hex(r->reader->Sum()), base::Hex(base::Md5Raw("")));
  auto got = ReadAll(*r->reader);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(*got == data);
}

TEST_F(FaultTest, RequestThatAlwaysFailsStopsAfterNTryWithoutFinalWait) {
  LogCapture log;
  cfg_->nTry = 4;
  proxy_->SetFault([](const httplib::Request& r, httplib::Response& res) {
    if (!IsInitiate(r)) return false;
    res.status = 503;
    res.set_content(XmlError("SlowDown"), "application/xml");
    return true;
  });
  auto w = ViaProxy().PutWriter("never", nullptr);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message(), "S3 [SlowDown]:  injected SlowDown");
  EXPECT_EQ(Sleeps(env_),
            (std::vector<milliseconds>{milliseconds(600), milliseconds(1200), milliseconds(2400)}));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(log.Count("Error on attempt " + std::to_string(i) + ": Response: S3 [SlowDown]"), 1) << log.text();
  }
  EXPECT_EQ(proxy_->count(), 4) << proxy_->log();
}

TEST_F(FaultTest, TenAttemptsWaitNineTimesEachTwiceTheOneBeforeFrom600ms) {
  cfg_->nTry = 10;
  proxy_->SetFault([](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    return true;
  });
  auto r = ViaProxy().GetReader("whatever");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "S3 [GENERIC_UNKNOWN]:  HTTP 500");
  std::vector<milliseconds> doubling;
  for (int i = 0; i < 9; ++i) doubling.push_back(milliseconds(600 << i));
  EXPECT_EQ(Sleeps(env_), doubling);
  EXPECT_EQ(proxy_->count(), 10);
}

TEST_F(FaultTest, ClientErrorOnAPartFailsAtOnceAndAborts) {
  proxy_->SetFault([](const httplib::Request& r, httplib::Response& res) {
    if (!IsPart(r)) return false;
    res.status = 403;
    res.set_content(XmlError("AccessDenied"), "application/xml");
    return true;
  });
  auto w = ViaProxy().PutWriter("denied-part", nullptr);
  ASSERT_TRUE(w.ok());
  base::Error err = Upload(**w, "abc");
  EXPECT_EQ(err.message(), "S3 [AccessDenied]:  injected AccessDenied");
  EXPECT_TRUE(env_.sleeps().empty());
  EXPECT_NE(proxy_->log().find("DELETE /bucket1/denied-part?uploadId="), std::string::npos) << proxy_->log();
  EXPECT_EQ((*w)->Close().message(), "invalid argument");
}

TEST_F(FaultTest, WrongPartETagIsRetriedThenFailsAndAborts) {
  LogCapture log;
  cfg_->nTry = 3;
  auto always = std::make_shared<std::atomic<bool>>(false);
  auto wrong = std::make_shared<std::atomic<int>>(0);
  proxy_->SetReplyHook([always, wrong](const httplib::Request& r, httplib::Response& res) {
    if (IsPart(r) && (*always || *wrong == 0)) {
      ++*wrong;
      res.headers.erase("ETag");
      res.set_header("ETag", "\"0123456789abcdef0123456789abcdef\"");
    }
  });
  auto w = ViaProxy().PutWriter("etag-once", nullptr);
  ASSERT_TRUE(w.ok());
  ASSERT_FALSE(Upload(**w, "data"));
  EXPECT_EQ(log.Count("Response etag does not match. Remote:0123456789abcdef0123456789abcdef Calculated:"), 1)
      << log.text();

  *always = true;
  auto w2 = ViaProxy().PutWriter("etag-always", nullptr);
  ASSERT_TRUE(w2.ok());
  base::Error err = Upload(**w2, "data");
  EXPECT_EQ(err.message().rfind("Response etag does not match. Remote:0123456789abcdef0123456789abcdef", 0), 0u)
      << err.message();
  EXPECT_NE(proxy_->log().find("DELETE /bucket1/etag-always?uploadId="), std::string::npos);
}

TEST_F(FaultTest, CutChunkIsFetchedAgain) {
  std::string data = Bytes(300000, 21);
  Put("cut-chunk", data);
  auto cuts = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([cuts](const httplib::Request& r, httplib::Response& res) {
    if (!IsRanged(r) || r.get_header_value("Range") != "bytes=65536-131071" || *cuts > 0) return false;
    ++*cuts;
    CutReply(res, std::string(65536, 'x'), 1000);
    res.status = 206;
    res.set_header("Content-Range", "bytes 65536-131071/300000");
    return true;
  });
  auto r = ViaProxy().GetReader("cut-chunk");
  ASSERT_TRUE(r.ok()) << r.error().message();
  auto got = ReadAll(*r->reader);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(*got == data);
  EXPECT_EQ(base::Hex(r->reader->Sum()), HexMd5(data));
  EXPECT_EQ(cuts->load(), 1);
  EXPECT_EQ(Sleeps(env_), std::vector<milliseconds>{milliseconds(600)});
}

// A store that answers a range with the whole object, with another range,
// or with a range that ends early or late keeps doing so: the read fails at
// once with what the store did, naming the object, without the retry waits
// (minutes at the default number of attempts).
TEST_F(FaultTest, AReplyThatIsNotTheAskedRangeFailsAtOnceAndIsNeverData) {
  LogCapture log;
  auto data = std::make_shared<const std::string>(Bytes(200000, 31));
  cfg_->nTry = 10;
  struct Case {
    const char* name;
    std::string range;  // the request answered wrongly
    int status;
    std::string contentRange;
    size_t bodyBytes;   // of the reply to the second chunk, from its start
    bool chunked;       // sent without a length
    std::string want;
  } cases[] = {
      {"whole object", "bytes=65536-131071", 200, "", data->size(), false,
       "chunk 1: the store ignored the range and sent the whole object"},
      {"range from elsewhere", "bytes=0-65535", 206, "bytes 65536-131071/200000", 65536, false,
       "chunk 0: asked for bytes 0-65535 but the reply covers \"bytes 65536-131071/200000\""},
      {"range of another unit", "bytes=65536-131071", 206, "items 65536-131071/200000", 65536, false,
       "chunk 1: asked for bytes 65536-131071 but the reply covers \"items 65536-131071/200000\""},
      {"range ending early", "bytes=65536-131071", 206, "bytes 65536-131061/200000", 65526, false,
       "chunk 1: asked for bytes 65536-131071 but the reply covers \"bytes 65536-131061/200000\""},
      {"range ending late", "bytes=65536-131071", 206, "bytes 65536-131081/200000", 65546, false,
       "chunk 1: asked for bytes 65536-131071 but the reply covers \"bytes 65536-131081/200000\""},
      {"length short of the range", "bytes=65536-131071", 206, "bytes 65536-131071/200000", 65526, false,
       "chunk 1: asked for 65536 bytes but the reply holds 65526"},
      {"body past the range", "bytes=65536-131071", 206, "bytes 65536-131071/200000", 65546, true,
       "chunk 1: Expected 65536 bytes, received 65546"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An object of its own per case: a chunk request of the case before,
    // cut off when that read failed, may still reach the proxy after this
    // case's fault is in place, and must not count as this case's.
    const std::string key = "ignored-range-" + std::to_string(round++);
    Put(key, *data);
    const std::string object = "http://" + proxy_->domain() + "/bucket1/" + key;
    auto injected = std::make_shared<std::atomic<int>>(0);
    proxy_->SetFault([c, data, injected, path = "/bucket1/" + key](const httplib::Request& r, httplib::Response& res) {
      if (!IsRanged(r) || r.path != path || r.get_header_value("Range") != c.range) return false;
      ++*injected;
      res.status = c.status;
      if (!c.contentRange.empty()) res.set_header("Content-Range", c.contentRange);
      std::string body = c.status == 200 ? *data : data->substr(65536, c.bodyBytes);
      if (c.chunked) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [body](size_t, httplib::DataSink& sink) {
                                           sink.write(body.data(), body.size());
                                           sink.done();
                                           return true;
                                         });
      } else {
        res.set_content(body, "application/octet-stream");
      }
      return true;
    });
    auto r = ViaProxy().GetReader(key);
    ASSERT_TRUE(r.ok());
    auto got = ReadAll(*r->reader);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), object + ": " + c.want);
    EXPECT_EQ(injected->load(), 1);
    EXPECT_TRUE(env_.sleeps().empty());
    EXPECT_EQ(r->reader->Close().message(), got.error().message());
  }
}

// Range units are compared without letter case: a store that writes
// "Bytes" or "BYTES" serves its ranges like any other.
TEST_F(FaultTest, ARangeUnitInAnyLetterCaseIsServed) {
  std::string data = Bytes(200000, 33);
  Put("unit-case", data);
  for (std::string unit : {"Bytes", "BYTES"}) {
    SCOPED_TRACE(unit);
    auto rewritten = std::make_shared<std::atomic<int>>(0);
    proxy_->SetReplyHook([unit, rewritten](const httplib::Request& r, httplib::Response& res) {
      if (!IsRanged(r) || res.status != 206) return;
      std::string range = res.get_header_value("Content-Range");
      if (!range.starts_with("bytes ")) return;
      res.headers.erase("Content-Range");
      res.set_header("Content-Range", unit + range.substr(5));
      ++*rewritten;
    });
    auto r = ViaProxy().GetReader("unit-case");
    ASSERT_TRUE(r.ok()) << r.error().message();
    auto got = ReadAll(*r->reader);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_TRUE(*got == data);
    EXPECT_EQ(rewritten->load(), 4);
    EXPECT_TRUE(env_.sleeps().empty());
  }
}

TEST_F(FaultTest, WholeObjectReplyServesASingleChunkObject) {
  std::string data = Bytes(1000, 41);
  Put("single-chunk", data);
  proxy_->SetFault([data](const httplib::Request& r, httplib::Response& res) {
    if (!IsRanged(r)) return false;
    res.status = 200;
    res.set_content(data, "application/octet-stream");
    return true;
  });
  auto r = ViaProxy().GetReader("single-chunk");
  ASSERT_TRUE(r.ok());
  auto got = ReadAll(*r->reader);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(*got == data);
  EXPECT_TRUE(env_.sleeps().empty());
}

TEST_F(FaultTest, ChunkFailingEveryAttemptReachesTheCaller) {
  LogCapture log;
  cfg_->nTry = 3;
  std::string data = Bytes(200000, 51);
  Put("dead-chunk", data);
  proxy_->SetFault([](const httplib::Request& r, httplib::Response& res) {
    if (!IsRanged(r) || r.get_header_value("Range") != "bytes=131072-196607") return false;
    res.status = 500;
    res.set_content(XmlError("InternalError"), "application/xml");
    return true;
  });
  auto r = ViaProxy().GetReader("dead-chunk");
  ASSERT_TRUE(r.ok());
  auto got = ReadAll(*r->reader);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "S3 [InternalError]:  injected InternalError");
  EXPECT_EQ(log.Count("error on attempt "), 3) << log.text();
  EXPECT_EQ(log.Count("retrying chunk: 2, error: S3 [InternalError]"), 3) << log.text();
  EXPECT_EQ(r->reader->Close().message(), got.error().message());
}

TEST_F(FaultTest, CutCompletionReplyThatWentThroughIsConfirmed) {
  LogCapture log;
  auto cuts = std::make_shared<std::atomic<int>>(0);
  proxy_->SetReplyHook([cuts](const httplib::Request& r, httplib::Response& res) {
    if (IsComplete(r) && *cuts == 0) {
      ++*cuts;
      std::string body = res.body;
      CutReply(res, body, body.size() / 2);
    }
  });
  std::string data = Bytes(kPart + 7, 61);
  auto w = ViaProxy().PutWriter("cut-complete", nullptr);
  ASSERT_TRUE(w.ok());
  base::Error err = Upload(**w, data);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(cuts->load(), 1);
  EXPECT_EQ((*w)->RemoteETag(), (*w)->SumOfParts() + "-2");
  EXPECT_NE(proxy_->log().find("HEAD /bucket1/cut-complete"), std::string::npos) << proxy_->log() << log.text();
  EXPECT_EQ(proxy_->log().find("DELETE"), std::string::npos) << proxy_->log();
  auto r = Direct().GetReader("cut-complete");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*ReadAll(*r->reader) == data);
}

TEST_F(FaultTest, CompletionErrorDocuments) {
  struct Case {
    std::string code;
    int injected;  // replies replaced before the store's own
    std::string want;  // empty: success
  } cases[] = {
      {"InternalError", 2, ""},
      {"InternalError", 5, "Nil ETag"},
      {"AccessDenied", 1, "CompleteMultipartUpload error: AccessDenied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " x" + std::to_string(c.injected));
    auto n = std::make_shared<std::atomic<int>>(0);
    proxy_->SetFault([c, n](const httplib::Request& r, httplib::Response& res) {
      if (!IsComplete(r) || *n >= c.injected) return false;
      ++*n;
      res.status = 200;
      res.set_content(XmlError(c.code), "application/xml");
      return true;
    });
    auto w = ViaProxy().PutWriter("complete-" + c.code, nullptr);
    ASSERT_TRUE(w.ok());
    base::Error err = Upload(**w, "x");
    EXPECT_EQ(err.message(), c.want);
    bool aborted = proxy_->log().find("DELETE /bucket1/complete-" + c.code + "?uploadId=" + (*w)->UploadID()) !=
                   std::string::npos;
    EXPECT_EQ(aborted, !c.want.empty()) << proxy_->log();
  }
}

// The completion's ETag in either form must match its own digest of what
// was written; a digest of the other kind, or of other data, is refused and
// the upload aborted.
TEST_F(FaultTest, CompletionETagIsComparedInItsOwnForm) {
  std::string data = Bytes(kPart + 5, 81);
  std::string wholeMd5 = HexMd5(data);
  std::string partsMd5 = HexMd5(base::Md5Raw(data.substr(0, kPart)) + base::Md5Raw(data.substr(kPart)));
  struct Case {
    std::string name, etag, want;  // want: start of the error, empty for success
  } cases[] = {
      {"parts-form", partsMd5 + "-2", ""},
      {"plain-form", wholeMd5, ""},
      {"parts-form-of-other-data", std::string(32, 'a') + "-2",
       "MD5 hash of part hashes comparison failed. Hash from multipart complete header: " + std::string(32, 'a')},
      {"plain-form-of-other-data", std::string(32, 'b'),
       "MD5 hash comparison failed. Hash from multipart complete header: " + std::string(32, 'b')},
      {"whole-md5-with-part-count", wholeMd5 + "-2",
       "MD5 hash of part hashes comparison failed. Hash from multipart complete header: " + wholeMd5},
      {"parts-md5-without-part-count", partsMd5,
       "MD5 hash comparison failed. Hash from multipart complete header: " + partsMd5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    proxy_->SetReplyHook([etag = c.etag](const httplib::Request& r, httplib::Response& res) {
      if (!IsComplete(r)) return;
      RE2::GlobalReplace(&res.body, "<ETag>[^<]*</ETag>", "<ETag>&quot;" + etag + "&quot;</ETag>");
    });
    auto w = ViaProxy().PutWriter("etag-" + c.name, nullptr);
    ASSERT_TRUE(w.ok()) << w.error().message();
    base::Error err = Upload(**w, data);
    if (c.want.empty()) {
      EXPECT_FALSE(err) << err.message();
      EXPECT_EQ((*w)->RemoteETag(), c.etag);
    } else {
      EXPECT_EQ(err.message().rfind(c.want, 0), 0u) << err.message();
      EXPECT_NE(proxy_->log().find("DELETE /bucket1/etag-" + c.name + "?uploadId="), std::string::npos)
          << proxy_->log();
    }
  }
}

TEST_F(FaultTest, RedirectsOfTheFirstRequest) {
  std::string data = Bytes(150000, 71);
  Put("moved", data);
  // The "platform" answers the content link with a redirect to the store's
  // own proxy; chunks then go straight to the store, without the extra headers.
  FaultProxy store(peers_->storePort());
  std::mutex mu;
  std::vector<std::string> storeHeaders;
  store.SetFault([&](const httplib::Request& r, httplib::Response&) {
    std::lock_guard lock(mu);
    storeHeaders.push_back(r.get_header_value("X-Platform-Token") + "|" + r.get_header_value("Authorization"));
    return false;
  });
  std::string target = "http://localhost:" + std::to_string(store.port()) + "/bucket1/moved";
  proxy_->SetFault([target](const httplib::Request& r, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", r.path == "/content" ? target : "/content");
    return true;
  });
  s3io::Config rc = *cfg_;
  rc.signer = nullptr;
  rc.partSize = 40000;
  rc.headers = base::http::Headers{{"X-Platform-Token", "secret-token"}};
  auto r = s3io::PreSigned(&rc, "http://" + proxy_->domain() + "/first");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->reader->url(), target);
  auto got = ReadAll(*r->reader);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(*got == data);
  EXPECT_EQ(proxy_->count(), 2);  // the first GET and its first redirect only
  ASSERT_EQ(storeHeaders.size(), 5u);  // the redirected GET and four chunks
  for (const auto& h : storeHeaders) EXPECT_EQ(h, "|");

  struct Case {
    std::string location;
    std::string want;
  } refused[] = {
      {"/again", "3 consecutive requests(redirects)"},
      {"ftp://127.0.0.1/x", "unsupported protocol scheme"},
  };
  for (const auto& c : refused) {
    proxy_->SetFault([location = c.location](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", location);
      return true;
    });
    auto bad = s3io::PreSigned(&rc, "http://" + proxy_->domain() + "/first?X-Amz-Signature=s3cr3t");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().message().find(c.want), std::string::npos) << bad.error().message();
    EXPECT_EQ(bad.error().message().find("s3cr3t"), std::string::npos) << bad.error().message();
  }
}

// A store on plain sockets that never serves a request: each connection is
// reset as soon as the request's head has come, or answered with a reply
// that ends early, inside its head or inside its body, and closed.
//
// Threads: those of its AcceptLoop, joined by the destructor.
class BrokenLeg {
 public:
  enum class Break { kReset, kHeadCut, kBodyCut };

  BrokenLeg(Break how, size_t objectSize)
      : how_(how), objectSize_(objectSize), loop_([this](int fd) { return Serve(fd); }) {}
  ~BrokenLeg() { loop_.Stop(); }
  BrokenLeg(const BrokenLeg&) = delete;
  BrokenLeg& operator=(const BrokenLeg&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(loop_.port()) + path; }
  int requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  // Whether the connection is reset.
  bool Serve(int fd) {
    std::string buf;
    size_t headEnd = testing::ReadHead(fd, buf);
    const bool reset = how_ == Break::kReset;
    if (headEnd != std::string::npos) {
      {
        std::lock_guard lock(mu_);
        ++requests_;
      }
      if (!reset) (void)testing::SendAll(fd, BrokenReply(buf.substr(0, headEnd)));
    }
    return reset;
  }

  // The whole head of the reply the request asks for, and half of it or
  // half of its body.
  std::string BrokenReply(const std::string& requestHead) const {
    size_t first = 0, last = objectSize_ - 1;
    bool ranged = RE2::PartialMatch(requestHead, R"((?i)\r\nrange:\s*bytes=(\d+)-(\d+))", &first, &last);
    size_t length = last - first + 1;
    std::string head = ranged ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                                    std::to_string(last) + "/" + std::to_string(objectSize_) + "\r\n"
                              : std::string("HTTP/1.1 200 OK\r\n");
    head += "Content-Length: " + std::to_string(length) + "\r\nContent-Type: application/octet-stream\r\n\r\n";
    if (how_ == Break::kHeadCut) return head.substr(0, head.size() / 2);
    return head + std::string(length / 2, 'x');
  }

  const Break how_;
  const size_t objectSize_;
  mutable std::mutex mu_;
  int requests_ = 0;
  testing::AcceptLoop loop_;  // last: stopped before what Serve uses goes away
};

// The platform's link redirects to the store; a reset or a reply cut short
// on that next leg is a transport failure like any other: the request is
// tried again (the next attempt finds the store), and when every attempt
// fails the failure is reported as what it is, never as the redirect's
// reply. The same holds for a chunk that is redirected in its turn.
TEST_F(FaultTest, ATransportFailureAfterAFollowedRedirectIsRetriedAndReportedAsSuch) {
  auto data = std::make_shared<const std::string>(Bytes(150000, 91));
  Put("leg", *data);
  const std::string stored = "http://" + peers_->storeDomain() + "/bucket1/leg";
  const std::string chunkRange = "bytes=65536-131071";  // the second of three chunks
  using Break = BrokenLeg::Break;
  struct Case {
    const char* name;
    bool chunkLeg;  // the redirected request is a chunk, not the first request
    Break how;
  } cases[] = {
      {"first request, reset", false, Break::kReset},
      {"first request, head cut", false, Break::kHeadCut},
      {"chunk, reset", true, Break::kReset},
      {"chunk, head cut", true, Break::kHeadCut},
      {"chunk, body cut", true, Break::kBodyCut},
  };
  for (const auto& c : cases) {
    for (bool recovers : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (recovers ? ", then served" : ", every attempt"));
      LogCapture log;
      base::FakeEnv env;
      BrokenLeg leg(c.how, data->size());
      // Attempts sent to the broken leg before the store: one, or all.
      const int broken = recovers ? 1 : INT_MAX;
      auto redirected = std::make_shared<std::atomic<int>>(0);
      proxy_->SetFault([c, data, stored, chunkRange, broken, redirected, brokenUrl = leg.url("/bucket1/leg")](
                           const httplib::Request& r, httplib::Response& res) {
        bool chunk = r.has_header("Range");
        if (c.chunkLeg && !chunk) {
          // The object is found here: its chunks come back here too.
          res.status = 200;
          res.set_content(*data, "application/octet-stream");
          return true;
        }
        bool breaks = !c.chunkLeg || r.get_header_value("Range") == chunkRange;
        res.status = 302;
        res.set_header("Location", breaks && (*redirected)++ < broken ? brokenUrl : stored);
        return true;
      });
      s3io::Config rc = *cfg_;
      rc.env = &env;
      rc.nTry = 3;
      auto r = s3io::PreSigned(&rc, "http://" + proxy_->domain() + "/content");
      base::Error err;
      if (!r.ok()) {
        err = r.error();
      } else {
        auto got = ReadAll(*r->reader);
        if (got.ok()) {
          EXPECT_TRUE(*got == *data);
        } else {
          err = got.error();
        }
      }
      if (recovers) {
        ASSERT_FALSE(err) << err.message();
        EXPECT_EQ(leg.requests(), 1);
        EXPECT_EQ(Sleeps(env), std::vector<milliseconds>{milliseconds(600)});
        continue;
      }
      ASSERT_TRUE(err);
      EXPECT_EQ(r.ok(), c.chunkLeg);
      EXPECT_EQ(err.As<s3io::RespError>(), nullptr) << err.message();
      EXPECT_NE(err.As<base::http::TransportError>(), nullptr) << err.message();
      EXPECT_TRUE(err.message().starts_with("GET " + leg.url("/bucket1/leg") + ": ")) << err.message();
      EXPECT_EQ(leg.requests(), 3);
      EXPECT_EQ(Sleeps(env), (std::vector<milliseconds>{milliseconds(600), milliseconds(1200)}));
      EXPECT_EQ(log.Count(c.chunkLeg ? "retrying chunk: 1, error: GET " + leg.url("/bucket1/leg")
                                     : "Response: GET " + leg.url("/bucket1/leg")),
                3)
          << log.text();
      EXPECT_EQ(log.text().find("S3 ["), std::string::npos) << log.text();
    }
  }
}

TEST_F(FaultTest, PutIsNeverRedirected) {
  proxy_->SetFault([gate = peers_->gateDomain()](const httplib::Request& r, httplib::Response& res) {
    if (!IsInitiate(r)) return false;
    res.status = 307;
    res.set_header("Location", "http://" + gate + r.target);
    return true;
  });
  auto w = ViaProxy().PutWriter("no-redirect", nullptr);
  ASSERT_FALSE(w.ok());
  EXPECT_NE(w.error().message().find("method POST redirection not allowed"), std::string::npos)
      << w.error().message();
  EXPECT_TRUE(env_.sleeps().empty());
}

// The retry waits of a read the store keeps refusing end at the cancel:
// every wait is held until the cancel fires, so one that ignores it is seen.
TEST_F(FaultTest, CancelInterruptsTheWaits) {
  base::Cancel cancel;
  cav::testing::HeldWaits waits;
  cfg_->cancel = &cancel;
  cfg_->env = &waits;
  proxy_->SetFault([](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    return true;
  });
  std::thread trigger([&] {
    EXPECT_TRUE(waits.begun.WaitFor(std::chrono::seconds(60))) << "no retry wait began";
    cancel.Trigger();
  });
  auto r = ViaProxy().GetReader("x");
  trigger.join();
  cfg_->env = &env_;
  cfg_->cancel = nullptr;
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(waits.outlived.load(), 0) << "a retry wait did not end at the cancel";
}

// A part that fails for good aborts the upload; an interrupt that comes
// while the store keeps refusing the abort ends its usual retries: from
// then on the abort is tried after pauses that double from about 100 ms,
// for the second that an interrupted abort has without a closing bound, and
// no longer.
TEST_F(FaultTest, AnInterruptDuringTheAbortLeavesItOnlyTheClosingTime) {
  LogCapture log;
  auto interrupt = std::make_shared<base::Cancel>();
  cfg_->cancel = interrupt.get();
  auto deletes = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([interrupt, deletes](const httplib::Request& r, httplib::Response& res) {
    if (IsPart(r)) {
      res.status = 403;
      res.set_content(XmlError("AccessDenied"), "application/xml");
      return true;
    }
    if (r.method != "DELETE") return false;
    // The second attempt of the abort is under way when the interrupt comes.
    if (++*deletes == 2) interrupt->Trigger();
    res.status = 500;
    res.set_content(XmlError("InternalError"), "application/xml");
    return true;
  });
  auto w = ViaProxy().PutWriter("abort-interrupted", nullptr);
  ASSERT_TRUE(w.ok()) << w.error().message();
  base::Error err = Upload(**w, "abc");
  EXPECT_EQ(err.message(), "S3 [AccessDenied]:  injected AccessDenied");
  auto sleeps = Sleeps(env_);
  ASSERT_GE(sleeps.size(), 2u);
  // The usual back-off before the interrupt, then the doubling pauses (the
  // fake draw puts each at its middle).
  EXPECT_EQ(sleeps.front(), milliseconds(600));
  std::vector<milliseconds> closing(sleeps.begin() + 1, sleeps.end());
  EXPECT_EQ(closing, (std::vector<milliseconds>{milliseconds(100), milliseconds(200), milliseconds(400)}));
  // One attempt after each pause and one before the first.
  EXPECT_EQ(deletes->load(), 2 + static_cast<int>(closing.size()) + 1) << proxy_->log();
  EXPECT_EQ(log.Count("Error aborting multipart upload: S3 [InternalError]:  injected InternalError"), 1)
      << log.text();
}

// The abort of an interrupted upload is tried again while the closing
// bound allows, after a failure that another attempt may mend: a 5xx, the
// store asking to slow down, a connection cut inside the reply. A refusal
// that another attempt would meet again is not.
TEST_F(FaultTest, AnInterruptedAbortIsTriedAgainWithinTheClosingBound) {
  struct Case {
    const char* name;
    std::function<void(httplib::Response&)> first;  // the first abort's answer
    int attempts;                                   // the aborts sent
    bool aborted;
  };
  const std::vector<Case> cases = {
      {"an internal error once",
       [](httplib::Response& res) {
         res.status = 500;
         res.set_content(XmlError("InternalError"), "application/xml");
       },
       2, true},
      {"slow down once",
       [](httplib::Response& res) {
         res.status = 503;
         res.set_content(XmlError("SlowDown"), "application/xml");
       },
       2, true},
      {"a reply cut once", [](httplib::Response& res) { CutReply(res, XmlError("InternalError"), 10); }, 2, true},
      {"no such upload",
       [](httplib::Response& res) {
         res.status = 404;
         res.set_content(XmlError("NoSuchUpload"), "application/xml");
       },
       1, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::FakeEnv env;
    cfg_->env = &env;
    base::Cancel interrupt;
    base::Deadline bound(env);
    cfg_->cancel = &interrupt;
    cfg_->closing = &bound;
    auto deletes = std::make_shared<std::atomic<int>>(0);
    auto answered = std::make_shared<std::atomic<int>>(0);  // 204s from the store
    proxy_->SetFault([deletes, first = c.first](const httplib::Request& r, httplib::Response& res) {
      if (r.method != "DELETE" || ++*deletes > 1) return false;
      first(res);
      return true;
    });
    proxy_->SetReplyHook([answered](const httplib::Request& r, httplib::Response& res) {
      if (r.method == "DELETE" && res.status == 204) ++*answered;
    });
    auto w = ViaProxy().PutWriter("closing-" + std::to_string(++n), nullptr);
    ASSERT_TRUE(w.ok()) << w.error().message();
    bound.Start(std::chrono::seconds(1));
    interrupt.Trigger();
    (*w)->Abort();
    proxy_->SetFault(nullptr);
    proxy_->SetReplyHook(nullptr);
    EXPECT_EQ(deletes->load(), c.attempts) << proxy_->log();
    EXPECT_EQ(answered->load(), c.aborted ? 1 : 0) << proxy_->log();
    // The pause between attempts is the Env's, and short.
    EXPECT_EQ(env.sleeps().size(), static_cast<size_t>(c.attempts - 1));
    for (auto d : Sleeps(env)) EXPECT_LT(d, milliseconds(600));
    cfg_->cancel = nullptr;
    cfg_->closing = nullptr;
  }
  cfg_->env = &env_;
}

std::string WithCode(int status, const std::string& code, const char* retryAfter, httplib::Response& res) {
  res.status = status;
  if (retryAfter != nullptr) res.set_header("Retry-After", retryAfter);
  res.set_content(XmlError(code), "application/xml");
  return code;
}

// The store answers every abort of an interrupted upload with an error that
// another attempt may mend: the attempts, at the times the Env's clock
// tells, follow each other after pauses that double from 100 ms (drawn
// from half to one and a half of it), or after the longer wait the store
// asks for (a shorter one changes nothing), and stop before a wait would
// pass the closing bound: a store asking to slow down gets a handful of
// attempts, six at most.
TEST_F(FaultTest, AnInterruptedAbortBacksOffAndEndsWithTheClosingBound) {
  struct Case {
    const char* name;
    std::function<std::string(httplib::Response&)> answer;  // returns the error code
    std::vector<double> draws;  // the Env's random draws for the pauses
    milliseconds gone;          // of the bound's 1.7 s, before the abort
    std::vector<int> at;        // the attempts' times in ms, from the abort's start
  };
  const std::vector<Case> cases = {
      {"an internal error every time", [](httplib::Response& res) { return WithCode(500, "InternalError", nullptr, res); },
       {0.5}, milliseconds(0), {0, 100, 300, 700, 1500}},
      {"slow down every time", [](httplib::Response& res) { return WithCode(503, "SlowDown", nullptr, res); }, {0.5},
       milliseconds(0), {0, 100, 300, 700, 1500}},
      {"slow down, asking for 2 s", [](httplib::Response& res) { return WithCode(503, "SlowDown", "2", res); }, {0.5},
       milliseconds(0), {0}},
      {"slow down, asking for no wait", [](httplib::Response& res) { return WithCode(503, "SlowDown", "0", res); },
       {0.5}, milliseconds(0), {0, 100, 300, 700, 1500}},
      {"too many requests, asking for 1 s",
       [](httplib::Response& res) { return WithCode(429, "TooManyRequests", "1", res); }, {0.5}, milliseconds(0),
       {0, 1000}},
      {"the shortest pauses reach the most attempts",
       [](httplib::Response& res) { return WithCode(500, "InternalError", nullptr, res); }, {0.0}, milliseconds(0),
       {0, 50, 150, 350, 750, 1550}},
      {"the interrupt came 1.5 s ago", [](httplib::Response& res) { return WithCode(500, "InternalError", nullptr, res); },
       {0.5}, milliseconds(1500), {0, 100}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    base::FakeEnv env;
    env.SetRandom(c.draws);
    cfg_->env = &env;
    base::Cancel interrupt;
    base::Deadline bound(env);
    cfg_->cancel = &interrupt;
    cfg_->closing = &bound;
    auto w = ViaProxy().PutWriter("never-aborted-" + std::to_string(++n), nullptr);
    ASSERT_TRUE(w.ok()) << w.error().message();
    bound.Start(milliseconds(1700));
    env.Advance(c.gone);
    const auto start = env.Steady();
    auto times = std::make_shared<std::vector<int>>();
    auto code = std::make_shared<std::string>();
    auto mu = std::make_shared<std::mutex>();
    proxy_->SetFault([&env, start, times, code, mu, answer = c.answer](const httplib::Request& r,
                                                                        httplib::Response& res) {
      if (r.method != "DELETE") return false;
      std::lock_guard lock(*mu);
      times->push_back(static_cast<int>(std::chrono::duration_cast<milliseconds>(env.Steady() - start).count()));
      *code = answer(res);
      return true;
    });
    interrupt.Trigger();
    (*w)->Abort();
    proxy_->SetFault(nullptr);
    std::lock_guard lock(*mu);
    EXPECT_EQ(*times, c.at) << proxy_->log();
    EXPECT_LE(times->size(), 6u);
    EXPECT_LT(env.Steady() - start, milliseconds(1700) - c.gone);
    EXPECT_EQ(log.Count("Error aborting multipart upload: S3 [" + *code + "]"), 1) << log.text();
    cfg_->cancel = nullptr;
    cfg_->closing = nullptr;
  }
  cfg_->env = &env_;
}

// An interrupted abort whose reply is slower than its connection limit is
// waited for, not cut and sent again; one whose reply was cut after the
// store aborted the upload is sent again, and the store's "NoSuchUpload"
// then says that the first attempt did it: no error is logged.
TEST_F(FaultTest, AnInterruptedAbortWaitsForASlowReplyAndTakesNoSuchUploadAfterACutOneAsDone) {
  struct Case {
    const char* name;
    bool slow;  // else: the first reply cut after the store aborted the upload
    int attempts;
  };
  const Case cases[] = {{"a reply slower than the connection limit", true, 1},
                        {"a reply cut after the abort", false, 2}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    base::FakeEnv env;
    cfg_->env = &env;
    base::Cancel interrupt;
    base::Deadline bound(env);
    cfg_->cancel = &interrupt;
    cfg_->closing = &bound;
    auto w = ViaProxy().PutWriter("slow-abort-" + std::to_string(++n), nullptr);
    ASSERT_TRUE(w.ok()) << w.error().message();
    auto deletes = std::make_shared<std::atomic<int>>(0);
    auto statuses = std::make_shared<std::vector<int>>();  // the store's answers, in turn
    auto mu = std::make_shared<std::mutex>();
    const bool slow = c.slow;
    proxy_->SetFault([deletes, slow](const httplib::Request& r, httplib::Response&) {
      // The store takes more than twice the connection limit to answer.
      if (r.method == "DELETE" && ++*deletes == 1 && slow) std::this_thread::sleep_for(milliseconds(700));
      return false;
    });
    proxy_->SetReplyHook([statuses, mu, slow](const httplib::Request& r, httplib::Response& res) {
      if (r.method != "DELETE") return;
      std::lock_guard lock(*mu);
      statuses->push_back(res.status);
      if (statuses->size() == 1 && !slow) CutReply(res, XmlError("InternalError"), 10);
    });
    bound.Start(std::chrono::seconds(60));
    interrupt.Trigger();
    (*w)->Abort();
    proxy_->SetFault(nullptr);
    proxy_->SetReplyHook(nullptr);
    std::lock_guard lock(*mu);
    EXPECT_EQ(deletes->load(), c.attempts) << proxy_->log();
    EXPECT_EQ(statuses->front(), 204) << "the store did not abort the upload";
    if (!c.slow) {
      EXPECT_EQ(statuses->back(), 404);
    }
    EXPECT_EQ(log.Count("Error aborting"), 0) << log.text();
    EXPECT_EQ(log.Count("NoSuchUpload"), 0) << log.text();
    cfg_->cancel = nullptr;
    cfg_->closing = nullptr;
  }
  cfg_->env = &env_;
}

// The abort of an upload starts when its cancel fires, not once the caller
// of its writer gets to it: here a part is on its way and the caller calls
// nothing on the writer until the store has the abort.
TEST_F(FaultTest, AnUploadIsAbortedAsSoonAsItsCancelFires) {
  base::Cancel interrupt;
  base::Deadline bound;
  cfg_->cancel = &interrupt;
  cfg_->closing = &bound;
  auto partArrived = std::make_shared<base::Event>(), releasePart = std::make_shared<base::Event>();
  auto abortArrived = std::make_shared<base::Event>();
  proxy_->SetFault([=](const httplib::Request& r, httplib::Response& res) {
    if (IsPart(r)) {
      partArrived->Set();
      releasePart->WaitFor(std::chrono::seconds(60));
      res.status = 503;
      return true;
    }
    if (r.method == "DELETE") abortArrived->Set();
    return false;
  });
  auto w = ViaProxy().PutWriter("aborted-at-once", nullptr);
  ASSERT_TRUE(w.ok()) << w.error().message();
  ASSERT_TRUE((*w)->Write(Bytes(kPart, 5)).ok());
  ASSERT_TRUE(partArrived->WaitFor(std::chrono::seconds(60)));
  bound.Start(std::chrono::seconds(60));
  interrupt.Trigger();
  bool early = abortArrived->WaitFor(std::chrono::seconds(60));
  releasePart->Set();
  (*w)->Abort();
  proxy_->SetFault(nullptr);
  EXPECT_TRUE(early) << proxy_->log();
  // One abort: the caller's stands on the one the cancel started.
  size_t count = 0;
  const std::string log = proxy_->log();
  for (size_t at = log.find("DELETE "); at != std::string::npos; at = log.find("DELETE ", at + 1)) ++count;
  EXPECT_EQ(count, 1u) << log;
}

// The store has made the upload and its reply is on its way when the
// cancel fires. When the bound was started before the cancel fired (as
// whoever gives the upload up does) the writer waits for the reply until
// the bound, so that the upload can be aborted; a reply that comes after
// the bound is not waited for, and the upload it made stays at the store.
// Without a bound, or with one not started when the cancel fires, the
// initiation ends at once.
TEST_F(FaultTest, AnInitiationUnderWayAtTheInterruptIsWaitedForUntilTheClosingBound) {
  struct Case {
    const char* name;
    bool bound;         // a closing bound is given
    std::optional<std::chrono::seconds> interrupt;  // the bound's time, started before the cancel; none: given up
    bool replyInBound;  // the reply comes before the bound is over
  };
  const Case cases[] = {
      {"the reply comes within the bound", true, std::chrono::seconds(60), true},
      {"the bound is over first", true, std::chrono::seconds(0), false},
      {"given up with the bound not started", true, std::nullopt, false},
      {"no bound", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Cancel cancel;
    base::Deadline closing;
    cfg_->cancel = &cancel;
    cfg_->closing = c.bound ? &closing : nullptr;
    auto held = std::make_shared<base::Event>(), release = std::make_shared<base::Event>();
    auto initiations = std::make_shared<std::atomic<int>>(0);
    proxy_->SetReplyHook([held, release, initiations](const httplib::Request& r, httplib::Response&) {
      if (!IsInitiate(r)) return;
      ++*initiations;
      held->Set();
      release->WaitFor(std::chrono::seconds(60));
    });
    base::Result<std::unique_ptr<s3io::Putter>> w = base::Error::New("not opened");
    std::thread opener([&] { w = ViaProxy().PutWriter("initiated-" + std::to_string(&c - cases), nullptr); });
    ASSERT_TRUE(held->WaitFor(std::chrono::seconds(60)));
    if (c.bound && c.interrupt) closing.Start(*c.interrupt);
    cancel.Trigger();
    if (c.replyInBound) release->Set();
    opener.join();
    release->Set();
    proxy_->SetReplyHook(nullptr);
    // Nothing is sent again once the cancel has fired.
    EXPECT_EQ(initiations->load(), 1) << proxy_->log();
    if (!c.replyInBound) {
      EXPECT_FALSE(w.ok());
      cfg_->cancel = nullptr;
      cfg_->closing = nullptr;
      continue;
    }
    ASSERT_TRUE(w.ok()) << w.error().message();
    std::string id = (*w)->UploadID();
    ASSERT_FALSE(id.empty());
    // The abort that the cancel started reads the configuration until then.
    (*w)->Abort();
    cfg_->cancel = nullptr;
    cfg_->closing = nullptr;
    EXPECT_NE(proxy_->log().find("DELETE /" + std::string(kBucket) + "/initiated-0?uploadId=" + id),
              std::string::npos)
        << proxy_->log();
  }
}

// The store refuses every initiation with 503 and the writer waits to try
// again when its cancel fires: the wait ends at once, and no attempt
// follows it.
TEST_F(FaultTest, AnInitiationGivenUpWhileWaitingToRetryEndsAtOnce) {
  cav::testing::HeldWaits waits;
  base::Cancel cancel;
  base::Deadline closing;
  cfg_->env = &waits;
  cfg_->cancel = &cancel;
  cfg_->closing = &closing;
  auto initiations = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([initiations](const httplib::Request& r, httplib::Response& res) {
    if (!IsInitiate(r)) return false;
    ++*initiations;
    res.status = 503;
    res.set_content(XmlError("SlowDown"), "application/xml");
    return true;
  });
  base::Result<std::unique_ptr<s3io::Putter>> w = base::Error::New("not opened");
  std::thread opener([&] { w = ViaProxy().PutWriter("never-initiated", nullptr); });
  ASSERT_TRUE(waits.begun.WaitFor(std::chrono::seconds(60)));
  cancel.Trigger();
  opener.join();
  proxy_->SetFault(nullptr);
  cfg_->env = &env_;
  cfg_->cancel = nullptr;
  cfg_->closing = nullptr;
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(waits.outlived.load(), 0) << "a retry wait went on after the cancel";
  EXPECT_EQ(initiations->load(), 1) << proxy_->log();
}

// What a writer's hooks were told, from whichever thread told them.
struct Told {
  std::mutex mu;
  int failures = 0;
  int deletesBeforeFailure = -1;  // aborts the store had seen when the first failure was told
  std::vector<std::pair<std::string, std::string>> notAborted;  // key, cause
};

// A part refused for good fails the upload, and an interrupt comes during
// the second of the abort's usual attempts: the attempts within the
// closing bound count with those before, six in all, however short the
// pauses are drawn. The upload's key and the cause are told.
TEST_F(FaultTest, AnUploadGetsSixAbortsInAll) {
  base::FakeEnv env;
  env.SetRandom({0.0});
  cfg_->env = &env;
  auto interrupt = std::make_shared<base::Cancel>();
  auto bound = std::make_shared<base::Deadline>(env);
  cfg_->cancel = interrupt.get();
  cfg_->closing = bound.get();
  auto told = std::make_shared<Told>();
  cfg_->notAborted = [told](std::string_view key, const base::Error& cause) {
    std::lock_guard lock(told->mu);
    told->notAborted.emplace_back(std::string(key), cause.message());
  };
  auto deletes = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([interrupt, bound, deletes](const httplib::Request& r, httplib::Response& res) {
    if (IsPart(r)) {
      res.status = 403;
      res.set_content(XmlError("AccessDenied"), "application/xml");
      return true;
    }
    if (r.method != "DELETE") return false;
    if (++*deletes == 2) {
      bound->Start(milliseconds(1700));
      interrupt->Trigger();
    }
    res.status = 500;
    res.set_content(XmlError("InternalError"), "application/xml");
    return true;
  });
  auto w = ViaProxy().PutWriter("/six-in-all", nullptr);
  ASSERT_TRUE(w.ok()) << w.error().message();
  base::Error err = Upload(**w, "abc");
  proxy_->SetFault(nullptr);
  cfg_->env = &env_;
  cfg_->cancel = nullptr;
  cfg_->closing = nullptr;
  cfg_->notAborted = nullptr;
  EXPECT_EQ(err.message(), "S3 [AccessDenied]:  injected AccessDenied");
  EXPECT_EQ(deletes->load(), 6) << proxy_->log();
  // The usual wait before the interrupt, then the shortest doubling pauses.
  EXPECT_EQ(Sleeps(env), (std::vector<milliseconds>{milliseconds(600), milliseconds(50), milliseconds(100),
                                                    milliseconds(200)}));
  std::lock_guard lock(told->mu);
  ASSERT_EQ(told->notAborted.size(), 1u);
  EXPECT_EQ(told->notAborted[0].first, "six-in-all");
  EXPECT_EQ(told->notAborted[0].second, "6 attempts failed: S3 [InternalError]:  injected InternalError");
}

// A part refused for good is told to the writer's opener from the part's
// worker, before anything is aborted; the opener gives the upload up from
// there (the closing bound started, then the cancel), so that the abort
// runs under the bound at once: the store asks for a wait longer than the
// bound, and the abort ends after its one attempt, with no retry wait. The
// writer still fails with the refusal, not with the cancel it caused.
TEST_F(FaultTest, AFailureIsToldBeforeTheAbortWhichThenRunsUnderTheClosingBound) {
  base::FakeEnv env;
  cfg_->env = &env;
  auto cancel = std::make_shared<base::Cancel>();
  auto bound = std::make_shared<base::Deadline>(env);
  cfg_->cancel = cancel.get();
  cfg_->closing = bound.get();
  auto told = std::make_shared<Told>();
  auto deletes = std::make_shared<std::atomic<int>>(0);
  cfg_->failing = [told, deletes, cancel, bound](const base::Error&) {
    {
      std::lock_guard lock(told->mu);
      if (told->failures++ == 0) told->deletesBeforeFailure = deletes->load();
    }
    bound->Start(milliseconds(1700));
    cancel->Trigger();
  };
  cfg_->notAborted = [told](std::string_view key, const base::Error& cause) {
    std::lock_guard lock(told->mu);
    told->notAborted.emplace_back(std::string(key), cause.message());
  };
  proxy_->SetFault([deletes](const httplib::Request& r, httplib::Response& res) {
    if (IsPart(r)) {
      res.status = 403;
      res.set_content(XmlError("AccessDenied"), "application/xml");
      return true;
    }
    if (r.method != "DELETE") return false;
    ++*deletes;
    WithCode(503, "SlowDown", "2", res);
    return true;
  });
  auto w = ViaProxy().PutWriter("told-first", nullptr);
  ASSERT_TRUE(w.ok()) << w.error().message();
  base::Error err = Upload(**w, Bytes(kPart + 10, 3));
  proxy_->SetFault(nullptr);
  cfg_->env = &env_;
  cfg_->cancel = nullptr;
  cfg_->closing = nullptr;
  cfg_->failing = nullptr;
  cfg_->notAborted = nullptr;
  EXPECT_EQ(err.message(), "S3 [AccessDenied]:  injected AccessDenied");
  EXPECT_EQ(deletes->load(), 1) << proxy_->log();
  EXPECT_TRUE(env.sleeps().empty()) << "a retry wait ran after the upload was given up";
  std::lock_guard lock(told->mu);
  EXPECT_GE(told->failures, 1);
  EXPECT_EQ(told->deletesBeforeFailure, 0);
  ASSERT_EQ(told->notAborted.size(), 1u);
  EXPECT_EQ(told->notAborted[0].first, "told-first");
  EXPECT_EQ(told->notAborted[0].second.find("the time to close ran out: S3 [SlowDown]"), 0u)
      << told->notAborted[0].second;
}

// The abort of an upload given up fails for good, and the writer's opener
// is told of it with the key and the cause: the store refuses it (a
// refusal, expired credentials, a clock it rejects), asks for a wait past
// the bound, or keeps failing until the attempts are spent. An upload the
// store aborted, or says it does not know, is not told of.
TEST_F(FaultTest, AnAbortThatFailedForGoodIsToldWithItsKeyAndCause) {
  struct Case {
    const char* name;
    std::function<std::string(httplib::Response&)> answer;  // null: the store's own
    std::vector<double> draws;
    const char* cause;  // the start of what is told; null: nothing is told
  };
  const std::vector<Case> cases = {
      {"refused", [](httplib::Response& res) { return WithCode(403, "AccessDenied", nullptr, res); }, {0.5},
       "S3 [AccessDenied]"},
      {"expired credentials", [](httplib::Response& res) { return WithCode(400, "ExpiredToken", nullptr, res); },
       {0.5}, "S3 [ExpiredToken]"},
      {"a clock the store rejects",
       [](httplib::Response& res) { return WithCode(403, "RequestTimeTooSkewed", nullptr, res); }, {0.5},
       "S3 [RequestTimeTooSkewed]"},
      {"a wait past the bound", [](httplib::Response& res) { return WithCode(503, "SlowDown", "2", res); }, {0.5},
       "the time to close ran out: S3 [SlowDown]"},
      {"every attempt spent", [](httplib::Response& res) { return WithCode(500, "InternalError", nullptr, res); },
       {0.0}, "6 attempts failed: S3 [InternalError]"},
      {"no such upload", [](httplib::Response& res) { return WithCode(404, "NoSuchUpload", nullptr, res); }, {0.5},
       nullptr},
      {"aborted", nullptr, {0.5}, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::FakeEnv env;
    env.SetRandom(c.draws);
    cfg_->env = &env;
    base::Cancel interrupt;
    base::Deadline bound(env);
    cfg_->cancel = &interrupt;
    cfg_->closing = &bound;
    auto told = std::make_shared<Told>();
    cfg_->notAborted = [told](std::string_view key, const base::Error& cause) {
      std::lock_guard lock(told->mu);
      told->notAborted.emplace_back(std::string(key), cause.message());
    };
    const std::string key = "told/not-aborted-" + std::to_string(++n);
    auto w = ViaProxy().PutWriter("/" + key, nullptr);
    ASSERT_TRUE(w.ok()) << w.error().message();
    proxy_->SetFault([answer = c.answer](const httplib::Request& r, httplib::Response& res) {
      if (r.method != "DELETE" || !answer) return false;
      answer(res);
      return true;
    });
    bound.Start(milliseconds(1700));
    interrupt.Trigger();
    (*w)->Abort();
    proxy_->SetFault(nullptr);
    cfg_->cancel = nullptr;
    cfg_->closing = nullptr;
    cfg_->notAborted = nullptr;
    std::lock_guard lock(told->mu);
    if (c.cause == nullptr) {
      EXPECT_TRUE(told->notAborted.empty()) << told->notAborted[0].second;
      continue;
    }
    ASSERT_EQ(told->notAborted.size(), 1u);
    EXPECT_EQ(told->notAborted[0].first, key);
    EXPECT_EQ(told->notAborted[0].second.find(c.cause), 0u) << told->notAborted[0].second;
  }
  cfg_->env = &env_;
}

using testing::Stall;

// A chunk whose reply sends its headers and then no body fails once no byte
// moved for the client's deadline (shortened here from 45 s for the held
// request alone), and is fetched again as after any transport failure.
TEST_F(FaultTest, AReplyThatStopsSendingFailsAtTheReadDeadlineAndIsFetchedAgain) {
  LogCapture log;
  std::string data = Bytes(200000, 71);
  Put("stalled", data);
  auto picked = std::make_shared<std::atomic<bool>>(false);
  auto held = [picked](const base::http::Request& r) {
    return r.headers.Get("Range") == "bytes=65536-131071" && !picked->exchange(true);
  };
  cfg_->client = std::make_shared<s3io::HttpClient>(
      std::make_shared<testing::ShortStallFor>(base::http::NewCurlClient(), held, std::chrono::seconds(1)),
      cfg_->client->timeout());
  Stall stall;
  auto stalled = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([stalled, hold = stall.hold()](const httplib::Request& r, httplib::Response& res) {
    if (!IsRanged(r) || r.get_header_value("Range") != "bytes=65536-131071" || *stalled > 0) return false;
    ++*stalled;
    res.status = 206;
    res.set_header("Content-Range", "bytes 65536-131071/200000");
    res.set_content_provider(65536, "application/octet-stream", [hold](size_t, size_t, httplib::DataSink&) {
      hold.Wait();
      return false;
    });
    return true;
  });
  auto r = ViaProxy().GetReader("stalled");
  ASSERT_TRUE(r.ok()) << r.error().message();
  auto got = ReadAll(*r->reader);
  stall.Release();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(*got == data);
  EXPECT_EQ(stalled->load(), 1);
  EXPECT_EQ(Sleeps(env_), std::vector<milliseconds>{milliseconds(600)});
  EXPECT_EQ(log.Count("retrying chunk: 1, error: GET "), 1) << log.text();
}

// A store's error document of megabytes reaches messages and the engine log
// cut to a few KiB, from a read and from a write alike.
TEST_F(FaultTest, HugeErrorRepliesAreCut) {
  LogCapture log;
  cfg_->nTry = 2;
  std::string data = Bytes(100000, 81);
  Put("huge-error", data);
  const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>AccessDenied</Code><Message>" +
                               std::string(5 << 20, 'm') + "</Message></Error>";
  const std::string shortDocument =
      "<Error><Code>AccessDenied</Code><Message>" + std::string(100 << 10, 'm') + "</Message></Error>";
  for (const std::string* body : {&document, &shortDocument}) {
    SCOPED_TRACE(body->size());
    proxy_->SetFault([body = *body](const httplib::Request& r, httplib::Response& res) {
      if (!IsRanged(r) && !IsPart(r)) return false;
      res.status = 403;
      res.set_content(body, "application/xml");
      return true;
    });
    auto r = ViaProxy().GetReader("huge-error");
    ASSERT_TRUE(r.ok()) << r.error().message();
    auto got = ReadAll(*r->reader);
    ASSERT_FALSE(got.ok());
    auto w = ViaProxy().PutWriter("huge-error-upload", nullptr);
    ASSERT_TRUE(w.ok()) << w.error().message();
    base::Error put = Upload(**w, "abc");
    ASSERT_TRUE(put);
    for (const std::string& message : {got.error().message(), put.message()}) {
      EXPECT_TRUE(message.starts_with("S3 [")) << message.substr(0, 200);
      EXPECT_LT(message.size(), base::http::kReplyTextLimit + 100) << message.substr(0, 200);
      EXPECT_TRUE(message.ends_with("more bytes left out)")) << message.substr(message.size() - 100);
    }
    EXPECT_LT(log.text().size(), 16 * base::http::kReplyTextLimit);
  }
}

// A cancel whose abort can have no thread of its own leaves that abort to
// the writer's caller, whose requests the cancel ends: the upload is still
// aborted, once, and nothing ends the process.
TEST_F(FaultTest, AnAbortWithoutAThreadOfItsOwnIsSentByTheWritersCaller) {
  base::Cancel cancel;
  cfg_->cancel = &cancel;
  auto w = ViaProxy().PutWriter("no-abort-thread", nullptr);
  ASSERT_TRUE(w.ok()) << w.error().message();
  ASSERT_TRUE((*w)->Write(Bytes(3 * 64 * 1024 + 5, 9)).ok());
  {
    testing::RefusedThread refused("an upload's abort", 0);
    cancel.Trigger();
    EXPECT_EQ(refused.refused(), 1);
  }
  EXPECT_TRUE((*w)->Close());
  const std::string abort = "DELETE /bucket1/no-abort-thread?uploadId=" + (*w)->UploadID();
  const std::string log = proxy_->log();
  const size_t first = log.find(abort);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(abort, first + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace cav::s3test

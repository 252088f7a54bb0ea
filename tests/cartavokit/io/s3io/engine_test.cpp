// Addressing, signing decisions, error replies, retries' shape, the log and
// the shared primitives (queue, buffer pool), without a server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "base/queue.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/buffer_pool.h"
#include "cartavokit/io/s3io/log.h"
#include "cartavokit/io/s3io/request.h"
#include "cartavokit/io/s3io/signer.h"
#include "support/wait.h"

namespace s3io = cav::cartavokit::io::s3io;
namespace http = cav::base::http;
namespace base = cav::base;

namespace {

// Each call copies the defaults into a config of its own, so a test that changes a setting can't
// affect another bucket. The empty second argument means no keys, which is enough here because
// nothing is signed or sent.
s3io::Bucket MakeBucket(const std::string& name, bool pathStyle = false) {
  auto cfg = std::make_shared<s3io::Config>(s3io::Default());
  cfg->pathStyle = pathStyle;
  return s3io::Bucket(s3io::New("s3.example.net", {}), name, cfg);
}

TEST(Addressing, KeysBecomeUrls) {
  struct Case {
    std::string bucket;
    bool pathStyle;
    std::string key;
    // Expected URLs show that leading, trailing and doubled slashes go ("//x//y/" gives "/x/y")
    // and that a bucket name with a dot moves into the path even with pathStyle off, since as a
    // host label it would not match a wildcard certificate. A versionId query is decoded and
    // encoded again, so "a+b" becomes "a%20b", while any other query is part of the key and its
    // "?" is escaped. A key is not decoded first: "%41" is three literal characters and becomes
    // "%2541".
    std::string want;
  } cases[] = {
      {"b", false, "dir/a b+c~d", "https://b.s3.example.net/dir/a%20b%2Bc~d"},
      {"b", true, "dir/file", "https://s3.example.net/b/dir/file"},
      {"my.bucket", false, "k", "https://s3.example.net/my.bucket/k"},
      {"b", false, "//x//y/", "https://b.s3.example.net/x/y"},
      {"b", false, "/prefix/rel/path.fastq.gz", "https://b.s3.example.net/prefix/rel/path.fastq.gz"},
      {"b", false, "k?versionId=v%2B1", "https://b.s3.example.net/k?versionId=v%2B1"},
      {"b", false, "k?versionId=a+b", "https://b.s3.example.net/k?versionId=a%20b"},
      {"b", false, "k?other=1", "https://b.s3.example.net/k%3Fother%3D1"},
      {"b", false, "%41", "https://b.s3.example.net/%2541"},
  };
  for (const auto& c : cases) {
    auto b = MakeBucket(c.bucket, c.pathStyle);
    auto u = b.url(c.key, b.conf());
    ASSERT_TRUE(u.ok()) << c.key << ": " << u.error().message();
    EXPECT_EQ(*u, c.want) << c.key;
  }
}

// The bucket can't be put in front of an IP address, because "cav-up.127.0.0.1" is no longer an
// address. The whole host decides, without its port: "127.0.0.1.store.test" merely begins like an
// address, so it still gets the bucket as a subdomain. "LocalHost" is recognised in any letter
// case but is written to the URL as given.
TEST(Addressing, AnEndpointAtAnAddressOrLocalhostIsAddressedByPathWhateverTheBucket) {
  struct Case {
    std::string domain;
    std::string want;
  } cases[] = {
      {"127.0.0.1:4568", "https://127.0.0.1:4568/cav-up/k"},
      {"10.20.30.40", "https://10.20.30.40/cav-up/k"},
      {"[::1]:9000", "https://[::1]:9000/cav-up/k"},
      {"localhost:9000", "https://localhost:9000/cav-up/k"},
      {"LocalHost", "https://LocalHost/cav-up/k"},
      {"store.test:9000", "https://cav-up.store.test:9000/k"},
      {"127.0.0.1.store.test", "https://cav-up.127.0.0.1.store.test/k"},
      {"localhost.store.test", "https://cav-up.localhost.store.test/k"},
  };
  for (const auto& c : cases) {
    auto cfg = std::make_shared<s3io::Config>(s3io::Default());
    s3io::Bucket b(s3io::New(c.domain, {}), "cav-up", cfg);
    auto u = b.url("k", b.conf());
    ASSERT_TRUE(u.ok()) << c.domain << ": " << u.error().message();
    EXPECT_EQ(*u, c.want) << c.domain;
  }
}

// URL handling commonly resolves dot segments, so "a/../b" could end up naming the object "b".
// Refusing such keys keeps a request from reaching a different object than the one asked for.
TEST(Addressing, DotSegmentsAndEmptyKeysAreRefused) {
  auto b = MakeBucket("b");
  for (const char* key : {"a/../b", "./a", "a/.", "..", "a/./b"}) {
    auto u = b.url(key, b.conf());
    ASSERT_FALSE(u.ok()) << key;
    EXPECT_NE(u.error().message().find("segment"), std::string::npos) << u.error().message();
  }
  EXPECT_EQ(b.url("", b.conf()).error().message(), "empty path requested");
  // The reader and writer calls refuse an empty key with the same message as url(), at the call
  // itself rather than at a later read or write.
  EXPECT_EQ(b.GetReader("").error().message(), "empty path requested");
  EXPECT_EQ(b.PutWriter("", nullptr).error().message(), "empty path requested");
}

TEST(Addressing, VersionIds) {
  // When a versionId with a value is found, the path ends at the "?" and the other parameters,
  // here x=1, are dropped from it.
  EXPECT_EQ(s3io::VersionIDFromKey("a/b?x=1&versionId=v%201").versionId, "v 1");
  EXPECT_EQ(s3io::VersionIDFromKey("a/b?x=1&versionId=v%201").path, "a/b");
  // An empty versionId selects no version, so the whole text, query included, stays the key.
  EXPECT_EQ(s3io::VersionIDFromKey("a/b?versionId=").path, "a/b?versionId=");
  // A malformed escape is kept as written instead of failing the parse.
  EXPECT_EQ(s3io::VersionIDFromKey("a/b?versionId=%zz").versionId, "%zz");
  // Slashes stay as separators, and other characters are escaped byte by byte in UTF-8, so "ü"
  // takes two escapes.
  EXPECT_EQ(s3io::EscapeObjectKeyPath("/a b/ü"), "/a%20b/%C3%BC");
}

TEST(PartSize, GrowsInStepsUntilTenThousandPartsHold) {
  const int64_t mib5 = 5242880;
  // 52428800000 is exactly 10000 parts of 5242880 bytes, so the given size still fits. One byte
  // more would need a 10001st part, and the size goes up a step.
  EXPECT_EQ(s3io::GetPartSize(52428800000, mib5), mib5);
  EXPECT_EQ(s3io::GetPartSize(52428800001, mib5), 2 * mib5);
  // 100 GiB is 107374182400 bytes: at twice the base size that is 10240 parts, still too many, and
  // at three times it is 6827. The result of 3 rather than 4 shows that the size grows by adding
  // the base, not by doubling.
  EXPECT_EQ(s3io::GetPartSize(int64_t{100} << 30, mib5), 3 * mib5);
  // The given size is not reduced for a small object.
  EXPECT_EQ(s3io::GetPartSize(10, 4 * mib5), 4 * mib5);
}

TEST(Signing, SkippedForPresignedUrlsAndWithoutSigner) {
  auto cfg = std::make_shared<s3io::Config>(s3io::Default());
  cfg->signer = std::make_shared<s3io::V4>();
  s3io::Bucket b(s3io::New("h", {"AK", "SK", ""}), "b", cfg);
  struct Case {
    std::string url;
    // A URL counts as presigned when either signature parameter has a value; S3 refuses a request
    // that carries two kinds of authentication. For a repeated name the first value decides, so an
    // empty X-Amz-Signature followed by "abc" is still signed. With two different names, one
    // filled value is enough, in either order.
    bool signedWanted;
  } cases[] = {
      {"https://h/k?Signature=abc&x=1", false},
      {"https://h/k?Signature=&x=1", true},
      {"https://h/k?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=abc", false},
      {"https://h/k?X-Amz-Signature=", true},
      {"https://h/k?X-Amz-Signature=&X-Amz-Signature=abc", true},
      {"https://h/k?Signature=&X-Amz-Signature=abc", false},
      {"https://h/k?X-Amz-Signature=&Signature=abc", false},
      {"https://h/k", true},
  };
  for (const auto& c : cases) {
    // Sign adds its header to the request in place, so each case needs a new request, or a header
    // from an earlier case would remain.
    http::Request r;
    r.url = c.url;
    b.Sign(r);
    EXPECT_EQ(r.headers.Has("Authorization"), c.signedWanted) << c.url;
  }
  // Keys alone don't cause signing: this config is the default one, with no signer set.
  s3io::Bucket plain(s3io::New("h", {"AK", "SK", ""}), "b", std::make_shared<s3io::Config>(s3io::Default()));
  http::Request r;
  r.url = "https://h/k";
  plain.Sign(r);
  EXPECT_FALSE(r.headers.Has("Authorization"));
}

TEST(RespErrors, DecodedFromTheReply) {
  struct Case {
    int status;
    std::string body;
    // The text falls back in steps: the Message element if there is one, the raw body if it isn't
    // XML, and "HTTP" with the status if the body is empty or has no Message. The Code is read
    // whatever the root element is called, as the "Other" case shows.
    std::string text;
    std::string code;
  } cases[] = {
      {403, "", "S3 [GENERIC_UNKNOWN]:  HTTP 403", "GENERIC_UNKNOWN"},
      {500, "not xml at all", "S3 [GENERIC_UNKNOWN]:  not xml at all", "GENERIC_UNKNOWN"},
      {404,
       "<?xml version=\"1.0\"?><Error><Code>NoSuchKey</Code><Message>gone</Message><Resource>/b/k</Resource>"
       "<RequestId>r1</RequestId></Error>",
       "S3 [NoSuchKey]:  gone", "NoSuchKey"},
      {503, "<Other><Code>SlowDown</Code></Other>", "S3 [SlowDown]:  HTTP 503", "SlowDown"},
  };
  for (const auto& c : cases) {
    http::Response reply;
    reply.status = c.status;
    reply.body = c.body;
    base::Error err = s3io::NewRespError(reply);
    EXPECT_EQ(err.message(), c.text);
    // The typed error stays reachable behind the general one, which lets callers decide by code
    // and status instead of parsing the text.
    const auto* d = err.As<s3io::RespError>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->code, c.code);
    EXPECT_EQ(d->statusCode, c.status);
  }
  // Two blanks follow the colon.
  s3io::RespError e;
  e.code = "AccessDenied";
  e.message = "Access Denied";
  EXPECT_EQ(e.Error(), "S3 [AccessDenied]:  Access Denied");
}

TEST(RespErrors, WhichAreRetried) {
  auto reply = [](int status, std::string code) {
    http::Response r;
    r.status = status;
    r.body = "<Error><Code>" + code + "</Code></Error>";
    return s3io::NewRespError(r);
  };
  EXPECT_TRUE(s3io::Retryable(reply(500, "InternalError")));
  EXPECT_TRUE(s3io::Retryable(reply(503, "SlowDown")));
  EXPECT_TRUE(s3io::Retryable(reply(429, "TooMany")));
  // S3 reports a stalled upload as status 400 with this code, so the status alone can't settle
  // whether to retry.
  EXPECT_TRUE(s3io::Retryable(reply(400, "RequestTimeout")));
  EXPECT_FALSE(s3io::Retryable(reply(403, "SignatureDoesNotMatch")));
  EXPECT_FALSE(s3io::Retryable(reply(404, "NoSuchKey")));
  EXPECT_FALSE(s3io::Retryable(reply(302, "")));
  // This error holds no reply from the server, as when a connection breaks, and it is retried.
  EXPECT_TRUE(s3io::Retryable(base::Error::New("unexpected EOF")));
}

TEST(Ranges, TheUnitOfAContentRangeIsBytesInAnyLetterCase) {
  struct Case {
    std::string value;
    // Both ends are inclusive, so 0 to 999 is 1000 bytes. The match is strict: one blank after the
    // unit, no leading zeros, and a slash with a total or "*" after the range. "0-9990" must not
    // pass because it starts with "0-999".
    bool covers;  // the bytes 0 to 999
  } cases[] = {
      {"bytes 0-999/1000", true},
      {"Bytes 0-999/1000", true},
      {"BYTES 0-999/1000", true},
      {"bYtEs 0-999/*", true},
      {"items 0-999/1000", false},
      {"byte 0-999/1000", false},
      {"bytesx 0-999/1000", false},
      {"bytes=0-999/1000", false},
      {"bytes  0-999/1000", false},
      {"bytes\t0-999/1000", false},
      {" bytes 0-999/1000", false},
      {"0-999/1000", false},
      {"bytes 0-999", false},
      {"bytes 0-998/1000", false},
      {"Bytes 1-999/1000", false},
      {"bytes 00-999/1000", false},
      {"bytes 0-9990/10000", false},
      {"bytes */1000", false},
      {"bytes ", false},
      {"bytes", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(s3io::ContentRangeIs(c.value, 0, 999), c.covers) << c.value;
  EXPECT_TRUE(s3io::ContentRangeIs("Bytes 65536-131071/200000", 65536, 131071));
}

TEST(Ranges, AContentLengthIsDecimalDigitsOnly) {
  struct Case {
    std::string value;
    // No value means the length is unknown, which must stay distinct from a real length of 0.
    // Leading zeros are accepted, but a number one above INT64_MAX is refused rather than wrapped
    // or clamped.
    std::optional<int64_t> length;
  } cases[] = {
      {"0", 0},
      {"5000", 5000},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      // A sign is no part of a count: "-0" is not an empty object.
      {"-0", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5,5", std::nullopt},
      {"0x10", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s3io::ContentLength(http::Headers{{"Content-Length", c.value}}), c.length) << c.value;
  }
  EXPECT_EQ(s3io::ContentLength(http::Headers{{"Content-Type", "5"}}), std::nullopt);
}

TEST(RespErrors, TheMultipartRepliesReadTheirElements) {
  auto id = s3io::InitiatedUploadId(
      "<?xml version=\"1.0\"?><InitiateMultipartUploadResult><Key>k</Key><UploadId>u-1 &amp; 2</UploadId>"
      "</InitiateMultipartUploadResult>");
  ASSERT_TRUE(id.ok()) << id.error().message();
  // Entities are decoded, because the id has to be sent back exactly as the server means it.
  EXPECT_EQ(*id, "u-1 & 2");
  EXPECT_FALSE(s3io::InitiatedUploadId("").ok());
  EXPECT_EQ(s3io::InitiatedUploadId("<R><Key>k</Key></R>").error().message(), "the reply has no UploadId");
  // The text "u" is present, but the document is cut off. Accepting it could mean using a
  // shortened id that names no upload.
  EXPECT_FALSE(s3io::InitiatedUploadId("<R><UploadId>u").ok());

  s3io::CompletionReply done = s3io::ReadCompletionReply(
      "<CompleteMultipartUploadResult><ETag>\"3858f62230ac3c915f300c664312c11f-2\"</ETag>"
      "</CompleteMultipartUploadResult>");
  // An empty "unreadable" means the body was parsed; otherwise it holds the reason. The etag keeps
  // its quotes.
  EXPECT_EQ(done.unreadable, "");
  EXPECT_EQ(done.etag, "\"3858f62230ac3c915f300c664312c11f-2\"");
  EXPECT_EQ(done.code, "");
  // S3 can answer a completion with status 200 and an Error body, so the body has to be read
  // before the upload counts as done.
  EXPECT_EQ(s3io::ReadCompletionReply("<Error><Code>InternalError</Code></Error>").code, "InternalError");
  EXPECT_NE(s3io::ReadCompletionReply("").unreadable, "");
  s3io::CompletionReply cut = s3io::ReadCompletionReply("<CompleteMultipartUploadResult><ETag>\"38");
  EXPECT_NE(cut.unreadable, "");
  // A partial etag from a cut reply is not handed out.
  EXPECT_EQ(cut.etag, "");
}

TEST(Log, LinesCarryPrefixAndDebugSwitchGatesDebugf) {
  std::vector<std::string> lines;
  // The logger is shared by the whole process, and this one holds a reference to the local
  // "lines". It has to be replaced before the test returns, which the later call with nullptr
  // does.
  s3io::SetLogger([&](std::string_view l) { lines.emplace_back(l); }, " - [s3] ", s3io::kLogNone, false);
  s3io::Logf("{} deleted from {}", "k", "b");
  s3io::Debugf("hidden {}", 1);
  s3io::SetLogger([&](std::string_view l) { lines.emplace_back(l); }, " - [s3] ", s3io::kLogStdFlags, true);
  s3io::Debugf("shown {}", 2);
  s3io::SetLogger(nullptr, "", s3io::kLogStdFlags, false);
  s3io::Logf("discarded");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], " - [s3] k deleted from b\n");
  // " - [s3] 2024/03/09 07:00:00 shown 2\n"
  EXPECT_EQ(lines[1].rfind(" - [s3] ", 0), 0u);
  // The time differs on each run, so the length is compared instead: 8 characters of prefix, 20 of
  // date and time with their blank, and 8 of text make 36.
  EXPECT_EQ(lines[1].size(), std::string(" - [s3] 2024/03/09 07:00:00 shown 2\n").size()) << lines[1];
  EXPECT_EQ(lines[1].substr(lines[1].size() - 8), "shown 2\n");
}

// Polls until done holds. False after a deadline that only a call that
// never blocks (or a hang) reaches, however loaded the machine.
TEST(Queue, HandOffWaitsForTheConsumer) {
  // With capacity 0 nothing is stored for later: Push returns once a consumer has taken the item.
  base::Queue<int> q(0);
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    EXPECT_TRUE(q.Push(7));
    pushed = true;
  });
  // The producer sleeps with its item queued, waiting for a taker.
  EXPECT_TRUE(cav::testing::WaitUntil("a wait inside the queue", [&] { return q.waiting() == 1; }));
  // Checked after the producer is known to be waiting inside Push; earlier, false could just mean
  // that the thread had not started.
  EXPECT_FALSE(pushed.load());
  EXPECT_EQ(q.Pop().value_or(0), 7);
  // Pop can return before the producer sets its flag, so the flag is read after the join.
  producer.join();
  EXPECT_TRUE(pushed.load());
}

TEST(Queue, CloseAndCancelEndEveryWait) {
  base::Queue<int> q(1);
  EXPECT_TRUE(q.Push(1));
  base::Cancel cancel;
  // The queue is already full with 1, so this Push blocks until the cancel and reports false. The
  // 2 is not left behind: the Pops below get 1 and then nothing.
  std::thread blocked([&] { EXPECT_FALSE(q.Push(2, &cancel)); });
  EXPECT_TRUE(cav::testing::WaitUntil("a wait inside the queue", [&] { return q.waiting() == 1; }));
  cancel.Trigger();
  blocked.join();
  std::thread waiter([&] {
    EXPECT_EQ(q.Pop().value_or(0), 1);
    EXPECT_FALSE(q.Pop().has_value());
  });
  EXPECT_TRUE(cav::testing::WaitUntil("a wait inside the queue", [&] { return q.waiting() == 1; }));  // the second Pop
  q.Close();
  waiter.join();
  EXPECT_FALSE(q.Push(3));

  // A hand-off that nobody takes is withdrawn, not delivered later.
  base::Queue<int> h(0);
  base::Cancel c2;
  std::thread t([&] { EXPECT_FALSE(h.Push(9, &c2)); });
  EXPECT_TRUE(cav::testing::WaitUntil("a wait for the held buffer", [&] { return h.waiting() == 1; }));
  c2.Trigger();
  t.join();
  // TryPop doesn't wait, so an empty result shows that the 9 left the queue together with its
  // cancelled Push.
  EXPECT_FALSE(h.TryPop().has_value());
}

TEST(BufferPool, ReusesMostRecentAndBoundsWhatIsOut) {
  // The pool keeps a pointer to this clock, so the clock is declared first and is destroyed last.
  base::FakeEnv env;
  s3io::BufferPool pool(16, 2, &env);
  auto a = pool.Get();
  auto b = pool.Get();
  ASSERT_TRUE(a && b);
  // The address is noted before the buffer is moved away, since it is how the same memory is
  // recognised later.
  const char* bp = b->data.get();
  base::Cancel cancel;
  std::thread waiter([&] { EXPECT_FALSE(pool.Get(&cancel).has_value()); });
  // Both buffers are out: the third Get sleeps until the cancel.
  EXPECT_TRUE(cav::testing::WaitUntil("a wait inside the pool", [&] { return pool.waiting() == 1; }));
  cancel.Trigger();
  waiter.join();
  pool.Give(std::move(*a));
  // b goes back last, so the next Get must return it and not a. Reuse also leaves the count of
  // buffers made at 2.
  pool.Give(std::move(*b));
  auto c = pool.Get();
  EXPECT_EQ(c->data.get(), bp);
  EXPECT_EQ(pool.made(), 2u);
  pool.Give(std::move(*c));
  // Both buffers are idle at this point and 31 seconds is past the time the pool keeps them, so
  // the next Get makes a third.
  env.Advance(std::chrono::seconds(31));
  auto d = pool.Get();
  EXPECT_EQ(pool.made(), 3u);  // idle ones were dropped
  pool.Quit();
  // One buffer is out and the limit is 2, so it is Quit, not the limit, that makes this Get come
  // back empty.
  EXPECT_FALSE(pool.Get().has_value());
}

// After a resize, new buffers have the new size, an idle one keeps its own
// when handed out, and one smaller than the new size is not taken back.
TEST(BufferPool, ResizeChangesTheSizeOfTheBuffersMadeFromThenOn) {
  base::FakeEnv env;
  // A limit of 0 does not hold back Get: two buffers are out at once below.
  s3io::BufferPool pool(16, 0, &env);
  auto first = pool.Get();
  ASSERT_TRUE(first);
  pool.Give(std::move(*first));
  pool.Resize(32);
  auto idle = pool.Get();
  // The one idle buffer has just been taken, so this one is newly made, at the new size.
  auto fresh = pool.Get();
  ASSERT_TRUE(idle && fresh);
  EXPECT_EQ(idle->size, 16u);
  EXPECT_EQ(fresh->size, 32u);
  const char* freshData = fresh->data.get();
  // The order matters: the 16-byte buffer goes back last, so it would be the next one out if the
  // pool had kept it. Getting freshData instead proves it was dropped.
  pool.Give(std::move(*fresh));
  pool.Give(std::move(*idle));  // smaller than the pool's size: dropped
  auto again = pool.Get();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data.get(), freshData);
  auto another = pool.Get();
  ASSERT_TRUE(another);
  EXPECT_EQ(another->size, 32u);
  // The three are first, fresh and another; idle and again were reused memory.
  EXPECT_EQ(pool.made(), 3u);
  pool.Quit();
}

}  // namespace

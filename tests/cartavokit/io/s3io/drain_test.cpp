// Draining a reader into a positional writer: chunks written at their
// offsets by the workers, the MD5 kept in object order or not at all.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <mutex>
#include <thread>

#include "cartavokit/io/s3io/harness.h"
#include "support/stall.h"

namespace cav::s3test {
namespace {

using testing::Stall;

using std::chrono::milliseconds;

// A file-like target: bytes land at their offsets; every write is recorded.
class Target {
 public:
  explicit Target(size_t size) : data_(size, '\0') {}
  s3io::Getter::WriteAt writer() {
    return [this](int64_t offset, std::string_view bytes) -> base::Error {
      std::lock_guard lock(mu_);
      if (offset < 0 || static_cast<size_t>(offset) + bytes.size() > data_.size()) {
        return base::Errorf("write of {} bytes at {} is out of bounds", bytes.size(), offset);
      }
      std::memcpy(data_.data() + offset, bytes.data(), bytes.size());
      written_ += static_cast<int64_t>(bytes.size());
      ++calls_;
      return base::Error();
    };
  }
  int calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::string data() {
    std::lock_guard lock(mu_);
    return data_;
  }
  int64_t written() {
    std::lock_guard lock(mu_);
    return written_;
  }

 private:
  std::mutex mu_;
  std::string data_;
  int64_t written_ = 0;
  int calls_ = 0;
};

class DrainTest : public ProxiedStoreTest {
 protected:
  DrainTest() : ProxiedStoreTest(3) {}

  // Drains key through the proxy with the digest; every byte and the MD5
  // must come out right.
  void ExpectDrainedIntact(const std::string& key, const std::string& data) {
    auto r = ViaProxy().GetReader(key);
    ASSERT_TRUE(r.ok()) << r.error().message();
    Target t(data.size());
    // What a cut attempt counted is taken back: the counts add up to the object.
    std::atomic<int64_t> progressed{0};
    auto n = r->reader->Drain(t.writer(), true, [&](int64_t k) { progressed += k; });
    ASSERT_TRUE(n.ok()) << n.error().message();
    EXPECT_EQ(progressed.load(), static_cast<int64_t>(data.size()));
    EXPECT_TRUE(t.data() == data);
    EXPECT_EQ(base::Hex(r->reader->Sum()), HexMd5(data));
    EXPECT_FALSE(r->reader->Close());
  }
};

// The bytes reach the writer in pieces of 256 KiB, a chunk's last piece
// excepted, however small the pieces that the transport hands over: parallel
// writes to one file wait for its lock in turn, and small ones spend more
// time waiting than copying.
TEST_F(DrainTest, EveryByteLandsAtItsOffsetWithOrWithoutTheDigest) {
  constexpr int64_t kChunk = 64 * 1024;
  constexpr int64_t kLargeChunk = 600 * 1024;  // two full pieces and a part
  constexpr int64_t kPiece = 256 * 1024;
  struct Case {
    const char* name;
    size_t size;
    int64_t chunk;
  } cases[] = {{"empty", 0, kChunk},
               {"one-byte", 1, kChunk},
               {"one-chunk", kChunk, kChunk},
               {"chunk-plus-one", kChunk + 1, kChunk},
               {"many-chunks", 9 * kChunk + 4321, kChunk},
               {"one large chunk", kLargeChunk, kLargeChunk},
               {"large chunks", 3 * kLargeChunk + 4321, kLargeChunk}};
  uint32_t seed = 100;
  for (const auto& c : cases) {
    std::string data = Bytes(c.size, seed++);
    std::string key = std::string("drain/") + c.name;
    Put(key, data);
    int most = 0;  // writes: a chunk's pieces, rounded up
    for (int64_t at = 0; at < static_cast<int64_t>(c.size); at += c.chunk) {
      most += static_cast<int>((std::min(c.chunk, static_cast<int64_t>(c.size) - at) + kPiece - 1) / kPiece);
    }
    for (int workers : {1, 4}) {
      for (bool digest : {true, false}) {
        SCOPED_TRACE(::testing::Message() << c.name << " workers " << workers << " digest " << digest);
        auto rcfg = *cfg_;
        rcfg.concurrency = workers;
        rcfg.partSize = c.chunk;
        auto r = Direct().GetReader(key, &rcfg);
        ASSERT_TRUE(r.ok()) << r.error().message();
        Target t(c.size);
        // Counted as the bytes arrive, on the workers.
        std::atomic<int64_t> progressed{0};
        auto n = r->reader->Drain(t.writer(), digest, [&](int64_t k) { progressed += k; });
        ASSERT_TRUE(n.ok()) << n.error().message();
        EXPECT_EQ(*n, static_cast<int64_t>(c.size));
        EXPECT_EQ(progressed.load(), static_cast<int64_t>(c.size));
        EXPECT_TRUE(t.data() == data);
        EXPECT_EQ(t.written(), static_cast<int64_t>(c.size));
        EXPECT_LE(t.calls(), most);
        EXPECT_EQ(base::Hex(r->reader->Sum()), digest ? HexMd5(data) : HexMd5(""));
        // The bytes went to the writer: Read has nothing more to hand out.
        char b[16];
        auto more = r->reader->Read(b, sizeof b);
        ASSERT_TRUE(more.ok());
        EXPECT_EQ(*more, 0u);
        EXPECT_FALSE(r->reader->Close());
      }
    }
  }
  EXPECT_TRUE(env_.sleeps().empty());
}

TEST_F(DrainTest, ACutChunkIsWrittenAgainAndTheDigestHoldsTheRightBytes) {
  std::string data = Bytes(300000, 7);
  Put("drain-cut", data);
  // The MD5 follows each chunk as it arrives: the cut bytes must be taken
  // back out of it, for the first chunk as for a later one.
  for (const char* cut : {"0-65535", "65536-131071"}) {
    SCOPED_TRACE(cut);
    size_t slept = env_.sleeps().size();
    auto cuts = std::make_shared<std::atomic<int>>(0);
    proxy_->SetFault([cuts, cut](const httplib::Request& r, httplib::Response& res) {
      if (r.get_header_value("Range") != std::string("bytes=") + cut || *cuts > 0) return false;
      ++*cuts;
      // Wrong bytes, then the connection is cut.
      CutReply(res, std::string(65536, 'x'), 1000);
      res.status = 206;
      res.set_header("Content-Range", std::string("bytes ") + cut + "/300000");
      return true;
    });
    ExpectDrainedIntact("drain-cut", data);
    EXPECT_EQ(cuts->load(), 1);
    EXPECT_EQ(env_.sleeps().size(), slept + 1);
  }
}

// Sends head of a ranged reply, then holds the connection until hold
// returns, then cuts it.
void HeldReply(httplib::Response& res, const std::string& contentRange, std::string body, size_t sendBytes,
               std::function<void()> hold) {
  CutReply(res, std::move(body), sendBytes);
  auto inner = res.content_provider_;
  res.content_provider_ = [inner, sendBytes, hold](size_t offset, size_t length, httplib::DataSink& sink) {
    if (offset >= sendBytes) hold();
    return inner(offset, length, sink);
  };
  res.status = 206;
  res.set_header("Content-Range", contentRange);
}

TEST_F(DrainTest, BytesDigestedBeforeACutAreTakenBackOut) {
  // Wrong bytes arrive and stay long enough to be digested before the cut:
  // in a chunk of several (the caller digests behind the worker) and in a
  // one-chunk object (its worker digests as it receives).
  constexpr int64_t kPart = 1 << 20;
  struct Case {
    const char* name;
    size_t size;
    std::string range;  // the chunk that is cut once
    size_t chunkSize;
  } cases[] = {{"second-of-three", 3 * kPart - 5, "bytes=1048576-2097151", kPart},
               {"first-of-three", 3 * kPart - 5, "bytes=0-1048575", kPart},
               {"only", 700000, "bytes=0-699999", 700000}};
  cfg_->partSize = kPart;
  uint32_t seed = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = Bytes(c.size, seed++);
    std::string key = std::string("drain-held/") + c.name;
    Put(key, data);
    auto cuts = std::make_shared<std::atomic<int>>(0);
    proxy_->SetFault([cuts, c](const httplib::Request& r, httplib::Response& res) {
      if (r.get_header_value("Range") != c.range || (*cuts)++ > 0) return false;
      std::string from = c.range.substr(6);
      HeldReply(res, "bytes " + from + "/" + std::to_string(c.size), std::string(c.chunkSize, 'x'),
                c.chunkSize * 3 / 5, [] { std::this_thread::sleep_for(milliseconds(300)); });
      return true;
    });
    ExpectDrainedIntact(key, data);
    EXPECT_EQ(cuts->load(), 2);
  }
}

TEST_F(DrainTest, AChunkThatKeepsFailingWhileDigestedEndsTheDrain) {
  constexpr int64_t kPart = 1 << 20;
  cfg_->partSize = kPart;
  cfg_->nTry = 2;
  std::string data = Bytes(4 * kPart, 44);
  Put("drain-failing", data);
  auto attempts = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([attempts](const httplib::Request& r, httplib::Response& res) {
    if (r.get_header_value("Range") != "bytes=1048576-2097151") return false;
    ++*attempts;
    HeldReply(res, "bytes 1048576-2097151/4194304", std::string(kPart, 'x'), kPart / 2,
              [] { std::this_thread::sleep_for(milliseconds(100)); });
    return true;
  });
  auto r = ViaProxy().GetReader("drain-failing");
  ASSERT_TRUE(r.ok()) << r.error().message();
  Target t(data.size());
  auto n = r->reader->Drain(t.writer(), true);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(attempts->load(), 2);
  EXPECT_EQ(r->reader->Close().message(), n.error().message());
}

TEST_F(DrainTest, ACancelEndsADrainWaitingForTheChunkItDigests) {
  constexpr int64_t kPart = 1 << 20;
  cfg_->partSize = kPart;
  auto cancel = std::make_shared<base::Cancel>();
  cfg_->cancel = cancel.get();
  auto data = std::make_shared<const std::string>(Bytes(3 * kPart, 45));
  Put("drain-cancel", *data);
  // The second chunk sends a little and then stalls until the test ends;
  // the stall raises the cancel.
  Stall stall;
  proxy_->SetFault([cancel, data, hold = stall.hold()](const httplib::Request& r, httplib::Response& res) {
    if (r.get_header_value("Range") != "bytes=1048576-2097151") return false;
    HeldReply(res, "bytes 1048576-2097151/3145728", data->substr(kPart, kPart), 300000, [cancel, hold] {
      cancel->Trigger();
      hold.Wait();
    });
    return true;
  });
  auto r = ViaProxy().GetReader("drain-cancel");
  ASSERT_TRUE(r.ok()) << r.error().message();
  Target t(data->size());
  auto n = r->reader->Drain(t.writer(), true);
  ASSERT_FALSE(n.ok());
  // Ended by the cancel, not by the stalled reply (the reply's thread may
  // only now be reaching its wait, which it shares with the stall).
  EXPECT_TRUE(cancel->triggered());
  EXPECT_TRUE(r->reader->Close());
}


// With the digest, the caller follows the first chunk's bytes; a later
// chunk's final failure must end the drain at once, not once the followed
// chunk is done (its retries can take minutes).
TEST_F(DrainTest, AFailureOfALaterChunkEndsTheDrainWhileTheFollowedChunkStalls) {
  constexpr int64_t kPart = 1 << 20;
  cfg_->partSize = kPart;
  auto data = std::make_shared<const std::string>(Bytes(3 * kPart, 46));
  Put("drain-later-failure", *data);
  Stall stall;
  proxy_->SetFault([data, hold = stall.hold()](const httplib::Request& r, httplib::Response& res) {
    std::string range = r.get_header_value("Range");
    if (range == "bytes=0-1048575") {
      HeldReply(res, "bytes 0-1048575/3145728", data->substr(0, kPart), 200000, [hold] { hold.Wait(); });
      return true;
    }
    if (range == "bytes=1048576-2097151") {
      hold.AwaitHeld();
      res.status = 403;
      res.set_content("<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>denied</Message></Error>",
                      "application/xml");
      return true;
    }
    return false;
  });
  auto r = ViaProxy().GetReader("drain-later-failure");
  ASSERT_TRUE(r.ok()) << r.error().message();
  Target t(data->size());
  auto n = r->reader->Drain(t.writer(), true);
  // Not released, so a begun wait is still under way.
  bool stillHeld = stall.held() == 1;
  stall.Release();
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "S3 [AccessDenied]:  denied");
  EXPECT_TRUE(stillHeld);
  EXPECT_TRUE(env_.sleeps().empty());
  EXPECT_EQ(r->reader->Close().message(), n.error().message());
}

// The caller lets its target go once a drain fails (a file's descriptor
// is closed): no worker may write into it after the drain returned.
TEST_F(DrainTest, AFailedDrainHasJoinedItsWorkersWhenItReturns) {
  constexpr int64_t kPart = 1 << 20;
  cfg_->partSize = kPart;
  auto data = std::make_shared<const std::string>(Bytes(3 * kPart, 47));
  Put("drain-joined", *data);
  for (bool digest : {false, true}) {
    SCOPED_TRACE(digest);
    Stall stall;
    std::atomic<bool> returned{false};
    proxy_->SetFault([data, hold = stall.hold()](const httplib::Request& r, httplib::Response& res) {
      std::string range = r.get_header_value("Range");
      if (range == "bytes=2097152-3145727") {
        // Bytes arrive while the drain is failing, and on after it returned.
        HeldReply(res, "bytes 2097152-3145727/3145728", data->substr(2 * kPart), 1000, [hold] { hold.Wait(); });
        return true;
      }
      if (range == "bytes=0-1048575") {
        hold.AwaitHeld();
        res.status = 403;
        res.set_content("<Error><Code>AccessDenied</Code><Message>denied</Message></Error>", "application/xml");
        return true;
      }
      return false;
    });
    auto r = ViaProxy().GetReader("drain-joined");
    ASSERT_TRUE(r.ok()) << r.error().message();
    std::atomic<int> lateWrites{0};
    auto n = r->reader->Drain(
        [&](int64_t, std::string_view) -> base::Error {
          if (returned) ++lateWrites;
          return base::Error();
        },
        digest);
    returned = true;
    // The third chunk's reply is still held: a worker left running would
    // still be receiving it.
    EXPECT_EQ(r->reader->threadsRunning(), 0);
    stall.Release();
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(lateWrites.load(), 0);
    EXPECT_EQ(r->reader->Close().message(), n.error().message());
    EXPECT_EQ(lateWrites.load(), 0);
  }
}

TEST_F(DrainTest, RepliesThatAreNotTheAskedRangeNeverReachTheWriter) {
  auto data = std::make_shared<const std::string>(Bytes(200000, 8));
  Put("drain-range", *data);
  cfg_->nTry = 2;
  for (bool digest : {true, false}) {
    SCOPED_TRACE(digest);
    // The whole object for a ranged request, and a range from elsewhere.
    proxy_->SetFault([data](const httplib::Request& r, httplib::Response& res) {
      std::string range = r.get_header_value("Range");
      if (range == "bytes=65536-131071") {
        res.status = 200;
        res.set_content(*data, "application/octet-stream");
        return true;
      }
      if (range == "bytes=0-65535") {
        res.status = 206;
        res.set_header("Content-Range", "bytes 65536-131071/200000");
        res.set_content(std::string(65536, 'y'), "application/octet-stream");
        return true;
      }
      return false;
    });
    auto r = ViaProxy().GetReader("drain-range");
    ASSERT_TRUE(r.ok()) << r.error().message();
    Target t(data->size());
    auto n = r->reader->Drain(t.writer(), digest);
    ASSERT_FALSE(n.ok());
    // A store that ignores ranges keeps ignoring them: no retry waits.
    EXPECT_TRUE(env_.sleeps().empty());
    // Whichever chunk fails first ends the drain.
    const std::string& why = n.error().message();
    const std::string object = "http://" + proxy_->domain() + "/bucket1/drain-range";
    EXPECT_TRUE(why.starts_with(object + ": chunk 0: asked for bytes 0-65535 but the reply covers") ||
                why == object + ": chunk 1: the store ignored the range and sent the whole object")
        << why;
    std::string got = t.data();
    EXPECT_EQ(got.substr(0, 2 * 65536), std::string(2 * 65536, '\0'));
    EXPECT_EQ(r->reader->Close().message(), n.error().message());
  }
}

TEST_F(DrainTest, AWriterFailureEndsTheDrainAtOnceWithoutRetries) {
  LogCapture log;
  std::string data = Bytes(400000, 9);
  Put("drain-full", data);
  auto r = Direct().GetReader("drain-full");
  ASSERT_TRUE(r.ok()) << r.error().message();
  std::atomic<int> calls{0};
  auto n = r->reader->Drain(
      [&](int64_t, std::string_view) -> base::Error {
        ++calls;
        return base::Error::New("writing out.bin: No space left on device");
      },
      true);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "writing out.bin: No space left on device");
  EXPECT_TRUE(env_.sleeps().empty());
  EXPECT_EQ(r->reader->Close().message(), n.error().message());
}

TEST_F(DrainTest, OnlyAFreshReaderIsDrained) {
  std::string data = Bytes(100000, 10);
  Put("drain-fresh", data);
  auto r = Direct().GetReader("drain-fresh");
  ASSERT_TRUE(r.ok()) << r.error().message();
  char b[10];
  ASSERT_TRUE(r->reader->Read(b, sizeof b).ok());
  Target t(data.size());
  auto n = r->reader->Drain(t.writer(), true);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(t.written(), 0);
  // Reading on is unaffected.
  auto rest = ReadAll(*r->reader);
  ASSERT_TRUE(rest.ok()) << rest.error().message();
  EXPECT_TRUE(std::string(b, sizeof b) + *rest == data);
  EXPECT_FALSE(r->reader->Close());

  auto closed = Direct().GetReader("drain-fresh");
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(closed->reader->Close().message(), "read error: 0 bytes read. expected: 100000");
  EXPECT_EQ(closed->reader->Drain(t.writer(), true).error().message(), "invalid argument");
}

}  // namespace
}  // namespace cav::s3test

namespace cav::s3test {
namespace {

// Opens key through the proxy, the object of one chunk written into t from
// the opening's reply.
base::Result<s3io::OpenedReader> OpenInto(const s3io::Bucket& bucket, const s3io::Config& config,
                                          const std::string& key, Target& t, std::atomic<int64_t>& progressed) {
  CAV_ASSIGN_OR_RETURN(std::string url, bucket.url(key, config));
  s3io::FirstBody into{t.writer(), [&progressed](int64_t k) { progressed += k; }};
  return s3io::Getter::Open(config, bucket, url, &into);
}

// An object of one chunk comes whole in the reply that gives its length:
// it is written from there, with no second request for the same bytes, and
// digested when that reply's ETag is the object's MD5. A larger object is
// fetched in its ranges as ever.
TEST_F(DrainTest, AnObjectOfOneChunkIsWrittenFromTheReplyThatGivesItsLength) {
  constexpr size_t kChunk = 64 * 1024;
  struct Case {
    const char* name;
    size_t size;
    bool oneChunk;
  } cases[] = {{"empty", 0, true}, {"small", 4096, true}, {"a whole chunk", kChunk, true},
               {"two chunks", kChunk + 1, false}};
  uint32_t seed = 300;
  for (const auto& c : cases) {
    std::string data = Bytes(c.size, seed++);
    std::string key = std::string("first-body/") + c.name;
    Put(key, data);
    for (bool md5 : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << (md5 ? ", ETag the MD5" : ", ETag no MD5"));
      auto ranges = std::make_shared<std::vector<std::string>>();
      auto mu = std::make_shared<std::mutex>();
      proxy_->SetFault([ranges, mu](const httplib::Request& r, httplib::Response&) {
        std::lock_guard lock(*mu);
        ranges->push_back(r.get_header_value("Range"));
        return false;
      });
      proxy_->SetReplyHook([md5, want = HexMd5(data)](const httplib::Request&, httplib::Response& res) {
        res.headers.erase("ETag");
        res.set_header("ETag", md5 ? "\"" + want + "\"" : "\"" + want + "-1\"");
      });
      Target t(c.size);
      std::atomic<int64_t> progressed{0};
      auto r = OpenInto(ViaProxy(), *cfg_, key, t, progressed);
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->reader->readAtOpen(), c.oneChunk);
      const int writesAtOpen = t.calls();
      auto n = r->reader->Drain(t.writer(), md5, [&](int64_t k) { progressed += k; });
      ASSERT_TRUE(n.ok()) << n.error().message();
      EXPECT_EQ(*n, static_cast<int64_t>(c.size));
      EXPECT_TRUE(t.data() == data);
      EXPECT_EQ(t.written(), static_cast<int64_t>(c.size));
      EXPECT_EQ(progressed.load(), static_cast<int64_t>(c.size));
      if (c.oneChunk) {
        EXPECT_EQ(t.calls(), writesAtOpen) << "the drain wrote again";
      }
      EXPECT_EQ(base::Hex(r->reader->Sum()), md5 ? HexMd5(data) : HexMd5(""));
      EXPECT_FALSE(r->reader->Close());
      std::lock_guard lock(*mu);
      std::vector<std::string> want{""};
      if (!c.oneChunk) want = {"", "bytes=0-65535", "bytes=65536-65536"};
      std::sort(ranges->begin(), ranges->end());
      EXPECT_EQ(*ranges, want);
    }
  }
  proxy_->SetReplyHook(nullptr);
}

// A first reply cut inside the object's body is asked for again: its bytes
// are written again from the start and the counts taken back, so that what
// stays is the object; a writer that refuses the bytes ends the opening at
// once, without another attempt.
TEST_F(DrainTest, AFirstBodyCutIsWrittenAgainAndARefusedOneIsNotAskedForAgain) {
  std::string data = Bytes(50000, 400);
  Put("first-body-cut", data);
  auto cuts = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([cuts, size = data.size()](const httplib::Request& r, httplib::Response& res) {
    if (!r.get_header_value("Range").empty() || (*cuts)++ > 0) return false;
    CutReply(res, std::string(size, 'x'), 20000);
    return true;
  });
  {
    Target t(data.size());
    std::atomic<int64_t> progressed{0};
    auto r = OpenInto(ViaProxy(), *cfg_, "first-body-cut", t, progressed);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_TRUE(r->reader->readAtOpen());
    EXPECT_TRUE(t.data() == data);
    EXPECT_EQ(progressed.load(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(cuts->load(), 2);
    EXPECT_EQ(env_.sleeps().size(), 1u);
    EXPECT_FALSE(r->reader->Close());
  }
  proxy_->SetFault(nullptr);
  auto url = ViaProxy().url("first-body-cut", *cfg_);
  ASSERT_TRUE(url.ok());
  int calls = 0;
  s3io::FirstBody refusing{[&](int64_t, std::string_view) {
                             ++calls;
                             return base::Error::New("writing out.bin: No space left on device");
                           },
                           nullptr};
  const int before = proxy_->count();
  auto r = s3io::Getter::Open(*cfg_, ViaProxy(), *url, &refusing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "writing out.bin: No space left on device");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(proxy_->count(), before + 1);
  EXPECT_EQ(env_.sleeps().size(), 1u);
}

}  // namespace
}  // namespace cav::s3test

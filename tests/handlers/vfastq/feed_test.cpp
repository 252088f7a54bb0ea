// The feeds that hand a parser its bytes: every byte once and in order, the
// stream's failure after the bytes before it, and an end that stops the
// inflating thread whatever it was doing.
#include "handlers/vfastq/feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/event.h"
#include "base/thread.h"
#include "gz.h"
#include "handlers/vfastq/parser.h"

namespace cav::handlers::vfastq {
namespace {

using namespace std::chrono_literals;

// Everything the feed hands over, and how it ended.
struct Drained {
  std::string bytes;
  std::string error;  // empty: a clean end
};

Drained Drain(Feed& feed) {
  Drained d;
  for (;;) {
    base::Result<std::string_view> chunk = feed.Next();
    if (!chunk.ok()) {
      d.error = chunk.error().message();
      // A failure stays: the next call gives it again.
      base::Result<std::string_view> again = feed.Next();
      EXPECT_FALSE(again.ok());
      if (!again.ok()) {
        EXPECT_EQ(again.error().message(), d.error);
      }
      return d;
    }
    if (chunk->empty()) {
      base::Result<std::string_view> again = feed.Next();
      EXPECT_TRUE(again.ok() && again->empty());
      return d;
    }
    d.bytes.append(*chunk);
  }
}

std::unique_ptr<GzipReader> Reader(const std::string& gz, size_t readSize) {
  auto r = GzipReader::Open(testing::StringSource(gz, readSize));
  EXPECT_TRUE(r.ok()) << r.error().message();
  return std::move(r).value();
}

std::string Text(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
  text.resize(size);
  return text;
}

TEST(FeedTest, InflatingHandsOverEveryByteInOrder) {
  struct Case {
    size_t size, slots, chunk, readSize;
  };
  for (const Case& c : {Case{0, 2, 16, 7}, Case{1, 2, 16, 1}, Case{16, 2, 16, 7}, Case{17, 2, 16, 7},
                        Case{100000, 2, 7, 3}, Case{100000, 3, 4096, 1 << 20}, Case{3 << 20, 4, 512 * 1024, 65536}}) {
    const std::string text = Text(c.size);
    // Several members, as files joined with cat are.
    const std::string gz = testing::GzipMembers({text.substr(0, c.size / 3), text.substr(c.size / 3)});
    auto feed = InflateFeed(Reader(gz, c.readSize), c.slots, c.chunk);
    Drained d = Drain(*feed);
    EXPECT_EQ(d.error, "") << c.size << " bytes, " << c.slots << " slots of " << c.chunk;
    EXPECT_TRUE(d.bytes == text) << c.size << " bytes, " << c.slots << " slots of " << c.chunk << ": got "
                                 << d.bytes.size();
  }
}

TEST(FeedTest, MembersEndingAtASlotsEdgeOrEmptyPassTheirChecks) {
  // The feed compares each member's check value where the member ends: at a
  // slot's end, at the next slot's start, inside a slot, or twice in a row
  // for an empty member.
  const std::string a = Text(16), b = Text(48), c = Text(5);
  const std::vector<std::string> members = {a, "", b, "", "", c};
  const std::string gz = testing::GzipMembers(members);
  for (size_t chunk : {size_t{1}, size_t{8}, size_t{16}, size_t{32}, size_t{64}, size_t{1000}}) {
    for (size_t slots : {size_t{2}, size_t{3}}) {
      auto feed = InflateFeed(Reader(gz, 3), slots, chunk);
      Drained d = Drain(*feed);
      EXPECT_EQ(d.error, "") << chunk;
      EXPECT_EQ(d.bytes, a + b + c) << chunk;
    }
  }
}

TEST(FeedTest, AWrongCheckValueComesAfterItsMemberAndBeforeTheNext) {
  const std::string first = Text(100000), second = Text(3000);
  std::string bad = testing::Gzip(first, 1);
  struct Case {
    const char* what;
    size_t at;  // from the member's end
  };
  for (const Case& c : {Case{"the CRC-32", 8}, Case{"the length", 4}}) {
    std::string member = bad;
    member[member.size() - c.at] = static_cast<char>(member[member.size() - c.at] ^ 0x21);
    const std::string gz = member + testing::Gzip(second, 1);
    for (size_t chunk : {size_t{4096}, size_t{100000}, size_t{1 << 20}}) {
      auto feed = InflateFeed(Reader(gz, 4096), 3, chunk);
      Drained d = Drain(*feed);
      EXPECT_EQ(d.error, "gzip stream is corrupt: check value does not match the data") << c.what << ", " << chunk;
      EXPECT_TRUE(d.bytes == first) << c.what << ", " << chunk << ": " << d.bytes.size() << " bytes";
    }
  }
}

TEST(FeedTest, WithoutAThreadTheFeedInflatesAndChecksOnTheCallersThread) {
  base::SetThreadStartRefusal([](std::string_view what) { return base::Errorf("no thread for {}", what); });
  const std::string text = Text(200000);
  std::string bad = testing::Gzip(text, 1);
  bad[bad.size() - 7] = static_cast<char>(bad[bad.size() - 7] ^ 0x10);  // the CRC-32
  const std::string good = testing::Gzip(text, 1);
  Drained whole = Drain(*InflateFeed(Reader(good, 4096), 3, 64 * 1024));
  Drained damaged = Drain(*InflateFeed(Reader(bad, 4096), 3, 64 * 1024));
  base::SetThreadStartRefusal(nullptr);
  EXPECT_EQ(whole.error, "");
  EXPECT_TRUE(whole.bytes == text);
  EXPECT_EQ(damaged.error, "gzip stream is corrupt: check value does not match the data");
}

TEST(FeedTest, DamagedMembersAreJudgedAsZlibJudgesThem) {
  // Random damage to two members, one with every optional header field:
  // where zlib refuses the input the feed fails, where zlib accepts it the
  // feed hands over the same bytes. Both ways of comparing the CRC-32, on
  // the inflating thread's reader and on the caller's, are driven.
  std::mt19937 rng(59);
  const std::string first = Text(3000), second = Text(20000);
  const std::string whole = testing::GzipWithFullHeader(first) + testing::Gzip(second, 1);
  for (int n = 0; n < 400; ++n) {
    std::string damaged = whole;
    if (n % 4 == 0) {
      damaged.resize(1 + rng() % (whole.size() - 1));
    } else {
      for (int flips = 1 + static_cast<int>(rng() % 3); flips > 0; --flips) {
        damaged[rng() % damaged.size()] ^= static_cast<char>(1 << (rng() % 8));
      }
    }
    const std::string want = testing::ZlibInflate(damaged);
    for (bool thread : {true, false}) {
      if (!thread) base::SetThreadStartRefusal([](std::string_view) { return base::Error::New("no thread"); });
      Drained d;
      auto reader = GzipReader::Open(testing::StringSource(damaged, 1 + rng() % 5000));
      if (!reader.ok()) {
        d.error = reader.error().message();
      } else {
        d = Drain(*InflateFeed(std::move(reader).value(), 2, 4096));
      }
      base::SetThreadStartRefusal(nullptr);
      if (want == "ERROR") {
        EXPECT_NE(d.error, "") << "case " << n << (thread ? ", thread" : ", no thread");
      } else {
        EXPECT_EQ(d.error, "") << "case " << n << (thread ? ", thread" : ", no thread");
        EXPECT_TRUE(d.bytes == want) << "case " << n << (thread ? ", thread" : ", no thread");
      }
    }
  }
}

TEST(FeedTest, AFailureComesAfterTheBytesBeforeIt) {
  const std::string text = Text(1 << 20);
  const std::string gz = testing::Gzip(text, 1);
  // Cut: the inflated part comes whole, then the truncation.
  for (size_t chunk : {size_t{1000}, size_t{64 * 1024}, size_t{4 << 20}}) {
    auto feed = InflateFeed(Reader(gz.substr(0, gz.size() / 2), 4096), 3, chunk);
    Drained d = Drain(*feed);
    EXPECT_NE(d.error.find("truncated"), std::string::npos) << d.error;
    EXPECT_GT(d.bytes.size(), 0u);
    EXPECT_TRUE(text.compare(0, d.bytes.size(), d.bytes) == 0) << "chunk " << chunk;
  }
  // A wrong check value at the end of the only member.
  std::string bad = gz;
  bad[bad.size() - 5] = static_cast<char>(bad[bad.size() - 5] ^ 0x5a);
  auto feed = InflateFeed(Reader(bad, 4096), 2, 64 * 1024);
  Drained d = Drain(*feed);
  EXPECT_NE(d.error.find("check value"), std::string::npos) << d.error;
  EXPECT_TRUE(text.compare(0, d.bytes.size(), d.bytes) == 0);
}

TEST(FeedTest, EveryByteBeforeABreakComesBeforeIt) {
  // A deflate stream that breaks right after its text, the break falling
  // just before, at and just after the edges of the ring's slots: the feed
  // hands over the whole text, then the break, with and without its thread.
  constexpr size_t kChunk = 4096;
  for (size_t edge : {kChunk, 3 * kChunk, 64 * kChunk}) {
    for (size_t size = edge - 3; size <= edge + 3; ++size) {
      const std::string text = Text(size);
      const std::string gz = testing::GzipBrokenAfter(text);
      for (bool thread : {true, false}) {
        if (!thread) base::SetThreadStartRefusal([](std::string_view) { return base::Error::New("no thread"); });
        Drained d = Drain(*InflateFeed(Reader(gz, 1000), 3, kChunk));
        base::SetThreadStartRefusal(nullptr);
        EXPECT_EQ(d.error, "gzip stream is corrupt: invalid compressed data") << size << (thread ? "" : ", no thread");
        EXPECT_TRUE(d.bytes == text) << size << (thread ? "" : ", no thread") << ": got " << d.bytes.size();
      }
    }
  }
}

TEST(FeedTest, DirectFeedReadsItsSourceInOrder) {
  const std::string text = Text(70000);
  auto feed = DirectFeed(testing::StringSource(text, 333), 1000);
  Drained d = Drain(*feed);
  EXPECT_EQ(d.error, "");
  EXPECT_TRUE(d.bytes == text);
}

// A source whose every read past the first waits for a release, and says
// when a read is waiting.
struct HeldSource {
  std::string gz;
  size_t at = 0;
  base::Event waiting, release;
  std::atomic<int> reads{0};
  ByteSource Source() {
    return [this](char* buf, size_t len) -> base::Result<size_t> {
      if (reads++ > 0) {
        waiting.Set();
        EXPECT_TRUE(release.WaitFor(60s));
      }
      size_t n = std::min({len, gz.size() - at, size_t{512}});
      std::copy_n(gz.data() + at, n, buf);
      at += n;
      return n;
    };
  }
};

TEST(FeedTest, TheEndStopsTheThreadAtItsNextRead) {
  // Ended while the thread waits inside a read of its source (as it waits on
  // an upload's pipe): the end waits for that read, then the thread stops.
  HeldSource held;
  held.gz = testing::Gzip(Text(1 << 20), 1);
  {
    auto reader = GzipReader::Open(held.Source());
    ASSERT_TRUE(reader.ok());
    auto feed = InflateFeed(std::move(reader).value(), 2, 64 * 1024);
    ASSERT_TRUE(held.waiting.WaitFor(60s));
    held.release.Set();
  }
  EXPECT_GE(held.reads.load(), 2);
  // Ended with the ring full: the thread read no further than the ring
  // holds, waited for room and ended at once.
  const std::string gz = testing::Gzip(Text(4 << 20), 1);
  std::atomic<size_t> read{0};
  ByteSource counting = [&, src = testing::StringSource(gz, 4096)](char* buf, size_t len) {
    auto n = src(buf, len);
    if (n.ok()) read += *n;
    return n;
  };
  {
    auto reader = GzipReader::Open(counting);
    ASSERT_TRUE(reader.ok());
    auto feed = InflateFeed(std::move(reader).value(), 2, 4096);
    auto first = feed->Next();
    ASSERT_TRUE(first.ok());
  }
  EXPECT_LT(read.load(), gz.size());
}

TEST(FeedTest, AParserScansLinesThatCrossTheFeedsChunks) {
  // Reads of several MiB run over several chunks, so that lines cross the
  // chunks' ends at many places of their records; the plain feed reuses one
  // buffer, so a line left pointing into a chunk that was handed back reads
  // other bytes. The last record has no final line feed.
  constexpr int kReads = 30000;
  for (bool zipped : {true, false}) {
    for (size_t len : {size_t{101}, size_t{37}, size_t{150}}) {
      std::string text = testing::Reads(kReads, 1, len);
      text += "@NV7001:12:FCX01:1:9999:1000:2000 1:N:0:ACGTAC\nACGT\n+\nFFFF";
      FastQParser parser(false, zipped);
      ASSERT_FALSE(parser.Open(testing::StringSource(zipped ? testing::Gzip(text, 1) : text, 65536)));
      Read rec;
      int n = 0;
      base::Error err;
      std::string last;
      while (!(err = parser.Scan(rec))) {
        last = rec.Sequence;
        if (n < kReads) {
          const std::string id = "@NV7001:12:FCX01:1:" + std::to_string(1101 + n) + ":1000:2000 1:N:0:ACGTAC";
          ASSERT_EQ(rec.Identifier, id) << (zipped ? "gzip" : "plain") << ", reads of " << len;
          ASSERT_EQ(rec.Sequence, std::string(len, 'A')) << id;
          ASSERT_EQ(rec.QualityScore, std::string(len, 'F')) << id;
        }
        ++n;
      }
      EXPECT_EQ(err, EndOfData());
      EXPECT_EQ(n, kReads + 1);
      EXPECT_EQ(last, "ACGT");
      EXPECT_EQ(parser.GetBytesRead(), static_cast<std::int64_t>(text.size()));
    }
  }
}

}  // namespace
}  // namespace cav::handlers::vfastq

// The streaming inflater against zlib on the same members.
#include "handlers/vfastq/gzip.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gz.h"

namespace cav::handlers::vfastq {
namespace {

using testing::Gzip;
using testing::GzipMembers;
using testing::GzipWithFullHeader;
using testing::StringSource;
using testing::ZlibInflate;

// The same n and seed give the same text on every run, so a failing case can be repeated. The ten
// characters include line feeds, "@" and "+", and the inflater has to pass them through like the
// rest.
std::string RandomText(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, ' ');
  for (auto& c : s) c = "ACGTN\n@+IJ"[rng() % 10];
  return s;
}

// Reads until a read of 0 bytes, the clean end. A failure from Open or from a later Read is
// returned in place of the text, so the bytes gathered before it are lost; a test that needs them
// has to run its own loop.
base::Result<std::string> InflateAll(ByteSource src, size_t readSize = 65536) {
  CAV_ASSIGN_OR_RETURN(auto reader, GzipReader::Open(std::move(src)));
  std::string out, buf(readSize, '\0');
  for (;;) {
    CAV_ASSIGN_OR_RETURN(size_t n, reader->Read(buf.data(), buf.size()));
    if (n == 0) return out;
    out.append(buf.data(), n);
  }
}

TEST(GzipReader, AgreesWithZlibOnOneAndManyMembers) {
  struct Case {
    const char* name;
    std::string data;
    size_t chunk;
    size_t readSize;
  };
  std::string big = RandomText(3 << 20, 1);
  std::vector<Case> cases = {
      {"one member", Gzip(big), 1 << 20, 65536},
      {"stored blocks", Gzip(big, 0), 1 << 20, 65536},
      {"three members", GzipMembers({RandomText(1000, 2), RandomText(200000, 3), RandomText(7, 4)}), 4096, 100},
      {"an empty member among others", GzipMembers({"abc\n", "", "def\n"}), 3, 1},
      {"one byte at a time", Gzip(RandomText(5000, 5)), 1, 17},
      {"a header with every optional field", GzipWithFullHeader(RandomText(70000, 8)), 1000, 4096},
      {"that header one byte at a time, then a plain member",
       GzipWithFullHeader(RandomText(3000, 9)) + Gzip(RandomText(100, 10)), 1, 64},
  };
  for (const auto& c : cases) {
    std::string want = ZlibInflate(c.data);
    // Without this check a member that zlib itself refuses would make "ERROR" the wanted text.
    ASSERT_NE(want, "ERROR") << c.name;
    auto got = InflateAll(StringSource(c.data, c.chunk), c.readSize);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, want) << c.name;
  }
}

TEST(GzipReader, RefusesDamagedOrForeignInput) {
  std::string member = Gzip(RandomText(100000, 6));
  std::string corrupt = member;
  corrupt[corrupt.size() - 6] ^= 0x55;  // inside the check value
  std::string wrongLength = member;
  // The trailer's last four bytes hold the length, lowest byte first, so this turns 100000 into
  // 100001 and leaves the check value before it intact.
  wrongLength[wrongLength.size() - 4] ^= 0x01;  // the length in the trailer
  std::string wrongHeaderCheck = GzipWithFullHeader(RandomText(1000, 11));
  // The index is 66, the second of the check value's two bytes. They start at 65, after 10 fixed
  // bytes, 2 for the extra field's length, 8 of the extra field, 29 of name and 16 of comment, the
  // last two counted with their closing zero. A change to any of those fields in
  // GzipWithFullHeader moves this place.
  wrongHeaderCheck[10 + 2 + 8 + 30 + 16] ^= 0x01;  // the header's own check value, after extra, name and comment
  struct Case {
    const char* name;
    std::string data;
    const char* error;
  };
  std::vector<Case> cases = {
      {"empty file", "", "not in gzip format"},
      {"plain text", "@r1 1:N:0:A\nACGT\n+\nIIII\n", "not in gzip format"},
      {"truncated in the data", member.substr(0, member.size() / 2), "truncated"},
      {"truncated in the trailer", member.substr(0, member.size() - 3), "truncated"},
      {"second member truncated", member + member.substr(0, 40), "truncated"},
      {"wrong check value", corrupt, "corrupt"},
      {"wrong length in the trailer", wrongLength, "check value"},
      {"wrong check value of the header", wrongHeaderCheck, "check value"},
      {"wrong check value of a second member", member + corrupt, "check value"},
      {"garbage after a member", member + "trailing text", "not a gzip member"},
  };
  for (const auto& c : cases) {
    auto got = InflateAll(StringSource(c.data, 1000));
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_NE(got.error().message().find(c.error), std::string::npos) << c.name << ": " << got.error().message();
    // The reference refuses the same inputs.
    if (!c.data.empty()) {
      // The empty file is left out because ZlibInflate never enters its loop for it and returns an
      // empty text, not "ERROR".
      EXPECT_EQ(ZlibInflate(c.data), "ERROR") << c.name;
    }
  }
}

TEST(GzipReader, HandsOutEveryByteBeforeABreakThenTheBreak) {
  // The inflater meets the break inside the call that produced the bytes
  // before it; those bytes come first, then the failure, at every later read.
  struct Case {
    size_t size, chunk, readSize;
  };
  std::vector<Case> cases = {Case{1, 1000, 65536},        Case{5000, 1, 17},
                             Case{300000, 4096, 100},     Case{300000, 1 << 20, 65536},
                             Case{3 << 20, 256 * 1024, 2 << 20}, Case{3 << 20, 65536, 4096}};
  // The break just before, at and just after the end of a read's buffer.
  for (size_t readSize : {size_t{17}, size_t{4096}, size_t{65536}, size_t{1 << 20}}) {
    // For reads of 17 bytes the sizes are 32 to 36, so the break lies from two bytes before the
    // end of the second full read to two bytes after it.
    for (size_t size = 2 * readSize - 2; size <= 2 * readSize + 2; ++size) cases.push_back({size, 65536, readSize});
  }
  for (const Case& c : cases) {
    const std::string text = RandomText(c.size, 12);
    const std::string gz = testing::GzipBrokenAfter(text);
    ASSERT_EQ(ZlibInflate(gz), "ERROR");
    auto reader = GzipReader::Open(StringSource(gz, c.chunk));
    ASSERT_TRUE(reader.ok()) << reader.error().message();
    std::string out, buf(c.readSize, '\0');
    base::Error err;
    for (;;) {
      auto n = (*reader)->Read(buf.data(), buf.size());
      if (!n.ok()) {
        err = n.error();
        break;
      }
      // A read of 0 would pass the broken stream off as complete, so it fails the test here
      // instead of ending the loop.
      ASSERT_NE(*n, 0u) << c.size << " bytes: a clean end";
      out.append(buf.data(), *n);
    }
    EXPECT_EQ(err.message(), "gzip stream is corrupt: invalid compressed data") << c.size;
    // Comparing inside EXPECT_TRUE keeps a failure's output to the sizes; EXPECT_EQ would print
    // texts of up to 3 MiB.
    EXPECT_TRUE(out == text) << c.size << " bytes, reads of " << c.readSize << ": got " << out.size();
    // The failure has to stick: one more read must give the same message, not 0 bytes or stale
    // data.
    auto again = (*reader)->Read(buf.data(), buf.size());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(), err.message());
  }
}

}  // namespace
}  // namespace cav::handlers::vfastq

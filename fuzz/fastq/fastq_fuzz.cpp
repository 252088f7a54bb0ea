// libFuzzer target over the FASTQ records of an upload, plain and gzip.
//
// The first byte chooses how the rest is read; the rest is a FASTQ text or,
// with the raw bit, a gzip stream as it came from a file:
//   bit 0: allow identifiers without "@"
//   bit 1: raw gzip: the rest is inflated by the parser and by zlib
//   bits 2-3: the source's read size (1, 7, 4096, the whole input)
//   bits 4-7: 0 reads the text plain; n gzips it with zlib into n members
//
// Properties beside "no crash":
// - the records read are exactly the valid records that begin the text, as
//   a plain model of four lines a record gives them: no record carries a
//   byte the text does not hold there, none is lost or merged, whether the
//   text is read plain or gzipped in one member or several;
// - after them comes a clean end exactly where nothing but empty lines is
//   left, else a ParserError of the next record, never a read failure;
// - a raw gzip stream that zlib inflates whole reads as its inflated text
//   does, and one that zlib refuses never ends cleanly;
// - both feeds hand on exactly the stream's bytes, in order.
//
// A parser holds megabytes of buffers, which the sanitizers' allocator maps
// afresh each time: each input makes one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gz.h"
#include "handlers/vfastq/feed.h"
#include "handlers/vfastq/gzip.h"
#include "handlers/vfastq/parser.h"

namespace {

using namespace cav::handlers::vfastq;
namespace t = cav::handlers::vfastq::testing;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fastq_fuzz: %s\n", what);
  std::abort();
}

struct Record {
  std::string id, seq, qual;
  bool operator==(const Record&) const = default;
};

// What a whole parse gives: the records, then how it ended.
struct Outcome {
  std::vector<Record> records;
  bool openFailed = false;
  bool clean = false;  // EndOfData
  bool readFailure = false;
  std::int64_t index = 0;
  std::string message;
};

Outcome Parse(const std::string& data, bool airn, bool zipped, size_t piece) {
  Outcome out;
  FastQParser parser(airn, zipped);
  if (cav::base::Error err = parser.Open(t::StringSource(data, piece))) {
    out.openFailed = true;
    out.message = err.message();
    return out;
  }
  Read rec;
  for (;;) {
    cav::base::Error err = parser.Scan(rec);
    if (err == EndOfData()) {
      out.clean = true;
      return out;
    }
    if (err) {
      const auto* pe = err.As<ParserError>();
      if (pe == nullptr) Fail("a failure of Scan that is no ParserError");
      out.readFailure = pe->ReadFailure;
      out.index = pe->Index;
      out.message = err.message();
      return out;
    }
    if (rec.Index != static_cast<std::int64_t>(out.records.size()) + 1) Fail("records numbered out of order");
    out.records.push_back({std::string(rec.Identifier), std::string(rec.Sequence), std::string(rec.QualityScore)});
  }
}

// The valid records that begin text, read as four lines each (a line ends
// at its line feed or at the end of the text), and where they end.
std::vector<Record> Model(std::string_view text, bool airn, size_t& end) {
  std::vector<Record> out;
  size_t pos = 0;
  for (;;) {
    std::string_view lines[4];
    size_t at = pos;
    for (auto& line : lines) {
      if (at >= text.size()) {
        end = pos;
        return out;
      }
      size_t lf = text.find('\n', at);
      if (lf == std::string_view::npos) lf = text.size();
      line = text.substr(at, lf - at);
      at = lf + 1;
    }
    const bool valid = (airn || (!lines[0].empty() && lines[0][0] == '@')) && !lines[2].empty() &&
                       lines[2][0] == '+' && lines[1].size() == lines[3].size();
    if (!valid) {
      end = pos;
      return out;
    }
    out.push_back({std::string(lines[0]), std::string(lines[1]), std::string(lines[3])});
    pos = std::min(at, text.size());
  }
}

// Whether rest is nothing but empty lines, which end a file as cleanly as
// its end does: lines of nothing or of the carriage return of a CRLF line
// end, the last one with or without its line feed.
bool EmptyLines(std::string_view rest) {
  for (size_t at = 0; at < rest.size();) {
    size_t lf = rest.find('\n', at);
    if (lf == std::string_view::npos) lf = rest.size();
    std::string_view line = rest.substr(at, lf - at);
    if (!line.empty() && line != "\r") return false;
    at = lf + 1;
  }
  return true;
}

void CheckAgainstModel(const std::string& text, bool airn, const Outcome& got) {
  size_t end = 0;
  std::vector<Record> want = Model(text, airn, end);
  if (got.openFailed) Fail("a plain text failed to open");
  if (got.records != want) Fail("the records read are not the valid records that begin the text");
  if (got.readFailure) Fail("a read failure from a text that can always be read");
  if (got.clean != EmptyLines(std::string_view(text).substr(end))) {
    Fail(got.clean ? "a clean end before the end of the records" : "a failure where only empty lines are left");
  }
  if (!got.clean && got.index != static_cast<std::int64_t>(want.size()) + 1) {
    Fail("the failure is not the record after the last valid one");
  }
}

// Every byte a feed hands on, in order; nullopt when it fails.
std::optional<std::string> Drain(Feed& feed) {
  std::string all;
  for (;;) {
    auto chunk = feed.Next();
    if (!chunk.ok()) return std::nullopt;
    if (chunk->empty()) return all;
    all.append(*chunk);
  }
}

// The text as gzip members cut at the places the bits give.
std::string Members(const std::string& text, unsigned cuts, int level) {
  if (cuts == 0) return t::Gzip(text, level);
  std::string out;
  size_t from = 0;
  for (unsigned i = 1; i <= cuts; ++i) {
    size_t to = text.size() * i / (cuts + 1);
    out += t::Gzip(text.substr(from, to - from), level);
    from = to;
  }
  return out + t::Gzip(text.substr(from), level);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool airn = (mode & 1) != 0;
  const bool raw = (mode & 2) != 0;
  static const size_t kPieces[] = {1, 7, 4096, 1 << 20};
  const size_t piece = kPieces[(mode >> 2) & 3];
  const unsigned members = mode >> 4;
  const size_t small = 1 + (mode >> 4);  // a feed's chunk, for its own check

  if (!raw) {
    const std::string gz = Members(rest, members == 0 ? 0 : members - 1, static_cast<int>(mode >> 2) % 10);
    CheckAgainstModel(rest, airn, members == 0 ? Parse(rest, airn, false, piece) : Parse(gz, airn, true, piece));
    auto direct = DirectFeed(t::StringSource(rest, piece), small);
    if (Drain(*direct) != rest) Fail("the direct feed changed the bytes");
    auto reader = GzipReader::Open(t::StringSource(gz, piece));
    if (!reader.ok()) Fail("zlib's gzip did not open");
    auto inflating = InflateFeed(std::move(reader).value(), 1 + (mode & 1), small);
    if (Drain(*inflating) != rest) Fail("the inflating feed changed the bytes");
    return 0;
  }

  const Outcome zipped = Parse(rest, airn, true, piece);
  const std::string inflated = rest.empty() ? std::string("ERROR") : t::ZlibInflate(rest);
  if (inflated != "ERROR") {
    CheckAgainstModel(inflated, airn, zipped);
  } else if (zipped.clean) {
    Fail("a gzip stream zlib refuses ended cleanly");
  }
  return 0;
}

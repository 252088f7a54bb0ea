// Record parsing: the structure of each record and how a file may end.
#include "handlers/vfastq/parser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/thread.h"
#include "gz.h"

namespace cav::handlers::vfastq {
namespace {

struct Outcome {
  int records = 0;
  std::string error;  // empty: a clean end
  std::string lastSequence;
};

Outcome ParseAll(const std::string& text, bool airn = false) {
  FastQParser parser(airn);
  Outcome out;
  base::Error err = parser.Open(testing::StringSource(testing::Gzip(text), 7));
  if (err) {
    out.error = err.message();
    return out;
  }
  Read rec;
  for (;;) {
    err = parser.Scan(rec);
    if (err == EndOfData()) return out;
    if (err) {
      out.error = err.message();
      return out;
    }
    ++out.records;
    out.lastSequence = rec.Sequence;
  }
}

const char* kGood = "@NV7001:12:FCX01:1:1101:1000:2000 1:N:0:ACGTAC\nACGTN\n+\nIIIII\n";

TEST(FastQParser, JudgesEveryRecordShape) {
  struct Case {
    const char* name;
    std::string text;
    int records;
    const char* error;
  };
  std::string good = kGood;
  std::vector<Case> cases = {
      {"two records", good + good, 2, ""},
      {"no records", "", 0, ""},
      {"last line without line feed", good + good.substr(0, good.size() - 1), 2, ""},
      {"plus line repeating the identifier", "@r 1:N:0:A\nAC\n+r 1:N:0:A\nII\n", 1, ""},
      {"plus line naming another read", "@r 1:N:0:A\nAC\n+other 1:N:0:A\nII\n", 1, ""},
      {"CRLF line ends keep their carriage returns", "@r 1:N:0:A\r\nAC\r\n+\r\nII\r\n", 1, ""},
      {"CRLF only on the sequence", "@r 1:N:0:A\nAC\r\n+\nII\n", 0,
       "Index(1): Line(4): Sequence len(3) does not match QualityScore len(2)"},
      {"header without @", good + "r2 1:N:0:A\nAC\n+\nII\n", 1, "Index(2): Line(1): Invalid identifier 'r' != @"},
      {"blank line between records", good + "\n" + good, 1, "Index(2): Line(1): Invalid identifier '' != @"},
      // What does not start with "@" is shown as valid, visible text.
      {"header starting with a lone invalid byte", "\xef" + good.substr(1), 0,
       "Index(1): Line(1): Invalid identifier '\\xef' != @"},
      {"header starting with a two-byte character", "\xc3\xa9r 1:N:0:A\nAC\n+\nII\n", 0,
       "Index(1): Line(1): Invalid identifier '\xc3\xa9' != @"},
      {"header starting with an escape character", "\x1b[2Jr\nAC\n+\nII\n", 0,
       "Index(1): Line(1): Invalid identifier '\\x1b' != @"},
      {"minus for plus", "@r 1:N:0:A\nAC\n-\nII\n", 0, "Index(1): Line(3): Invalid read: missing +"},
      {"blank third line", "@r 1:N:0:A\nAC\n\nII\n", 0, "Index(1): Line(3): Invalid read: missing +"},
      {"quality shorter", "@r 1:N:0:A\nACGT\n+\nII\n", 0,
       "Index(1): Line(4): Sequence len(4) does not match QualityScore len(2)"},
      {"quality cut short at end of file", good + "@r 1:N:0:A\nACGT\n+\nII", 1,
       "Index(2): Line(4): Sequence len(4) does not match QualityScore len(2)"},
      {"record missing its quality line", good + "@r 1:N:0:A\nACGT\n+\n", 1,
       "Index(2): Line(3): Record cut short at end of file: 3 of 4 lines"},
      {"record of one line", good + "@r 1:N:0:A", 1, "Index(2): Line(1): Record cut short at end of file: 1 of 4 lines"},
  };
  for (const auto& c : cases) {
    Outcome got = ParseAll(c.text);
    EXPECT_EQ(got.records, c.records) << c.name;
    EXPECT_EQ(got.error, c.error) << c.name;
  }
}

TEST(FastQParser, EmptyLinesAfterTheLastRecordEndTheFile) {
  // Empty lines up to the end of the file end it, however many, with and
  // without the identifiers' test; an empty line with anything after it is
  // a line of the record where it stands.
  struct Case {
    const char* name;
    std::string text;
    int records;
    const char* error;      // names checked
    const char* errorAirn;  // names allowed
  };
  const std::string good = kGood;
  const std::string five = good + good + good + good + good;
  const std::vector<Case> cases = {
      {"one line feed", five + "\n", 5, "", ""},
      {"two line feeds", five + "\n\n", 5, "", ""},
      {"a carriage return and a line feed", five + "\r\n", 5, "", ""},
      {"more empty lines than a record has", five + "\n\r\n\n\n\r\n\n", 5, "", ""},
      {"a carriage return at the very end", five + "\r\n\r", 5, "", ""},
      {"nothing but an empty line", "\n", 0, "", ""},
      {"an empty line before the first record", "\n" + good, 0, "Index(1): Line(1): Invalid identifier '' != @",
       "Index(1): Line(3): Invalid read: missing +"},
      {"an empty line between records", good + "\n" + good, 1, "Index(2): Line(1): Invalid identifier '' != @",
       "Index(2): Line(3): Invalid read: missing +"},
      {"a record after four empty lines", good + "\n\n\n\n" + good, 1,
       "Index(2): Line(1): Invalid identifier '' != @", "Index(2): Line(3): Invalid read: missing +"},
      {"an empty line, then text cut short", good + "\nACGT", 1, "Index(2): Line(1): Invalid identifier '' != @",
       "Index(2): Line(2): Record cut short at end of file: 2 of 4 lines"},
      {"a line of a blank", good + " \n", 1, "Index(2): Line(1): Invalid identifier ' ' != @",
       "Index(2): Line(1): Record cut short at end of file: 1 of 4 lines"},
      // A plus line is no empty line: the record of empty lines it ends is
      // cut short, not the end of the file.
      {"two empty lines and a plus line at the end", good + "\n\n+", 1,
       "Index(2): Line(1): Invalid identifier '' != @",
       "Index(2): Line(3): Record cut short at end of file: 3 of 4 lines"},
      {"two empty lines and a plus line with its line feed", good + "\n\n+\n", 1,
       "Index(2): Line(1): Invalid identifier '' != @",
       "Index(2): Line(3): Record cut short at end of file: 3 of 4 lines"},
  };
  for (const auto& c : cases) {
    for (bool airn : {false, true}) {
      Outcome got = ParseAll(c.text, airn);
      const char* want = airn ? c.errorAirn : c.error;
      EXPECT_EQ(got.error, want) << c.name << (airn ? ", names allowed" : "");
      EXPECT_EQ(got.records, c.records) << c.name << (airn ? ", names allowed" : "");
    }
  }
  // A record of empty lines with its plus line still is a record when the
  // names are allowed.
  EXPECT_EQ(ParseAll(good + "\n\n+\n\n", true).records, 2);
  // A break in the deflate stream after empty lines is the failure of the
  // lines where it lies.
  FastQParser parser(false);
  ASSERT_FALSE(parser.Open(testing::StringSource(testing::GzipBrokenAfter(good + "\n\n"), 7)));
  Read rec;
  ASSERT_FALSE(parser.Scan(rec));
  EXPECT_EQ(parser.Scan(rec).message(), "Index(2): Line(2): gzip stream is corrupt: invalid compressed data");
}

TEST(FastQParser, CarriageReturnStaysInTheLine) {
  FastQParser parser(false);
  ASSERT_FALSE(parser.Open(testing::StringSource(testing::Gzip("@r 1:N:0:A\r\nAC\r\n+\r\nII\r\n"))));
  Read rec;
  ASSERT_FALSE(parser.Scan(rec));
  EXPECT_EQ(rec.Identifier, "@r 1:N:0:A\r");
  EXPECT_EQ(rec.Sequence, "AC\r");
  EXPECT_EQ(rec.QualityScore, "II\r");
  EXPECT_EQ(parser.GetBytesRead(), 23);
}

TEST(FastQParser, AllowInvalidReadNamesSkipsTheAtTest) {
  EXPECT_EQ(ParseAll("r 1:N:0:A\nAC\n+\nII\n", true).error, "");
  EXPECT_EQ(ParseAll("r 1:N:0:A\nAC\n+\nII\n", true).records, 1);
}

TEST(FastQParser, DamagedGzipIsAnErrorOfTheRecordBeingRead) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += kGood;
  std::string gz = testing::Gzip(text);
  FastQParser parser(false);
  ASSERT_FALSE(parser.Open(testing::StringSource(gz.substr(0, gz.size() / 2))));
  Read rec;
  base::Error err;
  while (!(err = parser.Scan(rec))) {
  }
  ASSERT_NE(err, EndOfData());
  const auto* pe = err.As<ParserError>();
  ASSERT_NE(pe, nullptr);
  EXPECT_TRUE(pe->ReadFailure);
  EXPECT_NE(pe->Reason.find("truncated"), std::string::npos) << pe->Reason;
}

TEST(FastQParser, ABreakInTheDeflateStreamIsReportedAtItsRecord) {
  // Records 1 to n, then a break in the deflate stream (a full flush, then a
  // block of the reserved type): every record before the break is read, and
  // the break is the failure of record n + 1 with none of its lines read. A
  // format error some distance before the break is found first. The counts
  // put the break inside the inflater's buffers and across their edges (a
  // record is 253 bytes, an inflater's buffer 2 MiB: 8289 records).
  struct Want {
    int records;
    std::string error;
    bool readFailure;
  };
  for (int n : {6000, 6639, 8289, 8290, 13273}) {
    const std::string text = testing::Reads(n, 1, 101);
    std::vector<size_t> starts;  // of each record
    for (size_t at = 0; at < text.size(); at = text.find("\n@", at) + 1) {
      starts.push_back(at);
      if (text.find("\n@", at) == std::string::npos) break;
    }
    ASSERT_EQ(starts.size(), static_cast<size_t>(n));
    for (size_t distance : {size_t{0}, size_t{1000}, size_t{10000}, size_t{100000}, size_t{1000000}}) {
      std::string broken = text;
      Want want{n, "Index(" + std::to_string(n + 1) + "): Line(0): gzip stream is corrupt: invalid compressed data",
                true};
      if (distance > 0) {
        // A minus for the plus of the record that begins distance bytes
        // or less before the break.
        size_t k = static_cast<size_t>(
            std::lower_bound(starts.begin(), starts.end(), text.size() - distance) - starts.begin());
        size_t plus = text.find("\n+\n", starts[k]) + 1;
        broken[plus] = '-';
        want = {static_cast<int>(k), "Index(" + std::to_string(k + 1) + "): Line(3): Invalid read: missing +", false};
      }
      const std::string gz = testing::GzipBrokenAfter(broken);
      for (bool thread : {true, false}) {
        if (!thread) base::SetThreadStartRefusal([](std::string_view) { return base::Error::New("no thread"); });
        FastQParser parser(false);
        ASSERT_FALSE(parser.Open(testing::StringSource(gz, 65536)));
        Read rec;
        int records = 0;
        base::Error err;
        while (!(err = parser.Scan(rec))) ++records;
        base::SetThreadStartRefusal(nullptr);
        const std::string what = std::to_string(n) + " records, distance " + std::to_string(distance) +
                                 (thread ? "" : ", no thread");
        EXPECT_EQ(records, want.records) << what;
        EXPECT_EQ(err.message(), want.error) << what;
        const auto* pe = err.As<ParserError>();
        ASSERT_NE(pe, nullptr) << what;
        EXPECT_EQ(pe->ReadFailure, want.readFailure) << what;
      }
    }
  }
}

TEST(FastQParser, NotGzipFailsAtOpenAndUnopenedScanFails) {
  FastQParser parser(false);
  EXPECT_NE(parser.Open(testing::StringSource(kGood)).message().find("not in gzip format"), std::string::npos);
  FastQParser unopened(false);
  Read rec;
  EXPECT_EQ(unopened.Scan(rec).message(), "Index(0): Line(-1): scan on unopened scanner");
}

TEST(Read, ReverseIndexOfTheReadNumber) {
  struct Case {
    const char* id;
    int want;
  };
  for (const auto& c : std::vector<Case>{{"@NV7001:5:FC:1:1101:1000:2000 1:N:0:ACGT", 10},
                                         {"@X 1:N:0:", 6},
                                         {"@X", -1},
                                         {"@X 1:N:0:A extra", -1},
                                         {"@X  1:N:0:A", -1},
                                         {"@X ", 0}}) {
    Read r;
    r.Identifier = c.id;
    EXPECT_EQ(r.GetReverseIndexForReadNum(), c.want) << c.id;
  }
}

}  // namespace
}  // namespace cav::handlers::vfastq

// Grouping files into bundles and validating bundles and samples.
#include "handlers/vfastq/sample.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>

#include "gz.h"
#include "handlers/vfastq/filename.h"
#include "support/refused_thread.h"

namespace cav::handlers::vfastq {
namespace {

// A file named by the convention, holding text gzipped; closes counts the
// calls of its Closer.
FastQFilePtr File(const std::string& name, const std::string& text, int* closes = nullptr,
                  const std::string& folder = "/data", std::string gz = {}) {
  // The name must follow the convention. One that does not is recorded as a test failure, yet the
  // file is still built, with its sample, lane and read fields left unset.
  auto parts = ParseFileName(name);
  EXPECT_TRUE(parts.has_value()) << name;
  auto f = std::make_shared<FastQFile>();
  // A gz passed by the caller wins and text is then ignored, which lets a test supply several
  // members or a damaged stream. An empty gz means that text is compressed here.
  if (gz.empty()) gz = testing::Gzip(text);
  // The size has to be taken before the next line moves gz away.
  f->Size = static_cast<std::int64_t>(gz.size());
  f->Reader = testing::StringSource(std::move(gz), 1000);
  // The closer keeps the bare pointer, so the caller's counter must live until the last call of
  // the closer.
  f->Closer = [closes] {
    if (closes != nullptr) ++*closes;
    return base::Error();
  };
  f->FileOrigin = folder;
  f->FileName = name;
  if (parts) {
    f->SampleName = parts->SampleName;
    f->SampleNumber = parts->SampleNumber;
    f->Lane = parts->Lane;
    f->Read = parts->Read;
    f->FileNumber = parts->FileNumber;
  }
  return f;
}

// Sequence and quality get the same length, so the record is well formed whatever len is. A len of
// 0 gives two empty lines, a record whose read length is zero.
std::string Rec(const std::string& id, size_t len) {
  return id + "\n" + std::string(len, 'A') + "\n+\n" + std::string(len, 'F') + "\n";
}

// Records of the newer read-id generation for read 1 or 2.
std::string Reads(int n, int read, size_t len, int firstTile = 1101) {
  // Only the tile and the read number vary: three records from 1101 carry tiles 1101, 1102 and
  // 1103. Calls for read 1 and read 2 with the same firstTile therefore give identifiers that
  // agree up to the blank, as mates must; another firstTile makes them mismatch.
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += Rec("@NV7001:12:FCX01:1:" + std::to_string(firstTile + i) + ":1000:2000 " + std::to_string(read) +
                 ":N:0:ACGTAC",
             len);
  }
  return s;
}

TEST(FileName, ParsesTheConvention) {
  struct Case {
    const char* name;
    bool ok;
    const char* sample;
    const char* number;
    const char* lane;
    const char* read;
    const char* file;
  };
  // The numbers stay text with their leading zeros, so lane "001" is not "1". The refused names
  // show that the whole name must match, that a sample name holds no underscore and that a lane
  // has three digits.
  for (const auto& c : std::vector<Case>{
           {"S-A_S1_L001_R1_001.fastq.gz", true, "S-A", "1", "001", "1", "001"},
           {"Liver2_S12_L004_R2_003.FASTQ.GZ", true, "Liver2", "12", "004", "2", "003"},
           {"A_S1_L001_R3_001.fastq.gz", true, "A", "1", "001", "3", "001"},
           {"A_S1_L001_R1_001xfastqxgz", true, "A", "1", "001", "1", "001"},  // the dots match any character
           {"A_S1_L001_R1_001.fastq.gz.bak", false, "", "", "", "", ""},
           {"reads.fastq.gz", false, "", "", "", "", ""},
           {"A_B_S1_L001_R1_001.fastq.gz", false, "", "", "", "", ""},
           {"A_S1_L01_R1_001.fastq.gz", false, "", "", "", "", ""},
       }) {
    auto got = ParseFileName(c.name);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    // A refused name has no parts to compare, and reading them through got would be undefined.
    if (!got) continue;
    EXPECT_EQ(got->SampleName, c.sample);
    EXPECT_EQ(got->SampleNumber, c.number);
    EXPECT_EQ(got->Lane, c.lane);
    EXPECT_EQ(got->Read, c.read);
    EXPECT_EQ(got->FileNumber, c.file);
  }
}

TEST(Sample, PairsMatesOfOneLaneFolderAndFileNumber) {
  // Mates may arrive in either order: the R2 of lane 001 opens a bundle and its R1 joins it two
  // files later. Lane, folder and file number must all agree, so the five files make four bundles.
  Sample s("A", false);
  ASSERT_FALSE(s.Add(File("A_S1_L001_R2_001.fastq.gz", "")));
  ASSERT_FALSE(s.Add(File("A_S1_L002_R2_001.fastq.gz", "")));  // no R1 of lane 002 yet
  ASSERT_FALSE(s.Add(File("A_S1_L001_R1_001.fastq.gz", "")));
  ASSERT_FALSE(s.Add(File("A_S1_L001_R1_002.fastq.gz", "")));
  ASSERT_FALSE(s.Add(File("A_S1_L001_R2_002.fastq.gz", "", nullptr, "/other")));  // another folder
  ASSERT_EQ(s.FastqBundles.size(), 4u);
  EXPECT_TRUE(s.IsPaired);
  // Bundles stand in the order in which their first file was added, so lane 001 is at index 0 and
  // the lone R2 of lane 002 at index 1.
  EXPECT_EQ(s.FastqBundles[0].Read1Fastq()->FileName, "A_S1_L001_R1_001.fastq.gz");
  EXPECT_EQ(s.FastqBundles[0].Read2Fastq()->FileName, "A_S1_L001_R2_001.fastq.gz");
  EXPECT_EQ(s.FastqBundles[1].Read1Fastq(), nullptr);
  // Add accepts an R2 without its mate, since the R1 may still come; the gap is reported only by
  // CheckFiles, once the files are in.
  EXPECT_EQ(s.CheckFiles().message(), "Fastq bundle has R2 but not R1: A_S1_L002_R2_001.fastq.gz");
}

TEST(Sample, RefusesBadAddsAndUnpairedFiles) {
  Sample s("A", false);
  EXPECT_EQ(s.Add(nullptr).message(), "trying to add empty fastq");
  EXPECT_EQ(s.Add(File("A_S1_L001_R3_001.fastq.gz", "")).message(), "Invalid read number: 3");
  FastqBundle b("A");
  // The bundle is used directly here, without a sample choosing it, so that the second R1 surely
  // meets the first.
  ASSERT_FALSE(b.Add(File("A_S1_L001_R1_001.fastq.gz", "")));
  EXPECT_EQ(b.Add(File("A_S1_L001_R1_001.fastq.gz", "")).message(),
            "Trying to add R1 fastq to bundle that already has one");

  // Lanes 1 and 2 are complete pairs, which makes the sample paired, and the lone R1 of lane 3 is
  // then an error. The same file alone in a sample would be valid single-end data. The wanted
  // message keeps the separator after its last name.
  Sample paired("B", false);
  for (const char* n : {"B_S1_L001_R1_001.fastq.gz", "B_S1_L001_R2_001.fastq.gz", "B_S1_L002_R1_001.fastq.gz",
                        "B_S1_L002_R2_001.fastq.gz", "B_S1_L003_R1_001.fastq.gz"}) {
    ASSERT_FALSE(paired.Add(File(n, "")));
  }
  EXPECT_EQ(paired.CheckFiles().message(), "Sample is paired but fastq bundle is not B_S1_L003_R1_001.fastq.gz, ");
}

// Validates one bundle made of the given files through a sample, as the
// upload does; the error text, or "" with the counts.
struct Validated {
  std::string error;
  SampleMetadata counts;
};

// CheckFiles comes before Validate, and both queues are closed before they are read. Only the
// first error is taken, so a test that has to prove there was just one reads the queue itself.
Validated ValidateSample(Sample& s) {
  base::Cancel ctx;
  base::Queue<bool> done(1);
  // There is room for one error from each bundle.
  base::Queue<base::Error> errors(s.FastqBundles.size());
  EXPECT_FALSE(s.CheckFiles());
  s.Validate(ctx, done, errors);
  done.Close();
  errors.Close();
  Validated v;
  if (auto e = errors.TryPop()) v.error = e->message();
  // The counts are copied only when validation reported success on done. After a failure they keep
  // their defaults, which is why the failing cases below expect 0 reads.
  if (done.TryPop()) v.counts = s.Metadata;
  return v;
}

TEST(FastqBundle, SingleEndReadIdentifiers) {
  const std::string r1 = "S_S1_L001_R1_001.fastq.gz";
  struct Case {
    const char* name;
    std::string text;
    bool airn;
    const char* error;
    std::int64_t reads;
  };
  // Errors inside a record name the file, the read, the record and the line, with records and
  // lines counted from 1. An empty result is found only after the file was read through, so its
  // message names the sample instead. Allowing invalid names lifts the tests of the identifier but
  // not the one for zero reads.
  std::vector<Case> cases = {
      {"newer generation", Reads(3, 1, 50), false, "", 3},
      {"records then an empty line", Reads(5, 1, 50) + "\n", false, "", 5},
      {"records then an empty line, names allowed", Reads(5, 1, 50) + "\r\n\n", true, "", 5},
      {"an empty line between records", Reads(1, 1, 50) + "\n" + Reads(1, 1, 50, 1102), false,
       "S_S1_L001_R1_001.fastq.gz: Read(R1): Index(2): Line(1): Invalid identifier '' != @", 0},
      {"filtered read", Rec("@X 1:Y:0:ACGT", 4), false, "S_S1_L001_R1_001.fastq.gz: Read(R1): Index(1): Line(1): Non-passed Filter", 0},
      {"read 2 in an R1 file", Reads(1, 1, 4) + Rec("@X:1 2:N:0:ACGTAC", 4), false,
       "S_S1_L001_R1_001.fastq.gz: Read(R1): Index(2): Line(1): Incorrect ReadNum", 0},
      {"no blank", Rec("@X1:N:0:ACGT", 4), false, "S_S1_L001_R1_001.fastq.gz: Read(R1): Index(1): Line(1): Invalid ReadNum", 0},
      {"two blanks", Rec("@X 1:N:0:ACGT x", 4), false, "S_S1_L001_R1_001.fastq.gz: Read(R1): Index(1): Line(1): Invalid ReadNum", 0},
      {"later identifier too short", Reads(1, 1, 4) + Rec("@ 1:N", 4), false,
       "S_S1_L001_R1_001.fastq.gz: Read(R1): Index(2): Line(1): Invalid ReadNum", 0},
      {"older generation refused", Rec("@NVX7:3:1:1042:19788#0/1", 8), false,
       "S_S1_L001_R1_001.fastq.gz: Read(R1): Index(1): Line(1): Invalid ReadNum", 0},
      {"older generation allowed", Rec("@NVX7:3:1:1042:19788#0/1", 8), true, "", 1},
      {"minus as third line", "@X 1:N:0:A\nAC\n-\nII\n", false,
       "S_S1_L001_R1_001.fastq.gz: Read(R1): Index(1): Line(3): Invalid read: missing +", 0},
      {"no records", "", false, "Sample(S): Zero read count", 0},
      {"no records, names allowed", "", true, "Sample(S): Zero read count", 0},
      {"empty sequences", Rec("@X 1:N:0:A", 0), false, "Sample(S): Zero read 1 length", 0},
  };
  for (const auto& c : cases) {
    // A new sample for each case keeps bundles and counts of an earlier one out of it.
    Sample s("S", c.airn);
    int closes = 0;
    ASSERT_FALSE(s.Add(File(r1, c.text, &closes)));
    Validated v = ValidateSample(s);
    EXPECT_EQ(v.error, c.error) << c.name;
    EXPECT_EQ(v.counts.NumReads, c.reads) << c.name;
    EXPECT_EQ(closes, v.error.empty() ? 1 : 0) << c.name << ": a file closes only once validated";
  }
}

TEST(FastqBundle, PairedMates) {
  const std::string n1 = "P_S2_L001_R1_001.fastq.gz", n2 = "P_S2_L001_R2_001.fastq.gz";
  struct Case {
    const char* name;
    std::string r1, r2;
    bool airn;
    const char* error;
  };
  // A fault in one mate is reported under that file's name alone, while a fault between the mates
  // names both files. With three records against four, the fourth round finds R1 at its end and R2
  // not, hence Index(4) and Line(0). Two empty files end together and get their own message from
  // the bundle; with names allowed, the sample's count catches them.
  std::vector<Case> cases = {
      {"three pairs", Reads(3, 1, 100), Reads(3, 2, 90), false, ""},
      {"three pairs, empty lines after them", Reads(3, 1, 100) + "\n\n", Reads(3, 2, 90) + "\r\n", false, ""},
      {"R2 one record longer", Reads(3, 1, 100), Reads(4, 2, 90), false,
       "P_S2_L001_R1_001.fastq.gz / P_S2_L001_R2_001.fastq.gz: Read(R1:R2): Index(4): Line(0): At least one read was empty"},
      {"R1 longer", Reads(2, 1, 100), Reads(1, 2, 90), false,
       "P_S2_L001_R1_001.fastq.gz / P_S2_L001_R2_001.fastq.gz: Read(R1:R2): Index(2): Line(0): At least one read was empty"},
      {"read 1 in the R2 file", Reads(1, 1, 10), Reads(1, 1, 10), false,
       "P_S2_L001_R2_001.fastq.gz: Read(R2): Index(1): Line(1): Incorrect ReadNum"},
      {"mates of different clusters", Reads(1, 1, 10), Reads(1, 2, 10, 2202), false,
       "P_S2_L001_R1_001.fastq.gz / P_S2_L001_R2_001.fastq.gz: Read(R1:R2): Index(1): Line(1): Mismatched Identifier"},
      {"R2 quality short", Reads(1, 1, 10), "@NV7001:12:FCX01:1:1101:1000:2000 2:N:0:ACGTAC\nAAAA\n+\nFF\n", false,
       "P_S2_L001_R2_001.fastq.gz: Read(R2): Index(1): Line(4): Sequence len(4) does not match QualityScore len(2)"},
      {"both empty", "", "", false,
       "P_S2_L001_R1_001.fastq.gz / P_S2_L001_R2_001.fastq.gz: Read(R1:R2): No valid read pairs found in files "
       "P_S2_L001_R1_001.fastq.gz / P_S2_L001_R2_001.fastq.gz"},
      {"both empty, names allowed", "", "", true, "Sample(P): Zero read count"},
  };
  for (const auto& c : cases) {
    Sample s("P", c.airn);
    int closes = 0;
    ASSERT_FALSE(s.Add(File(n1, c.r1, &closes)));
    // Both files count into one counter, so a valid pair gives 2, and a failure of either mate
    // must leave both files open.
    ASSERT_FALSE(s.Add(File(n2, c.r2, &closes)));
    Validated v = ValidateSample(s);
    EXPECT_EQ(v.error, c.error) << c.name;
    EXPECT_EQ(closes, v.error.empty() ? 2 : 0) << c.name;
    if (v.error.empty()) {
      // NumReads counts both mates and NumClusters counts pairs: three pairs are 6 reads in 3
      // clusters. The two lengths are kept apart, so mates may differ in length.
      EXPECT_EQ(v.counts.NumReads, 6);
      EXPECT_EQ(v.counts.NumClusters, 3);
      EXPECT_EQ(v.counts.Read1Length, 100);
      EXPECT_EQ(v.counts.Read2Length, 90);
    }
  }
}

TEST(Sample, MergesBundlesAndReadsEveryMember) {
  Sample s("M", false);
  ASSERT_FALSE(s.Add(File("M_S1_L001_R1_001.fastq.gz", Reads(3, 1, 100))));
  ASSERT_FALSE(s.Add(File("M_S1_L001_R2_001.fastq.gz", Reads(3, 2, 90))));
  // The second lane's files are each three gzip members.
  std::string m1 = testing::GzipMembers({Reads(1, 1, 120), Reads(1, 1, 100, 1102), Reads(1, 1, 100, 1103)});
  // The member borders differ between the mates: R1 breaks after each record, R2 after two records
  // and again after an empty member. The tiles still run 1101, 1102, 1103 in both files, so the
  // pairs match only if the reader carries on across every border.
  std::string m2 = testing::GzipMembers({Reads(2, 2, 90), "", Reads(1, 2, 90, 1103)});
  // The text argument is empty because the ready-made members take its place.
  ASSERT_FALSE(s.Add(File("M_S1_L002_R1_001.fastq.gz", "", nullptr, "/data", m1)));
  ASSERT_FALSE(s.Add(File("M_S1_L002_R2_001.fastq.gz", "", nullptr, "/data", m2)));
  Validated v = ValidateSample(s);
  ASSERT_EQ(v.error, "");
  // Two lanes of three pairs add up to 12 reads and 6 clusters. The R1 length of 120 occurs in
  // just one record, the first of the second lane, so a result taken from the first lane alone
  // would show 100.
  EXPECT_EQ(v.counts.NumReads, 12);
  EXPECT_EQ(v.counts.NumClusters, 6);
  EXPECT_EQ(v.counts.Read1Length, 120);
  EXPECT_EQ(v.counts.Read2Length, 90);
}

TEST(Sample, OneFailureStopsTheOtherBundlesAndIsReportedOnce) {
  Sample s("F", false);
  // The outer lanes hold 20000 records against 50 in the damaged one, so they are likely to be
  // still at work when it fails.
  std::string many = Reads(20000, 1, 30);
  std::string bad = testing::Gzip(Reads(50, 1, 30));
  for (int lane = 1; lane <= 3; ++lane) {
    std::string name = "F_S1_L00" + std::to_string(lane) + "_R1_001.fastq.gz";
    // The middle lane's file is cut short inside its gzip stream.
    ASSERT_FALSE(s.Add(lane == 2 ? File(name, "", nullptr, "/data", bad.substr(0, bad.size() - 10)) : File(name, many)));
  }
  base::Cancel ctx;
  base::Queue<bool> done(1);
  // With room for three errors, a second report from another bundle would be stored and found by
  // the check below.
  base::Queue<base::Error> errors(3);
  s.Validate(ctx, done, errors);
  errors.Close();
  auto first = errors.TryPop();
  ASSERT_TRUE(first.has_value());
  // The record's number is left open; the file, the read and the reason are what count here.
  EXPECT_NE(first->message().find("F_S1_L002_R1_001.fastq.gz: Read(R1): Index("), std::string::npos) << first->message();
  EXPECT_NE(first->message().find("truncated"), std::string::npos) << first->message();
  // The error must keep its type through the queue, not just its text.
  EXPECT_NE(first->As<ValidateError>(), nullptr);
  EXPECT_FALSE(errors.TryPop().has_value());
  EXPECT_FALSE(done.TryPop().has_value());
}

// A bundle whose thread cannot start fails the sample, naming it, once the
// bundles started before it have ended; a bundle that runs out of memory
// (here its file's reads, on the bundle's own thread once the inflating
// thread is refused) fails it too. Either way Validate returns one failure
// and nothing on done, and nothing ends the process.
TEST(Sample, ABundleWithoutItsThreadOrMemoryFailsTheSample) {
  // In both cases the fault lies in one of three otherwise valid single-end files, so anything
  // beyond one error would come from a bundle that should have stopped quietly.
  struct Case {
    const char* name;
    bool throwing;  // the second lane's file throws std::bad_alloc instead
    const char* error;
  } cases[] = {
      {"no thread", false, "Sample(R): cannot start a bundle's validation: no thread left"},
      {"no memory", true, "Sample(R): validating R_S1_L002_R1_001.fastq.gz: not enough memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sample s("R", false);
    for (int lane = 1; lane <= 3; ++lane) {
      const std::string name = "R_S1_L00" + std::to_string(lane) + "_R1_001.fastq.gz";
      FastQFilePtr f = File(name, Reads(2000, 1, 30));
      if (c.throwing && lane == 2) {
        // The exception leaves the source itself, not as a failed Result, so it has to be caught
        // on the thread that reads and turned into the sample's error.
        f->Reader = [](char*, size_t) -> base::Result<size_t> { throw std::bad_alloc(); };
      }
      ASSERT_FALSE(s.Add(f));
    }
    base::Cancel ctx;
    base::Queue<bool> done(1);
    base::Queue<base::Error> errors(3);
    {
      // The optional lets each case choose which thread is refused, and the braces end the refusal
      // as soon as Validate has returned, before the next case starts threads of its own.
      std::optional<cav::testing::RefusedThread> refused;
      if (c.throwing) {
        refused.emplace("the inflating thread", 0);
      } else {
        refused.emplace("a bundle's validation", 2);
      }
      s.Validate(ctx, done, errors);
    }
    errors.Close();
    auto first = errors.TryPop();
    ASSERT_TRUE(first.has_value());
    // The whole text is compared: the memory failure names the file it struck, while the thread
    // failure names only the sample.
    EXPECT_EQ(first->message(), c.error);
    EXPECT_FALSE(errors.TryPop().has_value());
    EXPECT_FALSE(done.TryPop().has_value());
  }
}

TEST(Sample, ACancelledValidationReportsNothing) {
  Sample s("C", false);
  ASSERT_FALSE(s.Add(File("C_S1_L001_R1_001.fastq.gz", Reads(10, 1, 30))));
  base::Cancel ctx;
  // The cancel is triggered before Validate starts, so the outcome does not depend on timing
  // although the file is valid.
  ctx.Trigger();
  base::Queue<bool> done(1);
  base::Queue<base::Error> errors(1);
  s.Validate(ctx, done, errors);
  // Both queues stay empty after a cancel. An empty errors queue is therefore no proof of success;
  // only a value on done is.
  EXPECT_FALSE(done.TryPop().has_value());
  EXPECT_FALSE(errors.TryPop().has_value());
}

}  // namespace
}  // namespace cav::handlers::vfastq

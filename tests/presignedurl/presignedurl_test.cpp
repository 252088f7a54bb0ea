// Part planning, URL templates, the MIME table and the uploader's log level.
#include "presignedurl/presignedurl.h"

#include <sstream>

#include <gtest/gtest.h>

#include "cli/logger/logger.h"
#include "cli/test_writer.h"
#include "cli/main.h"
#include "customlogger/customlogger.h"
#include "uploader/uploader.h"

namespace cav::presignedurl {
namespace {

// With a limit of 16 MiB, a file of exactly 16777216 bytes stays whole, while one byte more is cut
// into chunks of 5 MiB (5242880), the last one holding the 1048577 bytes left over. That chunk
// size lasts to 52428800000 bytes, which fill exactly 10000 parts. Beyond it the chunk is size /
// 10000 rounded down, plus one: 60000000000 gives 6000001 although the division is exact, and the
// last part shrinks to 5990001.
TEST(CalculatePart, PlansPartsWithinTenThousand) {
  struct Case {
    std::int64_t size;
    std::int32_t parts;
    std::int64_t chunk, last;
  } cases[] = {
      {0, 1, 0, 0},
      {16777216, 1, 16777216, 16777216},
      {16777217, 4, 5242880, 1048577},
      {20971520, 4, 5242880, 5242880},
      {52428800000, 10000, 5242880, 5242880},
      {52428800001, 10000, 5242881, 5232882},
      {60000000000, 10000, 6000001, 5990001},
      {kMaxFileSize, 10000, 549755814, kMaxFileSize - 9999LL * 549755814},
  };
  for (const auto& c : cases) {
    auto p = CalculatePart(c.size, 16 * kMiB);
    ASSERT_TRUE(p.ok()) << c.size;
    EXPECT_EQ(p->numOfParts, c.parts) << c.size;
    EXPECT_EQ(p->chunkSize, c.chunk) << c.size;
    EXPECT_EQ(p->lastChunkSize, c.last) << c.size;
    // The parts must cover the file with no gap or overlap, as in 3 * 5242880 + 1048577 =
    // 16777217. An empty file still counts as one part, of zero bytes.
    EXPECT_EQ((p->numOfParts - 1) * p->chunkSize + p->lastChunkSize, c.size) << c.size;
  }
  // The limit itself is accepted by the last row above, so the refusal starts one byte past it.
  auto over = CalculatePart(kMaxFileSize + 1, 16 * kMiB);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), "file size exceeds maximum allowed (5 TB)");
}

TEST(BuildPresignedUrl, ReplacesEveryPlaceholderInOnePass) {
  // The signature holds the text of a placeholder. Replacing one placeholder after another over
  // the whole URL could turn "{part}abc" into "7abc"; a single pass never looks again at what it
  // has put in.
  credsbroker::PartInfo info{7, "20261215", "20261215T101500Z", "{part}abc"};
  EXPECT_EQ(BuildPresignedUrl("http://s/k?partNumber={part}&n={part}&d={date}&t={datetime}&X-Amz-Signature={signature}", info),
            "http://s/k?partNumber=7&n=7&d=20261215&t=20261215T101500Z&X-Amz-Signature={part}abc");
  // A name that merely begins like a placeholder and a brace that is never closed are copied
  // unchanged.
  EXPECT_EQ(BuildPresignedUrl("{parts}{", info), "{parts}{");
}

TEST(MimeType, TableAndFallback) {
  // Every extension of the table has a type of its own (the count checks
  // the list below).
  std::istringstream table(
      ".ai .aif .aifc .aiff .asc .au .avi .bcpio .bin .c .cc .ccad .cdf .class .cpio .cpp .cpt .cs .csh "
      ".css .csv .dcr .dir .dms .doc .docx .dot .drw .dvi .dwg .dxf .dxr .eps .etx .exe .ez .f .f90 "
      ".fli .gif .gtar .gz .h .hdf .hh .hqx .htm .html .ice .ief .iges .igs .ips .ipx .jpe .jpeg .jpg "
      ".js .json .kar .latex .lha .lsp .lzh .m .m3u8 .man .me .mesh .mid .midi .mime .mov .movie .mp2 "
      ".mp3 .mpe .mpeg .mpg .mpga .ms .msi .msh .nc .oda .pbm .pdb .pdf .pgm .pgn .png .pnm .pot .ppm "
      ".pps .ppt .pptx .ppz .pre .prt .ps .qt .ra .ram .ras .rgb .rm .roff .rpm .rtf .rtx .scm .set "
      ".sgm .sgml .sh .shar .silo .sit .skd .skm .skp .skt .smi .smil .snd .sol .spl .src .step .stl "
      ".stp .sv4cpio .sv4crc .svg .swf .t .tar .tcl .tex .tif .tiff .tr .ts .tsi .tsp .tsv .txt .unv "
      ".ustar .vcd .vda .vrml .wav .wrl .xbm .xlc .xll .xlm .xls .xlsx .xlw .xml .xpm .xwd .xyz .zip "
      ".m4v .webm .ogv .xap .mp4 .wmv ");
  int known = 0;
  // KnownMimeType is asked rather than MimeType, because the latter answers with its fallback type
  // for an extension that is missing from the table.
  for (std::string ext; table >> ext; ++known) EXPECT_TRUE(KnownMimeType("x" + ext).has_value()) << ext;
  EXPECT_EQ(known, 173);
  // The last extension decides, so "b.fastq.gz" is a gzip file; letter case is ignored; and a dot
  // in a directory name, as in "dir.d/file", is not taken for an extension.
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"a/b.fastq.gz", "application/x-gzip"}, {"R1.TXT", "text/plain"},  {"x.csv", "text/csv"},
      {"x.tsv", "text/tab-separated-values"},  {"x.ts", "video/MP2T"},   {"x.stp", "application/STEP"},
      {"x.m3u8", "application/x-mpegURL"},     {"x.mime", "www/mime"},    {"x.bam", "application/octet-stream"},
      {"dir.d/file", "application/octet-stream"}, {"noext", "application/octet-stream"},
      {"x.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  for (const auto& c : cases) EXPECT_EQ(MimeType(c.path), c.type) << c.path;
  EXPECT_FALSE(KnownMimeType("x.bam").has_value());
}

TEST(MD5Hex, LowerCaseHex) { EXPECT_EQ(MD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72"); }

TEST(NewFileWriterFactory, SetsTheLogLevelOrFallsBackToInformation) {
  using cli::logger::Level;
  cli::ConnectUploaderLog();
  auto& log = cli::logger::ProcessLogger();
  // The logger belongs to the whole process, so its output is kept here and put back at the end.
  auto console = log.output();
  log.SetOutput(std::make_shared<cli::testing::MemoryWriter>());
  // The lowest level the logger shows.
  auto lowest = [&] {
    // Log tells whether the level was shown. Probing upwards from Trace, the first accepted level
    // is therefore the threshold in force.
    for (Level l : {Level::Trace, Level::Debug, Level::Info, Level::Warning, Level::Error}) {
      if (log.Log(l, "probe")) return l;
    }
    return Level::Fatal;
  };
  Config c;
  c.logLevel = "debug";
  uploader::NewFileWriterFactory(nullptr, c);
  EXPECT_EQ(lowest(), Level::Debug);
  // The level is still Debug here, so reading Info afterwards shows that an unknown name resets
  // the level instead of leaving it alone.
  c.logLevel = "verbose";
  uploader::NewFileWriterFactory(nullptr, c);
  EXPECT_EQ(lowest(), Level::Info);
  c.logLevel = "";
  // The step before already left the level at Info. Moving it to Error first makes sure that the
  // Info read below comes from the call with the empty name.
  log.SetLevel(Level::Error);
  uploader::NewFileWriterFactory(nullptr, c);
  EXPECT_EQ(lowest(), Level::Info);
  log.SetOutput(console);
}

// Five texts make two pairs; the fifth, a key with no value after it, is dropped.
TEST(LeveledLogAdapter, PairsKeysAndValues) {
  auto f = customlogger::PairedFields({"a", "1", "b", "2", "dangling"});
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1], (std::pair<std::string, std::string>{"b", "2"}));
}

}  // namespace
}  // namespace cav::presignedurl

// What the cav binary uploads, it lists and downloads back byte for byte:
// datasets of both types uploaded in direct mode (whose files are registered
// with the digest over their parts' digests, which looks like an MD5 and is
// none) and in pre-signed mode, found with "list datasets" and downloaded as
// datasets into a folder and into an archive; an app result made after its
// project's app results were listed; a run uploaded in either mode. Bytes
// that the store serves other than the MD5 its ETag gives still fail the
// download, and keep no final name.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "cartavokit/io/transfer_peers.h"
#include "handlers/vfastq/gz.h"
#include "support/cav_process.h"
#include "support/emulator_records.h"
#include "support/test_dir.h"

namespace cav::integration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kProject = "351862511";

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular entry of a gzip tar archive by its name in UTF-8, with its
// bytes. A name this process's locale cannot hold is only a warning.
std::map<std::string, std::string> ArchiveEntries(const fs::path& path) {
  std::map<std::string, std::string> out;
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_filename(a, path.c_str(), 65536) == ARCHIVE_OK) {
    archive_entry* e = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
      const char* utf8 = archive_entry_pathname_utf8(e);
      std::string& data = out[utf8 != nullptr ? utf8 : archive_entry_pathname(e)];
      char buf[65536];
      la_ssize_t n;
      while ((n = archive_read_data(a, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
    }
  }
  archive_read_free(a);
  return out;
}

class RoundTripTest : public transfertest::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    home_ = cav::testing::FreshTestDir("cav-roundtrip-");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
    TransferTest::TearDown();
  }

  // A transfer command, without its bars.
  cav::testing::CavOutcome Cav(std::vector<std::string> args) {
    args.push_back("--no-progress-bars");
    return Plain(args);
  }
  cav::testing::CavOutcome Plain(const std::vector<std::string>& args) {
    return cav::testing::RunCav(CAV_BINARY, home_, args, CavEnv());
  }

  // What "list datasets" shows of the project: each dataset's Id by its name.
  std::map<std::string, std::string> ListedDatasets() {
    auto list = Plain({"list", "datasets", "--project-id", kProject, "-f", "csv", "-F", "Name", "-F", "Id"});
    EXPECT_EQ(list.status, 0) << list.err;
    std::map<std::string, std::string> ids;
    std::istringstream lines(list.out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      auto comma = line.find(',');
      if (comma != std::string::npos) ids[line.substr(0, comma)] = line.substr(comma + 1);
    }
    return ids;
  }

  // Downloads the dataset into a folder and into an archive, and expects
  // each to hold exactly files.
  void ExpectDownloadsAs(const std::string& kind, const std::string& id,
                         const std::map<std::string, std::string>& files) {
    SCOPED_TRACE(kind + " " + id);
    fs::path out = home_ / ("files-" + id);
    auto down = Cav({"download", kind, "--id", id, "-o", out.string(), "--no-metadata"});
    ASSERT_EQ(down.status, 0) << down.out << down.err;
    EXPECT_TRUE(Tree(out) == files) << "the downloaded files differ from the uploaded ones";
    fs::path archive = home_ / ("archive-" + id + ".tar.gz");
    auto zipped = Cav({"download", kind, "--id", id, "-z", "-o", archive.string()});
    ASSERT_EQ(zipped.status, 0) << zipped.out << zipped.err;
    auto entries = ArchiveEntries(archive);
    const std::string prefix = archive.string().substr(1) + "/";
    for (const auto& [path, bytes] : files) EXPECT_TRUE(entries[prefix + path] == bytes) << path;
  }

  // Writes files (relative path to bytes) under folder.
  void Write(const fs::path& folder, const std::map<std::string, std::string>& files) {
    for (const auto& [path, bytes] : files) {
      fs::create_directories((folder / path).parent_path());
      std::ofstream(folder / path, std::ios::binary) << bytes;
    }
  }

  // The Id of the project's app result named name, or "".
  std::string DatasetNamed(const std::string& name) { return testing::DatasetNamed(emu(), kProject, name); }
  // The run with this experiment name, or null.
  json RunNamed(const std::string& experiment) {
    auto page = emu().store().Page("/v2/runs", {}, false);
    for (const auto& r : page.payload.value("Items", json::array())) {
      if (r.value("ExperimentName", "") == experiment) return r;
    }
    return nullptr;
  }
  // The listing's ETag of each file of the files collection at path.
  std::map<std::string, std::string> ListedETags(const std::string& path) {
    std::map<std::string, std::string> out;
    auto page = emu().store().Page(path, {{"Limit", {"100"}}}, false);
    for (const auto& f : page.payload.value("Items", json::array())) out[f.value("Path", "")] = f.value("ETag", "");
    return out;
  }

  // Every regular file under folder, relative, with its bytes.
  static std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> t;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (e.is_regular_file()) t[fs::relative(e.path(), folder).generic_string()] = Slurp(e.path());
    }
    return t;
  }

  fs::path home_;
};

// 1 KiB, 5 MiB + 1 and 12 MB: one part, two parts, three parts.
std::map<std::string, std::string> Samples() {
  return {{"small.bin", s3test::Bytes(1024, 1)},
          {"lanes/mid.bin", s3test::Bytes((5 << 20) + 1, 2)},
          {"lanes/big.bin", s3test::Bytes(12000000, 3)}};
}

// A gzip FASTQ file of read (1 or 2) of a paired sample: reads records of
// bases that differ from sample to sample and from read to read, stored
// uncompressed, so that reads sets the file's size.
std::string PairedFastq(int sample, int read, int reads) {
  static const char kBases[] = "ACGT";
  std::string text;
  uint32_t x = static_cast<uint32_t>(sample * 7919 + read * 104729);
  for (int i = 0; i < reads; ++i) {
    text += "@NV7001:12:FCX01:1:" + std::to_string(1101 + i % 1000) + ":" + std::to_string(1000 + i) + ":2000 " +
            std::to_string(read) + ":N:0:ACGTAC\n";
    for (int b = 0; b < 100; ++b) {
      x = x * 1664525u + 1013904223u;
      text += kBases[x >> 30];
    }
    text += "\n+\n" + std::string(100, 'F') + "\n";
  }
  return handlers::vfastq::testing::Gzip(text, 0);
}

// A generic dataset and a FASTQ upload of two paired samples, in either
// mode: "list datasets" shows the generic dataset and one new dataset per
// sample, each of which downloads as a dataset byte for byte.
TEST_F(RoundTripTest, DatasetsUploadedInEitherModeAreListedAndDownloadByteForByte) {
  const auto files = Samples();
  Write(home_ / "in", files);
  for (bool direct : {false, true}) {
    const std::string mode = direct ? "direct" : "presigned";
    SCOPED_TRACE(mode);
    if (direct) OfferDirectCredentials(peers_->gateDomain());
    const std::string name = mode + "-trip";
    auto up = Cav({"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", name, "--recursive",
                   (home_ / "in").string()});
    ASSERT_EQ(up.status, 0) << up.err;
    if (direct) {
      // Registered with the digest over the parts' digests: it looks like an
      // MD5 and is none.
      std::string appResult = DatasetNamed(name);
      ASSERT_FALSE(appResult.empty());
      auto etags = ListedETags("/v1pre3/appresults/" + appResult + "/files");
      ASSERT_EQ(etags.size(), files.size());
      for (const auto& [path, etag] : etags) {
        EXPECT_EQ(etag.size(), 32u) << path << " " << etag;
        EXPECT_EQ(etag.find('-'), std::string::npos) << path << " " << etag;
      }
    }

    // Two paired samples; the first one's files take several parts each.
    const std::string a = mode + "A", b = mode + "B";
    const std::map<std::string, std::map<std::string, std::string>> fastq = {
        {a, {{a + "_S1_L001_R1_001.fastq.gz", PairedFastq(1, 1, 24000)},
             {a + "_S1_L001_R2_001.fastq.gz", PairedFastq(1, 2, 24000)}}},
        {b, {{b + "_S2_L001_R1_001.fastq.gz", PairedFastq(2, 1, 300)},
             {b + "_S2_L001_R2_001.fastq.gz", PairedFastq(2, 2, 300)}}}};
    for (const auto& [sample, sampleFiles] : fastq) Write(home_ / ("fq-" + mode), sampleFiles);
    auto fq = Cav({"upload", "dataset", "-p", kProject, (home_ / ("fq-" + mode)).string()});
    ASSERT_EQ(fq.status, 0) << fq.err;

    const auto listed = ListedDatasets();
    ASSERT_TRUE(listed.count(name)) << "the generic dataset is not listed";
    ExpectDownloadsAs("dataset", listed.at(name), files);
    for (const auto& [sample, sampleFiles] : fastq) {
      ASSERT_TRUE(listed.count(sample)) << "the dataset of sample " << sample << " is not listed";
      ExpectDownloadsAs("dataset", listed.at(sample), sampleFiles);
      // The dataset names its sample, counts its files and shows the upload's end.
      json record = emu().store().Get("/v2/datasets/" + listed.at(sample)).value_or(json::object());
      EXPECT_EQ(record.value("V1pre3Id", "").rfind("sample.", 0), 0u) << record.dump();
      EXPECT_EQ(record.value("UploadStatus", ""), "Complete") << record.dump();
      int64_t size = 0;
      for (const auto& [_, bytes] : sampleFiles) size += static_cast<int64_t>(bytes.size());
      EXPECT_EQ(record.value("TotalSize", int64_t{0}), size);
    }
  }
}

// A path of 1000 characters in segments of 230: the test store keeps each
// object as a file named by its key's segment and a suffix of 23
// characters, so its segments stay below 233 (and so below 255 with the
// download's own suffix for a partial file).
std::string Thousand() {
  std::string path;
  while (path.size() + 231 < 1000) path += std::string(230, static_cast<char>('d' + path.size() / 231)) + "/";
  path += std::string(1000 - path.size(), 'z');
  return path;
}

// Files whose names are awkward in a URL, a store key, a query or a shell
// go up in either mode and come back under the same names, byte for byte.
TEST_F(RoundTripTest, AwkwardFileNamesUploadedInEitherModeDownloadUnderTheirNames) {
  std::map<std::string, std::string> files;
  int seed = 10;
  for (const std::string& name :
       {std::string("a b.bin"), std::string("ü.bin"), std::string("日本.bin"), std::string("a#b.bin"),
        std::string("a?b.bin"), std::string("a%2Fb.bin"), std::string("a+b.bin"), std::string("  lead.bin"),
        std::string("trail.bin  "), std::string("0012"), std::string("say \"hi\" it's.bin"),
        std::string("a/b/c.bin"), std::string(230, 'n'), Thousand()}) {
    files[name] = s3test::Bytes(700 + seed, seed);
    ++seed;
  }
  ASSERT_EQ(Thousand().size(), 1000u);
  Write(home_ / "odd", files);
  for (bool direct : {false, true}) {
    const std::string name = direct ? "odd-direct" : "odd-presigned";
    SCOPED_TRACE(name);
    if (direct) OfferDirectCredentials(peers_->gateDomain());
    auto up = Cav({"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", name, "--recursive",
                   (home_ / "odd").string()});
    ASSERT_EQ(up.status, 0) << up.err;
    std::string id = DatasetNamed(name);
    ASSERT_FALSE(id.empty());
    fs::path out = home_ / name;
    auto down = Cav({"download", "appresult", "--id", id, "-o", out.string(), "--no-metadata"});
    ASSERT_EQ(down.status, 0) << down.out << down.err;
    EXPECT_TRUE(Tree(out) == files) << "the downloaded files differ from the uploaded ones";
    fs::path archive = home_ / (name + ".tar.gz");
    auto zipped = Cav({"download", "appresult", "--id", id, "-z", "-o", archive.string()});
    ASSERT_EQ(zipped.status, 0) << zipped.out << zipped.err;
    auto entries = ArchiveEntries(archive);
    const std::string prefix = archive.string().substr(1) + "/";
    for (const auto& [path, bytes] : files) EXPECT_TRUE(entries[prefix + path] == bytes) << path;
  }
}

// A file whose name holds a control character could not be downloaded
// again: the upload refuses it before anything is created.
TEST_F(RoundTripTest, AFileNameWithAControlCharacterIsRefusedBeforeAnyRequest) {
  for (const std::string bad : {"a\nb.bin", "tab\there.bin", "c1\u0085.bin"}) {
    SCOPED_TRACE(bad);
    fs::remove_all(home_ / "ctl");
    Write(home_ / "ctl", {{"fine.bin", "x"}, {bad, "y"}});
    emu().ClearRequests();
    auto up = Cav({"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", "ctl", "--recursive",
                   (home_ / "ctl").string()});
    EXPECT_EQ(up.status, 3);
    EXPECT_NE(up.err.find("holds the control character"), std::string::npos) << up.err;
    EXPECT_TRUE(emu().Requests().empty());
  }
}

// An app result made after its project's app results were listed is listed
// and served: its files show and download.
TEST_F(RoundTripTest, AnAppResultMadeAfterAListingOfItsProjectsAppResultsDownloads) {
  ASSERT_EQ(Plain({"list", "appresults", "--project-id", kProject}).status, 0);
  const std::map<std::string, std::string> files = {{"calls.vcf", s3test::Bytes(4096, 7)}};
  Write(home_ / "late", files);
  auto up = Cav({"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", "late-result",
                 (home_ / "late").string()});
  ASSERT_EQ(up.status, 0) << up.err;
  std::string id = DatasetNamed("late-result");
  ASSERT_FALSE(id.empty()) << "the app result is not listed";
  auto content = Plain({"content", "appresult", "--id", id});
  EXPECT_EQ(content.status, 0) << content.err;
  EXPECT_NE(content.out.find("calls.vcf"), std::string::npos) << content.out;
  ExpectDownloadsAs("appresult", id, files);
}

// The store serves other bytes than the MD5 that its ETag gives (the
// object of a one-part pre-signed upload): the download fails naming the
// file, into a folder and into an archive, and keeps nothing under its name.
TEST_F(RoundTripTest, BytesThatDifferFromTheStoresMD5StillFail) {
  Write(home_ / "in", {{"small.bin", s3test::Bytes(1024, 4)}});
  auto up = Cav({"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", "altered",
                 (home_ / "in").string()});
  ASSERT_EQ(up.status, 0) << up.err;
  std::string id = DatasetNamed("altered");
  ASSERT_FALSE(id.empty());

  s3test::FaultProxy proxy(peers_->gatePort());
  PointAt("http://" + proxy.domain());
  proxy.SetReplyHook([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" && !res.body.empty()) res.body[res.body.size() / 2] ^= 0x20;
  });
  const std::string dataset = ListedDatasets()["altered"];
  ASSERT_FALSE(dataset.empty());
  fs::path out = home_ / "out";
  auto down = Cav({"download", "dataset", "--id", dataset, "-o", out.string(), "--no-metadata"});
  EXPECT_EQ(down.status, 3) << down.err;
  EXPECT_NE(down.err.find("failed getting file 'small.bin': MD5 mismatch: the object's ETag is "), std::string::npos)
      << down.err;
  EXPECT_FALSE(fs::exists(out / "small.bin"));
  fs::path archive = home_ / "altered.tar.gz";
  auto zipped = Cav({"download", "dataset", "--id", dataset, "-z", "-o", archive.string()});
  EXPECT_EQ(zipped.status, 3) << zipped.err;
  EXPECT_NE(zipped.err.find("failed getting file 'small.bin': MD5 mismatch"), std::string::npos) << zipped.err;
  EXPECT_FALSE(fs::exists(archive));
}

// A run uploaded in either mode downloads byte for byte by its older id.
TEST_F(RoundTripTest, ARunUploadedInEitherModeDownloadsByteForByte) {
  std::map<std::string, std::string> files = {
      {"RunInfo.xml",
       "<RunInfo><Run Id=\"261205_NV7001_0046_FCX05\" Number=\"46\"><Flowcell>FCX05</Flowcell></Run></RunInfo>\n"},
      {"RunParameters.xml", "<RunParameters/>\n"},
      {"Data/L001/t_1_1101.sig", s3test::Bytes(3000, 5)},
      {"Data/L002/t_2_1101.sig", s3test::Bytes((6 << 20) + 7, 6)}};
  Write(home_ / "run", files);
  for (bool direct : {false, true}) {
    const std::string experiment = direct ? "exp-direct" : "exp-presigned";
    SCOPED_TRACE(experiment);
    if (direct) OfferDirectCredentials(peers_->gateDomain());
    auto up = Cav({"upload", "run", "-n", experiment, "-t", "NV-Arc", (home_ / "run").string()});
    ASSERT_EQ(up.status, 0) << up.err;
    json run = RunNamed(experiment);
    ASSERT_TRUE(run.is_object());
    std::string v1 = run.value("V1Pre3Id", "");
    ASSERT_FALSE(v1.empty());
    fs::path out = home_ / experiment;
    auto down = Cav({"download", "run", "--id", v1, "-o", out.string(), "--no-metadata"});
    ASSERT_EQ(down.status, 0) << down.out << down.err;
    EXPECT_TRUE(Tree(out) == files) << "the downloaded run differs from the uploaded one";
  }
}

}  // namespace
}  // namespace cav::integration

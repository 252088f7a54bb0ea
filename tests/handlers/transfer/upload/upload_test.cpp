// upload dataset and upload run through the cav binary: the emulator as the
// platform, s3rver behind the signature gate as the object store, in direct
// and pre-signed mode. Objects are read back and compared byte for byte; a
// failed upload leaves no completed target holding partial files.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <set>
#include <memory>
#include <sstream>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/getter.h"
#include "cartavokit/io/s3io/signer.h"
#include "cartavokit/io/transfer_peers.h"
#include "base/utf8.h"
#include "handlers/transfer/upload.h"
#include "handlers/vfastq/gz.h"
#include "support/cav_process.h"
#include "base/event.h"
#include "support/stall.h"
#include "support/test_dir.h"

namespace cav::handlers::transfer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vfastq::testing::Gzip;
using vfastq::testing::Reads;

constexpr const char* kProject = "351862511";

// What one run of the binary left behind, filled by Finish from the harness's result. The status
// starts at -1, so an Outcome that was not filled cannot pass for the success code 0 or the
// failure code 3 that the tests compare with.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// The fixture runs the real binary as a child process and then judges it from the outside. Items
// and Record read the emulator's store directly and Object reads the object store with a client of
// its own, so a test does not depend on what cav says it did. Tests that loop over cases reset the
// emulator or clear its requests between them, because the fixture itself sets up once per test.
class UploadTest : public transfertest::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    dir_ = cav::testing::FreshTestDir("cav-upload-");
    // Start and Finish both pass this folder to the process helpers as cav's home, so it has to
    // exist before the first run.
    fs::create_directories(dir_ / "home");
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failure there instead of throwing. A folder that
    // cannot be removed therefore does not stop the base class's own teardown below.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    TransferTest::TearDown();
  }

  // Temporary credentials for the store at domain (the gate by default).
  void Direct(bool on, std::string domain = "") {
    // Off means that nothing is offered; it does not withdraw credentials offered earlier. That is
    // why the tests that switch modes call Reset and PointAt first and Direct last.
    if (!on) return;
    // The default is filled in here because peers_ is a member and cannot serve as a default
    // argument. Tests that put a proxy before the store pass its domain, or direct uploads would
    // go around the proxy.
    if (domain.empty()) domain = peers_->gateDomain();
    OfferDirectCredentials(domain);
  }

  void Write(const fs::path& rel, const std::string& bytes) {
    fs::create_directories((dir_ / rel).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is whole before cav starts. An existing file is overwritten, and empty bytes still make
    // a file of size zero, which some cases need.
    std::ofstream(dir_ / rel, std::ios::binary) << bytes;
  }

  Outcome Cav(const std::vector<std::string>& args) { return Finish(Start(args)); }

  // Runs cav and sends it the interrupt once the emulator has received a
  // request whose path starts with heldPrefix (a path a fault holds, so the
  // interrupt arrives while that request is in flight). Gives up, killing cav,
  // only when no such request comes within a minute.
  Outcome CavInterruptedAt(const std::vector<std::string>& args, const std::string& heldPrefix) {
    // Start returns while cav is running, which leaves time to watch the emulator for the request
    // and then signal the process.
    pid_t pid = Start(args);
    // A reverse search limited to position 0 is a prefix test: "/v2/samples/" matches
    // "/v2/samples/12/files" but not a path that has it further in. The prefix has to name the
    // path a fault delays, or the request could be over before the signal is sent.
    bool seen = emu().AwaitRequest(
        [heldPrefix](const emulator::RecordedRequest& r) { return r.path.rfind(heldPrefix, 0) == 0; },
        std::chrono::minutes(1));
    if (!seen) {
      ::kill(pid, SIGKILL);
      // FAIL cannot be used here, since it returns without a value and this function returns an
      // Outcome. The failure is recorded, and the caller's own checks still run on what the killed
      // process left.
      ADD_FAILURE() << "no request to " << heldPrefix << " within a minute";
    } else {
      ::kill(pid, SIGINT);
    }
    // Both branches end here, so the child is waited for after a kill as well as after an
    // interrupt, and what it printed can appear in the caller's messages.
    return Finish(pid);
  }

  // The process is left running and the caller owes it a Finish, or another wait, on each path. A
  // test that sends signals uses this with Finish; the others go through Cav.
  pid_t Start(const std::vector<std::string>& args) {
    return cav::testing::StartCav(CAV_BINARY, dir_ / "home", args,
                                  CavEnv());
  }

  Outcome Finish(pid_t pid) {
    // The wait gets the same home folder that Start gave the process; the two have to stay in
    // step.
    cav::testing::CavOutcome got = cav::testing::WaitCav(pid, dir_ / "home");
    return Outcome{got.status, got.out, got.err};
  }

  // The object's bytes, or "<missing>".
  std::string Object(const std::string& key) {
    // The reader goes straight to the gate with the store's keys and the session token, not
    // through a proxy a test may have set up. Reading back is therefore neither held nor counted
    // by such a proxy.
    auto s3 = cartavokit::io::s3io::New(peers_->gateDomain(),
                                        {s3test::kAccessKey, s3test::kSecretKey, transfertest::kToken});
    cartavokit::io::s3io::Config c = cartavokit::io::s3io::Default();
    c.scheme = "http";
    c.signer = std::make_shared<cartavokit::io::s3io::V4>();
    cartavokit::io::s3io::Bucket b(s3, transfertest::kTransferBucket,
                                   std::make_shared<cartavokit::io::s3io::Config>(c));
    auto r = b.GetReader(key);
    // A failure to open the object for any cause reads as missing. An object that exists but is
    // empty gives an empty string, so the two can be told apart.
    if (!r.ok()) return "<missing>";
    std::string out, buf(1 << 16, '\0');
    for (;;) {
      auto n = r->reader->Read(buf.data(), buf.size());
      // An error in mid-read ends the loop just as the end of the object does. The bytes read so
      // far are returned, and the callers compare them with the whole expected content, so a body
      // cut short shows as a difference.
      if (!n.ok() || *n == 0) break;
      out.append(buf.data(), *n);
    }
    return out;
  }

  // The samples of the project whose SampleId is name.
  json SamplesNamed(const std::string& name) {
    // The result is an array even for one match, so that a test can check the count: 1 for a
    // sample made once, 0 for one that must not exist. The entries are the collection's items;
    // tests take the Id and the AppSession from them and fetch the full sample with Record.
    json out = json::array();
    for (const auto& s : Items(std::string("/v1pre3/projects/") + kProject + "/samples")) {
      if (s.value("SampleId", "") == name) out.push_back(s);
    }
    return out;
  }

  // The items of a collection of the emulator.
  json Items(const std::string& path) {
    auto page = emu().store().Page(path, {}, false);
    // A page without Items becomes an empty array. A test can then ask for size 0 on a target to
    // which no file was registered without treating it as a special case.
    return page.payload.contains("Items") ? page.payload["Items"] : json::array();
  }

  // A record that does not exist becomes an empty object. Reading a field of it with [] gives
  // null, so the comparison that follows fails with a message instead of throwing.
  json Record(const std::string& path) { return emu().store().Get(path).value_or(json::object()); }

  // The ids of every app session the emulator holds.
  std::set<std::string> SessionIds() {
    // Taken before a run and handed to SessionsSince after it. The pair finds the session of an
    // upload whatever its target is called, and ignores sessions that were there already.
    std::set<std::string> ids;
    for (const auto& s : Items("/v2/appsessions")) ids.insert(s.value("Id", ""));
    return ids;
  }

  // The app sessions made since before (a set of SessionIds).
  json SessionsSince(const std::set<std::string>& before) {
    json out = json::array();
    for (const auto& s : Items("/v2/appsessions")) {
      // Sessions are compared by Id alone, so one that existed before and merely changed its state
      // is not reported as new.
      if (before.count(s.value("Id", "")) == 0) out.push_back(s);
    }
    return out;
  }

  // Whether the emulator was asked to create or change anything.
  bool AnythingPosted() {
    // It looks through the requests the emulator has recorded, so a caller has to clear or reset
    // the emulator before the run, or a POST of an earlier case would count. Reads are ignored: a
    // command that is refused early may still look things up.
    for (const auto& r : emu().Requests()) {
      if (r.method == "POST") return true;
    }
    return false;
  }

  // The root of what a test writes: its input folders, cav's home and any log file. TearDown
  // removes it whole.
  fs::path dir_;
};

TEST_F(UploadTest, PairedFastqSampleReachesTheStoreOneFileAtATime) {
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "pre-signed");
    emu().Reset();
    PointAt("http://" + peers_->gateDomain());
    Direct(direct);
    // The arguments are the number of reads, the mate and the read length. The checks below find
    // them again as NumReadsPF 3, Read1 100 and Read2 90. The mates have different lengths so that
    // swapping them would show.
    std::string r1 = Gzip(Reads(3, 1, 100)), r2 = Gzip(Reads(3, 2, 90));
    std::string sub = direct ? "d" : "p";
    Write(sub + "/S-A_S1_L001_R1_001.fastq.gz", r1);
    Write(sub + "/S-A_S1_L001_R2_001.fastq.gz", r2);
    // One file and one part at a time is the narrowest setting. Both concurrency options are
    // given, because one without the other is ignored with a warning.
    Outcome got = Cav({"upload", "dataset", "-p", kProject, "--concurrent-files", "1", "--concurrent-parts", "1",
                       "--no-progress-bars", (dir_ / sub).string()});
    ASSERT_EQ(got.status, 0) << got.err << got.out;
    json samples = SamplesNamed("S-A");
    ASSERT_EQ(samples.size(), 1u);
    std::string id = samples[0]["Id"];
    json sample = Record("/v1pre3/samples/" + id);
    EXPECT_EQ(sample["SampleId"], "S-A");
    EXPECT_EQ(sample["Read1"], 100);
    EXPECT_EQ(sample["Read2"], 90);
    // Three, although the two files hold six reads: a pair counts once.
    EXPECT_EQ(sample["NumReadsPF"], 3);
    EXPECT_EQ(sample["IsPairedEnd"], true);
    std::string session = sample["AppSession"]["Id"];
    json s = Record("/v2/appsessions/" + session);
    EXPECT_EQ(s["ExecutionStatus"], "Complete") << s.dump();
    EXPECT_EQ(s["StatusSummary"], "Finished uploading S-A");
    // The key's first folder tells which way the bytes came: "uploads/" for direct credentials and
    // "platform/" for pre-signed URLs. Finding the object there proves that the mode asked for was
    // the one used.
    std::string prefix = direct ? "uploads/samples/" + id + "/" : "platform/samples/" + id + "/";
    // The comparison is made inside EXPECT_TRUE so that a mismatch does not print two compressed
    // files into the test's output.
    EXPECT_TRUE(Object(prefix + "S-A_S1_L001_R1_001.fastq.gz") == r1);
    EXPECT_TRUE(Object(prefix + "S-A_S1_L001_R2_001.fastq.gz") == r2);
    EXPECT_EQ(Items("/v1pre3/samples/" + id + "/files").size(), 2u);
  }
}

TEST_F(UploadTest, DryRunReadsEverythingAndCreatesNothing) {
  // The expected lines need the files' contents: S-C has three reads in each mate and is told as 3
  // clusters, paired end; S-D has two reads and no second mate, so 2 clusters, single end. A dry
  // run that only listed the names could not print these counts.
  Write("dry/S-C_S3_L001_R1_001.fastq.gz", Gzip(Reads(3, 1, 60)));
  Write("dry/S-C_S3_L001_R2_001.fastq.gz", Gzip(Reads(3, 2, 60)));
  Write("dry/S-D_S4_L001_R1_001.fastq.gz", Gzip(Reads(2, 1, 60)));
  Outcome got = Cav({"upload", "dataset", "-p", kProject, "--dry-run", "--no-progress-bars", (dir_ / "dry").string()});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("DRYRUN: would have uploaded sample: \"S-C\"; paired end; 3 clusters\n"), std::string::npos)
      << got.out;
  EXPECT_NE(got.out.find("DRYRUN: would have uploaded sample: \"S-D\"; single end; 2 clusters\n"), std::string::npos)
      << got.out;
  // Lookups are allowed in a dry run; a POST would mean that something was created or changed on
  // the platform.
  for (const auto& r : emu().Requests()) EXPECT_NE(r.method, "POST") << r.path;
}

TEST_F(UploadTest, OneBioSampleTakesEverySampleName) {
  // The files carry two sample names, S-E and S-F, and the biosample option puts both under
  // Pool-1. The counts add up, 2 + 5 = 7. Read1 is 40, as in S-E, whose reads are both the first
  // and the longer ones, so this test does not tell which of the two rules picked it.
  Write("bs/S-E_S1_L001_R1_001.fastq.gz", Gzip(Reads(2, 1, 40)));
  Write("bs/S-F_S2_L001_R1_001.fastq.gz", Gzip(Reads(5, 1, 30)));
  Outcome got = Cav({"upload", "dataset", "-p", kProject, "--biosample-name", "Pool-1", "--library-name", "Lib-1",
                     "--no-progress-bars", (dir_ / "bs").string()});
  ASSERT_EQ(got.status, 0) << got.err;
  json samples = SamplesNamed("Pool-1");
  ASSERT_EQ(samples.size(), 1u);
  json sample = Record("/v1pre3/samples/" + samples[0]["Id"].get<std::string>());
  EXPECT_EQ(sample["Name"], "Lib-1");
  EXPECT_EQ(sample["NumReadsPF"], 7);
  EXPECT_EQ(sample["Read1"], 40);
  EXPECT_EQ(sample["IsPairedEnd"], false);
  EXPECT_EQ(Items("/v1pre3/samples/" + samples[0]["Id"].get<std::string>() + "/files").size(), 2u);
}

TEST(FileUnit, AFileThatChangesSizeWhileReadIsAnError) {
  for (long delta : {+10L, -10L}) {
    // The process id in the name keeps test processes that run at the same time from sharing the
    // file.
    fs::path p = fs::temp_directory_path() / ("cav-unit-" + std::to_string(::getpid()));
    std::ofstream(p, std::ios::binary) << std::string(100, 'z');
    FileUnit unit(p.string(), "z.bin");
    // The size has to be asked for before the file is resized: these 100 bytes are what the reader
    // is held to afterwards. The file then becomes 110 or 90 bytes, so both growing and shrinking
    // are covered.
    auto size = unit.GetSize();
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(*size, 100);
    fs::resize_file(p, static_cast<std::uintmax_t>(100 + delta));
    auto reader = unit.Open();
    ASSERT_TRUE(reader.ok());
    std::string buf(4096, '\0');
    // It stays a default error if the loop reaches the end of the file without a failure, and the
    // message check below then fails. A reader that accepted the changed file would be caught that
    // way.
    base::Error err;
    for (;;) {
      // Opening succeeds even though the size has already changed. The difference comes out while
      // reading, so the loop has to read until an error or the end rather than stop after the
      // first block.
      auto n = (*reader)->Read(buf.data(), buf.size());
      if (!n.ok()) {
        err = n.error();
        break;
      }
      if (*n == 0) break;
    }
    EXPECT_NE(err.message().find("changed size during upload"), std::string::npos) << delta;
    // The error has been told by Read; closing afterwards is expected to succeed and not to report
    // it a second time.
    ASSERT_FALSE((*reader)->Close());
    fs::remove(p);
  }
}

TEST_F(UploadTest, InvalidFastqAbortsTheSampleAndCompletesNoFile) {
  struct Case {
    const char* name;
    std::string r1;
    const char* error;
    const char* logged = nullptr;  // the validation's own line, when checked
  };
  // Two valid reads come before the bad record, so that record is the third, which the message
  // calls Index(3). Its four lines are the name, "AC", "-" and "II", and the "-" where a "+"
  // belongs is Line(3).
  std::string good = Reads(2, 1, 50);
  // The truncated case drops the last 100 bytes. A gzip file ends in an 8 byte trailer, so the cut
  // takes the trailer and some compressed data before it, while the start of the file is still
  // valid and is read normally.
  std::string gz = Gzip(Reads(4000, 1, 50));
  std::vector<Case> cases = {
      {"minus line", Gzip(good + "@NV7001:12:FCX01:1:1:1:2 1:N:0:A\nAC\n-\nII\n"),
       "S-B_S1_L001_R1_001.fastq.gz: Read(R1): Index(3): Line(3): Invalid read: missing +"},
      {"truncated gzip", gz.substr(0, gz.size() - 100), "truncated"},
      {"not gzip", good, "upload failed and marked aborted: S-B_S1_L001_R1_001.fastq.gz: not in gzip format",
       "error in validation: S-B_S1_L001_R1_001.fastq.gz: not in gzip format"},
      {"record cut short", Gzip(good + "@NV7001:12:FCX01:1:1:1:2 1:N:0:A\nAC\n"), "Record cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same sample name is used in each case, so without a reset the count of exactly one
    // sample below would include those of earlier cases.
    emu().Reset();
    PointAt("http://" + peers_->gateDomain());
    fs::remove_all(dir_ / "in");
    Write("in/S-B_S1_L001_R1_001.fastq.gz", c.r1);
    Outcome got = Cav({"upload", "dataset", "-p", kProject, "--no-progress-bars", (dir_ / "in").string()});
    EXPECT_EQ(got.status, 3);
    EXPECT_NE(got.err.find("upload failed and marked aborted: "), std::string::npos) << got.err;
    EXPECT_NE(got.err.find(c.error), std::string::npos) << got.err;
    // Only the case that sets this text checks the validation's own line; the others leave the
    // pointer null.
    if (c.logged) {
      EXPECT_NE(got.err.find(c.logged), std::string::npos) << got.err;
    }
    // The sample exists although its file is bad: it is created before the contents have been
    // validated. What the failure must leave is a session marked Aborted and no registered file,
    // which the next checks read from the emulator.
    json samples = SamplesNamed("S-B");
    ASSERT_EQ(samples.size(), 1u);
    std::string id = samples[0]["Id"];
    json s = Record("/v2/appsessions/" + samples[0]["AppSession"]["Id"].get<std::string>());
    EXPECT_EQ(s["ExecutionStatus"], "Aborted");
    EXPECT_EQ(Items("/v1pre3/samples/" + id + "/files").size(), 0u) << "no file of a failed sample is registered";
  }
}

TEST_F(UploadTest, BatchingFailuresCreateNothing) {
  // The extra options are placed before the folder on the command line. A case without files runs
  // on an empty folder.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> extra;
    const char* error;
  };
  std::string r1 = Gzip(Reads(1, 1, 10));
  // In the unpaired case lane 1 has both mates and lane 2 has R1 alone, so the sample is paired
  // but one bundle is not. The two cases with no matching FASTQ file differ in their advice:
  // "capital ending" already passes --recursive, and its message no longer suggests it. That case
  // also shows that the ending is matched by case, as .FASTQ.GZ is not taken.
  std::vector<Case> cases = {
      {"unpaired mate", {{"A_S1_L001_R1_001.fastq.gz", r1}, {"A_S1_L001_R2_001.fastq.gz", r1}, {"A_S1_L002_R1_001.fastq.gz", r1}},
       {}, "Error with files for sample: A: Sample is paired but fastq bundle is not A_S1_L002_R1_001.fastq.gz, "},
      {"R2 alone", {{"A_S1_L001_R2_001.fastq.gz", r1}}, {}, "Fastq bundle has R2 but not R1: A_S1_L001_R2_001.fastq.gz"},
      {"name off the pattern", {{"reads.fastq.gz", r1}}, {}, "Invalid filename: 'reads.fastq.gz'"},
      {"skipped names leave nothing", {{"reads.fastq.gz", r1}}, {"--skip-invalid-filenames"}, "nothing found to upload"},
      {"empty file", {{"A_S1_L001_R1_001.fastq.gz", ""}}, {}, "File 'A_S1_L001_R1_001.fastq.gz' is empty!"},
      {"read 3", {{"A_S1_L001_R3_001.fastq.gz", r1}}, {}, "Invalid read number: 3 in input "},
      {"empty folder", {}, {},
       "no files with extension '.fastq.gz' found to upload! Use '--recursive' to look in nested directories or "
       "'--type common.files' to upload other file types"},
      {"capital ending", {{"A_S1_L001_R1_001.FASTQ.GZ", r1}}, {"--recursive"},
       "no files with extension '.fastq.gz' found to upload! Use '--type common.files'"},
      {"empty folder, generic", {}, {"-t", "common.files"},
       "no files found to upload! Use '--recursive' to look in nested directories"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "in");
    // The folder is made here and not left to Write, because the cases without files need it to
    // exist and be empty.
    fs::create_directories(dir_ / "in");
    for (const auto& [n, b] : c.files) Write("in/" + n, b);
    // The emulator is not reset between cases, only its record of requests is emptied, so that the
    // POST check at the end speaks of this case alone.
    emu().ClearRequests();
    std::vector<std::string> args = {"upload", "dataset", "-p", kProject, "--no-progress-bars"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back((dir_ / "in").string());
    Outcome got = Cav(args);
    EXPECT_EQ(got.status, 3);
    EXPECT_NE(got.err.find(c.error), std::string::npos) << got.err;
    for (const auto& r : emu().Requests()) EXPECT_NE(r.method, "POST") << r.path;
  }
}

TEST_F(UploadTest, GenericDatasetKeepsRelativeNames) {
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "pre-signed");
    emu().Reset();
    PointAt("http://" + peers_->gateDomain());
    Direct(direct);
    // 7 MiB and 3 bytes do not fit in one part of 5 MB, so this file goes up as two parts, the
    // second shorter than the first and of an odd length.
    std::string big(7 * 1024 * 1024 + 3, 'x');
    // A letter that depends on the offset is set at each multiple of 4096: 'a' at 0, 'o' at 4096,
    // since 4096 % 26 is 14. With one repeated byte, parts stored in the wrong order could still
    // compare equal.
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i % 26);
    fs::remove_all(dir_ / "g");
    Write("g/dir/x.csv", "a,b\n1,2\n");
    Write("g/dir/y.csv", big);
    // An empty file has no bytes to send but is a file of the dataset all the same: three files
    // are expected to be registered below, this one among them.
    Write("g/top.bin", "");
    Outcome got = Cav({"upload", "dataset", "-t", "common.files", "-p", kProject, "--recursive",
                       "--part-size-mb", "5", "--no-progress-bars", (dir_ / "g").string()});
    ASSERT_EQ(got.status, 0) << got.err;
    json results = Items(std::string("/v1pre3/projects/") + kProject + "/appresults");
    ASSERT_EQ(results.size(), 1u);
    // No --name was given, so the name comes from a file: the base name of dir/x.csv without its
    // folder, and a "+" because the dataset has more files.
    EXPECT_EQ(results[0]["Name"], "x.csv+");
    std::string id = results[0]["Id"];
    std::string prefix = direct ? "uploads/appresults/" + id + "/" : "platform/appresults/" + id + "/";
    EXPECT_EQ(Object(prefix + "dir/x.csv"), "a,b\n1,2\n");
    EXPECT_TRUE(Object(prefix + "dir/y.csv") == big);
    EXPECT_EQ(Items("/v1pre3/appresults/" + id + "/files").size(), 3u);
  }
}

TEST_F(UploadTest, AnInterruptAbortsTheOpenUploadsAndCompletesNothing) {
  // Every pre-signed resource of the new dataset answers slowly, so the
  // interrupt arrives while files are open.
  emulator::Fault slow;
  // A trailing "*" makes the path a prefix. It is the same prefix that CavInterruptedAt waits for
  // below, and the two have to agree: the signal is sent when such a request has arrived, and the
  // delay keeps it unanswered for 2.5 seconds after that.
  slow.path = "/v2/appresults/*";
  slow.delay = std::chrono::milliseconds(2500);
  emu().AddFault(slow);
  for (int i = 0; i < 3; ++i) Write("slow/f" + std::to_string(i) + ".bin", std::string(200000, 'a' + i));
  Outcome got = CavInterruptedAt({"upload", "dataset", "-t", "common.files", "-p", kProject, "--no-progress-bars",
                                  (dir_ / "slow").string()},
                                 "/v2/appresults/");
  EXPECT_EQ(got.status, 3) << got.err;
  EXPECT_NE(got.err.find("upload failed and marked aborted: User cancel"), std::string::npos) << got.err;
  json results = Items(std::string("/v1pre3/projects/") + kProject + "/appresults");
  // It stays null when no item matches. The assertion after the loop stops the test there, before
  // the Id is read from it.
  json created;
  for (const auto& r : results) {
    // No --name is given, so the dataset is found by the name it gets from its first file, f0.bin,
    // with "+" for the other two.
    if (r.value("Name", "") == "f0.bin+") created = r;
  }
  ASSERT_FALSE(created.is_null());
  std::string id = created["Id"];
  json s = Record("/v2/appsessions/" + created["AppSession"]["Id"].get<std::string>());
  EXPECT_EQ(s["ExecutionStatus"], "Aborted");
  EXPECT_EQ(s["StatusSummary"], "User cancel");
  // No file may be registered once the interrupt has come; the session's state alone would not
  // show a file that slipped through.
  EXPECT_EQ(Items("/v1pre3/appresults/" + id + "/files").size(), 0u);
}

TEST_F(UploadTest, AnInterruptAbortsAFastqSampleMidValidation) {
  emulator::Fault slow;
  slow.path = "/v2/samples/*";
  slow.delay = std::chrono::milliseconds(2500);
  emu().AddFault(slow);
  // The sample has two files of 20000 reads each, far more than the other FASTQ tests write. The
  // interrupt comes at the request for their URLs, and the sample, which exists by then, has to
  // end aborted with no file.
  Write("slowfq/S-G_S1_L001_R1_001.fastq.gz", Gzip(Reads(20000, 1, 100)));
  Write("slowfq/S-G_S1_L001_R2_001.fastq.gz", Gzip(Reads(20000, 2, 100)));
  Outcome got = CavInterruptedAt({"upload", "dataset", "-p", kProject, "--no-progress-bars", (dir_ / "slowfq").string()},
                                 "/v2/samples/");
  EXPECT_EQ(got.status, 3) << got.err;
  EXPECT_NE(got.err.find("upload failed and marked aborted: User cancel"), std::string::npos) << got.err;
  json samples = SamplesNamed("S-G");
  ASSERT_EQ(samples.size(), 1u);
  json s = Record("/v2/appsessions/" + samples[0]["AppSession"]["Id"].get<std::string>());
  EXPECT_EQ(s["ExecutionStatus"], "Aborted");
  EXPECT_EQ(Items("/v1pre3/samples/" + samples[0]["Id"].get<std::string>() + "/files").size(), 0u);
}

TEST_F(UploadTest, RunFolderIsCheckedCreatedUploadedAndCompleted) {
  const std::string info =
      "<?xml version=\"1.0\"?>\n<RunInfo><Run Id=\"261201_NV7001_0042_FCX01\" Number=\"42\">"
      "<Flowcell>FCX01</Flowcell></Run></RunInfo>\n";
  const std::string params = "<?xml version=\"1.0\"?>\n<RunParameters><Chemistry>Kit 3</Chemistry></RunParameters>\n";
  // The name is spelled in another case than the usual RunInfo.xml. It has to be recognised as the
  // run information and still be stored under its own spelling, as the list of paths at the end
  // shows.
  Write("run/runinfo.XML", info);
  Write("run/RunParameters.xml", params);
  Write("run/Data/L001/t_1_1101.sig", std::string(5000, 'c'));
  // Of the five files written two are left out, this one by --skip-dir and the next but one by
  // --skip-ext. Three paths remain to be registered.
  Write("run/Thumbnail_Images/L001/a.jpg", "jpg");
  Write("run/Data/L001/skip.tmp", "tmp");
  Outcome got = Cav({"upload", "run", "-n", "exp-1", "-t", "NV-Arc", "--skip-dir", "Thumbnail_Images", "--skip-ext",
                     ".tmp", "--no-progress-bars", "-f", "csv", (dir_ / "run").string()});
  ASSERT_EQ(got.status, 0) << got.err;
  json runs = Items("/v2/runs");
  // The run is looked up by its experiment name, since cav chooses no Id that the test could know.
  // It stays null when there is no such run.
  json created;
  for (const auto& r : runs) {
    if (r.value("ExperimentName", "") == "exp-1") created = r;
  }
  ASSERT_FALSE(created.is_null());
  // The list's item is used for its Id; the fields checked below are read from the full record.
  // The run number is compared as the integer 42, although it stands in the XML as text.
  json run = Record("/v2/runs/" + created["Id"].get<std::string>());
  EXPECT_EQ(run["Status"], "Complete");
  EXPECT_EQ(run["InstrumentRunId"], "261201_NV7001_0042_FCX01");
  EXPECT_EQ(run["FlowcellBarcode"], "FCX01");
  EXPECT_EQ(run["InstrumentRunNumber"], 42);
  EXPECT_EQ(run["RunParametersXml"], params);
  EXPECT_NE(got.out.find("Complete"), std::string::npos) << got.out;
  // A run has a second identifier for the older interface, and its files are listed under that
  // one, not under the Id used above.
  std::string v1 = run["V1Pre3Id"];
  json files = Items("/v1pre3/runs/" + v1 + "/files");
  std::set<std::string> paths;
  for (const auto& f : files) paths.insert(f.value("Path", ""));
  // The whole sets are compared, so a skipped file that was uploaded after all fails the test just
  // as a missing one does.
  EXPECT_EQ(paths, (std::set<std::string>{"Data/L001/t_1_1101.sig", "RunParameters.xml", "runinfo.XML"}));
}

// Standard output and error are files here, as in a pipe: no bar is drawn
// and no cursor code is written; the progress lines are printed instead.
TEST_F(UploadTest, RunFolderUploadedIntoAFileWritesNoControlBytes) {
  Write("piped/RunInfo.xml",
        "<RunInfo><Run Id=\"261202_NV7001_0043_FCX02\" Number=\"43\"><Flowcell>FCX02</Flowcell></Run></RunInfo>\n");
  Write("piped/RunParameters.xml", "<RunParameters/>\n");
  Write("piped/Data/L001/t_1_1101.sig", std::string(70000, 'c'));
  // --no-progress-bars is left out on purpose: that cav draws no bars has to follow from where its
  // output goes, not from the option.
  Outcome got = Cav({"upload", "run", "-n", "exp-piped", "-t", "NV-Arc", (dir_ / "piped").string()});
  ASSERT_EQ(got.status, 0) << got.err;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NE(got.out.find("Uploaded " + std::to_string(i) + " / 3 files"), std::string::npos) << got.out;
  }
  // The characters are taken as unsigned so that bytes from 0x80 up are not negative and count as
  // printable. A newline and anything from 0x20 except 0x7f passes; escape and carriage return do
  // not.
  for (unsigned char ch : got.out) {
    EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch != 0x7f)) << "control byte " << static_cast<int>(ch) << " in\n" << got.out;
  }
  // The messages keep their colours; nothing moves the cursor or erases.
  EXPECT_EQ(got.err.find('\r'), std::string::npos) << got.err;
  // The final letters of the terminal codes for cursor up, erase display and erase line. Colour
  // codes end in "m" and are allowed.
  for (const char* move : {"A", "J", "K"}) {
    for (size_t at = got.err.find("\x1b["); at != std::string::npos; at = got.err.find("\x1b[", at + 1)) {
      // The digits and semicolons after the two opening bytes are skipped, which leaves the final
      // letter. For an escape followed by "[1;31m" the search starts at "1" and stops at "m". A
      // code without a final letter fails the assertion instead of being read past its end.
      size_t end = got.err.find_first_not_of("0123456789;", at + 2);
      ASSERT_NE(end, std::string::npos);
      EXPECT_NE(got.err.substr(end, 1), move) << got.err;
    }
  }
  EXPECT_EQ(got.err.find("progress bars"), std::string::npos) << got.err;
}

// A run information file that names its own encoding is read in it: only a
// document in UTF-8 must hold valid UTF-8.
TEST_F(UploadTest, RunInformationInADeclaredEncodingIsRead) {
  // 0xe9 and 0xb5 are an accented e and the micro sign in ISO-8859-1, but as they stand here they
  // are not valid UTF-8. The run's record has to hold the same characters encoded in UTF-8, so the
  // test sees a conversion and not a mere copy of the bytes.
  Write("latin/RunInfo.xml",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<RunInfo><Run Id=\"R\xe9sum\xe9\" Number=\"7\"><Flowcell>FC\xb5</Flowcell></Run></RunInfo>\n");
  Write("latin/RunParameters.xml", "<RunParameters/>\n");
  Outcome got = Cav({"upload", "run", "-n", "exp-latin", "-t", "NV-Arc", "--no-progress-bars",
                     (dir_ / "latin").string()});
  ASSERT_EQ(got.status, 0) << got.err;
  json created;
  for (const auto& r : Items("/v2/runs")) {
    if (r.value("ExperimentName", "") == "exp-latin") created = r;
  }
  ASSERT_FALSE(created.is_null());
  json run = Record("/v2/runs/" + created["Id"].get<std::string>());
  EXPECT_EQ(run["InstrumentRunId"], "R\u00e9sum\u00e9");
  EXPECT_EQ(run["FlowcellBarcode"], "FC\u00b5");
}

TEST_F(UploadTest, RunFolderFailuresBeforeCreationCreateNoRun) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> extra;
    const char* error;
  };
  // A valid document for the cases whose fault lies elsewhere, so that the error they get is their
  // own and not one about the run information.
  const std::string info = "<RunInfo><Run Id=\"X\" Number=\"1\"><Flowcell>F</Flowcell></Run></RunInfo>";
  // The offsets count bytes from 0. In the first UTF-8 case the opening tag takes 9 bytes and the
  // text up to the id's quote another 9, so "X" is at 18 and the bad byte at 19. In the run
  // parameters case the cut sequence begins right after "<a>", at 3. The character reference is
  // plain ASCII in the file and passes the check of the text; it is caught when the id is taken
  // out.
  std::vector<Case> cases = {
      {"no run parameters", {{"RunInfo.xml", info}}, {}, "failed finding required file 'RunParameters.xml' in run folder"},
      {"no run information", {{"RunParameters.xml", "<a/>"}}, {}, "failed finding required file 'RunInfo.xml' in run folder"},
      {"malformed run information", {{"RunParameters.xml", "<a/>"}, {"RunInfo.xml", "<RunInfo><Run>"}}, {},
       "Failed to parse file \""},
      {"run information not UTF-8",
       {{"RunParameters.xml", "<a/>"}, {"RunInfo.xml", "<RunInfo><Run Id=\"X\xff\" Number=\"1\"></Run></RunInfo>"}},
       {},
       "RunInfo.xml\": the text is not valid UTF-8 at offset 19"},
      // Even with the identifiers given, the file is not taken.
      {"run information not UTF-8 in its flowcell",
       {{"RunParameters.xml", "<a/>"},
        {"RunInfo.xml", "<RunInfo><Run Id=\"X\" Number=\"1\"><Flowcell>F\xc3</Flowcell></Run></RunInfo>"}},
       {"--run-id", "R1", "--flowcell", "F1"},
       "RunInfo.xml\": the text is not valid UTF-8 at offset 43"},
      // A character reference beyond what UTF-8 can hold.
      {"run information referring to no character",
       {{"RunParameters.xml", "<a/>"}, {"RunInfo.xml", "<RunInfo><Run Id=\"X&#x110000;\" Number=\"1\"></Run></RunInfo>"}},
       {},
       "RunInfo.xml\": the run's id is not valid UTF-8"},
      {"run parameters not UTF-8", {{"RunParameters.xml", "<a>\xe2\x82</a>"}, {"RunInfo.xml", info}}, {},
       "RunParameters.xml\": the text is not valid UTF-8 at offset 3"},
      {"unknown instrument", {{"RunParameters.xml", "<a/>"}, {"RunInfo.xml", info}}, {"-t", "Quantum 9"},
       "unrecognised instrument type 'Quantum 9', known instruments include: NV-Mini, NV-Mini Dx"},
      {"upload domain", {{"RunParameters.xml", "<a/>"}, {"RunInfo.xml", info}}, {"--upload-domain", "ht!tp://[bad"},
       "*** --upload-domain: invalid URL "},
      {"run id not UTF-8", {{"RunParameters.xml", "<a/>"}, {"RunInfo.xml", info}}, {"--run-id", "R\xff" "1"},
       "the text of --run-id is not valid UTF-8"},
      {"flowcell not UTF-8", {{"RunParameters.xml", "<a/>"}, {"RunInfo.xml", info}}, {"--flowcell", "F\xc3"},
       "the text of --flowcell is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "run");
    fs::create_directories(dir_ / "run");
    for (const auto& [n, b] : c.files) Write("run/" + n, b);
    emu().ClearRequests();
    std::vector<std::string> args = {"upload", "run", "-n", "exp-2", "-t", "NV-Arc", "--no-progress-bars"};
    // The case's options come after the defaults, so a second -t replaces NV-Arc: the unknown
    // instrument case relies on that.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back((dir_ / "run").string());
    Outcome got = Cav(args);
    EXPECT_EQ(got.status, 3);
    EXPECT_NE(got.err.find(c.error), std::string::npos) << got.err;
    // The emulator is not reset here, so the check is for this experiment name and not for an
    // empty collection.
    for (const auto& r : Items("/v2/runs")) EXPECT_NE(r.value("ExperimentName", ""), "exp-2");
  }
}

// The app result named name, or null.
json AppResultNamed(const json& results, const std::string& name) {
  // The comparison is exact and the first match is returned, so a test has to use a name that no
  // other dataset on the emulator has, or reset the emulator before the run.
  for (const auto& r : results) {
    if (r.value("Name", "") == name) return r;
  }
  // Null lets a caller tell "not created" from a record. Callers check is_null before reading the
  // Id, as [] on this value would only give another null.
  return json();
}

TEST_F(UploadTest, AFileWhoseRegistrationIsRefusedFailsTheCommandEveryRun) {
  // The refusal comes last, after every byte was stored: a file counts only
  // once it is registered, so no progress line counts a refused one, and no
  // run may take it for success.
  Write("reg/a.bin", std::string(1000, 'a'));
  Write("reg/b.bin", std::string(3000, 'b'));
  Write("regfq/S-R_S1_L001_R1_001.fastq.gz", Gzip(Reads(3, 1, 50)));
  emulator::Fault refused;
  // One fault is filled in here and used for two paths: the loop sets its path and count before
  // each AddFault, while the method, the status and the answer stay the same.
  refused.method = "POST";
  refused.status = 400;
  refused.body = R"({"ResponseStatus": {"ErrorCode": "BadRequest", "Message": "registration refused"}})";
  for (bool direct : {false, true}) {
    // A failure that is lost only under some order of events would slip through a single run, so
    // each mode is tried four times with a fresh emulator.
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(std::string(direct ? "direct" : "pre-signed") + " run " + std::to_string(run));
      emu().Reset();
      PointAt("http://" + peers_->gateDomain());
      Direct(direct);
      // Every registration of a dataset's file (and nothing else) is refused.
      refused.path = "/v1pre3/appresults/*";
      // -1 keeps the fault in force for the whole run, so both files are refused and neither can
      // be counted as uploaded.
      refused.times = -1;
      emu().AddFault(refused);
      Outcome got = Cav({"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", "reg",
                         "--no-progress-bars", (dir_ / "reg").string()});
      EXPECT_EQ(got.status, 3) << got.err;
      // Two files are being uploaded and either may be the first to fail, so the message is
      // matched up to the folder and then from ".bin", leaving out which of the two it was.
      EXPECT_NE(got.err.find("upload failed and marked aborted: " + (dir_ / "reg").string() + "/"), std::string::npos)
          << got.err;
      EXPECT_NE(got.err.find(".bin: registering "), std::string::npos) << got.err;
      EXPECT_NE(got.err.find("registration refused"), std::string::npos) << got.err;
      // Neither file was registered.
      EXPECT_EQ(got.out.find("Uploaded "), std::string::npos) << got.out;
      json created = AppResultNamed(Items(std::string("/v1pre3/projects/") + kProject + "/appresults"), "reg");
      ASSERT_FALSE(created.is_null());
      json session = Record("/v2/appsessions/" + created["AppSession"]["Id"].get<std::string>());
      EXPECT_EQ(session["ExecutionStatus"], "Aborted");
      // The session keeps the reason as well: a person who looks at it on the platform sees why
      // the upload was given up.
      EXPECT_NE(session.value("StatusSummary", "").find("registration refused"), std::string::npos) << session.dump();

      // FASTQ: the sample's one registration is refused; its metadata is not written.
      refused.path = "/v1pre3/samples/*";
      // Once is enough, as the sample has one file. It is also needed: the metadata update is a
      // POST to the same path, and with the fault used up it would succeed, so that NumReadsPF
      // would show a wrongly written update. A fault that stayed would hide it.
      refused.times = 1;
      emu().AddFault(refused);
      // The emulator is not reset before this second command. The fault on the dataset path is
      // still in place but does not match a sample's path.
      got = Cav({"upload", "dataset", "-p", kProject, "--no-progress-bars", (dir_ / "regfq").string()});
      EXPECT_EQ(got.status, 3) << got.err;
      EXPECT_NE(got.err.find("registration refused"), std::string::npos) << got.err;
      EXPECT_EQ(got.out.find("Uploaded "), std::string::npos) << got.out;
      json samples = SamplesNamed("S-R");
      ASSERT_EQ(samples.size(), 1u);
      json sample = Record("/v1pre3/samples/" + samples[0]["Id"].get<std::string>());
      EXPECT_EQ(sample.value("NumReadsPF", 0), 0) << "metadata written for a file that was never registered";
      session = Record("/v2/appsessions/" + samples[0]["AppSession"]["Id"].get<std::string>());
      EXPECT_EQ(session["ExecutionStatus"], "Aborted");
    }
  }
}

TEST_F(UploadTest, APartThatFailsForGoodFailsThePresignedUploadEveryRun) {
  Write("part/a.bin", std::string(5000, 'p'));
  // The result of the failing part has to reach the command whichever step finishes first, so the
  // same upload is repeated 16 times.
  for (int run = 0; run < 16; ++run) {
    SCOPED_TRACE(run);
    emu().Reset();
    // Part URLs of a scheme no client speaks: the part fails at once, for good.
    PointAt("nope://127.0.0.1:9");
    Outcome got = Cav({"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", "part",
                       "--no-progress-bars", (dir_ / "part").string()});
    EXPECT_EQ(got.status, 3) << got.err;
    EXPECT_NE(got.err.find("upload failed and marked aborted: "), std::string::npos) << got.err;
    // The dataset is created before any part is sent, so it has to exist even though not one byte
    // could be stored.
    json created = AppResultNamed(Items(std::string("/v1pre3/projects/") + kProject + "/appresults"), "part");
    ASSERT_FALSE(created.is_null());
    EXPECT_EQ(Record("/v2/appsessions/" + created["AppSession"]["Id"].get<std::string>())["ExecutionStatus"],
              "Aborted");
    EXPECT_EQ(Items("/v1pre3/appresults/" + created["Id"].get<std::string>() + "/files").size(), 0u);
    for (const auto& r : emu().Requests()) {
      // A POST to this path would tell the platform that the file is complete. The empty file list
      // alone would not show that such a call had been made.
      EXPECT_FALSE(r.method == "POST" && r.path.find("file-upload-info") != std::string::npos) << "completed";
    }
  }
}

TEST_F(UploadTest, EveryDryRunProgressLineIsPrintedInOrder) {
  Write("dryorder/S-K_S1_L001_R1_001.fastq.gz", Gzip(Reads(5, 1, 40)));
  Write("dryorder/S-K_S1_L001_R2_001.fastq.gz", Gzip(Reads(5, 2, 40)));
  // The order of the lines is what is tested, and a wrong order might come up only now and then;
  // hence the repeats.
  for (int run = 0; run < 15; ++run) {
    Outcome got = Cav({"upload", "dataset", "-p", kProject, "--dry-run", "--no-progress-bars",
                       (dir_ / "dryorder").string()});
    ASSERT_EQ(got.status, 0) << got.err;
    // The texts include their newline, so a line that another one was written into does not match.
    // With two files the first counts as 50.00 % and the second as 100.00 %.
    size_t one = got.out.find("Uploaded 1 / 2 files (50.00 %)\n");
    size_t two = got.out.find("Uploaded 2 / 2 files (100.00 %)\n");
    size_t dry = got.out.find("DRYRUN: would have uploaded sample: \"S-K\"; paired end; 5 clusters\n");
    // The three searches have to be checked before the comparisons: npos is the largest value
    // there is, so a missing second line would still satisfy "one is less than two".
    ASSERT_NE(one, std::string::npos) << "run " << run << ":\n" << got.out;
    ASSERT_NE(two, std::string::npos) << "run " << run << ":\n" << got.out;
    ASSERT_NE(dry, std::string::npos) << "run " << run << ":\n" << got.out;
    EXPECT_LT(one, two);
    // The sample's summary comes after the last file's line, because its cluster count needs both
    // files read to the end.
    EXPECT_LT(two, dry);
  }
}

// A store that takes part bodies and then holds them: never answering, or
// answering late (a while after the signal), or at once. Every part waits on
// its arrival until the test has counted the parts it expects and signals,
// so that a part counted after that was sent or retried after the signal.
// The proxy's waits share their state: a hold declared after its proxy lets
// the held parts go when it ends, before the proxy stops; a held part
// answers 503 by itself after a minute.
class PartHold {
 public:
  // kNeverAnswers keeps a part until Release and then answers 503, kSlow passes it to the store up
  // to 2 seconds after the signal, and kHealthy passes it on as soon as the arrival stall is open.
  enum Behaviour { kNeverAnswers, kSlow, kHealthy };
  explicit PartHold(Behaviour b) : behaviour_(b) {}
  ~PartHold() { Release(); }
  // A copy would share the events, and its destructor would let go the parts the original still
  // holds.
  PartHold(const PartHold&) = delete;
  PartHold& operator=(const PartHold&) = delete;

  void Attach(s3test::FaultProxy& proxy) {
    // The handler captures the shared state and the stall's hold and not this object, since proxy
    // threads may still be inside it when the PartHold is destroyed.
    proxy.SetFault([behaviour = behaviour_, arrival = arrived_.hold(), shared = shared_](const httplib::Request& req,
                                                                                          httplib::Response& res) {
      // Two kinds of PUT carry a part: a direct multipart upload has partNumber in its query, and
      // a pre-signed URL has its signature there. Requests of other kinds are passed on untouched,
      // so creating and aborting an upload work while the parts are held.
      bool part = req.target.find("partNumber=") != std::string::npos ||
                  req.target.find("X-Amz-Signature=") != std::string::npos;
      if (req.method != "PUT" || !part) return false;
      // The part is counted here and waits until the test has signalled, whatever the behaviour.
      arrival.Wait();
      if (behaviour == kHealthy) return false;
      if (behaviour == kSlow) {
        // Answered late, by the store: some time after the signal.
        shared->signalled.WaitFor(std::chrono::seconds(60));
        // This is a pause of at most 2 seconds that Release can cut short. The handler then
        // returns false, which lets the proxy pass the part on, so the answer is the store's own.
        shared->released.WaitFor(std::chrono::seconds(2));
        return false;
      }
      // The count goes up only when the full minute runs out before Release. A value above 0
      // therefore means that cav was still running, and waiting for the store, a minute later.
      if (!shared->released.WaitFor(std::chrono::seconds(60))) ++shared->timedOut;
      res.status = 503;
      return true;
    });
  }
  // Waits until n part bodies have reached the store (false after a minute).
  bool AwaitParts(int n) const { return arrived_.AwaitHeld(n); }
  // Called after the signal has been sent. It opens the arrival stall and starts the slow store's
  // clock but leaves "released" unset, so a store that never answers goes on holding its parts
  // until Release.
  void Signalled() {
    arrived_.Release();
    shared_->signalled.Set();
  }
  // A held part may be waiting at any of the three places, so all of them are opened. The test
  // calls this once itself and the destructor calls it again, so it has to be harmless when
  // repeated.
  void Release() {
    arrived_.Release();
    shared_->signalled.Set();
    shared_->released.Set();
  }
  int parts() const { return arrived_.held(); }
  int timedOut() const { return shared_->timedOut.load(); }

 private:
  // Held by shared_ptr so that it lives as long as the longest running handler. The counter is
  // atomic because several parts can time out on different proxy threads at once.
  struct Shared {
    cav::base::Event signalled;
    cav::base::Event released;
    std::atomic<int> timedOut{0};
  };
  Behaviour behaviour_;
  cav::testing::Stall arrived_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

TEST_F(UploadTest, AnInterruptCancelsEveryRequestAndCompletesNothing) {
  struct Case {
    const char* name;
    bool direct;
    PartHold::Behaviour store;
    int signal;
    size_t mib;
    // The signal waits for this number of parts. A number too high ends the case after a minute
    // without a signal; one too low lets a part of the first batch arrive later and be taken for
    // one sent after the signal.
    int held;  // the parts in flight at once, at the store before the signal
  };
  // 8 MiB: every part is handed over and the worker waits in Close when the
  // signal comes (pre-signed, the file goes whole as one part; direct, as two
  // parts at once); 21 MiB: the worker is still inside Write, two parts out.
  std::vector<Case> cases = {
      {"pre-signed, never answers, INT, closing", false, PartHold::kNeverAnswers, SIGINT, 8, 1},
      {"pre-signed, never answers, TERM, closing", false, PartHold::kNeverAnswers, SIGTERM, 8, 1},
      {"pre-signed, slow, closing", false, PartHold::kSlow, SIGINT, 8, 1},
      {"direct, never answers, INT, closing", true, PartHold::kNeverAnswers, SIGINT, 8, 2},
      {"direct, never answers, TERM, closing", true, PartHold::kNeverAnswers, SIGTERM, 8, 2},
      {"direct, slow, closing", true, PartHold::kSlow, SIGINT, 8, 2},
      {"pre-signed, never answers, INT, writing", false, PartHold::kNeverAnswers, SIGINT, 21, 2},
      {"direct, never answers, INT, writing", true, PartHold::kNeverAnswers, SIGINT, 21, 2},
  };
  // A healthy store is too quick for a small file: measured on request only.
  if (std::getenv("CAV_MEASURE_HEALTHY_INTERRUPT") != nullptr) {
    // Put in front of the others, so a measured run does its 400 MiB cases first and the content
    // left at the end is still the one of the last regular case.
    cases.insert(cases.begin(), {{"pre-signed, healthy", false, PartHold::kHealthy, SIGINT, 400, 2},
                                 {"direct, healthy", true, PartHold::kHealthy, SIGINT, 400, 2}});
  }
  std::string content;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is made anew only when the size changes: once for the 8 MiB cases and once for the
    // 21 MiB ones. The cases are ordered by size for this, and the runs after the loop compare
    // with the content left by the last of them.
    if (content.size() != c.mib * 1024 * 1024) {
      content = s3test::Bytes(c.mib * 1024 * 1024, 77);
      Write("int/big.bin", content);
    }
    emu().Reset();
    // The order of these two declarations matters. The hold is destroyed first and lets its parts
    // go, also when an assertion leaves the test early; otherwise the proxy would be stopped with
    // handlers still waiting.
    s3test::FaultProxy proxy(peers_->gatePort());
    PartHold hold(c.store);
    hold.Attach(proxy);
    PointAt("http://" + proxy.domain());
    // The direct credentials name the proxy as well, so that the parts are held in both modes.
    Direct(c.direct, proxy.domain());
    // With 5 MB parts and two at a time, a direct upload of 8 MiB has both its parts out at once.
    // The 21 MiB file needs five, so three are still unsent when the signal comes.
    std::vector<std::string> args = {"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", "int",
                                     "--concurrent-files", "1", "--concurrent-parts", "2", "--part-size-mb", "5",
                                     "--no-progress-bars", (dir_ / "int").string()};
    pid_t pid = Start(args);
    // The signal comes once every part in flight is at the store: a part
    // seen after it was sent or retried after the signal.
    if (!hold.AwaitParts(c.held)) {
      ::kill(pid, SIGKILL);
      // The killed process is waited for before FAIL, which returns from the test at once.
      Finish(pid);
      FAIL() << c.held << " parts in flight were expected at the store, " << hold.parts() << " came:\n"
             << proxy.log();
    }
    // Read before the signal is sent, so the comparison further down counts any part that arrives
    // from then on.
    int partsAtSignal = hold.parts();
    auto signalled = std::chrono::steady_clock::now();
    ::kill(pid, c.signal);
    // Only after the signal, so that no part can be answered before cav has been told to stop.
    hold.Signalled();
    Outcome got = Finish(pid);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    std::cout << "[ interrupt ] " << c.name << ": exit " << seconds << " s after the signal\n";
    // Read before the parts are let go, when cav has already ended: the count then covers exactly
    // the time in which it could have been waiting.
    int timedOut = hold.timedOut();
    hold.Release();

    EXPECT_EQ(got.status, 3) << got.err;
    EXPECT_NE(got.err.find("upload failed and marked aborted: User cancel"), std::string::npos) << got.err;
    EXPECT_EQ(timedOut, 0) << "cav waited for the store instead of obeying the signal";
    // (A healthy store may still take a part whose body was on its way.)
    if (c.store != PartHold::kHealthy) {
      EXPECT_EQ(hold.parts(), partsAtSignal) << "parts were sent or retried after the signal";
    }
    json created = AppResultNamed(Items(std::string("/v1pre3/projects/") + kProject + "/appresults"), "int");
    ASSERT_FALSE(created.is_null());
    json session = Record("/v2/appsessions/" + created["AppSession"]["Id"].get<std::string>());
    EXPECT_EQ(session["ExecutionStatus"], "Aborted");
    EXPECT_EQ(session["StatusSummary"], "User cancel");
    EXPECT_EQ(Items("/v1pre3/appresults/" + created["Id"].get<std::string>() + "/files").size(), 0u);
    for (const auto& r : emu().Requests()) {
      EXPECT_FALSE(r.method == "POST" && r.path.find("file-upload-info") != std::string::npos) << "completed";
    }
    std::string log = proxy.log();
    if (c.direct) {
      std::istringstream lines(log);
      for (std::string line; std::getline(lines, line);) {
        // In S3 a POST with uploadId= completes a multipart upload, while the POST that starts one
        // has no id yet. The log may therefore hold the second kind but not the first.
        EXPECT_FALSE(line.rfind("POST ", 0) == 0 && line.find("uploadId=") != std::string::npos) << "completed";
      }
      // Parts of an upload that is neither completed nor aborted stay in the store, so the DELETE
      // that removes them has to have been sent.
      EXPECT_NE(log.find("DELETE /"), std::string::npos) << "the multipart upload was not aborted:\n" << log;
    }
  }
  // A run after the interrupt uploads everything.
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "re-run, direct" : "re-run, pre-signed");
    emu().Reset();
    // These runs go straight to the gate without a proxy, with cav's default concurrency and part
    // size.
    PointAt("http://" + peers_->gateDomain());
    Direct(direct);
    Outcome got = Cav({"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", "again",
                       "--no-progress-bars", (dir_ / "int").string()});
    ASSERT_EQ(got.status, 0) << got.err;
    json created = AppResultNamed(Items(std::string("/v1pre3/projects/") + kProject + "/appresults"), "again");
    ASSERT_FALSE(created.is_null());
    std::string id = created["Id"];
    // The file on disk and this content are those of the last case above, 21 MiB, so the
    // interrupted upload and this one read the same file.
    EXPECT_TRUE(Object((direct ? "uploads/appresults/" : "platform/appresults/") + id + "/big.bin") == content);
  }
}


TEST_F(UploadTest, AnInterruptEndsAPlatformCallThatNeverAnswers) {
  enum Mode { kDataset, kFastq, kRun };
  struct Case {
    const char* name;
    Mode mode;
    bool direct;
    const char* method;
    const char* path;  // of the call that never answers; "*" ends a prefix
    bool created;      // the target exists by the time of that call
  };
  std::vector<Case> cases = {
      {"dataset creation", kDataset, false, "POST", "/v1pre3/projects/*", false},
      {"pre-signed: the file's URLs", kDataset, false, "GET", "/v2/appresults/*", true},
      {"pre-signed: the completion", kDataset, false, "POST", "/v2/appresults/*", true},
      {"pre-signed: the registration", kDataset, false, "POST", "/v1pre3/appresults/*", true},
      {"direct: the upload record", kDataset, true, "GET", "/v1pre3/appresults/*", true},
      {"direct: the registration", kDataset, true, "POST", "/v1pre3/appresults/*", true},
      {"FASTQ: sample creation", kFastq, false, "POST", "/v1pre3/projects/*", false},
      {"FASTQ pre-signed: the file's URLs", kFastq, false, "GET", "/v2/samples/*", true},
      {"FASTQ direct: the registration", kFastq, true, "POST", "/v1pre3/samples/*", true},
      {"run creation", kRun, false, "POST", "/v2/runs", false},
      {"run: marked uploading", kRun, false, "POST", "/v2/runs/*", true},
      {"run pre-signed: the file's URLs", kRun, false, "GET", "/v2/runs/*", true},
      {"run direct: the registration", kRun, true, "POST", "/v1pre3/runs/*", true},
  };
  Write("stall/data.bin", std::string(3000, 's'));
  Write("stallfq/S-H_S1_L001_R1_001.fastq.gz", Gzip(Reads(3, 1, 50)));
  Write("stallrun/RunInfo.xml",
        "<RunInfo><Run Id=\"261203_NV7001_0044_FCX03\" Number=\"44\"><Flowcell>FCX03</Flowcell></Run></RunInfo>\n");
  Write("stallrun/RunParameters.xml", "<RunParameters/>\n");
  Write("stallrun/Data/t_1_1101.sig", std::string(3000, 'c'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu().Reset();
    PointAt("http://" + peers_->gateDomain());
    Direct(c.direct);
    emulator::Fault never;
    never.method = c.method;
    never.path = c.path;
    never.hold = true;
    // Registrations are held all: where several files register at once, no
    // file may get through before the interrupt. Other calls are held once.
    never.times = std::string_view(c.name).ends_with("the registration") ? -1 : 1;
    // The fault has to be in place before cav starts, or the call it is meant for could be
    // answered normally.
    emu().AddFault(never);
    std::vector<std::string> args;
    if (c.mode == kDataset) {
      args = {"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", "stall", "--no-progress-bars",
              (dir_ / "stall").string()};
    } else if (c.mode == kFastq) {
      args = {"upload", "dataset", "-p", kProject, "--no-progress-bars", (dir_ / "stallfq").string()};
    } else {
      args = {"upload", "run", "-n", "exp-stall", "-t", "NV-Arc", "--no-progress-bars", (dir_ / "stallrun").string()};
    }
    std::string method = c.method, path = c.path;
    // The star is cut off and remembered. "/v2/runs" has to match exactly, while "/v2/runs/"
    // matches as a prefix; without the distinction the wait would not know creation from a later
    // call.
    bool prefix = path.back() == '*';
    if (prefix) path.pop_back();
    pid_t pid = Start(args);
    // The request has been received but will get no answer, so from here on cav can end only by
    // giving it up.
    bool held = emu().AwaitRequest(
        [method, path, prefix](const emulator::RecordedRequest& r) {
          return r.method == method && (prefix ? r.path.rfind(path, 0) == 0 : r.path == path);
        },
        std::chrono::minutes(1));
    if (!held) {
      ::kill(pid, SIGKILL);
      Outcome got = Finish(pid);
      FAIL() << "the call to hold never came:\n" << got.err;
    }
    // The only signal sent.
    auto signalled = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    // The wait is bounded, because a cav that ignored the signal would otherwise hold up the whole
    // test. Its time counts from just before the signal.
    cav::testing::TimedCavOutcome timed =
        cav::testing::WaitCavWithin(pid, dir_ / "home", signalled, std::chrono::seconds(30));
    const cav::testing::CavOutcome& got = timed.outcome;
    ASSERT_TRUE(timed.ended) << "cav was still running 30 s after the interrupt:\n" << got.err;
    std::cout << "[ interrupt ] " << c.name << ": exit " << timed.seconds << " s after the signal\n";
    // Much shorter than the 30 seconds allowed above: the longer bound is for telling a slow end
    // from none at all, this one is the requirement.
    EXPECT_LT(timed.seconds, 2.0) << got.err;
    EXPECT_EQ(got.status, 3) << got.err;
    EXPECT_NE(got.err.find("User cancel"), std::string::npos) << got.err;

    if (c.mode == kDataset) {
      json created = AppResultNamed(Items(std::string("/v1pre3/projects/") + kProject + "/appresults"), "stall");
      // One check for both directions: the dataset must exist if the held call comes after its
      // creation, and must not exist if the creation itself was held. In the second case there is
      // no session to look at and the loop goes on.
      ASSERT_EQ(created.is_null(), !c.created) << created.dump();
      if (!c.created) continue;
      EXPECT_NE(got.err.find("upload failed and marked aborted: User cancel"), std::string::npos) << got.err;
      EXPECT_EQ(Items("/v1pre3/appresults/" + created["Id"].get<std::string>() + "/files").size(), 0u);
      json session = Record("/v2/appsessions/" + created["AppSession"]["Id"].get<std::string>());
      EXPECT_EQ(session["ExecutionStatus"], "Aborted");
      EXPECT_EQ(session["StatusSummary"], "User cancel");
    } else if (c.mode == kFastq) {
      json samples = SamplesNamed("S-H");
      // A held creation has to leave no sample at all, not merely an aborted one.
      ASSERT_EQ(samples.size(), c.created ? 1u : 0u) << samples.dump();
      if (!c.created) continue;
      EXPECT_NE(got.err.find("upload failed and marked aborted: User cancel"), std::string::npos) << got.err;
      EXPECT_EQ(Items("/v1pre3/samples/" + samples[0]["Id"].get<std::string>() + "/files").size(), 0u);
      json session = Record("/v2/appsessions/" + samples[0]["AppSession"]["Id"].get<std::string>());
      EXPECT_EQ(session["ExecutionStatus"], "Aborted");
    } else {
      json run;
      for (const auto& r : Items("/v2/runs")) {
        if (r.value("ExperimentName", "") == "exp-stall") run = r;
      }
      ASSERT_EQ(run.is_null(), !c.created) << run.dump();
      if (!c.created) continue;
      json record = Record("/v2/runs/" + run["Id"].get<std::string>());
      // A run is checked by its own status, which must not have become Complete, and not by a
      // session as the other two kinds are.
      EXPECT_NE(record["Status"], "Complete") << record.dump();
      EXPECT_EQ(Items("/v1pre3/runs/" + record["V1Pre3Id"].get<std::string>() + "/files").size(), 0u);
    }
  }
}

TEST_F(UploadTest, AFailedUploadNamesItsLocalFile) {
  struct Case {
    const char* name;
    bool fastq;
    const char* store;  // where part URLs and direct uploads lead: the gate, or a scheme no client speaks
    bool wrongSecret;   // direct credentials the store refuses
    const char* cause;  // what follows the file's path
  };
  // Where the cause is empty only the file's path and a colon are required. A refusal by the store
  // has to go on with "S3 [", which shows that the store's own answer is passed on.
  std::vector<Case> cases = {
      {"direct, refused by the store", false, "gate", true, "S3 ["},
      {"pre-signed, the part fails", false, "nope://127.0.0.1:9", false, ""},
      {"FASTQ pre-signed, the part fails", true, "nope://127.0.0.1:9", false, ""},
  };
  Write("named/one.bin", std::string(2000, 'n'));
  Write("namedfq/S-N_S1_L001_R1_001.fastq.gz", Gzip(Reads(3, 1, 50)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu().Reset();
    std::string gate = "http://" + peers_->gateDomain();
    // A case says "gate" because the gate's port is not known until the test runs; the text is
    // replaced with the address here.
    PointAt(std::string(c.store) == "gate" ? gate : c.store);
    if (c.wrongSecret) {
      // The credentials are written by hand instead of through Direct, as they need a secret the
      // store does not know. All the rest is valid, so the signature is the one thing that can be
      // refused.
      emu().store().PutDocument("/_upload/direct", {{"AuthKey", s3test::kAccessKey},
                                                    {"AuthSecret", "not-the-secret"},
                                                    {"AuthToken", transfertest::kToken},
                                                    {"ExpiresOn", "2026-12-16T10:00:00Z"},
                                                    {"BucketName", transfertest::kTransferBucket},
                                                    {"EncryptionKeyId", ""},
                                                    {"EncryptionMethod", "AES256"},
                                                    {"ObjectStoreUrl", gate}});
    }
    // The command is given the folder, but the error has to name the file inside it, with its full
    // local path.
    fs::path local = c.fastq ? dir_ / "namedfq" / "S-N_S1_L001_R1_001.fastq.gz" : dir_ / "named" / "one.bin";
    std::vector<std::string> args = {"upload", "dataset", "-p", kProject, "--no-progress-bars"};
    if (!c.fastq) args.insert(args.end(), {"-t", "common.files"});
    args.push_back(local.parent_path().string());
    Outcome got = Cav(args);
    EXPECT_EQ(got.status, 3) << got.err;
    std::string named = "upload failed and marked aborted: " + local.string() + ": " + c.cause;
    EXPECT_NE(got.err.find(named), std::string::npos) << named << "\n" << got.err;
  }
}

// Direct-upload credentials that name a store of another scheme, or a
// bucket no store could serve, fail the upload naming what was refused,
// before any store request (none is retried, no name is looked up).
TEST_F(UploadTest, CredentialsNamingNoStoreOrBucketFailBeforeAnyStoreRequest) {
  // It lives through both cases and its count is not reset, so a request made in the first would
  // also fail the second. No fault is set: it is there to count.
  s3test::FaultProxy store(peers_->gatePort());  // counts what reaches the store
  // "named" is the start of the expected message, up to the value refused. The second case's
  // bucket name is 1 MiB of "b", so only its first letters are matched.
  struct Case {
    std::string store, bucket, named;
  } cases[] = {
      {"javascript:x", transfertest::kTransferBucket,
       "the direct-upload record's ObjectStoreUrl \"javascript:x\" is not an http or https address"},
      {"http://" + store.domain(), std::string(1 << 20, 'b'), "the direct-upload record's BucketName \"bbbb"},
  };
  Write("creds/one.bin", "some bytes");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store);
    emu().Reset();
    PointAt("http://" + store.domain());
    // Only the store's address and the bucket vary. The keys and the token are the right ones, so
    // a refusal cannot come from the signature.
    emu().store().PutDocument("/_upload/direct", {{"AuthKey", s3test::kAccessKey},
                                                  {"AuthSecret", s3test::kSecretKey},
                                                  {"AuthToken", transfertest::kToken},
                                                  {"ExpiresOn", "2026-12-16T10:00:00Z"},
                                                  {"BucketName", c.bucket},
                                                  {"EncryptionKeyId", ""},
                                                  {"EncryptionMethod", "AES256"},
                                                  {"ObjectStoreUrl", c.store}});
    Outcome got = Cav({"upload", "dataset", "-p", kProject, "--no-progress-bars", "-t", "common.files",
                       (dir_ / "creds").string()});
    EXPECT_EQ(got.status, 3) << got.err;
    // The text is cut to 4000 characters because the message may repeat a bucket name of a million
    // of them.
    EXPECT_NE(got.err.find(c.named), std::string::npos) << got.err.substr(0, 4000);
    EXPECT_EQ(store.count(), 0) << store.log();
  }
}

// A local path that is not UTF-8 outside the target path (a target path
// that is not is refused before anything is created): when the upload
// fails, it names the file (escaped), and its session is still closed as
// aborted, with that text escaped, so that nothing is left running.
TEST_F(UploadTest, ANameThatIsNotUTF8AbortsTheUploadNamingTheFile) {
  struct Case {
    const char* name;
    bool fastq;
    bool direct;
    std::string folder, file;  // the folder holds the file
    const char* store;         // "gate", or part URLs of a scheme no client speaks
  };
  // The bad byte is in the folder's name and the file's own name is plain ASCII. The path in the
  // target is therefore valid and the upload gets as far as its first part, which fails because of
  // the scheme.
  const std::vector<Case> cases = {
      {"a FASTQ folder's name, the part fails", true, false, "d\xff", "S-U_S1_L001_R1_001.fastq.gz",
       "nope://127.0.0.1:9"},
      {"a folder's name, the part fails", false, false, "g\xff", "ok.txt", "nope://127.0.0.1:9"},
  };
  const std::string fastq = Gzip(Reads(3, 1, 50));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu().Reset();
    std::string gate = "http://" + peers_->gateDomain();
    PointAt(std::string(c.store) == "gate" ? gate : c.store);
    Direct(c.direct);
    fs::remove_all(dir_ / c.folder);
    Write(fs::path(c.folder) / c.file, c.fastq ? fastq : std::string("some bytes"));
    // The session is found by what is new, so the same check serves the FASTQ sample and the
    // generic dataset.
    std::set<std::string> before = SessionIds();
    std::vector<std::string> args = {"upload", "dataset", "-p", kProject, "--no-progress-bars"};
    if (!c.fastq) args.insert(args.end(), {"-t", "common.files", "--name", "okname"});
    args.push_back((dir_ / c.folder).string());
    Outcome got = Cav(args);
    EXPECT_EQ(got.status, 3) << got.err;
    // The expected text is made with the same escaping cav uses, from the raw path. The error
    // output and the session's summary are both searched for it.
    const std::string local = base::EscapeInvalid((dir_ / c.folder / c.file).string());
    EXPECT_NE(got.err.find("upload failed and marked aborted: " + local + ": "), std::string::npos)
        << local << "\n" << got.err;
    // A mention of this field in the errors would mean that closing the session had been refused
    // over its text.
    EXPECT_EQ(got.err.find("StatusSummary"), std::string::npos) << got.err;
    json sessions = SessionsSince(before);
    ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
    json session = Record("/v2/appsessions/" + sessions[0]["Id"].get<std::string>());
    EXPECT_EQ(session["ExecutionStatus"], "Aborted") << session.dump();
    EXPECT_NE(session.value("StatusSummary", "").find(local), std::string::npos) << session.dump();
    if (!c.fastq) {
      json created = AppResultNamed(Items(std::string("/v1pre3/projects/") + kProject + "/appresults"), "okname");
      ASSERT_FALSE(created.is_null());
      EXPECT_EQ(Items("/v1pre3/appresults/" + created["Id"].get<std::string>() + "/files").size(), 0u);
    }
  }
}

// Without --name the dataset would be named after the file: the file's
// target path, and so that name, is refused before anything is created,
// naming the file.
TEST_F(UploadTest, ADatasetNameTakenFromANameThatIsNotUTF8IsRefusedFirst) {
  Write("utfname/f\xffz.txt", "some bytes");
  Write("utfnames/f\xffz.txt", "some bytes");
  Write("utfnames/g.txt", "more bytes");
  // One file alone and one with a second, valid file beside it: the bad name has to be refused
  // even where another file could have been uploaded.
  for (const char* folder : {"utfname", "utfnames"}) {
    SCOPED_TRACE(folder);
    emu().ClearRequests();
    std::set<std::string> before = SessionIds();
    Outcome got = Cav({"upload", "dataset", "-p", kProject, "-t", "common.files", "--no-progress-bars",
                       (dir_ / folder).string()});
    EXPECT_EQ(got.status, 3) << got.err;
    const std::string local = base::EscapeInvalid((dir_ / folder / "f\xffz.txt").string());
    // The raw byte appears in the message as the four characters \xff, in the local path as well
    // as in the path in the target.
    EXPECT_NE(got.err.find("*** refusing to upload " + local + ": its path in the target, \"f\\xffz.txt\", is not "
                           "valid UTF-8 ***"),
              std::string::npos)
        << got.err;
    EXPECT_FALSE(AnythingPosted());
    EXPECT_EQ(SessionsSince(before).size(), 0u);
  }
}

// What the command line gives is checked before anything is created on the
// platform, in both upload types, and the error names the option.
TEST_F(UploadTest, ALabelOrUploadDomainThatCannotBeUsedCreatesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string error;
  };
  // The label's literal is in two pieces because a hex escape takes in every hex digit after it:
  // written as one, the "e" of "el" would become part of the escape. The last case's port is above
  // 65535, the highest there is.
  const std::vector<Case> cases = {
      {"label", {"-l", "lab\xff" "el"}, "*** the text of --appsession-label is not valid UTF-8 ***"},
      {"upload domain", {"--upload-domain", "ht!tp://[bad"}, "*** --upload-domain: invalid URL "},
      {"upload domain's port", {"--upload-domain", "https://store.example:99999"}, "*** --upload-domain: invalid URL "},
  };
  // One file serves both types: it is a valid FASTQ file, and as a generic file it needs no
  // particular name.
  Write("opts/S-O_S1_L001_R1_001.fastq.gz", Gzip(Reads(2, 1, 30)));
  for (const auto& c : cases) {
    for (bool fastq : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fastq ? ", FASTQ" : ", generic"));
      emu().Reset();
      std::set<std::string> before = SessionIds();
      std::vector<std::string> args = {"upload", "dataset", "-p", kProject, "--no-progress-bars"};
      if (!fastq) args.insert(args.end(), {"-t", "common.files", "--name", "opts-ds"});
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back((dir_ / "opts").string());
      Outcome got = Cav(args);
      EXPECT_EQ(got.status, 3) << got.err;
      EXPECT_NE(got.err.find(c.error), std::string::npos) << got.err;
      EXPECT_FALSE(AnythingPosted());
      EXPECT_EQ(SessionsSince(before).size(), 0u);
      // Both kinds of target are looked for in each case, whatever the type, so a sample made in
      // generic mode would be noticed too.
      EXPECT_EQ(SamplesNamed("S-O").size(), 0u);
      EXPECT_TRUE(AppResultNamed(Items(std::string("/v1pre3/projects/") + kProject + "/appresults"), "opts-ds")
                      .is_null());
    }
  }
}

// The warning about a half-given pair of concurrency options is told once,
// on the console and in the log, whatever the type and however many targets.
TEST_F(UploadTest, TheHalfGivenConcurrencyWarningIsToldOnce) {
  // Two samples, one of them paired, so that in FASTQ mode there are several targets for which the
  // warning could have been repeated.
  Write("warn/S-W1_S1_L001_R1_001.fastq.gz", Gzip(Reads(2, 1, 30)));
  Write("warn/S-W1_S1_L001_R2_001.fastq.gz", Gzip(Reads(2, 2, 30)));
  Write("warn/S-W2_S2_L001_R1_001.fastq.gz", Gzip(Reads(2, 1, 30)));
  struct Case {
    std::vector<std::string> options;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {{"--concurrent-files", "3"}, "ignoring 'concurrent-files' options without 'concurrent-parts'"},
      {{"--concurrent-parts", "5"}, "ignoring 'concurrent-parts' options without 'concurrent-files'"},
  };
  const fs::path log = dir_ / "upload.log";
  for (const auto& c : cases) {
    for (bool fastq : {false, true}) {
      SCOPED_TRACE(c.options[0] + (fastq ? ", FASTQ" : ", generic"));
      // The log is removed before each run, or a warning from the run before could be counted
      // again.
      fs::remove(log);
      std::vector<std::string> args = {"-v", "-v", "--log", log.string(), "upload", "dataset", "-p", kProject,
                                       "--dry-run", "--no-progress-bars"};
      if (!fastq) args.insert(args.end(), {"-t", "common.files", "--name", "warned"});
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back((dir_ / "warn").string());
      Outcome got = Cav(args);
      ASSERT_EQ(got.status, 0) << got.err;
      std::ifstream in(log);
      // The extra parentheses around the first iterator keep the line from being read as the
      // declaration of a function.
      std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const std::string* text : {&got.err, &logged}) {
        size_t first = text->find(c.warning);
        EXPECT_NE(first, std::string::npos) << *text;
        // The first and the last occurrence are at the same place exactly when there is one. Both
        // would be npos if there were none, which is why the check above is needed as well.
        EXPECT_EQ(first, text->rfind(c.warning)) << "told more than once:\n" << *text;
      }
    }
  }
}

// A session that cannot be marked aborted ends the command with that
// failure, and the upload's own failure is told before it.
TEST_F(UploadTest, AnUploadFailureIsToldWhenItsSessionCannotBeClosed) {
  Write("noclose/a.bin", std::string(1000, 'a'));
  emulator::Fault refused;
  // The same fault is registered twice with different paths and messages: first the file's
  // registration is refused, then the change of the session that would mark it aborted.
  refused.method = "POST";
  refused.status = 400;
  refused.times = -1;
  refused.path = "/v1pre3/appresults/*";
  refused.body = R"({"ResponseStatus": {"ErrorCode": "BadRequest", "Message": "registration refused"}})";
  emu().AddFault(refused);
  refused.path = "/v2/appsessions/*";
  refused.body = R"({"ResponseStatus": {"ErrorCode": "BadRequest", "Message": "session closed for changes"}})";
  emu().AddFault(refused);
  Outcome got = Cav({"upload", "dataset", "-t", "common.files", "-p", kProject, "--name", "noclose",
                     "--no-progress-bars", (dir_ / "noclose").string()});
  EXPECT_EQ(got.status, 3) << got.err;
  // The wording differs from the usual "upload failed and marked aborted", since nothing could be
  // marked. The last check makes sure that the usual text is not printed.
  size_t told = got.err.find("upload failed: " + (dir_ / "noclose" / "a.bin").string() + ": registering ");
  size_t ended = got.err.find("*** BadRequest: session closed for changes ***");
  EXPECT_NE(told, std::string::npos) << got.err;
  EXPECT_NE(ended, std::string::npos) << got.err;
  // The upload's own failure has to come first, and the error that ends the command, set between
  // stars, after it.
  EXPECT_LT(told, ended) << got.err;
  EXPECT_EQ(got.err.find("marked aborted"), std::string::npos) << got.err;
}

// A refused metadata update after a sample's files went up aborts that
// sample's session, the later samples still go up, and the command fails
// with the update's error naming the sample. Each refusal is told once.
TEST_F(UploadTest, ARefusedMetadataUpdateFailsTheCommandAfterTheLaterSamples) {
  const std::set<std::string> refused = {"S-M1", "S-M3"};
  // The metadata update is the sample's POST without files.
  emu().AddRoute("POST", "/v1pre3/samples/{id}", [refused](emulator::Call& call) -> std::optional<emulator::Reply> {
    auto body = call.Json();
    // An empty answer from the route leaves the request to the emulator's normal handling. A body
    // with "Files" is the registration of a file, which has to succeed so that the sample fails at
    // its metadata alone.
    if (!body || !body->is_object() || body->contains("Files")) return std::nullopt;
    if (refused.count(body->value("SampleId", "")) == 0) return std::nullopt;
    return emulator::Fail(call, 400, "BadRequest", "metadata refused");
  });
  // The sample that succeeds is between two that are refused: it shows that the first refusal does
  // not stop the run, and the third shows what happens to a second refusal.
  for (const char* name : {"S-M1", "S-M2", "S-M3"}) {
    Write(std::string("meta/") + name + "_S1_L001_R1_001.fastq.gz", Gzip(Reads(3, 1, 50)));
  }
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "pre-signed");
    // The route was added once, before the loop, and has to stay in force after this reset: both
    // modes expect the refusals.
    emu().Reset();
    PointAt("http://" + peers_->gateDomain());
    Direct(direct);
    Outcome got = Cav({"upload", "dataset", "-p", kProject, "--no-progress-bars", (dir_ / "meta").string()});
    EXPECT_EQ(got.status, 3) << got.err;
    const std::string first = "Failed to update the metadata of sample \"S-M1\": BadRequest: metadata refused";
    const std::string later = "Failed to update the metadata of sample \"S-M3\": BadRequest: metadata refused";
    // The first refusal is the error the command ends with and stands between stars. The one for
    // S-M3 is expected without them.
    EXPECT_NE(got.err.find("*** " + first + " ***"), std::string::npos) << got.err;
    EXPECT_NE(got.err.find(later), std::string::npos) << got.err;
    for (const std::string& told : {first, later}) {
      // Equal positions of the first and the last match mean that the text occurs once. That it
      // occurs at all was checked just before.
      EXPECT_EQ(got.err.find(told), got.err.rfind(told)) << "told more than once: " << told << "\n" << got.err;
    }
    for (const char* name : {"S-M1", "S-M2", "S-M3"}) {
      SCOPED_TRACE(name);
      EXPECT_NE(got.out.find(std::string("Creating sample: ") + name + "\n"), std::string::npos) << got.out;
      json samples = SamplesNamed(name);
      ASSERT_EQ(samples.size(), 1u);
      std::string id = samples[0]["Id"];
      // The file is there in all three samples, refused or not: it was registered before the
      // metadata update was tried.
      EXPECT_EQ(Items("/v1pre3/samples/" + id + "/files").size(), 1u) << "the sample's file went up";
      json sample = Record("/v1pre3/samples/" + id);
      json session = Record("/v2/appsessions/" + samples[0]["AppSession"]["Id"].get<std::string>());
      if (refused.count(name)) {
        EXPECT_EQ(sample.value("NumReadsPF", 0), 0);
        EXPECT_EQ(session["ExecutionStatus"], "Aborted") << session.dump();
        // The session's summary is the bare error, without the words about the sample that the
        // command line adds.
        EXPECT_EQ(session["StatusSummary"], "BadRequest: metadata refused") << session.dump();
      } else {
        EXPECT_EQ(sample.value("NumReadsPF", 0), 3);
        EXPECT_EQ(session["ExecutionStatus"], "Complete") << session.dump();
        // The name can be written out because S-M2 is the one sample whose update is accepted.
        EXPECT_EQ(session["StatusSummary"], "Finished uploading S-M2");
      }
    }
  }
}

}  // namespace
}  // namespace cav::handlers::transfer

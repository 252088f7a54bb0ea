// What the upload commands gather and check before anything is created,
// through the cav binary against the emulator and s3rver behind the gate:
// inputs that cannot go up (not regular files, links that cannot be
// resolved, files too large, target paths that are not valid UTF-8 or
// taken twice, an upload domain that is no HTTP address) are refused at
// once, naming them, with nothing created on the platform; links to folders
// are passed over with a warning. Also what such a command prints at its
// end: the app session as it ended, and a dry run's failure.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "cartavokit/io/transfer_peers.h"
#include "handlers/transfer/sources.h"
#include "handlers/vfastq/gz.h"
#include "support/cav_process.h"
#include "support/test_dir.h"

namespace cav::handlers::transfer::gathering {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vfastq::testing::Gzip;
using vfastq::testing::Reads;

// DatasetArgs passes it to -p, and the project paths read back from the emulator use the same id,
// so the listings cover exactly the project the commands upload into.
constexpr const char* kProject = "351862511";
// Shared by the run folders below. The run in the linked-folder test goes up with it, so in the
// other run cases the refusal comes from the input under test and not from this text.
const std::string kRunInfo = "<RunInfo><Run Id=\"R-9\" Number=\"4\"><Flowcell>FC-9</Flowcell></Run></RunInfo>";

// Fixture that gives each test a fresh dir_, with the inputs and the command's home folder side by
// side in it. The helpers that make inputs take a path relative to dir_ and return the full one,
// because the expected messages quote the full path.
class GatherTest : public transfertest::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    dir_ = cav::testing::FreshTestDir("cav-gather-");
    fs::create_directories(dir_ / "home");
  }
  void TearDown() override {
    // The error code overload keeps a failed removal from throwing out of TearDown, so the base
    // class is still torn down.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    TransferTest::TearDown();
  }

  fs::path Write(const fs::path& rel, const std::string& bytes) {
    fs::create_directories((dir_ / rel).parent_path());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out. Binary mode keeps gzip bytes unchanged, and an existing
    // file is overwritten.
    std::ofstream(dir_ / rel, std::ios::binary) << bytes;
    return dir_ / rel;
  }
  fs::path Fifo(const fs::path& rel) {
    fs::create_directories((dir_ / rel).parent_path());
    // mkfifo fails when the name exists already, so a case that runs twice needs dir_ emptied in
    // between.
    EXPECT_EQ(::mkfifo((dir_ / rel).c_str(), 0600), 0) << std::strerror(errno);
    return dir_ / rel;
  }
  fs::path Link(const fs::path& rel, const std::string& target) {
    fs::create_directories((dir_ / rel).parent_path());
    // The target is stored as given and need not exist. A relative one is resolved from the link's
    // own folder: "b" stored at loop/a means loop/b.
    fs::create_symlink(target, dir_ / rel);
    return dir_ / rel;
  }
  // A socket bound at rel; the descriptor stays open with the test.
  fs::path Socket(const fs::path& rel) {
    fs::create_directories((dir_ / rel).parent_path());
    fs::path p = dir_ / rel;
    // Zeroed at the start, so the bounded copy below, which leaves the last byte alone, ends in a
    // terminator.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array, and the strict comparison leaves room for the terminator.
    // Paths passed to this helper therefore have to stay short. EXPECT is used because ASSERT
    // cannot return from a function that has a value to give.
    EXPECT_LT(p.string().size(), sizeof addr.sun_path);
    std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    sockets_.push_back(fd);
    return p;
  }
  // A sparse file of size bytes, or an empty path when the file system
  // holds none so large.
  fs::path Sparse(const fs::path& rel, std::uintmax_t size) {
    // One byte is written, then the file is extended to size as a hole, so terabytes need hardly
    // any disk space. Where the file system refuses that length, the empty path tells the caller
    // to skip its case.
    fs::path p = Write(rel, "x");
    std::error_code ec;
    fs::resize_file(p, size, ec);
    if (ec) return {};
    return p;
  }

  // Runs the real binary as a process of its own, so the tests judge only its exit status, its two
  // output streams and what the emulator holds afterwards.
  cav::testing::CavOutcome Cav(const std::vector<std::string>& args) {
    return cav::testing::RunCav(CAV_BINARY, dir_ / "home", args,
                                CavEnv());
  }

  json Items(const std::string& path) {
    // Reads the emulator's store object directly instead of sending a request. A page without
    // "Items" becomes an empty array, so callers can loop over the result unchecked.
    auto page = emu().store().Page(path, {}, false);
    return page.payload.contains("Items") ? page.payload["Items"] : json::array();
  }
  json Record(const std::string& path) { return emu().store().Get(path).value_or(json::object()); }

  // Whether the emulator was asked to create or change anything.
  std::vector<std::string> Posted() {
    std::vector<std::string> out;
    for (const auto& r : emu().Requests()) {
      // Lookups by GET are allowed before a refusal and are left out. Keeping the paths, not just
      // a count, lets a failed comparison show what was sent.
      if (r.method == "POST") out.push_back(r.path);
    }
    return out;
  }

  // The ids of every app session, run and dataset the emulator holds.
  std::set<std::string> Created() {
    // The kind is put before each id so that equal ids of different kinds remain separate entries.
    // Callers compare two snapshots, so whatever the emulator held beforehand does not matter.
    std::set<std::string> ids;
    for (const auto& s : Items("/v2/appsessions")) ids.insert("session " + s.value("Id", ""));
    for (const auto& r : Items("/v2/runs")) ids.insert("run " + r.value("Id", ""));
    for (const auto& a : Items(std::string("/v1pre3/projects/") + kProject + "/appresults")) {
      ids.insert("dataset " + a.value("Id", ""));
    }
    for (const auto& s : Items(std::string("/v1pre3/projects/") + kProject + "/samples")) {
      ids.insert("sample " + s.value("Id", ""));
    }
    return ids;
  }

  ~GatherTest() override {
    // Closing a descriptor does not delete the socket's file; that goes with dir_. The socket case
    // adds one descriptor per store mode, and all stay open until the fixture is destroyed.
    for (int fd : sockets_) ::close(fd);
  }

  fs::path dir_;
  std::vector<int> sockets_;
};

// The fixed options come first and extra is appended in order, so a case can end its list with the
// input paths.
std::vector<std::string> DatasetArgs(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"upload", "dataset", "-p", kProject, "--no-progress-bars"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::vector<std::string> RunArgs(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"upload", "run", "-n", "exp-gather", "-t", "NV-Arc", "--no-progress-bars"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Every refusal comes before the first request that creates anything, in
// both modes of the store, and the command ends at once (a named pipe is
// never opened, so nothing waits for its other end).
TEST_F(GatherTest, WhatCannotGoUpIsRefusedBeforeAnythingIsCreated) {
  struct Case {
    const char* name;
    // Makes the inputs; gives the command's arguments and the error's text,
    // or no arguments to skip the case (with the reason as the error).
    std::function<std::pair<std::vector<std::string>, std::string>()> make;
  };
  // Real gzipped reads, so the two files that share a target path give no other reason to be
  // refused.
  const std::string fq = Gzip(Reads(2, 1, 30));
  // The lambdas capture by reference and run later, inside the loop below, while fq and the
  // fixture are still alive. Each one builds its inputs anew every time it is called.
  const std::vector<Case> cases = {
      {"a folder holding a named pipe",
       [&] {
         // An ordinary file beside the pipe shows that one bad entry refuses the whole folder,
         // rather than being left out of it.
         Write("f1/a.txt", "aa");
         fs::path p = Fifo("f1/b.pipe");
         return std::make_pair(DatasetArgs({"-t", "common.files", (dir_ / "f1").string()}),
                               "refusing to upload " + p.string() + ": it is a named pipe, not a regular file");
       }},
      {"a named pipe given itself",
       [&] {
         fs::path p = Fifo("f2/b.pipe");
         return std::make_pair(DatasetArgs({"-t", "common.files", p.string()}),
                               "refusing to upload " + p.string() + ": it is a named pipe, not a regular file");
       }},
      {"a FASTQ name on a named pipe",
       [&] {
         // The name fits the FASTQ pattern and no type is given, so the refusal has to come before
         // anything tries to read the pipe as gzip.
         fs::path p = Fifo("f3/S-P_S1_L001_R1_001.fastq.gz");
         return std::make_pair(DatasetArgs({(dir_ / "f3").string()}),
                               "refusing to upload " + p.string() + ": it is a named pipe, not a regular file");
       }},
      {"a socket in a folder walked recursively",
       [&] {
         Write("f4/a.txt", "aa");
         // The socket lies one level down, so only --recursive reaches it.
         fs::path p = Socket("f4/in/s");
         return std::make_pair(DatasetArgs({"-t", "common.files", "--recursive", (dir_ / "f4").string()}),
                               "refusing to upload " + p.string() + ": it is a socket, not a regular file");
       }},
      {"a device",
       [&] {
         return std::make_pair(DatasetArgs({"-t", "common.files", "/dev/null"}),
                               std::string("refusing to upload /dev/null: it is a character device, not a regular file"));
       }},
      {"a link to a named pipe",
       [&] {
         // The pipe itself lies outside the folder given, f5/in, so only the link is met there.
         // The message names the link but describes what it leads to.
         Fifo("f5/target.pipe");
         fs::path p = Link("f5/in/link", (dir_ / "f5/target.pipe").string());
         return std::make_pair(DatasetArgs({"-t", "common.files", (dir_ / "f5/in").string()}),
                               "refusing to upload " + p.string() + ": it is a named pipe, not a regular file");
       }},
      {"a link loop",
       [&] {
         Write("loop/ok.txt", "ok");
         // a leads to b and b back to a. Both are equally broken, yet the message is expected to
         // name a, so this case also depends on the order in which entries are checked. Its ending
         // is the system's text for ELOOP.
         fs::path a = Link("loop/a", "b");
         Link("loop/b", "a");
         return std::make_pair(
             DatasetArgs({"-t", "common.files", (dir_ / "loop").string()}),
             "refusing to upload " + a.string() + ": the symbolic link cannot be resolved: Too many levels of symbolic links");
       }},
      {"a link to nothing",
       [&] {
         fs::path a = Link("gone/a.txt", "nowhere.txt");
         return std::make_pair(
             DatasetArgs({"-t", "common.files", (dir_ / "gone").string()}),
             "refusing to upload " + a.string() + ": the symbolic link cannot be resolved: No such file or directory");
       }},
      {"two files with one target path",
       [&] {
         // Files given one by one keep only their file name in the target, so d1/a.txt and
         // d2/a.txt both become a.txt. The message names them in the order given.
         fs::path one = Write("two/d1/a.txt", "one"), two = Write("two/d2/a.txt", "two");
         return std::make_pair(DatasetArgs({"-t", "common.files", one.string(), two.string()}),
                               "refusing to upload " + one.string() + " and " + two.string() +
                                   ": both have the path \"a.txt\" in the target, which holds one file per path");
       }},
      {"two FASTQ files of one sample with one target path",
       [&] {
         // The target path expected here is the bare file name although the files are found by a
         // recursive walk. The generic upload in the linked-folder test keeps sub/b.txt instead.
         fs::path one = Write("twofq/d1/S-T_S1_L001_R1_001.fastq.gz", fq);
         fs::path two = Write("twofq/d2/S-T_S1_L001_R1_001.fastq.gz", fq);
         return std::make_pair(DatasetArgs({"--recursive", (dir_ / "twofq").string()}),
                               "refusing to upload " + one.string() + " and " + two.string() +
                                   ": both have the path \"S-T_S1_L001_R1_001.fastq.gz\" in the target");
       }},
      {"a file name that is not UTF-8, with a dataset name",
       [&] {
         // The escape ends before z, which is no hex digit, so the name holds the single byte
         // 0xFF. That byte never occurs in valid UTF-8, and the message shows it as the four
         // characters \xff.
         fs::path p = Write("utf/f\xffz.txt", "some bytes");
         return std::make_pair(DatasetArgs({"-t", "common.files", "--name", "okname", (dir_ / "utf").string()}),
                               "refusing to upload " + base::EscapeInvalid(p.string()) +
                                   ": its path in the target, \"f\\xffz.txt\", is not valid UTF-8");
       }},
      {"a file over 5 TiB",
       [&]() -> std::pair<std::vector<std::string>, std::string> {
         // 6 x 2^40 is 6597069766656, the count in the message, and exceeds 5 x 2^40 =
         // 5497558138880. The shift is done in uintmax_t because the result does not fit an int.
         fs::path p = Sparse("big/huge.bin", std::uintmax_t{6} << 40);
         if (p.empty()) return {{}, "the file system here holds no sparse file of 6 TiB"};
         return {DatasetArgs({"-t", "common.files", (dir_ / "big").string()}),
                 "refusing to upload " + p.string() + ": it holds 6597069766656 bytes, more than one file may (5 TiB)"};
       }},
      {"an upload domain of another scheme",
       [&] {
         Write("dom/a.txt", "aa");
         return std::make_pair(DatasetArgs({"-t", "common.files", "--upload-domain", "ftp://x.example",
                                            (dir_ / "dom").string()}),
                               std::string("--upload-domain: \"ftp://x.example\" is not an http or https URL with a host"));
       }},
      {"an upload domain that is no URL",
       [&] {
         // No type is given and a.txt is no FASTQ name, yet the error expected is the one about
         // the domain, so that has to be reported ahead of any complaint about the files.
         Write("dom/a.txt", "aa");
         return std::make_pair(DatasetArgs({"--upload-domain", "not a url", (dir_ / "dom").string()}),
                               std::string("--upload-domain: \"not a url\" is not an http or https URL with a host"));
       }},
      {"an upload domain without a host",
       [&] {
         Write("dom/a.txt", "aa");
         return std::make_pair(DatasetArgs({"-t", "common.files", "--upload-domain", "http://",
                                            (dir_ / "dom").string()}),
                               std::string("--upload-domain: \"http://\" is not an http or https URL with a host"));
       }},
      {"a run folder holding a named pipe",
       [&] {
         Write("run1/RunInfo.xml", kRunInfo);
         Write("run1/RunParameters.xml", "<a/>");
         // Both XML files are in place, so the pipe is the only obstacle. It lies in a sub-folder
         // and is found without --recursive.
         fs::path p = Fifo("run1/Logs/tail.pipe");
         return std::make_pair(RunArgs({(dir_ / "run1").string()}),
                               "refusing to upload " + p.string() + ": it is a named pipe, not a regular file");
       }},
      {"a run folder holding a link loop",
       [&] {
         Write("run2/RunInfo.xml", kRunInfo);
         Write("run2/RunParameters.xml", "<a/>");
         fs::path a = Link("run2/Data/a", "b");
         Link("run2/Data/b", "a");
         return std::make_pair(
             RunArgs({(dir_ / "run2").string()}),
             "refusing to upload " + a.string() + ": the symbolic link cannot be resolved: Too many levels of symbolic links");
       }},
      {"two run folders with one target path",
       [&] {
         // Each folder is complete in itself, but paths are taken relative to the folder given, so
         // run3a/RunInfo.xml and run3b/RunInfo.xml both become RunInfo.xml. RunParameters.xml
         // clashes too; the message is expected to name RunInfo.xml.
         for (const char* f : {"run3a", "run3b"}) {
           Write(std::string(f) + "/RunInfo.xml", kRunInfo);
           Write(std::string(f) + "/RunParameters.xml", "<a/>");
         }
         return std::make_pair(RunArgs({(dir_ / "run3a").string(), (dir_ / "run3b").string()}),
                               "refusing to upload " + (dir_ / "run3a/RunInfo.xml").string() + " and " +
                                   (dir_ / "run3b/RunInfo.xml").string() + ": both have the path \"RunInfo.xml\"");
       }},
      {"run parameters that never end",
       [&] {
         Write("run4/RunInfo.xml", kRunInfo);
         // Reading /dev/zero never reaches an end, so a limit on its reported size would not help;
         // the kind of file has to be checked before reading.
         return std::make_pair(RunArgs({"--run-parameters", "/dev/zero", (dir_ / "run4").string()}),
                               std::string("failed reading \"/dev/zero\": refusing to read /dev/zero: it is a character "
                                           "device, not a regular file"));
       }},
      {"run parameters on a named pipe",
       [&] {
         Write("run5/RunInfo.xml", kRunInfo);
         // The text expected is "refusing to read", not "refusing to upload": the command needs
         // the content of this file itself, and that need meets the pipe first.
         fs::path p = Fifo("run5/RunParameters.xml");
         return std::make_pair(RunArgs({(dir_ / "run5").string()}),
                               "refusing to read " + p.string() + ": it is a named pipe, not a regular file");
       }},
      {"run information over 64 MiB",
       [&] {
         Write("run6/RunParameters.xml", "<a/>");
         fs::path p = Write("run6/RunInfo.xml", kRunInfo);
         // One byte over the limit: 64 x 2^20 = 67108864, plus 1 gives the 67108865 in the
         // message. The file is padded with zero bytes after the XML.
         fs::resize_file(p, (std::uintmax_t{64} << 20) + 1);
         return std::make_pair(RunArgs({(dir_ / "run6").string()}),
                               "refusing to read " + p.string() + ": it holds 67108865 bytes, more than an input file may (64 MiB)");
       }},
  };
  for (const auto& c : cases) {
    for (bool direct : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (direct ? ", direct" : ", pre-signed"));
      // Every pass starts from a reset emulator, so nothing left by an earlier case or by the
      // other mode can count against this one.
      emu().Reset();
      PointAt("http://" + peers_->gateDomain());
      if (direct) OfferDirectCredentials(peers_->gateDomain());
      auto [args, error] = c.make();
      if (args.empty()) {
        // Printed by hand because GTEST_SKIP would return from the whole test and drop the cases
        // that follow.
        std::cout << "[  SKIPPED ] " << c.name << ": " << error << "\n";
        continue;
      }
      // The snapshot and the clearing come after the set-up and right before the command, so only
      // what the command itself does shows in Posted and Created.
      std::set<std::string> before = Created();
      emu().ClearRequests();
      cav::testing::CavOutcome got = Cav(args);
      EXPECT_EQ(got.status, 3) << got.err;
      EXPECT_NE(got.err.find(error), std::string::npos) << error << "\n" << got.err;
      EXPECT_EQ(Posted(), std::vector<std::string>{});
      EXPECT_EQ(Created(), before);
      std::error_code ec;
      // The next pass makes the same names again, and pipes, links and sockets cannot be made over
      // existing ones. The home folder goes with the rest and has to be put back. The checks above
      // are EXPECTs, so this runs even after a failure.
      fs::remove_all(dir_, ec);
      fs::create_directories(dir_ / "home");
    }
  }
}

// A link to a folder below a walked folder is not followed: it is named in
// a warning, and everything else goes up. A folder given on the command
// line through a link is the folder the person named.
TEST_F(GatherTest, ALinkToAFolderIsPassedOverWithAWarning) {
  Write("outside/dir/secret.txt", "not for upload");
  Write("ds/a.txt", "aa");
  Write("ds/sub/b.txt", "bb");
  // One link leads out of the folder to a file that must not go up. The other leads to its own
  // folder, so following it would descend without end.
  fs::path ext = Link("ds/ext", (dir_ / "outside/dir").string());
  fs::path self = Link("ds/sub/self", ".");
  fs::path viaLink = Link("ds-link", (dir_ / "ds").string());
  cav::testing::CavOutcome got = Cav(DatasetArgs({"-t", "common.files", "--recursive", "--name", "linked",
                                                  viaLink.string()}));
  ASSERT_EQ(got.status, 0) << got.err;
  // The warnings are expected to use the path as typed, through ds-link, and not the resolved one
  // below ds.
  for (const fs::path& link : {viaLink / "ext", viaLink / "sub/self"}) {
    std::string warning = "skipping " + link.string() + ": it is a symbolic link to a folder, which is not followed";
    EXPECT_NE(got.err.find(warning), std::string::npos) << warning << "\n" << got.err;
  }
  json created;
  for (const auto& a : Items(std::string("/v1pre3/projects/") + kProject + "/appresults")) {
    if (a.value("Name", "") == "linked") created = a;
  }
  // created stays null unless a dataset of that name was found; stopping here keeps the id lookup
  // below from running on null.
  ASSERT_FALSE(created.is_null());
  std::set<std::string> paths;
  for (const auto& f : Items("/v1pre3/appresults/" + created["Id"].get<std::string>() + "/files")) {
    paths.insert(f.value("Path", f.value("Name", "")));
  }
  EXPECT_EQ(paths, (std::set<std::string>{"a.txt", "sub/b.txt"}));

  // The run folder is walked always into sub-folders: a link there is
  // named too, and the run goes up without it.
  Write("run/RunInfo.xml", kRunInfo);
  Write("run/RunParameters.xml", "<a/>");
  // The command for this folder has no --recursive, and the link sits at the top level of the run.
  fs::path runLink = Link("run/Thumbnails", (dir_ / "outside").string());
  got = Cav(RunArgs({(dir_ / "run").string()}));
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.err.find("skipping " + runLink.string() + ": it is a symbolic link to a folder"), std::string::npos)
      << got.err;
}

// --appsession prints each session as its last update left it: renamed by
// the label and closed.
TEST_F(GatherTest, TheAppSessionIsPrintedAsItEnded) {
  Write("sess/a.txt", "aa");
  Write("sessfq/S-Q_S1_L001_R1_001.fastq.gz", Gzip(Reads(2, 1, 30)));
  for (bool fastq : {false, true}) {
    SCOPED_TRACE(fastq ? "FASTQ" : "generic");
    // A label of its own for each kind keeps the second pass from matching the session of the
    // first.
    std::vector<std::string> args = {"--appsession", "-l", "label-" + std::string(fastq ? "fq" : "ds"), "-f", "csv"};
    if (!fastq) args.insert(args.end(), {"-t", "common.files"});
    args.push_back((dir_ / (fastq ? "sessfq" : "sess")).string());
    cav::testing::CavOutcome got = Cav(DatasetArgs(args));
    ASSERT_EQ(got.status, 0) << got.err;
    // The comma after the label shows it as a complete CSV field. Together with ",Complete" and no
    // "Running" anywhere, this rules out a session printed as it was when first created.
    EXPECT_NE(got.out.find(std::string("label-") + (fastq ? "fq" : "ds") + ","), std::string::npos) << got.out;
    EXPECT_NE(got.out.find(",Complete"), std::string::npos) << got.out;
    EXPECT_EQ(got.out.find("Running"), std::string::npos) << got.out;
  }
}

// A FASTQ dry run creates nothing, so its failure marks nothing aborted.
TEST_F(GatherTest, AFailedDryRunSaysNothingWasMarked) {
  // The name passes as FASTQ while the content is plain text, so the failure comes only once the
  // file is read.
  fs::path p = Write("dryfail/S-Z_S1_L001_R1_001.fastq.gz", "@plain text, not gzip\nACGT\n+\nIIII\n");
  cav::testing::CavOutcome got = Cav(DatasetArgs({"--dry-run", (dir_ / "dryfail").string()}));
  EXPECT_EQ(got.status, 3) << got.err;
  // The dry run's verdict goes to standard output and the command's own error to standard error,
  // so each stream is checked for its own wording.
  EXPECT_NE(got.out.find("DRYRUN: upload would have failed with error: S-Z_S1_L001_R1_001.fastq.gz: not in gzip format"),
            std::string::npos)
      << got.out;
  EXPECT_NE(got.err.find("upload failed: S-Z_S1_L001_R1_001.fastq.gz: not in gzip format"), std::string::npos)
      << got.err;
  EXPECT_EQ(got.err.find("marked aborted"), std::string::npos) << got.err;
  EXPECT_EQ(Posted(), std::vector<std::string>{});
}

// A local file opened for upload is taken only when it is a regular file:
// a named pipe fails at once instead of waiting for a writer.
TEST(FileUnit, ANamedPipeFailsAtOnce) {
  // A plain TEST without the fixture: no emulator or command is involved, so it makes and removes
  // its own folder.
  fs::path dir = cav::testing::FreshTestDir("cav-unit-pipe-");
  fs::path p = dir / "p";
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << std::strerror(errno);
  FileUnit unit(p.string(), "p");
  // Nobody ever opens the other end of the pipe, so a blocking open for reading would hang the
  // test here. GetSize and Open are checked separately, since each has to refuse by itself.
  auto size = unit.GetSize();
  ASSERT_FALSE(size.ok());
  EXPECT_EQ(size.error().message(), "refusing to upload " + p.string() + ": it is a named pipe, not a regular file");
  EXPECT_FALSE(unit.Open().ok());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cav::handlers::transfer::gathering

// Downloads into folders and archives, against the emulator and s3rver
// behind the signature gate, with a fault proxy in front of the gate for a
// store that misbehaves.
#include "handlers/transfer/download.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "base/event.h"
#include "base/http.h"
#include "base/strings.h"
#include "cartavokit/io/download.h"
#include "cartavokit/io/s3io/config.h"
#include "download_fixture.h"
#include "presignedurl/presignedurl.h"
#include "support/cutting_proxy.h"
#include "support/loopback.h"
#include "support/wait.h"
#include "support/refused_thread.h"

namespace cav::handlers::transfer {
namespace {

using test::json;
namespace fs = std::filesystem;

class WriteFilesTest : public test::DownloadTest {
 protected:
  base::Error Download(const std::shared_ptr<cartavokit::entity::types::DataSet>& ds, bool overwrite = false,
                       bool noMetadata = false) {
    auto c = ds->Getter({});
    EXPECT_TRUE(c.ok());
    FileOutputHandler h;
    h.Output = out_.string();
    h.Overwrite = overwrite;
    ConcurrencyOptions conc;
    return h.WriteFiles(*c, ds, false, false, conc, AdvancedDownloadOptions{}, noMetadata, IncludeExcludeHandler{});
  }
  // The dataset's files into folder, one file and one range at a time,
  // without metadata.
  base::Error DownloadOneAtATime(const std::shared_ptr<cartavokit::entity::types::DataSet>& ds,
                                 const fs::path& folder) {
    FileOutputHandler h;
    h.Output = folder.string();
    ConcurrencyOptions one;
    one.Workers = 1;
    one.Parts = 1;
    return h.WriteFiles(*ds->Getter({}), ds, false, false, one, {}, true, IncludeExcludeHandler{});
  }
  // Nothing but out_ and the test's own files in the folder above it.
  void ExpectNothingOutside() {
    for (const auto& e : fs::directory_iterator(out_.parent_path())) {
      std::string name = e.path().filename().string();
      EXPECT_TRUE(name.find("escaped") == std::string::npos) << name;
    }
  }
};

TEST_F(WriteFilesTest, FilesArriveIntactWithTheRecordAndARerunSkipsThem) {
  auto ds = DataSet("ds.1", "Tumour Lane #1 (rerun)");
  std::string big = s3test::Bytes(12 * 1024 * 1024 + 3, 1), small = s3test::Bytes(1000, 2);
  AddFile("/v2/datasets/ds.1", "reads/big.fastq.gz", big);
  AddFile("/v2/datasets/ds.1", "run:1/small.txt", small);
  AddFile("/v2/datasets/ds.1", "empty.txt", "");
  ASSERT_FALSE(Download(ds));
  auto tree = Tree();
  EXPECT_EQ(tree, (std::map<std::string, std::uintmax_t>{{"reads/big.fastq.gz", big.size()},
                                                         {"run1/small.txt", 1000},
                                                         {"empty.txt", 0},
                                                         {"TumourLane1rerun_ds.1.json", tree["TumourLane1rerun_ds.1.json"]}}));
  EXPECT_EQ(Slurp(out_ / "reads/big.fastq.gz"), big);
  EXPECT_EQ(Slurp(out_ / "run1/small.txt"), small);
  auto record = json::parse(Slurp(out_ / "TumourLane1rerun_ds.1.json"));
  EXPECT_EQ(record["Id"], "ds.1");
  EXPECT_NE(log_->text().find("Download pool started for (up to) 3 files using 3 workers and 4 threads per file"),
            std::string::npos);

  // A rerun skips files of the listed size; one of another size comes again.
  std::ofstream(out_ / "run1/small.txt", std::ios::trunc) << "short";
  ASSERT_FALSE(Download(ds));
  EXPECT_EQ(Slurp(out_ / "run1/small.txt"), small);
  std::string skipped = "skipped 2 existing files (" + (out_ / "reads/big.fastq.gz").string() + ", " +
                        (out_ / "empty.txt").string() + ")";
  EXPECT_NE(log_->text().find(skipped), std::string::npos) << log_->text();
}

TEST_F(WriteFilesTest, FilesOfSeveralEntitiesLandInOneFolderEach) {
  auto top = DataSet("ds.top", "Top");
  AddFile("/v2/datasets/ds.2", "a.txt", "alpha");
  AddFile("/v2/datasets/ds.3", "a.txt", "beta");
  auto p = cartavokit::connector::NewVirtualPager(
      {cartavokit::connector::Item(std::shared_ptr<const cartavokit::connector::Entity>(DataSet("ds.2", "Lane A"))),
       cartavokit::connector::Item(std::shared_ptr<const cartavokit::connector::Entity>(DataSet("ds.3", "Lane-B")))});
  auto c = cartavokit::io::NewMultiGetterContainer(conn_, false, top, *p);
  ASSERT_TRUE(c.ok());
  FileOutputHandler h;
  h.Output = out_.string();
  ASSERT_FALSE(h.WriteFiles(*c, top, false, false, ConcurrencyOptions{}, {}, false, IncludeExcludeHandler{}));
  EXPECT_EQ(Slurp(out_ / "Lane A_ds.2/a.txt"), "alpha");
  EXPECT_EQ(Slurp(out_ / "Lane-B_ds.3/a.txt"), "beta");
  EXPECT_TRUE(fs::exists(out_ / "Top_ds.top.json"));
}

TEST_F(WriteFilesTest, PathsThatWouldLeaveTheOutputFailClearly) {
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"/tmp/escaped-abs.txt", "file path \"/tmp/escaped-abs.txt\" is absolute"},
      {"../escaped-up.txt", "file path \"../escaped-up.txt\" leads out of the output folder"},
      {"a/../../escaped-deep.txt", "file path \"a/../../escaped-deep.txt\" leads out of the output folder"},
      {"", "file path \"\" is empty"},
      {"\\escaped-rooted.txt", "file path \"\\\\escaped-rooted.txt\" is absolute"},
      {"bad\x1b[2J.txt", "file path \"bad\\x1b[2J.txt\" contains control characters"},
  };
  int n = 0;
  for (const auto& k : cases) {
    std::string id = "ds.bad" + std::to_string(++n);
    AddFile("/v2/datasets/" + id, k.path, "payload");
    base::Error err = Download(DataSet(id, "Bad"), false, true);
    ASSERT_TRUE(err) << k.path;
    EXPECT_EQ(err.message(), k.message);
  }
  ExpectNothingOutside();
  EXPECT_TRUE(Tree().empty());
}

// Names and paths from the platform reach messages cut: a dataset name of a
// million characters, or a file path of a hundred thousand, makes messages
// of a few KiB on either stream that still begin with what failed.
TEST_F(WriteFilesTest, HugeNamesAndPathsFromTheListingReachMessagesCut) {
  const std::string hugeName(1000000, 'n');
  const std::string hugePath(100000, 'p');
  std::string deepPath;  // folders of 200 characters each
  while (deepPath.size() < 100000) deepPath += std::string(199, 'd') + "/";
  deepPath += "f.txt";
  struct Case {
    const char* what;
    std::string name;  // the dataset's
    std::string path;  // its one file's
    bool refused;      // the store refuses the file
    std::string start; // the message's
    std::string end;
  } cases[] = {
      {"the record of a dataset with a huge name", hugeName, "a.txt", false, "saving ", "File name too long"},
      {"a file with a huge name", "Lane", hugePath, false, "failed getting file 'ppp", "File name too long"},
      {"a file in huge folders", "Lane", deepPath, false, "failed getting file 'ddd", "File name too long"},
      {"a huge path that leads out", "Lane", "../" + hugePath, false, "file path \"../ppp",
       " leads out of the output folder"},
      {"a huge absolute path", "Lane", "/" + hugePath, false, "file path \"/ppp", " is absolute"},
      {"a huge path with a control character", "Lane", hugePath + "\x1b", false, "file path \"ppp",
       " contains control characters"},
      {"a refused file with a huge name", "Lane", hugePath, true, "failed getting file 'ppp", "AccessDenied"},
  };
  // The log file takes what goes to standard output too.
  auto logFile = std::make_shared<test::Capture>();
  ASSERT_FALSE(cli::logger::Log().Start(std::make_shared<test::Capture>(), log_, logFile, 4));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id = "ds.huge" + std::to_string(++n);
    std::string file = AddFile("/v2/datasets/" + id, c.path, "payload");
    if (c.refused) {
      emulator::Fault f;
      f.path = "/v1pre3/files/" + file + "/content";
      f.status = 403;
      f.body = "<Error><Code>AccessDenied</Code></Error>";
      f.contentType = "application/xml";
      emu().AddFault(f);
    }
    const std::size_t logBefore = log_->text().size(), fileBefore = logFile->text().size();
    base::Error err = Download(DataSet(id, c.name));
    ASSERT_TRUE(err);
    const std::string& m = err.message();
    // At most the file's path, and the temporary and final names, each cut.
    EXPECT_LT(m.size(), 4 * base::http::kReplyTextLimit) << m.substr(0, 200);
    EXPECT_EQ(m.substr(0, c.start.size()), c.start) << m.substr(0, 200);
    EXPECT_NE(m.find("more bytes left out)"), std::string::npos) << m.substr(0, 200);
    EXPECT_NE(m.find(c.end), std::string::npos) << m.substr(m.size() > 300 ? m.size() - 300 : 0);
    // What the run wrote on its way, the downloader's own report included.
    EXPECT_LT(log_->text().size() - logBefore, 8 * base::http::kReplyTextLimit);
    const std::string written = logFile->text().substr(fileBefore);
    EXPECT_LT(written.size(), 8 * base::http::kReplyTextLimit);
    // The record is written after the downloader ended.
    if (c.path != "a.txt") {
      EXPECT_NE(written.find("exiting due to downloader error: " + c.start), std::string::npos)
          << written.substr(0, 300);
    }
  }
  ExpectNothingOutside();
}

// A name from the platform that names a folder of its own is refused with
// the name cut.
TEST_F(WriteFilesTest, AHugeEntityFolderNameReachesTheMessageCut) {
  auto top = DataSet("ds.top", "Top");
  AddFile("/v2/datasets/ds.hugefolder", "a.txt", "alpha");
  const std::string name = std::string(1000000, 'n') + "/x";
  auto p = cartavokit::connector::NewVirtualPager({cartavokit::connector::Item(
      std::shared_ptr<const cartavokit::connector::Entity>(DataSet("ds.hugefolder", name)))});
  auto c = cartavokit::io::NewMultiGetterContainer(conn_, false, top, *p);
  ASSERT_TRUE(c.ok());
  FileOutputHandler h;
  h.Output = out_.string();
  base::Error err = h.WriteFiles(*c, top, false, false, ConcurrencyOptions{}, {}, true, IncludeExcludeHandler{});
  ASSERT_TRUE(err);
  EXPECT_LT(err.message().size(), 2 * base::http::kReplyTextLimit);
  EXPECT_EQ(err.message().rfind("entity folder \"nnn", 0), 0u) << err.message().substr(0, 200);
  EXPECT_NE(err.message().find("more bytes left out) holds a path separator"), std::string::npos);
}

TEST_F(WriteFilesTest, ADuplicateLocalPathIsRefusedAndTheFirstArrivesIntact) {
  AddFile("/v2/datasets/ds.dup", "x/a.txt", "first");
  AddFile("/v2/datasets/ds.dup", "x//a.txt", "second");
  base::Error err = Download(DataSet("ds.dup", "Dup"), false, true);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("would be written to " + (out_ / "x/a.txt").string() + " a second time"),
            std::string::npos)
      << err.message();
  for (const auto& [path, size] : Tree()) EXPECT_EQ(path.find(".cav-partial"), std::string::npos) << path;
}

TEST_F(WriteFilesTest, AnUnwritableFolderOrAFullDiskFailsTheFile) {
  AddFile("/v2/datasets/ds.ro", "a.txt", "content");
  if (::geteuid() != 0) {
    fs::permissions(out_, fs::perms::owner_read | fs::perms::owner_exec);
    base::Error err = Download(DataSet("ds.ro", "RO"), false, true);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("Permission denied"), std::string::npos) << err.message();
    fs::permissions(out_, fs::perms::owner_all);
  }
  // A disk that takes no more: this process may write files of at most
  // 64 KiB, and the file is larger.
  AddFile("/v2/datasets/ds.full", "a.txt", s3test::Bytes(200000, 3));
  {
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    base::Error err = Download(DataSet("ds.full", "Full"), false, true);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("File too large"), std::string::npos) << err.message();
    EXPECT_TRUE(Tree().empty());
  }
  // The run after completes.
  ASSERT_FALSE(Download(DataSet("ds.full", "Full"), false, true));
  EXPECT_EQ(Slurp(out_ / "a.txt"), s3test::Bytes(200000, 3));
}

// A listed file may bear any name, the temporary name of another listed
// file included; each arrives whole under its own name, whatever the order
// and the concurrency.
TEST_F(WriteFilesTest, ListedNamesNeverMeetATemporaryName) {
  std::string small = s3test::Bytes(10, 21), big = s3test::Bytes(20, 22);
  struct Case {
    const char* name;
    bool partialFirst;
    int workers;
  } cases[] = {{"temporary-looking name first, one worker", true, 1},
               {"final name first, one worker", false, 1},
               {"temporary-looking name first, parallel", true, 4}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = "ds.tmp" + std::to_string(++n);
    if (c.partialFirst) AddFile("/v2/datasets/" + id, "x.txt.cav-partial", big);
    AddFile("/v2/datasets/" + id, "x.txt", small);
    if (!c.partialFirst) AddFile("/v2/datasets/" + id, "x.txt.cav-partial", big);
    fs::path dir = out_ / id;
    auto ds = DataSet(id, "Tmp");
    FileOutputHandler h;
    h.Output = dir.string();
    ConcurrencyOptions conc;
    conc.Workers = c.workers;
    conc.Parts = 1;
    ASSERT_FALSE(h.WriteFiles(*ds->Getter({}), ds, false, false, conc, {}, true, IncludeExcludeHandler{}));
    EXPECT_EQ(Slurp(dir / "x.txt"), small);
    EXPECT_EQ(Slurp(dir / "x.txt.cav-partial"), big);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  }
}

// A stream that fails may still have writers of its own at work until it
// is closed; the file must stay open until then, or a file opened meanwhile
// could get the descriptor's number and their bytes. The stream's last
// writer goes on once the stream is being closed: a descriptor let go
// before that has been let go when it opens its file.
TEST_F(WriteFilesTest, AFailedStreamIsClosedBeforeItsFileIsLetGo) {
  // What the test sees of the stream.
  struct Seen {
    base::Error late;
    base::Event closing;  // Close was called
  };
  class LateWriter : public cartavokit::io::ReadSumCloser {
   public:
    LateWriter(fs::path victim, std::shared_ptr<Seen> seen) : victim_(std::move(victim)), seen_(std::move(seen)) {}
    ~LateWriter() override { (void)Close(); }
    base::Error Close() override {
      seen_->closing.Set();
      if (worker_.joinable()) worker_.join();
      return base::Error::New("stream failed");
    }
    base::Result<size_t> Read(char*, size_t) override { return base::Error::New("stream failed"); }
    std::string Sum(std::string prefix) const override { return prefix; }
    base::Result<std::int64_t> ReadAllAt(const WriteAt& writeAt, bool,
                                         const std::function<void(std::int64_t)>&) override {
      worker_ = std::thread([this, writeAt] {
        (void)seen_->closing.WaitFor(std::chrono::seconds(60));
        // Another thread opens a file: it gets the lowest free number.
        victimFd_ = ::open(victim_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        seen_->late = writeAt(0, "late bytes");
        if (victimFd_ >= 0) ::close(victimFd_);
      });
      return base::Error::New("stream failed");
    }

   private:
    fs::path victim_;
    std::shared_ptr<Seen> seen_;
    int victimFd_ = -1;
    std::thread worker_;
  };
  // A listed file whose stream is the one above, read as every file is.
  class LateFile : public cartavokit::io::Getter {
   public:
    LateFile(fs::path victim, std::shared_ptr<Seen> seen) : victim_(std::move(victim)), seen_(std::move(seen)) {}
    std::string FileName() const override { return "f.bin"; }
    std::string FilePath() const override { return "f.bin"; }
    std::int64_t FileSize() const override { return 10; }
    base::Result<std::string> URL() const override { return std::string("http://127.0.0.1:9/f.bin"); }
    base::Result<std::unique_ptr<cartavokit::io::ReadSumCloser>> Open(
        const cartavokit::io::ReadOptions&) const override {
      return std::unique_ptr<cartavokit::io::ReadSumCloser>(std::make_unique<LateWriter>(victim_, seen_));
    }

   private:
    fs::path victim_;
    std::shared_ptr<Seen> seen_;
  };
  fs::path victim = out_ / "victim.txt";
  auto seen = std::make_shared<Seen>();
  LateFile file(victim, seen);
  FileObject f{10, (out_ / "f.bin").string(), "f.bin"};
  base::Error err = WriteLocalFile(f, file, nullptr);
  EXPECT_TRUE(seen->closing.IsSet()) << "the stream was left open";
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "stream failed");
  EXPECT_FALSE(seen->late) << seen->late.message();
  EXPECT_EQ(Slurp(victim), "");
  EXPECT_FALSE(fs::exists(out_ / "f.bin"));
}

// Names are cleaned for the record's file name with a linear scan: names of
// any length, in any script.
TEST_F(WriteFilesTest, ALongEntityNameStillNamesTheRecord) {
  std::string accents;
  for (int i = 0; i < 60000; ++i) accents += "\xc3\xa9";
  struct Case {
    const char* label;
    std::string name;
  } cases[] = {{"30000 marks", std::string(30000, '!')}, {"60000 accented letters", accents},
               {"mixed", std::string(20000, '#') + "Lane-1_" + std::string(20000, ' ')}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string id = "ds.long" + std::to_string(++n);
    // A file name as long as the file system allows.
    std::string fileName = std::string(251, 'n') + ".txt";
    AddFile("/v2/datasets/" + id, fileName, "alpha");
    auto ds = DataSet(id, c.name);
    std::string want = (c.name[0] == '#' ? std::string("Lane-1_") : std::string()) + "_" + id + ".json";
    auto record = EntityJSONFile(ds);
    ASSERT_TRUE(record.ok()) << record.error().message();
    EXPECT_EQ(record->second, want);
    fs::path dir = out_ / id;
    FileOutputHandler h;
    h.Output = dir.string();
    ASSERT_FALSE(h.WriteFiles(*ds->Getter({}), ds, false, false, ConcurrencyOptions{}, {}, false,
                              IncludeExcludeHandler{}));
    EXPECT_TRUE(fs::exists(dir / want));
    EXPECT_EQ(Slurp(dir / fileName), "alpha");
    h.Output = (out_ / (id + ".tar.gz")).string();
    ASSERT_FALSE(h.WriteArchive(*ds->Getter({}), ds, false, IncludeExcludeHandler{}));
    EXPECT_TRUE(fs::exists(out_ / (id + ".tar.gz")));
  }
}

// The byte range a ranged GET asks for ("bytes=a-b"): its text "a-b" and
// its length.
struct AskedRange {
  std::string span;
  size_t length = 0;
};
AskedRange RangeOf(const httplib::Request& req) {
  std::string range = req.get_header_value("Range");
  AskedRange asked;
  asked.span = range.substr(range.find('=') + 1);
  size_t first = std::stoull(asked.span.substr(0, asked.span.find('-')));
  size_t last = std::stoull(asked.span.substr(asked.span.find('-') + 1));
  asked.length = last - first + 1;
  return asked;
}

class StoreFaultTest : public WriteFilesTest {
 protected:
  void SetUp() override {
    WriteFilesTest::SetUp();
    proxy_ = std::make_unique<s3test::FaultProxy>(peers_->gatePort());
    PointAt("http://" + proxy_->domain());
    cartavokit::io::s3io::UpdateDefault([this](cartavokit::io::s3io::Config& c) {
      c.env = &env_;  // retries wait instantly
      c.nTry = 3;
    });
  }
  void TearDown() override {
    cartavokit::io::s3io::UpdateDefault([](cartavokit::io::s3io::Config& c) {
      c.env = nullptr;
      c.nTry = 10;
    });
    WriteFilesTest::TearDown();
  }
  base::FakeEnv env_;
  std::unique_ptr<s3test::FaultProxy> proxy_;
};

TEST_F(StoreFaultTest, WrongBytesFailTheMD5CheckAndKeepNoFinalName) {
  std::string content = s3test::Bytes(100000, 5);
  AddFile("/v2/datasets/ds.w", "w.bin", content);
  proxy_->SetReplyHook([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" && !res.body.empty()) res.body[res.body.size() / 2] ^= 0x55;
  });
  base::Error err = Download(DataSet("ds.w", "W"), false, true);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("MD5 mismatch"), std::string::npos) << err.message();
  EXPECT_TRUE(Tree().empty());
}

TEST_F(StoreFaultTest, ACutConnectionIsRetriedAndTheFileArrivesIntact) {
  std::string content = s3test::Bytes(11 * 1024 * 1024, 6);
  AddFile("/v2/datasets/ds.c", "c.bin", content);
  auto gets = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([gets, size = content.size()](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" || !req.has_header("Range") || ++*gets != 2) return false;
    // The asked range, as a store answers it, cut after its first bytes.
    // Chunks are asked for in parallel, so the second request may be for
    // any of them: the reply is as long as the range it answers.
    AskedRange asked = RangeOf(req);
    s3test::CutReply(res, std::string(asked.length, 'x'), 1000);
    res.status = 206;
    res.set_header("Content-Range", "bytes " + asked.span + "/" + std::to_string(size));
    return true;
  });
  ASSERT_FALSE(Download(DataSet("ds.c", "C"), false, true));
  EXPECT_EQ(Slurp(out_ / "c.bin"), content);
}

TEST_F(StoreFaultTest, ManyFilesWhoseRepliesAreCutArriveByteForByte) {
  // Files of one and of several chunks, downloaded at once; the first answer
  // to every ranged request is cut short, so connections die under transfers
  // running on many threads and are replaced.
  std::map<std::string, std::string> want;
  for (int i = 0; i < 12; ++i) {
    std::string name = "many/f" + std::to_string(i) + ".bin";
    want[name] = s3test::Bytes(static_cast<size_t>(i % 3) * 3 * 1024 * 1024 + 1000 * i + 1, 40 + i);
    AddFile("/v2/datasets/ds.m", name, want[name]);
  }
  struct Answered {
    std::mutex mu;
    std::set<std::string> requests;
    std::atomic<int> cuts{0};
  };
  auto answered = std::make_shared<Answered>();  // the fixture's proxy outlives the body
  proxy_->SetFault([answered](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" || !req.has_header("Range")) return false;
    AskedRange asked = RangeOf(req);
    {
      std::lock_guard lock(answered->mu);
      if (!answered->requests.insert(req.path + " " + asked.span).second) return false;
    }
    // The asked length, announced in full and cut after half.
    s3test::CutReply(res, std::string(asked.length, 'x'), asked.length / 2);
    res.status = 206;
    res.set_header("Content-Range", "bytes " + asked.span + "/*");
    ++answered->cuts;
    return true;
  });
  // An object of one chunk comes in its opening reply: that is cut too.
  proxy_->SetReplyHook([answered](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" || req.has_header("Range") || res.status != 200) return;
    {
      std::lock_guard lock(answered->mu);
      if (!answered->requests.insert(req.path + " whole").second) return;
    }
    std::string body = res.body;
    s3test::CutReply(res, body, body.size() / 2);
    ++answered->cuts;
  });
  ASSERT_FALSE(Download(DataSet("ds.m", "M"), false, true));
  EXPECT_GE(answered->cuts.load(), 12);
  for (const auto& [name, bytes] : want) EXPECT_TRUE(Slurp(out_ / name) == bytes) << name;
}

TEST_F(StoreFaultTest, AWholeObjectForARangeIsAnErrorNeverData) {
  std::string content = s3test::Bytes(11 * 1024 * 1024, 7);
  AddFile("/v2/datasets/ds.r", "r.bin", content);
  proxy_->SetReplyHook([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" && req.has_header("Range") && req.get_header_value("Range") != "bytes=0-0" &&
        res.status == 206) {
      res.status = 200;
      res.headers.erase("Content-Range");
    }
  });
  base::Error err = Download(DataSet("ds.r", "R"), false, true);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("the store ignored the range and sent the whole object"), std::string::npos)
      << err.message();
  // At once: a store that ignores ranges is not asked again.
  EXPECT_TRUE(env_.sleeps().empty());
  EXPECT_TRUE(Tree().empty());
}

TEST_F(StoreFaultTest, AnInterruptLeavesNoPartialFileAndARerunCompletes) {
  std::string a = s3test::Bytes(11 * 1024 * 1024, 8), b = s3test::Bytes(3000, 9);
  AddFile("/v2/datasets/ds.i", "a.bin", a);
  AddFile("/v2/datasets/ds.i", "b.bin", b);
  auto interrupted = std::make_shared<std::atomic<bool>>(false);
  proxy_->SetFault([interrupted](const httplib::Request& req, httplib::Response&) {
    // Taken by this thread, whose handler runs before raise returns: sent to
    // the process, it may land on a thread waiting on a condition, where
    // ThreadSanitizer holds the handler back until that wait ends.
    if (req.method == "GET" && req.has_header("Range") && !interrupted->exchange(true)) ::raise(SIGINT);
    return false;
  });
  FileOutputHandler h;
  h.Output = out_.string();
  ConcurrencyOptions one;
  one.Workers = 1;
  one.Parts = 1;
  auto ds = DataSet("ds.i", "I");
  base::Error err = h.WriteFiles(*ds->Getter({}), ds, false, false, one, {}, true, IncludeExcludeHandler{});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "User cancel");
  for (const auto& [path, size] : Tree()) {
    EXPECT_EQ(path.find(".cav-partial"), std::string::npos) << path;
    if (path == "a.bin") {
      EXPECT_EQ(size, a.size());
    }
  }
  proxy_->SetFault(nullptr);
  ASSERT_FALSE(h.WriteFiles(*ds->Getter({}), ds, false, false, one, {}, true, IncludeExcludeHandler{}));
  EXPECT_EQ(Slurp(out_ / "a.bin"), a);
  EXPECT_EQ(Slurp(out_ / "b.bin"), b);
}

// One file among several fails, in each way that a file's download can
// fail: the failure names that file by its path in the dataset, in front of
// the failure's own text, in a folder and in an archive.
TEST_F(StoreFaultTest, TheFailingFileIsNamedByItsPathWhateverFailed) {
  using Fault = s3test::FaultProxy::Fault;
  using ReplyHook = s3test::FaultProxy::ReplyHook;
  const std::string refusal = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>AccessDenied</Code>"
                              "<Message>Access Denied</Message></Error>";
  auto ofKey = [](const httplib::Request& req, const std::string& key) {
    return req.method == "GET" && req.path.size() >= key.size() &&
           req.path.compare(req.path.size() - key.size(), key.size(), key) == 0;
  };
  auto refuse = [=](bool laterChunksOnly) {
    return [=](const std::string& key) -> Fault {
      return [=](const httplib::Request& req, httplib::Response& res) {
        if (!ofKey(req, key)) return false;
        if (laterChunksOnly && (!req.has_header("Range") || RangeOf(req).span.rfind("0-", 0) == 0)) return false;
        res.status = 403;
        res.set_content(refusal, "application/xml");
        return true;
      };
    };
  };
  const size_t kChunks = 11 * 1024 * 1024;  // three chunks
  struct Case {
    const char* what;
    size_t size;                 // the object's
    std::int64_t listed;         // the listing's size; -1: the object's
    std::function<Fault(const std::string& key)> fault;
    std::function<ReplyHook(const std::string& key)> hook;
    // Run around the folder's download only (the file system's part).
    std::function<std::function<void()>(const fs::path& destination)> arm;
    std::string cause;         // the start of what follows the file's name
    bool archiveToo;
    std::string archiveCause;  // in the archive, when it differs
  } cases[] = {
      {"the first request refused", 5000, -1, refuse(false), nullptr, nullptr, "S3 [AccessDenied]", true, ""},
      {"a later chunk refused", kChunks, -1, refuse(true), nullptr, nullptr, "S3 [AccessDenied]", true, ""},
      {"every reply cut", kChunks, -1,
       [](const std::string& key) -> Fault {
         return [=](const httplib::Request& req, httplib::Response& res) {
           if (!req.has_header("Range") || req.path.find(key) == std::string::npos) return false;
           AskedRange asked = RangeOf(req);
           s3test::CutReply(res, std::string(asked.length, 'x'), asked.length / 2);
           res.status = 206;
           res.set_header("Content-Range", "bytes " + asked.span + "/*");
           return true;
         };
       },
       nullptr, nullptr, "GET http://", true, ""},
      {"wrong bytes", 5000, -1, nullptr,
       [=](const std::string& key) -> ReplyHook {
         return [=](const httplib::Request& req, httplib::Response& res) {
           if (ofKey(req, key) && !res.body.empty()) res.body[res.body.size() / 2] ^= 0x55;
         };
       },
       nullptr, "MD5 mismatch", true, ""},
      {"a short reply", 5000, -1, nullptr,
       [=](const std::string& key) -> ReplyHook {
         return [=](const httplib::Request& req, httplib::Response& res) {
           if (ofKey(req, key) && res.body.size() > 1) res.body.resize(res.body.size() - 1);
         };
       },
       nullptr, "MD5 mismatch", true, "http://"},
      {"fewer bytes than listed", 5000, 5010, nullptr, nullptr, nullptr,
       "Bytes written 5000 differs from expected file size (5010)", true,
       "size mismatch for downloaded file, expected: 5010, received: 5000\n"},
      {"a full disk", 200000, -1, nullptr, nullptr,
       [](const fs::path&) -> std::function<void()> {
         // This process may write files of at most 64 KiB, and the file is larger.
         struct rlimit old {};
         ::getrlimit(RLIMIT_FSIZE, &old);
         auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
         struct rlimit small = old;
         small.rlim_cur = 64 * 1024;
         ::setrlimit(RLIMIT_FSIZE, &small);
         return [old, oldHandler] {
           ::setrlimit(RLIMIT_FSIZE, &old);
           ::signal(SIGXFSZ, oldHandler);
         };
       },
       "writing ", false, ""},
      {"a folder in the file's place", 5000, -1, nullptr, nullptr,
       [](const fs::path& destination) -> std::function<void()> {
         fs::create_directories(destination / "held");
         return [] {};
       },
       "saving ", false, ""},
  };
  // The log file takes what goes to standard output too.
  auto logFile = std::make_shared<test::Capture>();
  ASSERT_FALSE(cli::logger::Log().Start(std::make_shared<test::Capture>(), log_, logFile, 4));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id = "ds.named" + std::to_string(++n);
    std::string failing = "lanes/qc_" + std::to_string(n) + ".bin";
    AddFile("/v2/datasets/" + id, "lanes/ok_a.txt", "alpha");
    AddFile("/v2/datasets/" + id, failing, s3test::Bytes(c.size, 60 + n), "", c.listed);
    std::string key = lastKey_;
    AddFile("/v2/datasets/" + id, "lanes/ok_b.txt", "beta");
    proxy_->SetFault(c.fault ? c.fault(key) : nullptr);
    proxy_->SetReplyHook(c.hook ? c.hook(key) : nullptr);
    const std::string named = "failed getting file '" + failing + "': ";
    auto ds = DataSet(id, "Named");

    fs::path dir = out_ / id;
    FileOutputHandler h;
    h.Output = dir.string();
    std::function<void()> disarm = c.arm ? c.arm(dir / failing) : nullptr;
    base::Error err = h.WriteFiles(*ds->Getter({}), ds, false, false, ConcurrencyOptions{}, {}, true,
                                   IncludeExcludeHandler{});
    if (disarm) disarm();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().rfind(named + c.cause, 0), 0u) << err.message();
    EXPECT_EQ(err.message().find("failed getting file", named.size()), std::string::npos) << err.message();
    EXPECT_NE(logFile->text().find("exiting due to downloader error: " + named + c.cause), std::string::npos)
        << logFile->text();
    EXPECT_FALSE(fs::is_regular_file(dir / failing));
    EXPECT_EQ(err.message().find(".cav-partial"), std::string::npos) << err.message();

    if (c.archiveToo) {
      h.Output = (out_ / (id + ".tar.gz")).string();
      err = h.WriteArchive(*ds->Getter({}), ds, false, IncludeExcludeHandler{});
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message().rfind(named + (c.archiveCause.empty() ? c.cause : c.archiveCause), 0), 0u)
          << err.message();
      EXPECT_FALSE(fs::exists(out_ / (id + ".tar.gz")));
    }
  }
}

// ---------------------------------------------------------------------------

struct Entry {
  std::string name;
  int mode = 0;
  std::string data;
};

std::vector<Entry> ReadArchive(const std::string& path) {
  std::vector<Entry> out;
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_filename(a, path.c_str(), 65536) != ARCHIVE_OK) {
    archive_read_free(a);
    return out;
  }
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    Entry x{archive_entry_pathname(e), static_cast<int>(archive_entry_perm(e)), ""};
    char buf[65536];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) x.data.append(buf, static_cast<size_t>(n));
    out.push_back(std::move(x));
  }
  archive_read_free(a);
  return out;
}

TEST_F(WriteFilesTest, TheArchiveHoldsEveryFileAndTheRecordLast) {
  std::string big = s3test::Bytes(6 * 1024 * 1024, 11);
  AddFile("/v2/datasets/ds.z", "reads/big.bin", big);
  AddFile("/v2/datasets/ds.z", "notes.txt", "notes");
  auto ds = DataSet("ds.z", "Zip");
  FileOutputHandler h;
  fs::current_path(out_);
  struct Case {
    std::string output, archive, prefix;
  } cases[] = {{".", "archive.tar.gz", ""}, {"backup", "backup.tar.gz", "backup/"}, {"b2.tar.gz", "b2.tar.gz", "b2.tar.gz/"}};
  for (const auto& k : cases) {
    h.Output = k.output;
    ASSERT_FALSE(h.WriteArchive(*ds->Getter({}), ds, false, IncludeExcludeHandler{})) << k.output;
    auto entries = ReadArchive((out_ / k.archive).string());
    ASSERT_EQ(entries.size(), 3u) << k.output;
    EXPECT_EQ(entries[0].name, k.prefix + "reads/big.bin");
    EXPECT_EQ(entries[0].data, big);
    EXPECT_EQ(entries[1].name, k.prefix + "notes.txt");
    EXPECT_EQ(entries[2].name, k.prefix + "Zip_ds.z.json");
    EXPECT_EQ(json::parse(entries[2].data)["Name"], "Zip");
    for (const auto& e : entries) EXPECT_EQ(e.mode, 0644) << e.name;
  }
  // An absolute output loses its leading "/" in entry names.
  h.Output = (out_ / "abs").string();
  ASSERT_FALSE(h.WriteArchive(*ds->Getter({}), ds, false, IncludeExcludeHandler{}));
  auto entries = ReadArchive((out_ / "abs.tar.gz").string());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].name, (out_ / "abs/notes.txt").string().substr(1));
  fs::current_path("/");
}

TEST_F(StoreFaultTest, AFailedArchiveKeepsNoArchiveUnderItsName) {
  AddFile("/v2/datasets/ds.zf", "w.bin", s3test::Bytes(5000, 12));
  proxy_->SetReplyHook([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" && !res.body.empty()) res.body[0] ^= 1;
  });
  auto ds = DataSet("ds.zf", "ZF");
  FileOutputHandler h;
  h.Output = (out_ / "x").string();
  base::Error err = h.WriteArchive(*ds->Getter({}), ds, false, IncludeExcludeHandler{});
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("MD5 mismatch"), std::string::npos) << err.message();
  EXPECT_TRUE(Tree().empty());
}

// The data is checked against what the store's own reply says its MD5 is,
// never against the listing's ETag: a file uploaded in parts is listed with
// the digest over its parts' digests, which looks like an MD5 and is none.
// Where the store's ETag is no MD5 (an object written in parts, or one
// encrypted with a KMS or customer key), nothing is compared: bytes that
// differ are taken, as no digest can tell. In a folder and in an archive.
TEST_F(StoreFaultTest, TheStoresOwnMD5IsComparedNeverTheListingsETag) {
  const std::string looksLikeMD5 = "6c8d2a8b5ebbdb439de493b4d703393f";
  const size_t kChunks = 11 * 1024 * 1024;  // three chunks
  struct Case {
    const char* what;
    size_t size;
    std::string listed;    // the listing's ETag; empty: the data's MD5
    bool inParts;          // the object written in parts: its ETag is no MD5
    bool corrupt;          // the store's replies carry other bytes
    std::string header;    // added to the store's replies, "name: value"
    bool caught;           // the download fails "MD5 mismatch"
  } cases[] = {
      {"listed with a digest over parts, one chunk", 1024, looksLikeMD5, false, false, "", false},
      {"listed with a digest over parts, three chunks", kChunks, looksLikeMD5, false, false, "", false},
      {"written in parts, listed with its digest over parts", 5000, looksLikeMD5, true, false, "", false},
      {"other bytes, one chunk", 5000, "", false, true, "", true},
      {"other bytes, three chunks", kChunks, "", false, true, "", true},
      {"other bytes, listed with a digest over parts", 5000, looksLikeMD5, false, true, "", true},
      {"other bytes, encrypted with a store-managed key", 5000, "", false, true,
       "x-amz-server-side-encryption: AES256", true},
      {"other bytes of an object written in parts", 5000, "", true, true, "", false},
      {"other bytes, encrypted with a KMS key", 5000, "", false, true, "x-amz-server-side-encryption: aws:kms", false},
      {"other bytes, encrypted with a KMS key, dual layer", 5000, "", false, true,
       "X-Amz-Server-Side-Encryption: aws:kms:dsse", false},
      {"other bytes, encrypted with a customer key", 5000, "", false, true,
       "x-amz-server-side-encryption-customer-algorithm: AES256", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id = "ds.md5" + std::to_string(++n);
    const std::string data = s3test::Bytes(c.size, 70 + n);
    AddFile("/v2/datasets/" + id, "lanes/f.bin", data, c.listed, -1, c.inParts);
    const std::string key = lastKey_;
    std::string name = c.header.substr(0, c.header.find(':'));
    std::string value = c.header.empty() ? "" : c.header.substr(c.header.find(": ") + 2);
    proxy_->SetReplyHook([=](const httplib::Request& req, httplib::Response& res) {
      if (req.method != "GET" || req.path.find(key) == std::string::npos) return;
      if (!name.empty()) res.set_header(name, value);
      if (c.corrupt && !res.body.empty()) res.body[res.body.size() / 2] ^= 0x55;
    });
    auto ds = DataSet(id, "MD5");
    FileOutputHandler h;
    h.Output = (out_ / id).string();
    base::Error err = h.WriteFiles(*ds->Getter({}), ds, false, false, ConcurrencyOptions{}, {}, true,
                                   IncludeExcludeHandler{});
    h.Output = (out_ / (id + ".tar.gz")).string();
    base::Error archived = h.WriteArchive(*ds->Getter({}), ds, false, IncludeExcludeHandler{});
    for (const base::Error* e : {&err, &archived}) {
      if (c.caught) {
        ASSERT_TRUE(*e);
        EXPECT_EQ(e->message().rfind("failed getting file 'lanes/f.bin': MD5 mismatch: the object's ETag is " +
                                         presignedurl::MD5Hex(data) + " but the data read has MD5 ",
                                     0),
                  0u)
            << e->message();
      } else {
        EXPECT_FALSE(*e) << e->message();
      }
    }
    if (c.caught) {
      EXPECT_FALSE(fs::exists(out_ / id / "lanes/f.bin"));
      EXPECT_FALSE(fs::exists(out_ / (id + ".tar.gz")));
    } else {
      std::string got = Slurp(out_ / id / "lanes/f.bin");
      ASSERT_EQ(got.size(), data.size());
      EXPECT_EQ(got == data, !c.corrupt);
      auto entries = ReadArchive((out_ / (id + ".tar.gz")).string());
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[0].data == data, !c.corrupt);
    }
  }
}

// Listed paths lose the colons they hold (a drive-like "r:" included: no
// drive here) and a trailing separator; each file arrives with its bytes,
// in a folder and in an archive.
TEST_F(WriteFilesTest, ListedPathsLoseTheirColonsAndTrailingSeparators) {
  struct Case {
    std::string listed, local;
  } cases[] = {{"r:1/a.txt", "r1/a.txt"},
               {"S:1 tumour", "S1 tumour"},
               {"C:/lane.txt", "C/lane.txt"},
               {"dirx/", "dirx"},
               {"q:/deep//y.txt/", "q/deep/y.txt"}};
  int n = 0;
  std::map<std::string, std::string> want;
  for (const auto& c : cases) {
    want[c.local] = "content of " + c.listed + std::string(static_cast<size_t>(++n) * 100, 'x');
    AddFile("/v2/datasets/ds.colon", c.listed, want[c.local]);
  }
  auto ds = DataSet("ds.colon", "Colon");
  ASSERT_FALSE(Download(ds, false, true));
  std::map<std::string, std::string> got;
  for (const auto& [path, size] : Tree()) got[path] = Slurp(out_ / path);
  EXPECT_EQ(got, want);

  fs::current_path(out_);
  FileOutputHandler h;
  h.Output = std::string("colon.tar.gz");
  ASSERT_FALSE(h.WriteArchive(*ds->Getter({}), ds, false, IncludeExcludeHandler{}));
  std::map<std::string, std::string> entries;
  for (const auto& e : ReadArchive((out_ / "colon.tar.gz").string())) entries[e.name] = e.data;
  fs::current_path("/");
  for (const auto& [local, data] : want) EXPECT_EQ(entries["colon.tar.gz/" + local], data) << local;
}

// An archive that cannot get its name (a folder holds it, or its folder is
// missing) is refused before any file is asked for, naming the archive as
// the user asked for it and never a temporary file.
TEST_F(StoreFaultTest, AnArchiveThatCannotBeWrittenIsRefusedBeforeAnyContentRequest) {
  AddFile("/v2/datasets/ds.za", "a.bin", s3test::Bytes(5000, 13));
  auto ds = DataSet("ds.za", "ZA");
  fs::create_directories(out_ / "isdir.tar.gz");
  fs::create_directories(out_ / "held.tar.gz");
  struct Case {
    std::string output, message;
  } cases[] = {
      {(out_ / "isdir.tar.gz").string(), "cannot write the archive " + (out_ / "isdir.tar.gz").string() + ": it is a folder"},
      {(out_ / "held").string(), "cannot write the archive " + (out_ / "held.tar.gz").string() + ": it is a folder"},
      {(out_ / "nodir/x").string(),
       "cannot open " + (out_ / "nodir/x.tar.gz").string() + " for writing: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    emu().ClearRequests();
    const int before = proxy_->count();
    FileOutputHandler h;
    h.Output = c.output;
    base::Error err = h.WriteArchive(*ds->Getter({}), ds, false, IncludeExcludeHandler{});
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.message);
    EXPECT_EQ(proxy_->count(), before) << proxy_->log();
    for (const auto& r : emu().Requests()) EXPECT_EQ(r.path.find("/content"), std::string::npos) << r.path;
  }
  EXPECT_TRUE(fs::is_empty(out_ / "isdir.tar.gz"));
  EXPECT_FALSE(fs::exists(out_ / "nodir"));
}

// A listed size that no file can have (negative, null or missing) fails
// its file at once, named, before its content is asked for, in a folder
// and in an archive.
TEST_F(StoreFaultTest, AListedSizeThatCannotBeIsRefusedAtOnceNamingTheFile) {
  struct Case {
    const char* what;
    json size;  // null: the record has no size at all
    bool missing;
    std::string cause;
  } cases[] = {{"negative", -5, false, "the listed size -5 is negative"},
               {"null", nullptr, false, "the listing gives no size"},
               {"missing", nullptr, true, "the listing gives no size"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id = "ds.size" + std::to_string(++n);
    const std::string content = s3test::Bytes(5000, 14);
    const std::string key = "objects/size" + std::to_string(n);
    PutObject(key, content);
    json item = {{"Path", "runs/odd.bin"}, {"Name", "odd.bin"}, {"ETag", presignedurl::MD5Hex(content)}, {"StoreKey", key}};
    if (!c.missing) item["Size"] = c.size;
    AddFileRecord("/v2/datasets/" + id, item);
    emu().ClearRequests();
    const int before = proxy_->count();
    auto ds = DataSet(id, "Size");
    FileOutputHandler h;
    h.Output = (out_ / id).string();
    base::Error err = h.WriteFiles(*ds->Getter({}), ds, false, false, ConcurrencyOptions{}, {}, true,
                                   IncludeExcludeHandler{});
    h.Output = (out_ / (id + ".tar.gz")).string();
    base::Error archived = h.WriteArchive(*ds->Getter({}), ds, false, IncludeExcludeHandler{});
    for (const base::Error* e : {&err, &archived}) {
      ASSERT_TRUE(*e);
      EXPECT_EQ(e->message(), "failed getting file 'runs/odd.bin': " + c.cause);
    }
    EXPECT_EQ(proxy_->count(), before) << proxy_->log();
    for (const auto& r : emu().Requests()) EXPECT_EQ(r.path.find("/content"), std::string::npos) << r.path;
    EXPECT_TRUE(env_.sleeps().empty());
    EXPECT_FALSE(fs::exists(out_ / (id + ".tar.gz")));
  }
}

// A file whose folder is deleted while it downloads fails naming the file
// where the user expects it, never its temporary name.
TEST_F(StoreFaultTest, AFileDeletedUnderItsDownloadNamesItsPath) {
  AddFile("/v2/datasets/ds.del", "lane/big3.bin", s3test::Bytes(11 * 1024 * 1024, 15));
  fs::path dir = out_ / "del";
  auto deleted = std::make_shared<std::atomic<bool>>(false);
  proxy_->SetFault([dir, deleted](const httplib::Request& req, httplib::Response&) {
    // The temporary file exists once its ranges are asked for.
    if (req.method == "GET" && req.has_header("Range") && !deleted->exchange(true)) {
      std::error_code ec;
      fs::remove_all(dir / "lane", ec);
    }
    return false;
  });
  base::Error err = DownloadOneAtATime(DataSet("ds.del", "Del"), dir);
  ASSERT_TRUE(deleted->load());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "failed getting file 'lane/big3.bin': saving " + (dir / "lane/big3.bin").string() + ": No such file or directory");
}

// A store that speaks by hand: answer gets each request's head (in lower
// case) and returns the reply to send and, when the connection stays open,
// bytes to send once the reply has reached the client (nothing: none). Each
// connection is served on a thread of its own; the store counts the
// opening requests (without a range) and the ranged ones.
class HandMadeStore {
 public:
  struct Reply {
    std::string bytes;
    bool keep = false;  // the connection stays open for the next request
    std::string after;  // sent on it once bytes were delivered
  };
  using Answer = std::function<Reply(const std::string& head)>;
  explicit HandMadeStore(Answer answer) : answer_(std::move(answer)), loop_([this](int fd) { return Serve(fd); }) {}
  // Every opening gets opening, every ranged request ranged; each reply
  // ends its connection.
  HandMadeStore(std::string opening, std::string ranged)
      : HandMadeStore([opening, ranged](const std::string& head) {
          return Reply{head.find("\r\nrange:") != std::string::npos ? ranged : opening, false, ""};
        }) {}
  ~HandMadeStore() { loop_.Stop(); }

  std::string url(const std::string& path = "/object") const {
    return "http://127.0.0.1:" + std::to_string(loop_.port()) + path;
  }
  int openings() const { return openings_.load(); }
  int ranges() const { return ranges_.load(); }

 private:
  bool Serve(int fd) {
    std::string buf;
    for (;;) {
      size_t end = cav::testing::ReadHead(fd, buf);
      if (end == std::string::npos) return false;
      std::string head = base::Lower(buf.substr(0, end));
      buf.erase(0, end);
      ++(head.find("\r\nrange:") != std::string::npos ? ranges_ : openings_);
      Reply reply = answer_(head);
      if (!cav::testing::SendAll(fd, reply.bytes) || !reply.keep) return false;
      if (reply.after.empty()) continue;
      // Once the reply is all there, so that these bytes come behind it;
      // a client that has closed the connection takes nothing more.
      bool closed = false;
      cav::testing::WaitUntil("the reply delivered or its connection closed", [fd, &closed] {
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) closed = true;
        int unsent = 0;
        return closed || (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0);
      });
      if (closed || !cav::testing::SendAll(fd, reply.after)) return false;
    }
  }

  const Answer answer_;
  std::atomic<int> openings_{0}, ranges_{0};
  cav::testing::AcceptLoop loop_;  // last: stopped before what Serve uses goes
};

// The bytes of a file in the tests of hand-made stores.
std::string Pattern(size_t size, size_t seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return out;
}

// The reply to a request's head for an object: the plain GET gets the
// whole object, a ranged one the range.
std::string ObjectReply(const std::string& head, const std::string& object) {
  size_t at = head.find("\r\nrange: bytes=");
  if (at == std::string::npos) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(object.size()) + "\r\n\r\n" + object;
  }
  size_t first = 0, last = 0;
  std::sscanf(head.c_str() + at + 15, "%zu-%zu", &first, &last);
  return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
         std::to_string(last) + "/" + std::to_string(object.size()) +
         "\r\nContent-Length: " + std::to_string(last - first + 1) + "\r\n\r\n" +
         object.substr(first, last - first + 1);
}

// A store whose connections carry more than the replies asked for: a stale
// second reply of zeros behind each reply, or a ranged reply longer than its
// length, whose rest comes after it. No such byte is ever taken for a file's:
// every file is whole, downloaded again on another connection where one had
// bytes left on it.
TEST_F(StoreFaultTest, AStoreSendingStaleOrOverlongRepliesLeavesNoWrongFile) {
  struct Case {
    const char* what;
    size_t size;
    int files;
    std::function<HandMadeStore::Reply(const std::string& head, const std::string& object)> answer;
  } cases[] = {
      {"a stale reply behind each reply", 4096, 12,
       [](const std::string& head, const std::string& object) {
         std::string stale = "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, '\0');
         return HandMadeStore::Reply{ObjectReply(head, object) + stale, true, ""};
       }},
      {"ranged replies longer than their length", 6 * 1024 * 1024, 2,
       [](const std::string& head, const std::string& object) {
         bool ranged = head.find("\r\nrange:") != std::string::npos;
         return HandMadeStore::Reply{ObjectReply(head, object), true, ranged ? std::string(300, 'x') : ""};
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> objects;
    for (int i = 0; i < c.files; ++i) objects["/o" + std::to_string(i)] = Pattern(c.size, static_cast<size_t>(i));
    HandMadeStore store([&](const std::string& head) {
      std::string path = head.substr(head.find(' ') + 1);
      path = path.substr(0, path.find(' '));
      return c.answer(head, objects.at(path));
    });
    std::string id = "ds.dirty" + std::to_string(++n);
    for (const auto& [path, bytes] : objects) {
      AddFileRecord("/v2/datasets/" + id, {{"Path", "d" + path + ".bin"}, {"Name", path.substr(1) + ".bin"},
                                           {"Size", bytes.size()}, {"ContentUrl", store.url(path)}});
    }
    // One file and one range at a time: each connection is used again.
    base::Error err = DownloadOneAtATime(DataSet(id, "Dirty"), out_ / id);
    ASSERT_FALSE(err) << err.message();
    for (const auto& [path, bytes] : objects) {
      EXPECT_TRUE(Slurp(out_ / id / ("d" + path + ".bin")) == bytes) << path;
    }
    // One request a file of one chunk; an object of several, its opening
    // and its ranges, a range asked for again where the rest of the one
    // before came only after it had gone.
    if (c.size <= 5 * 1024 * 1024) {
      EXPECT_EQ(store.openings(), c.files);
      EXPECT_EQ(store.ranges(), 0);
    } else {
      EXPECT_GE(store.ranges(), 2 * c.files);
    }
    EXPECT_TRUE(env_.sleeps().empty());
  }
}

// A reply whose length cannot be read is the store's answer, which it
// gives again: the download fails at once naming the file, with no attempt
// after the first and no wait, whether the opening reply or a range's.
TEST_F(StoreFaultTest, AReplyWhoseLengthCannotBeReadIsNotTriedAgain) {
  const std::string body(5000, 'b');
  const std::string good = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + body;
  // An object of two chunks, whose opening reply is not read past its head.
  const std::int64_t kTwoChunks = 6 * 1024 * 1024;
  const std::string large = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTwoChunks) +
                            "\r\nConnection: close\r\n\r\n" + body;
  auto bad = [&](const std::string& status, const std::string& length) {
    return "HTTP/1.1 " + status + "\r\nContent-Range: bytes 0-4999/5000\r\nContent-Length: " + length +
           "\r\nConnection: close\r\n\r\n" + body;
  };
  struct Case {
    const char* what;
    std::string opening, ranged;
    int openings, ranges;
  } cases[] = {
      {"a negative length in the opening reply", bad("200 OK", "-5"), good, 1, 0},
      {"a length that is no number in the opening reply", bad("200 OK", "many"), good, 1, 0},
      {"a length with letters after its digits in the opening reply", bad("200 OK", "5000x"), good, 1, 0},
      {"a negative length in a range's reply", large, bad("206 Partial Content", "-5"), 1, 1},
      {"a length that is no number in a range's reply", large, bad("206 Partial Content", "12ab"), 1, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HandMadeStore store(c.opening, c.ranged);
    std::string id = "ds.len" + std::to_string(++n);
    const std::int64_t size = c.ranges > 0 ? kTwoChunks : 5000;
    AddFileRecord("/v2/datasets/" + id, {{"Path", "lane/len.bin"}, {"Name", "len.bin"}, {"Size", size},
                                         {"ContentUrl", store.url()}});
    // One range at a time: the first that fails is the last asked for.
    base::Error err = DownloadOneAtATime(DataSet(id, "Len"), out_ / id);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().rfind("failed getting file 'lane/len.bin': ", 0), 0u) << err.message();
    EXPECT_EQ(store.openings(), c.openings);
    EXPECT_EQ(store.ranges(), c.ranges);
    EXPECT_TRUE(env_.sleeps().empty());
    EXPECT_FALSE(fs::exists(out_ / id / "lane/len.bin"));
  }
}

TEST(LocalPaths, QualifyAndNames) {
  EXPECT_EQ(*LocalFilePath(".", "run:1/a.txt", nullptr, nullptr), "run1/a.txt");
  EXPECT_EQ(*LocalFilePath("out", "./x/./y.txt", nullptr, nullptr), "out/x/y.txt");
  EXPECT_EQ(ArchiveEntryName("./a/b"), "a/b");
  EXPECT_EQ(ArchiveEntryName("/abs/a"), "abs/a");
  EXPECT_FALSE(LocalFilePath(".", "..", nullptr, nullptr).ok());
  EXPECT_FALSE(LocalFilePath(".", "", nullptr, nullptr).ok());
}

TEST_F(WriteFilesTest, EntityNamesThatWouldLeaveTheOutputFailTheirFiles) {
  auto top = DataSet("top", "Top");
  for (const char* name : {"../x", "a/b", "..\\x", "tab\there"}) {
    auto r = LocalFilePath(out_.string(), "f.txt", DataSet("7", name), top);
    EXPECT_FALSE(r.ok()) << name;
  }
  EXPECT_EQ(*LocalFilePath("out", "f.txt", DataSet("7", "Lane 1"), top), "out/Lane 1_7/f.txt");
}

// Colons: an absolute output is the user's own folder and keeps its colons;
// what comes from the platform (entity folders, file paths) loses them, and
// a relative result loses every one.
TEST_F(WriteFilesTest, OnlyTheUsersOwnAbsoluteFolderKeepsItsColons) {
  auto top = DataSet("ds:top", "Top");
  auto lane = DataSet("ds:7", "Lane:1");
  auto drive = DataSet("ds:8", "D:lane");  // looks like a drive: no drive here
  struct Case {
    std::string output, path;
    EntityRef entity;
    std::string want;
  } cases[] = {
      {"/data/run:2026/out", "run:1/a:b.txt", top, "/data/run:2026/out/run1/ab.txt"},
      {"/data/run:2026/out", "run:1/a:b.txt", lane, "/data/run:2026/out/Lane1_ds7/run1/ab.txt"},
      {"/data/run:2026/./x/../out:", "a.txt", lane, "/data/run:2026/out:/Lane1_ds7/a.txt"},
      {"my:out", "run:1/a:b.txt", top, "myout/run1/ab.txt"},
      {"my:out", "a.txt", lane, "myout/Lane1_ds7/a.txt"},
      {"./x:y/../z:", "sub:1/a.txt", top, "z/sub1/a.txt"},
      {"/data/run:2026/out", "C:/a.txt", drive, "/data/run:2026/out/Dlane_ds8/C/a.txt"},
      {"C:out", "d:/a.txt", top, "Cout/d/a.txt"},
  };
  for (const auto& c : cases) {
    auto got = LocalFilePath(c.output, c.path, c.entity, top);
    ASSERT_TRUE(got.ok()) << c.output << " " << c.path << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.output << " " << c.path;
  }
}

// A thread of the download that cannot start fails it with an error that
// says which; no file is left partial or under a temporary name. A part
// worker short only makes a file's download slower, and a listing that
// cannot run ahead only lists each file as it is taken.
TEST_F(WriteFilesTest, AThreadThatCannotStartFailsTheDownloadAndLeavesNoPartialFile) {
  struct Case {
    const char* refused;
    int nth;
    const char* error;  // in the failure; empty: success
  } cases[] = {
      {"a download worker", 1, "cannot start a download worker: no thread left"},
      {"the download's listing", 1, "cannot start the download's listing: no thread left"},
      // The files are then listed as they are taken.
      {"the download's listing ahead", 1, ""},
      {"a download's part worker", 1,
       "failed getting file 'reads/big.bin': cannot start a download's part worker: no thread left"},
      {"a download's part worker", 2, ""},
  };
  const std::string big = s3test::Bytes(11 * 1024 * 1024, 41), small = s3test::Bytes(3000, 42);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.refused) + " #" + std::to_string(c.nth));
    const std::string id = "ds.thr" + std::to_string(++n);
    AddFile("/v2/datasets/" + id, "reads/big.bin", big);
    AddFile("/v2/datasets/" + id, "small.txt", small);
    fs::remove_all(out_);
    fs::create_directories(out_);
    base::Error err;
    {
      testing::RefusedThread refused(c.refused, c.nth);
      err = Download(DataSet(id, "Threads"), false, true);
      EXPECT_EQ(refused.refused(), 1);
    }
    auto tree = Tree();
    if (*c.error == '\0') {
      EXPECT_FALSE(err) << err.message();
      EXPECT_EQ(tree, (std::map<std::string, std::uintmax_t>{{"reads/big.bin", big.size()}, {"small.txt", small.size()}}));
      EXPECT_EQ(Slurp(out_ / "reads/big.bin"), big);
      continue;
    }
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find(c.error), std::string::npos) << err.message();
    // Only a whole file is there.
    for (const auto& [path, size] : tree) {
      EXPECT_EQ(path, "small.txt");
      EXPECT_EQ(size, small.size());
    }
  }
}

}  // namespace
}  // namespace cav::handlers::transfer

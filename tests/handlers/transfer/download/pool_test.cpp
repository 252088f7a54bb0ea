// The concurrency split, the part-size clamp, and the upload worker pool
// against a pre-signed target of the emulator and s3rver behind the gate.
#include "handlers/transfer/upload_pool.h"

#include <gtest/gtest.h>

#include <fstream>

#include "cartavokit/io/s3io/config.h"
#include "cartavokit/io/upload.h"
#include "download_fixture.h"

namespace cav::handlers::transfer {
namespace {

using test::json;
namespace fs = std::filesystem;

// With both overrides at zero, the level sets the split: file workers follow the file count up to
// a cap (medium 40 files gives 32, high 100 gives 64, low 50 gives 16), and part workers shrink as
// files are added, so medium goes from 8 parts at one file to 4 at three and 2 at five. Overrides
// count only when both are positive: 3 and 9 are taken as they stand even for a single file, while
// 3 and 0, or -1 and 4, fall back to the level's own 1 and 8.
TEST(Routines, SplitsConcurrencyByFileCount) {
  struct Case {
    std::string level;
    std::int64_t workers, parts, files, wantFiles, wantParts;
  } cases[] = {
      {"medium", 0, 0, 1, 1, 8},   {"medium", 0, 0, 2, 2, 8},  {"medium", 0, 0, 3, 3, 4},
      {"medium", 0, 0, 5, 5, 2},   {"medium", 0, 0, 40, 32, 2}, {"high", 0, 0, 100, 64, 4},
      {"high", 0, 0, 2, 2, 16},    {"low", 0, 0, 4, 4, 2},     {"low", 0, 0, 50, 16, 1},
      {"other", 0, 0, 1, 1, 1},    {"medium", 3, 9, 1, 3, 9},  {"medium", -1, 4, 1, 1, 8},
      {"medium", 3, 0, 1, 1, 8},   {"medium", 0, 5, 10, 10, 2},
  };
  for (const auto& c : cases) {
    ConcurrencyOptions o;
    o.Level = c.level;
    o.Workers = c.workers;
    o.Parts = c.parts;
    auto [f, p] = o.Routines(c.files);
    EXPECT_EQ(f, c.wantFiles) << c.level << " " << c.workers << "/" << c.parts << " n=" << c.files;
    EXPECT_EQ(p, c.wantParts) << c.level << " " << c.workers << "/" << c.parts << " n=" << c.files;
  }
}

class PoolLogTest : public ::testing::Test {
 protected:
  // An error converts to true, so a failed start ends the test here. The tests read the second
  // capture; the first is a throwaway.
  void SetUp() override { ASSERT_FALSE(cli::logger::Log().Start(std::make_shared<test::Capture>(), log_, nullptr, 4)); }
  std::shared_ptr<test::Capture> log_ = std::make_shared<test::Capture>();
};

TEST_F(PoolLogTest, OverridesWithoutTheirPartnerAreIgnoredWithAWarning) {
  ConcurrencyOptions files;
  files.Workers = 3;
  // Only the log matters in this test, so the returned pair is dropped.
  files.Routines(1);
  ConcurrencyOptions parts;
  parts.Parts = 5;
  parts.Routines(1);
  ConcurrencyOptions negative;
  negative.Workers = -1;
  negative.Parts = 4;
  negative.Routines(1);
  std::string text = log_->text();
  EXPECT_NE(text.find("ignoring 'concurrent-files' options without 'concurrent-parts'"), std::string::npos);
  EXPECT_NE(text.find("ignoring 'concurrent-parts' options without 'concurrent-files'"), std::string::npos);
  EXPECT_EQ(text.find("ignoring", text.rfind("concurrent-files'") + 1), std::string::npos) << text;
}

// A size of 0 means unset and takes the default, as in 0 with default 8 giving 8MB. Other sizes
// are clamped to 5 to 5120, and the byte count is the clamped figure times 1048576, so 6000
// becomes 5120 and 5368709120 bytes, which needs 64 bits.
TEST_F(PoolLogTest, PartSizesAreHeldWithinTheStoreLimits) {
  struct Case {
    std::int64_t size, def, mb, bytes;
    const char* warning;
  } cases[] = {
      {3, 5, 5, 5242880, "Part size 3MB is below minimum of 5MB, using 5MB"},
      {6000, 5, 5120, 5368709120, "Part size 6000MB exceeds maximum of 5120MB (5GB), using 5120MB"},
      {0, 8, 8, 8388608, nullptr},
      {64, 5, 64, 67108864, nullptr},
  };
  for (const auto& c : cases) {
    auto [mb, bytes] = ConfigurePartSize(c.size, c.def);
    EXPECT_EQ(mb, c.mb);
    EXPECT_EQ(bytes, c.bytes);
    if (c.warning) {
      // The log grows over all the cases, so each expected warning is worded with its own numbers
      // and can't be matched by an earlier one.
      EXPECT_NE(log_->text().find(c.warning), std::string::npos) << c.warning;
    }
  }
}

// A local file as an upload unit.
class LocalUnit : public UploadSource {
 public:
  LocalUnit(std::string path, std::string name) : path_(std::move(path)), name_(std::move(name)) {}
  base::Result<std::int64_t> GetSize() override {
    std::error_code ec;
    // The error_code overload doesn't throw on a missing file, so the failure travels back as a
    // result that carries the path.
    auto n = fs::file_size(path_, ec);
    if (ec) return base::Errorf("cannot read the size of {}: {}", path_, ec.message());
    return static_cast<std::int64_t>(n);
  }
  base::Result<ReadCloserPtr> Open() override {
    struct R : handlers::transfer::ReadCloser {
      std::ifstream in;
      base::Result<size_t> Read(char* buf, size_t len) override {
        in.read(buf, static_cast<std::streamsize>(len));
        // A read that hits the end sets the stream's fail state but still counts what it got: a
        // 4-byte file read into a larger buffer returns 4, then 0 as the end mark.
        return static_cast<size_t>(in.gcount());
      }
      // Nothing to do, as the stream closes its file when the reader is destroyed.
      base::Error Close() override { return base::Error(); }
    };
    auto r = std::make_unique<R>();
    r->in.open(path_, std::ios::binary);
    if (!r->in) return base::Errorf("cannot open {}", path_);
    return ReadCloserPtr(std::move(r));
  }
  std::string Name() const override { return name_; }
  std::string Origin() const override { return path_; }

 private:
  std::string path_, name_;
};

class Target : public PutterSource {
 public:
  Target(cartavokit::connector::ConnectorPtr c, std::string path) : c_(std::move(c)), path_(std::move(path)) {}
  base::Result<cartavokit::io::PutterContainerPtr> Putter() const override {
    // A new container is built on each call, and any failure to build it is passed straight to the
    // caller.
    return cartavokit::io::NewPutterContainer(c_, path_);
  }

 private:
  cartavokit::connector::ConnectorPtr c_;
  std::string path_;
};

class UploadPoolTest : public test::DownloadTest {
 protected:
  // Runs the pool over the files in the documented calling order; the
  // errors and the number of completions. inTurn: each file is handed over
  // once the one before has ended (the pool gives every open file up at a
  // failure, so only then does the order of outcomes follow the files').
  std::pair<std::vector<std::string>, int> Run(const std::vector<std::shared_ptr<UploadSource>>& units,
                                               std::shared_ptr<PutterSource> target, bool dryrun,
                                               bool inTurn = false) {
    base::Cancel ctx;
    // Room for one outcome per file and one spare, because outside the in-turn mode nothing is
    // taken out until the pool has been joined.
    base::Queue<UploadEvent> outcomes(units.size() + 1);
    UploadSettings settings;
    settings.dryrun = dryrun;
    // Both overrides are set, so the split stays at 2 and 2 however many files are passed.
    settings.concurrency.Workers = 2;
    settings.concurrency.Parts = 2;
    auto pool = UploadPool::NewUploadPool(ctx, static_cast<std::int64_t>(units.size()), outcomes, target, settings);
    EXPECT_TRUE(pool.ok()) << pool.error().message();
    // This has to come before the wait thread is started, since returning past a joinable thread
    // would end the process. The caller sees the creation error as the only message.
    if (!pool.ok()) return {{pool.error().message()}, 0};
    // The wait runs beside the pushes below, and it borrows the pool and the units by reference.
    std::thread wait([&] { (*pool)->WaitForUploads(static_cast<std::int64_t>(units.size())); });
    std::vector<std::string> messages;
    int completions = 0;
    auto count = [&](const UploadEvent& e) {
      if (e.error) {
        messages.push_back(e.error.message());
      } else {
        ++completions;
      }
    };
    for (const auto& u : units) {
      (*pool)->jobs().Push(UploadSpec{u, nullptr, "", 0, ""});
      if (!inTurn) continue;
      // Only a hang reaches the limit.
      base::Cancel limit;
      // Pop has no time limit of its own here, so this thread triggers the cancel after 60 seconds
      // to release it.
      std::thread timer([&] { if (!limit.WaitFor(std::chrono::seconds(60))) limit.Trigger(); });
      auto e = outcomes.Pop(&limit);
      // Wakes the timer at once; otherwise the join would last for the rest of the 60 seconds on
      // every file.
      limit.Trigger();
      timer.join();
      EXPECT_TRUE(e.has_value()) << "a file never ended";
      if (e) count(*e);
    }
    (*pool)->jobs().Close();
    (*pool)->Join();
    // Every file has reported, and Join has ended the wait.
    ctx.Trigger();
    // Must end before the pool it borrows leaves scope. The drain that follows counts every
    // outcome of a normal run, and usually finds nothing after an in-turn one.
    wait.join();
    while (auto e = outcomes.TryPop()) count(*e);
    return {messages, completions};
  }

  std::shared_ptr<UploadSource> Unit(const std::string& name, const std::string& content) {
    auto p = out_ / name;
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before the unit can be opened.
    std::ofstream(p, std::ios::binary) << content;
    return std::make_shared<LocalUnit>(p.string(), name);
  }
};

TEST_F(UploadPoolTest, EveryFileOfAPresignedTargetIsUploadedAndRegistered) {
  std::vector<std::shared_ptr<UploadSource>> units;
  std::map<std::string, std::string> contents;
  for (int i = 0; i < 5; ++i) {
    std::string name = "reads/r" + std::to_string(i) + ".fastq.gz";
    // Sizes run from an empty file at 0 through 1000, 2000 and 3000 bytes to 17829792 at 4, where
    // the comparison adds 17 MiB. The index also seeds the bytes.
    contents[name] = s3test::Bytes(static_cast<size_t>(1000 * i + 17 * 1024 * 1024 * (i == 4)), static_cast<uint32_t>(i));
    units.push_back(Unit(name, contents[name]));
  }
  auto [errors, completions] = Run(units, std::make_shared<Target>(conn_, "/v2/datasets/ds.up"), false);
  // The first error is read only if the expectation fails, and then the list has one.
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(completions, 5);
  // Asks the emulator's store directly, so the check doesn't depend on the connector under test.
  auto page = emu().store().Page("/v2/datasets/ds.up/files", {{"Limit", {"100"}}}, false);
  ASSERT_TRUE(page.payload.is_object());
  EXPECT_EQ(page.payload["Items"].size(), 5u);
  for (const auto& f : page.payload["Items"]) {
    EXPECT_EQ(f["Size"].get<size_t>(), contents[f["Path"].get<std::string>()].size()) << f.dump();
  }
  // The progress lines of a run without bars.
}

// The good file has ended before the other is handed over: the failure
// gives up only what is still open.
TEST_F(UploadPoolTest, AFileThatCannotBeReadFailsAloneAndIsNeverRegistered) {
  auto good = Unit("good.txt", "good");
  // Built without Unit, which would have created the file.
  auto missing = std::make_shared<LocalUnit>((out_ / "missing.txt").string(), "missing.txt");
  auto [errors, completions] =
      Run({good, missing}, std::make_shared<Target>(conn_, "/v2/datasets/ds.mix"), false, true);
  // Fatal, because the next line indexes the list.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("missing.txt"), std::string::npos) << errors[0];
  EXPECT_EQ(completions, 1);
  auto page = emu().store().Page("/v2/datasets/ds.mix/files", {{"Limit", {"100"}}}, false);
  ASSERT_EQ(page.payload["Items"].size(), 1u);
  EXPECT_EQ(page.payload["Items"][0]["Path"], "good.txt");
}

TEST_F(UploadPoolTest, ADryRunReadsEveryFileAndContactsNobody) {
  // Drops whatever was recorded earlier, so that the final check sees this run's requests alone.
  emu().ClearRequests();
  // The null target works only because the dry run never needs a putter.
  auto [errors, completions] = Run({Unit("a.txt", "aaa"), Unit("b.txt", "bbbb")}, nullptr, true);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(completions, 2);
  EXPECT_TRUE(emu().Requests().empty());
}

TEST_F(UploadPoolTest, AFailingTargetStartsNothing) {
  emulator::Fault f;
  f.path = "/v2/datasets/ds.bad/direct-upload-info";
  // The request itself succeeds; it is the space in the returned host that makes the address
  // unusable. Creation must report that before any job exists, so there is no pool to close or
  // join.
  f.status = 200;
  f.body = R"({"ObjectStoreUrl": "http://bad host"})";
  emu().AddFault(f);
  base::Cancel ctx;
  base::Queue<UploadEvent> outcomes(4);
  auto pool = UploadPool::NewUploadPool(ctx, 1, outcomes, std::make_shared<Target>(conn_, "/v2/datasets/ds.bad"),
                                            UploadSettings{});
  EXPECT_FALSE(pool.ok());
}

}  // namespace
}  // namespace cav::handlers::transfer

// The download commands of the cav binary against the emulator, for what a
// listing gives: paths with colons or a trailing separator are written
// without them; an empty path, or a size that no file can have, fails its
// file naming it, before its content is asked for; an archive that cannot
// get its name is refused before any content request, naming it; a content
// link without a scheme is fetched from the host it names, without the
// token there.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "emulator/router.h"
#include "support/cav_process.h"
#include "support/emulator_fixture.h"
#include "support/test_dir.h"

namespace cav::integration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class DownloadIntegrationTest : public cav::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    home_ = cav::testing::FreshTestDir("cav-download-cli-");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
    EmulatorTest::TearDown();
  }

  cav::testing::CavOutcome Cav(std::vector<std::string> args) {
    args.push_back("--no-progress-bars");
    return cav::testing::RunCav(CAV_BINARY, home_, args,
                                CavEnv());
  }

  // A dataset whose files are these records (each with "Content" served by
  // the emulator unless it links elsewhere).
  void Dataset(const std::string& id, const std::vector<json>& files) {
    emu().store().PutDocument("/v2/datasets/" + id, {{"Id", id}, {"Name", "Lab"}, {"Href", "/v2/datasets/" + id}});
    emulator::CollectionSpec spec;
    spec.path = "/v2/datasets/" + id + "/files";
    spec.itemPattern = "/v1pre3/files/{Id}";
    emu().store().AddCollection(spec);
    for (const auto& f : files) emu().store().AddRecord(spec.path, f);
  }
  static json File(const std::string& path, const std::string& content) {
    return {{"Path", path}, {"Name", path.substr(path.rfind('/') + 1)}, {"Size", content.size()}, {"Content", content}};
  }
  int ContentRequests() {
    int n = 0;
    for (const auto& r : emu().Requests()) n += r.path.find("/content") != std::string::npos;
    return n;
  }
  static std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> t;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (e.is_regular_file()) t[fs::relative(e.path(), folder).generic_string()] = cav::testing::ReadWholeFile(e.path());
    }
    return t;
  }

  fs::path home_;
};

TEST_F(DownloadIntegrationTest, ListedPathsLoseTheirColonsAndTrailingSeparators) {
  Dataset("ds.col", {File("r:1/a.txt", "first"), File("S:1 tumour", "second"), File("dirx/", "third")});
  fs::path out = home_ / "out";
  auto got = Cav({"download", "dataset", "--id", "ds.col", "-o", out.string(), "--no-metadata"});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{{"r1/a.txt", "first"}, {"S1 tumour", "second"}, {"dirx", "third"}}));
}

// A listed file that cannot be written fails, naming it, at once: nothing
// of its content is asked for and no retry waits.
TEST_F(DownloadIntegrationTest, AListedFileThatCannotBeIsRefusedNamingIt) {
  json negative = File("lane/odd.bin", "12345");
  negative["Size"] = -5;
  json null = File("lane/odd.bin", "12345");
  null["Size"] = nullptr;
  json missing = File("lane/odd.bin", "12345");
  missing.erase("Size");
  struct Case {
    const char* what;
    json file;
    std::string message;
  } cases[] = {
      {"an empty path", File("", "12345"), "file path \"\" is empty"},
      {"a negative size", negative, "failed getting file 'lane/odd.bin': the listed size -5 is negative"},
      {"a null size", null, "failed getting file 'lane/odd.bin': the listing gives no size"},
      {"no size", missing, "failed getting file 'lane/odd.bin': the listing gives no size"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id = "ds.odd" + std::to_string(++n);
    Dataset(id, {c.file});
    emu().ClearRequests();
    for (bool archive : {false, true}) {
      fs::path out = home_ / (id + (archive ? ".tar.gz" : ""));
      std::vector<std::string> args{"download", "dataset", "--id", id, "-o", out.string()};
      if (archive) args.push_back("-z");
      auto got = Cav(args);
      EXPECT_EQ(got.status, 3) << got.err;
      EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
      EXPECT_EQ(ContentRequests(), 0);
      EXPECT_FALSE(fs::exists(out / "lane/odd.bin"));
      if (archive) {
        EXPECT_FALSE(fs::exists(out));
      }
    }
  }
}

TEST_F(DownloadIntegrationTest, AnArchiveThatCannotBeWrittenIsRefusedBeforeAnyContentRequest) {
  Dataset("ds.arc", {File("a.txt", "alpha")});
  fs::create_directories(home_ / "isdir.tar.gz");
  struct Case {
    fs::path output;
    std::string message;
  } cases[] = {
      {home_ / "isdir.tar.gz", "cannot write the archive " + (home_ / "isdir.tar.gz").string() + ": it is a folder"},
      {home_ / "nodir" / "x",
       "cannot open " + (home_ / "nodir/x.tar.gz").string() + " for writing: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output.string());
    emu().ClearRequests();
    auto got = Cav({"download", "dataset", "--id", "ds.arc", "-z", "-o", c.output.string()});
    EXPECT_EQ(got.status, 3) << got.err;
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find(".cav-partial"), std::string::npos) << got.err;
    EXPECT_EQ(got.out.find(".cav-partial"), std::string::npos) << got.out;
    EXPECT_EQ(ContentRequests(), 0);
  }
  EXPECT_TRUE(fs::is_empty(home_ / "isdir.tar.gz"));
}

// A content link written "//host:port/path" is fetched from that host, on
// the API server's scheme, and the token stays with the API server.
TEST_F(DownloadIntegrationTest, AContentLinkWithoutASchemeIsFetchedFromItsHostWithoutTheToken) {
  std::string error;
  auto elsewhere = emulator::Emulator::Start(emulator::Options{}, &error);
  ASSERT_NE(elsewhere, nullptr) << error;
  const std::string content(200000, 'q');
  elsewhere->AddRoute("GET", "/objects/{id}", [content](emulator::Call&) -> std::optional<emulator::Reply> {
    emulator::Reply r;
    r.body = content;
    r.contentType = "application/octet-stream";
    return r;
  });
  json f = {{"Path", "far.bin"}, {"Name", "far.bin"}, {"Size", content.size()},
            {"HrefContent", "//127.0.0.1:" + std::to_string(elsewhere->port()) + "/objects/7"}};
  Dataset("ds.far", {f});
  fs::path out = home_ / "out";
  auto got = Cav({"download", "dataset", "--id", "ds.far", "-o", out.string(), "--no-metadata"});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_TRUE(cav::testing::ReadWholeFile(out / "far.bin") == content);
  auto sent = elsewhere->Requests();
  ASSERT_FALSE(sent.empty());
  for (const auto& r : sent) {
    EXPECT_EQ(r.path, "/objects/7");
    EXPECT_EQ(r.Header("X-Access-Token"), "");
    EXPECT_EQ(r.Header("Authorization"), "");
  }
  for (const auto& r : emu().Requests()) EXPECT_EQ(r.path.find("objects"), std::string::npos) << r.path;
}

}  // namespace
}  // namespace cav::integration

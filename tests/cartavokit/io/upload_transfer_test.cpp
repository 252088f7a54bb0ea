// Uploads through both modes of the upload targets, against the emulator and
// s3rver behind the signature gate; each uploaded file is read back through
// its content link.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cartavokit/entity/entity.h"
#include "cartavokit/io/download.h"
#include "cartavokit/io/s3io/config.h"
#include "cartavokit/io/upload.h"
#include "presignedurl/presignedurl.h"
#include "support/stall.h"
#include "transfer_peers.h"

namespace cav::cartavokit::io {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Gives each test a directory for local files, and helpers that write through a putter and then
// fetch the result by way of the platform. A test can so compare the bytes the store serves with
// the bytes it wrote.
class UploadTransferTest : public transfertest::TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    // The process id keeps test processes that run side by side apart. Tests within one process
    // share the name, so each relies on TearDown having removed the directory.
    dir_ = std::filesystem::temp_directory_path() / ("cav-upload-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The default config is shared by the whole process, and PartFaultTest puts a pointer to its
    // own env_ into it. Resetting it here, while the fixture still lives, keeps that pointer from
    // reaching the next test.
    presignedurl::SetDefaultConfig(presignedurl::Config{});
    std::filesystem::remove_all(dir_);
    TransferTest::TearDown();
  }

  std::string LocalFile(const std::string& name, const std::string& content) {
    auto p = dir_ / name;
    // The stream is a temporary and closes at the end of this statement, so the content is on disk
    // before the path is handed out.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  // Writes content in pieces of at most step bytes and closes the putter.
  static base::Error Upload(Putter& p, const std::string& content, size_t step) {
    // 30 bytes with a step of 10 make three writes. Empty content makes none, and Close alone
    // performs the upload.
    for (size_t at = 0; at < content.size(); at += step) {
      auto n = p.Write(content.data() + at, std::min(step, content.size() - at));
      // A failed write returns without closing the putter. base::Error is true when it holds a
      // failure, which is why callers expect success with ASSERT_FALSE(Upload(...)).
      if (!n.ok()) return n.error();
    }
    return p.Close();
  }

  // The registered file records of a target, by path.
  std::map<std::string, json> Registered(const std::string& target) {
    std::map<std::string, json> out;
    // The limit of 100 leaves ample room: the largest test here registers 10 files.
    auto page = emu().store().Page(target + "/files", {{"Limit", {"100"}}}, false);
    // A target without a usable page gives an empty map, which the tests read as "nothing was
    // registered".
    if (!page.payload.is_object()) return out;
    // Keyed by path, so two records with the same path would show up as one entry.
    for (const auto& item : page.payload.value("Items", json::array())) out[item.value("Path", "")] = item;
    return out;
  }

  // The content of a registered file, read through its content link.
  std::string ReadBack(const json& file) {
    auto f = File(conn_, false, "/v1pre3/files/" + file.value("Id", ""));
    EXPECT_TRUE(f.ok()) << f.error().message();
    // EXPECT with an explicit return is used because ASSERT macros need a function that returns
    // void, and this one returns the content.
    if (!f.ok()) return "";
    auto r = (*f)->Open();
    EXPECT_TRUE(r.ok()) << r.error().message();
    if (!r.ok()) return "";
    std::string out;
    char buf[65536];
    for (;;) {
      auto n = (*r)->Read(buf, sizeof buf);
      EXPECT_TRUE(n.ok()) << n.error().message();
      // A read of zero bytes marks the end of the content.
      if (!n.ok() || *n == 0) break;
      out.append(buf, *n);
    }
    EXPECT_FALSE((*r)->Close());
    return out;
  }

  std::filesystem::path dir_;
};

// The direct-upload resource is asked three times in all: one GET when the container is made and
// one registration for each of the two files.
TEST_F(UploadTransferTest, DirectUploadsWriteTheObjectAndRegisterTheFile) {
  // The record must be in place before the container is made, because that is when the mode is
  // chosen.
  OfferDirectUploads("/v2/datasets/ds.7");
  auto c = NewPutterContainer(conn_, "/v2/datasets/ds.7");
  ASSERT_TRUE(c.ok()) << c.error().message();
  ASSERT_FALSE((*c)->UsePresignedUrl());

  std::string small = s3test::Bytes(30, 1);
  // The extra 17 bytes leave a short last part for any part size of whole MiB.
  std::string large = s3test::Bytes(12 * 1024 * 1024 + 17, 2);
  auto p1 = (*c)->FileWithKnownSize(LocalFile("a.txt", small), "reads/a.txt", 30);
  ASSERT_TRUE(p1.ok()) << p1.error().message();
  ASSERT_FALSE(Upload(**p1, small, 10));
  EXPECT_EQ((*p1)->FileSize(), 30);
  EXPECT_EQ((*p1)->FileName(), "a.txt");
  // Direct mode takes an empty local path: the size comes from the argument and the bytes come
  // from Write.
  auto p2 = (*c)->FileWithKnownSize("", "reads/b.fastq.gz", static_cast<std::int64_t>(large.size()));
  ASSERT_TRUE(p2.ok()) << p2.error().message();
  ASSERT_FALSE(Upload(**p2, large, 1 << 20));

  auto files = Registered("/v2/datasets/ds.7");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files["reads/a.txt"].value("Size", 0), 30);
  EXPECT_EQ(files["reads/a.txt"].value("ContentType", ""), "text/plain");
  EXPECT_EQ(files["reads/b.fastq.gz"].value("ContentType", ""), "application/x-gzip");
  // The key in the store is the record's prefix, direct/7, followed by the target path.
  EXPECT_EQ(files["reads/b.fastq.gz"].value("StoreKey", ""), "direct/7/reads/b.fastq.gz");
  EXPECT_EQ(ReadBack(files["reads/a.txt"]), small);
  EXPECT_EQ(ReadBack(files["reads/b.fastq.gz"]), large);
  // Registration went to the direct-upload resource.
  EXPECT_EQ(emu().RequestsTo("/v2/datasets/ds.7/direct-upload-info").size(), 3u);

  // One target path is one file: a second one is refused, also after close.
  auto again = (*c)->FileWithKnownSize("", "reads/a.txt", 30);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "another file with the target path \"reads/a.txt\" was given to this target before");
  // Closing a finished putter again reports an error instead of repeating the success.
  EXPECT_TRUE((*p1)->Close());
}

// The part size grows until the file fits in the store's part count, for
// that file alone: a file after a large one is sent in parts of the size
// the command chose, and the process default stays as it was.
TEST_F(UploadTransferTest, APartSizeGrownForALargeFileIsThatFilesAlone) {
  // Direct parts go straight to the store and the emulator does not see them, so a proxy before
  // the gate keeps the log that the part numbers are read from.
  s3test::FaultProxy proxy(peers_->gatePort());
  OfferDirectUploads("/v2/datasets/ds.8", "AES256", proxy.domain());
  s3io::UpdateDefault([](s3io::Config& c) { c.partSize = s3io::kMinPartSize; });
  auto c = NewPutterContainer(conn_, "/v2/datasets/ds.8");
  ASSERT_TRUE(c.ok());
  // 60 GB in at most 10,000 parts: parts of 10 MiB.
  auto big = (*c)->FileWithKnownSize("", "huge.bin", 60'000'000'000LL);
  // In parts of 5 MiB the 60,000,000,000 bytes would need 11,445 parts, over the limit of 10,000;
  // in parts of 10 MiB they need 5,723.
  ASSERT_TRUE(big.ok()) << big.error().message();
  (*big)->Abort();
  EXPECT_EQ(s3io::Default().partSize, s3io::kMinPartSize);
  // 11 MiB in parts of 5 MiB: three of them (two in parts of 10 MiB).
  std::string content = s3test::Bytes(11 * 1024 * 1024, 8);
  auto next = (*c)->FileWithKnownSize(LocalFile("next.bin", content), "next.bin",
                                      static_cast<std::int64_t>(content.size()));
  ASSERT_TRUE(next.ok()) << next.error().message();
  ASSERT_FALSE(Upload(**next, content, 1 << 20));
  // 11 MiB splits into 5 + 5 + 1, so part 3 must appear and part 4 must not. The "&" ends the
  // number, so that 3 cannot match 30.
  EXPECT_NE(proxy.log().find("next.bin?partNumber=3&"), std::string::npos) << proxy.log();
  EXPECT_EQ(proxy.log().find("next.bin?partNumber=4&"), std::string::npos) << proxy.log();
  EXPECT_EQ(s3io::Default().partSize, s3io::kMinPartSize);
  // The abandoned file is never registered; the other one reads back whole.
  auto files = Registered("/v2/datasets/ds.8");
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(ReadBack(files["next.bin"]), content);
}

TEST_F(UploadTransferTest, PresignedUploadsOfEverySize) {
  // No direct-upload record: the emulator answers 404 and pre-signed mode follows.
  auto c = NewPutterContainer(conn_, "/v1pre3/samples/5");
  ASSERT_TRUE(c.ok()) << c.error().message();
  ASSERT_TRUE((*c)->UsePresignedUrl());
  struct Case {
    const char* name;
    size_t size;
  } cases[] = {{"empty.txt", 0}, {"one.txt", 100}, {"threshold.bin", 16 * 1024 * 1024}, {"four.bin", 20 * 1024 * 1024}};
  std::map<std::string, std::string> contents;
  for (const auto& k : cases) {
    // The seed depends on the size, so the files differ in more than their length.
    std::string content = s3test::Bytes(k.size, static_cast<uint32_t>(k.size + 3));
    std::string rel = std::string("lane1/") + k.name;
    // The declared size is 0 for every file, yet the records below must show the real ones:
    // pre-signed mode goes by the size it measures on the local file.
    auto p = (*c)->FileWithKnownSize(LocalFile(k.name, content), rel, 0);
    ASSERT_TRUE(p.ok()) << k.name << ": " << p.error().message();
    // Pieces of 3 MiB and one byte do not end on whole-MiB boundaries, so the putter has to split
    // a piece between two parts.
    ASSERT_FALSE(Upload(**p, content, 3 * 1024 * 1024 + 1)) << k.name;
    contents[rel] = content;
  }
  auto files = Registered("/v1pre3/samples/5");
  ASSERT_EQ(files.size(), 4u);
  for (const auto& [rel, content] : contents) {
    EXPECT_EQ(files[rel].value("Size", -1), static_cast<int64_t>(content.size())) << rel;
    EXPECT_EQ(ReadBack(files[rel]), content) << rel;
  }
  // A single part's ETag is its MD5; the four-part file's is the store's "-4" form.
  EXPECT_EQ(files["lane1/one.txt"].value("ETag", ""), presignedurl::MD5Hex(contents["lane1/one.txt"]));
  // The first 32 characters are the hexadecimal digest; what follows them is the part count.
  EXPECT_EQ(files["lane1/four.bin"].value("ETag", "").substr(32), "-4");
  // Both broker requests use the newer generation's path.
  auto asked = emu().RequestsTo("/v2/samples/5/file-upload-info");
  // Four files with two requests each, a GET for the URLs and a POST for the completion. File k,
  // counted from 0, therefore has its GET at 2k and its POST at 2k + 1: one.txt completes at index
  // 3, and four.bin asks at 6 and completes at 7.
  ASSERT_EQ(asked.size(), 8u);
  EXPECT_EQ(asked[0].method, "GET");
  EXPECT_EQ(asked[0].Param("filepath"), "lane1/empty.txt");
  EXPECT_EQ(asked[0].Param("uploadpartcount"), "1");
  EXPECT_EQ(asked[6].Param("uploadpartcount"), "4");
  auto completion = json::parse(asked[7].body);
  ASSERT_EQ(completion["PartEtags"].size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(completion["PartEtags"][i]["Part"], i + 1);
  EXPECT_FALSE(completion["UploadId"].get<std::string>().empty());
  // The single-part completion names its part.
  auto single = json::parse(asked[3].body);
  EXPECT_EQ(single["PartEtags"].size(), 1u);
  // A file sent as a single part has no multipart upload behind it, so its id is empty text.
  EXPECT_EQ(single["UploadId"], "");
  EXPECT_EQ(single["Size"], 100);
}

// The registration and completion bodies as sent, byte for byte: their
// members in the record's own order, never sorted.
TEST_F(UploadTransferTest, RegistrationAndCompletionBodiesKeepTheirMemberOrder) {
  auto text = [](const json& v) { return v.dump(); };
  // Rebuilds the expected body from the values in the parsed one, so values the test cannot
  // foresee, such as DateCreated, do not matter and only layout and order are compared. Dumping
  // the parsed object would not do, because nlohmann::json sorts the members of an object by name.
  auto registration = [&](const json& f) {
    return "{\"Files\":[{\"RelativePath\":" + text(f["RelativePath"]) + ",\"Size\":" + text(f["Size"]) +
           ",\"DateCreated\":" + text(f["DateCreated"]) + ",\"ETag\":" + text(f["ETag"]) +
           ",\"ContentType\":" + text(f["ContentType"]) + "}]}\n";
  };
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "pre-signed");
    const std::string target = direct ? "/v2/datasets/ds.9" : "/v1pre3/samples/6";
    if (direct) OfferDirectUploads(target);
    auto c = NewPutterContainer(conn_, target);
    ASSERT_TRUE(c.ok()) << c.error().message();
    ASSERT_EQ((*c)->UsePresignedUrl(), !direct);
    std::string small = s3test::Bytes(100, 7), large = s3test::Bytes(20 * 1024 * 1024, 8);
    // Drops the request that chose the mode, so that what is counted below stems from the two
    // files.
    emu().ClearRequests();
    auto p1 = (*c)->FileWithKnownSize(LocalFile("one.txt", small), "lane1/one.txt", 100);
    ASSERT_TRUE(p1.ok()) << p1.error().message();
    ASSERT_FALSE(Upload(**p1, small, 64));
    auto p2 = (*c)->FileWithKnownSize(LocalFile("four.bin", large), "lane1/four.bin",
                                      static_cast<std::int64_t>(large.size()));
    ASSERT_TRUE(p2.ok()) << p2.error().message();
    ASSERT_FALSE(Upload(**p2, large, 3 * 1024 * 1024 + 1));

    std::vector<std::string> registrations;
    for (const auto& r : emu().Requests()) {
      // Direct mode registers at the direct-upload resource, pre-signed mode at the target itself.
      if (r.method == "POST" && r.path == (direct ? target + "/direct-upload-info" : target)) {
        registrations.push_back(r.body);
      }
    }
    ASSERT_EQ(registrations.size(), 2u);
    std::vector<std::string> paths = {"lane1/one.txt", "lane1/four.bin"};
    std::vector<int64_t> sizes = {100, static_cast<int64_t>(large.size())};
    for (size_t i = 0; i < 2; ++i) {
      json parsed = json::parse(registrations[i]);
      ASSERT_EQ(parsed["Files"].size(), 1u);
      const json& f = parsed["Files"][0];
      // The count guards against a sixth member, which a comparison by name would miss.
      EXPECT_EQ(f.size(), 5u);
      EXPECT_EQ(f["RelativePath"], paths[i]);
      EXPECT_EQ(f["Size"], sizes[i]);
      EXPECT_FALSE(f["ETag"].get<std::string>().empty());
      EXPECT_EQ(registrations[i], registration(f));
    }
    // In direct mode the platform gets no completion request, so there is nothing further to
    // compare.
    if (direct) continue;

    std::vector<std::string> completions;
    for (const auto& r : emu().RequestsTo("/v2/samples/6/file-upload-info")) {
      if (r.method == "POST") completions.push_back(r.body);
    }
    ASSERT_EQ(completions.size(), 2u);
    // The single part's ETag as the store gave it, quotes and all.
    EXPECT_EQ(completions[0], "{\"UploadId\":\"\",\"FilePath\":\"lane1/one.txt\",\"PartEtags\":[{\"Part\":1,\"Etag\":" +
                                  text(json("\"" + presignedurl::MD5Hex(small) + "\"")) +
                                  "}],\"Size\":100,\"ContentType\":\"text/plain\"}\n");
    // The ETags and the upload id come from the store, so they are read out of the body and put
    // back into the expected text.
    json parts = json::parse(completions[1])["PartEtags"];
    ASSERT_EQ(parts.size(), 4u);
    std::string expectedParts;
    for (size_t i = 0; i < parts.size(); ++i) {
      // A comma goes before each part but the first, and part numbers start at 1.
      expectedParts += (i ? "," : "") + std::string("{\"Part\":") + std::to_string(i + 1) +
                       ",\"Etag\":" + text(parts[i]["Etag"]) + "}";
    }
    std::string uploadId = json::parse(completions[1])["UploadId"];
    EXPECT_FALSE(uploadId.empty());
    EXPECT_EQ(completions[1], "{\"UploadId\":" + text(json(uploadId)) +
                                  ",\"FilePath\":\"lane1/four.bin\",\"PartEtags\":[" + expectedParts +
                                  "],\"Size\":" + std::to_string(large.size()) +
                                  ",\"ContentType\":" + text(json::parse(completions[1])["ContentType"]) + "}\n");
  }
}

// A target path that is not UTF-8 cannot go into the completion or the
// registration: closing the file fails saying so, and nothing is registered.
TEST_F(UploadTransferTest, APathThatIsNotUTF8FailsItsRegistration) {
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "pre-signed");
    const std::string target = direct ? "/v2/datasets/ds.10" : "/v1pre3/samples/7";
    if (direct) OfferDirectUploads(target);
    auto c = NewPutterContainer(conn_, target);
    ASSERT_TRUE(c.ok()) << c.error().message();
    std::string content = s3test::Bytes(50, 9);
    // The length counts the eight bytes "odd", 0xFF and ".txt". The hex escape ends at the dot,
    // which is not a hexadecimal digit.
    const std::string rel("odd\xff.txt", 8);
    auto p = (*c)->FileWithKnownSize(LocalFile("odd.txt", content), rel, 50);
    // Opening succeeds in both modes: the path's encoding does not matter until it has to go into
    // a JSON body.
    ASSERT_TRUE(p.ok()) << p.error().message();
    base::Error err = Upload(**p, content, 50);
    ASSERT_TRUE(err);
    // Pre-signed uploads end in a completion request, which names the path first.
    EXPECT_EQ(err.message(),
              direct ? "registering \"odd\\xff.txt\": cannot encode request body: the text of Files[0].RelativePath "
                       "is not valid UTF-8"
                     : "cannot encode request body: the text of FilePath is not valid UTF-8");
    // Neither mode may leave a record behind, even though the putter was given all 50 bytes before
    // it was closed.
    EXPECT_TRUE(Registered(target).empty());
  }
}

TEST_F(UploadTransferTest, WorkersOpenFilesAtOnceEachClaimingItsOwnPath) {
  auto c = NewPutterContainer(conn_, "/v1pre3/samples/5");
  ASSERT_TRUE(c.ok()) << c.error().message();
  // A file whose upload could not be started leaves its path free.
  cav::emulator::Fault refused;
  refused.method = "GET";
  refused.path = "/v2/samples/5/file-upload-info";
  refused.status = 400;
  refused.body = R"({"ResponseStatus": {"ErrorCode": "BadRequest", "Message": "not now"}})";
  // The fault answers once. The first call fails on it, which also shows that this status is not
  // tried again, and the second call gets the emulator's real answer.
  refused.times = 1;
  emu().AddFault(refused);
  std::string first = "first try";
  ASSERT_FALSE((*c)->FileWithKnownSize(LocalFile("a.txt", first), "a.txt", 0).ok());
  auto retried = (*c)->FileWithKnownSize(LocalFile("a.txt", first), "a.txt", 0);
  ASSERT_TRUE(retried.ok()) << retried.error().message();
  ASSERT_FALSE(Upload(**retried, first, 4));

  // Eight workers with their own paths, and four racing for one path: one
  // of those four uploads it, the others are refused.
  constexpr int kOwn = 8, kRacing = 4;
  // Each worker touches only its own slots, and the vectors keep their size while the threads run,
  // so no lock is needed.
  std::vector<std::string> contents(kOwn + kRacing), errors(kOwn + kRacing);
  for (int i = 0; i < kOwn + kRacing; ++i) contents[i] = s3test::Bytes(1000 + i, static_cast<uint32_t>(i));
  std::vector<std::string> locals;
  // The local files and their paths are complete before the first thread starts; the workers only
  // read them.
  for (int i = 0; i < kOwn + kRacing; ++i) locals.push_back(LocalFile("f" + std::to_string(i), contents[i]));
  std::vector<std::thread> workers;
  for (int i = 0; i < kOwn + kRacing; ++i) {
    // i is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    workers.emplace_back([&, i] {
      std::string rel = i < kOwn ? "lane2/f" + std::to_string(i) : "lane3/same.bin";
      auto p = (*c)->FileWithKnownSize(locals[i], rel, 0);
      if (!p.ok()) {
        errors[i] = p.error().message();
        return;
      }
      if (base::Error e = Upload(**p, contents[i], 300)) errors[i] = e.message();
    });
  }
  for (auto& t : workers) t.join();
  int refusedRacers = 0;
  std::string winner;
  for (int i = 0; i < kOwn + kRacing; ++i) {
    if (i < kOwn) {
      EXPECT_EQ(errors[i], "") << i;
    } else if (errors[i].empty()) {
      // Which racer wins is left open. The racers' contents are 1008 to 1011 bytes long, so
      // reading the file back tells whose bytes were stored.
      winner = contents[i];
    } else {
      EXPECT_EQ(errors[i], "another file with the target path \"lane3/same.bin\" was given to this target before");
      ++refusedRacers;
    }
  }
  // This also catches a second winner, which the map of registered files could hide behind the
  // shared path.
  EXPECT_EQ(refusedRacers, kRacing - 1);
  auto files = Registered("/v1pre3/samples/5");
  // One retried file, eight files of the workers' own and one for the contested path: 10.
  ASSERT_EQ(files.size(), 1u + kOwn + 1u);
  EXPECT_EQ(ReadBack(files["a.txt"]), first);
  for (int i = 0; i < kOwn; ++i) EXPECT_EQ(ReadBack(files["lane2/f" + std::to_string(i)]), contents[i]) << i;
  EXPECT_EQ(ReadBack(files["lane3/same.bin"]), winner);
}

TEST_F(UploadTransferTest, PresignedWritesMustMatchTheMeasuredSize) {
  auto c = NewPutterContainer(conn_, "/v2/datasets/ds.11");
  ASSERT_TRUE(c.ok());
  std::string content = s3test::Bytes(1000, 7);
  auto shorter = (*c)->FileWithKnownSize(LocalFile("short.bin", content), "short.bin", 0);
  ASSERT_TRUE(shorter.ok());
  // One byte fewer than the 1000 measured. The write itself is fine; the gap is found when the
  // file is closed.
  ASSERT_TRUE((*shorter)->Write(content.data(), 999).ok());
  base::Error err = (*shorter)->Close();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "upload of short.bin is incomplete: 999 of 1000 bytes written");

  auto longer = (*c)->FileWithKnownSize(LocalFile("long.bin", content), "long.bin", 0);
  ASSERT_TRUE(longer.ok());
  // Exactly 1000 bytes are accepted, and it is the next single byte that is refused.
  ASSERT_TRUE((*longer)->Write(content.data(), 1000).ok());
  auto past = (*longer)->Write("x", 1);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().message(), "write past the measured size of long.bin (1000 bytes)");
  (*longer)->Abort();
  EXPECT_TRUE(Registered("/v2/datasets/ds.11").empty());
}

// A proxy between the part uploads and the gate: answers with faults first.
class PartFaultTest : public UploadTransferTest {
 protected:
  void SetUp() override {
    UploadTransferTest::SetUp();
    proxy_ = std::make_unique<s3test::FaultProxy>(peers_->gatePort());
    // The base SetUp has pointed the emulator at the gate, so this must come after it. URLs handed
    // out from here on lead through the proxy.
    PointAt("http://" + proxy_->domain());
    presignedurl::Config settings;
    // With the fake environment the waits between attempts are recorded instead of slept, so a
    // test can check their lengths without taking that long.
    settings.env = &env_;
    presignedurl::SetDefaultConfig(settings);
  }
  base::FakeEnv env_;
  std::unique_ptr<s3test::FaultProxy> proxy_;
};

TEST_F(PartFaultTest, RetryAfterAndETagMismatchesAreRetriedWithTheirWaits) {
  // The handler stays with the proxy, which belongs to the fixture and outlives this body, so the
  // counter is shared with it and not a local the handler refers to.
  auto puts = std::make_shared<std::atomic<int>>(0);
  proxy_->SetFault([puts](const httplib::Request& req, httplib::Response& res) {
    // Returning false passes the request on to the gate; returning true sends the response as
    // filled in here.
    if (req.method != "PUT") return false;
    int n = ++*puts;
    if (n == 1) {
      res.status = 503;
      res.set_header("Retry-After", "5");
      return true;
    }
    // A success status with an ETag that is not the digest of the bytes sent must count as a
    // failed attempt.
    if (n == 2) {
      res.status = 200;
      res.set_header("ETag", "\"00000000000000000000000000000000\"");
      return true;
    }
    return false;
  });
  std::string content = s3test::Bytes(4096, 9);
  auto c = NewPutterContainer(conn_, "/v2/datasets/ds.12");
  ASSERT_TRUE(c.ok());
  auto p = (*c)->FileWithKnownSize(LocalFile("r.bin", content), "r.bin", 0);
  ASSERT_TRUE(p.ok()) << p.error().message();
  ASSERT_FALSE(Upload(**p, content, 4096));
  // The 503, the wrong ETag, and the attempt that reaches the store.
  EXPECT_EQ(puts->load(), 3);
  // The first wait is the 5 s the store asked for in Retry-After; the second answer names no time,
  // and the uploader waits 2 s of its own choosing.
  EXPECT_EQ(env_.sleeps(), (std::vector<std::chrono::nanoseconds>{5s, 2s}));
  auto files = Registered("/v2/datasets/ds.12");
  EXPECT_EQ(ReadBack(files["r.bin"]), content);
}

TEST_F(PartFaultTest, RefusedPartsFailTheFileAfterTheLastAttemptWithoutTheQuery) {
  proxy_->SetFault([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "PUT") return false;
    res.status = 403;
    res.set_content("<Error><Code>AccessDenied</Code></Error>", "application/xml");
    return true;
  });
  std::string content = s3test::Bytes(20 * 1024 * 1024, 10);
  auto c = NewPutterContainer(conn_, "/v2/datasets/ds.13");
  ASSERT_TRUE(c.ok());
  auto p = (*c)->FileWithKnownSize(LocalFile("big.bin", content), "big.bin", 0);
  ASSERT_TRUE(p.ok()) << p.error().message();
  // The error may come out of a later Write or out of Close, depending on when the parts fail;
  // Upload returns whichever is first.
  base::Error err = Upload(**p, content, 1 << 20);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("giving up after 4 attempt(s): status 403 Forbidden"), std::string::npos)
      << err.message();
  // The query of a pre-signed URL carries its signature, so the message may name the address only
  // up to the "?".
  EXPECT_EQ(err.message().find("X-Amz"), std::string::npos) << err.message();
  EXPECT_EQ(err.message().find('?'), std::string::npos) << err.message();
  // No completion was asked for, and nothing was registered.
  for (const auto& r : emu().RequestsTo("/v2/datasets/ds.13/file-upload-info")) EXPECT_EQ(r.method, "GET");
  EXPECT_TRUE(Registered("/v2/datasets/ds.13").empty());
}

// Holds the part uploads that reach the proxy on stall until it lets them
// go, then passes them on to the store; stall.held() counts them.
void HoldParts(s3test::FaultProxy& proxy, const cav::testing::Stall& stall) {
  proxy.SetFault([hold = stall.hold()](const httplib::Request& req, httplib::Response&) {
    // A part is known by its number or, for a pre-signed URL, by the signature in its query. Other
    // requests, such as the one that starts a multipart upload, pass without waiting.
    bool part = req.target.find("partNumber=") != std::string::npos ||
                req.target.find("X-Amz-Signature=") != std::string::npos;
    if (req.method != "PUT" || !part) return false;
    hold.Wait();
    // False after the wait as well: the part is delayed, not answered here, and still reaches the
    // store once it is let go.
    return false;
  });
}

// Both kinds of target in front of the proxy: direct mode at ds.20, pre-signed
// at ds.21.
class HeldTargetTest : public UploadTransferTest {
 protected:
  void SetUp() override {
    UploadTransferTest::SetUp();
    proxy_ = std::make_unique<s3test::FaultProxy>(peers_->gatePort());
    HoldParts(*proxy_, held_);
    PointAt("http://" + proxy_->domain());
    emu().store().PutDocument("/v2/datasets/ds.20/direct-upload-info",
                              {{"AuthKey", s3test::kAccessKey},
                               {"AuthSecret", s3test::kSecretKey},
                               {"AuthToken", transfertest::kToken},
                               {"ExpiresOn", "2026-12-16T10:00:00Z"},
                               {"BucketName", transfertest::kTransferBucket},
                               {"Prefix", "direct/20"},
                               {"EncryptionKeyId", ""},
                               {"EncryptionMethod", "AES256"},
                               {"ObjectStoreUrl", "http://" + proxy_->domain()}});
    // With a concurrency of two, two held parts fill every slot, which lets the tests expect an
    // exact number of held requests.
    s3io::UpdateDefault([](s3io::Config& c) {
      c.partSize = s3io::kMinPartSize;
      c.concurrency = 2;
    });
  }
  void TearDown() override {
    // Released first, since a handler still blocked in hold.Wait() could not finish while the
    // proxy shuts down.
    held_.Release();
    proxy_.reset();
    UploadTransferTest::TearDown();
  }
  cav::testing::Stall held_;  // the parts' stall, unless a test sets its own; outlives the proxy
  std::unique_ptr<s3test::FaultProxy> proxy_;
};

TEST_F(HeldTargetTest, ACancelledFileIsNeitherRetriedNorCompletedNorRegistered) {
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "pre-signed");
    std::string target = direct ? "/v2/datasets/ds.20" : "/v2/datasets/ds.21";
    // 21 MiB is large enough for several parts in both modes, so there is work left to start when
    // the cancel fires.
    std::string content = s3test::Bytes(21 * 1024 * 1024, direct ? 30 : 31);
    auto c = NewPutterContainer(conn_, target);
    ASSERT_TRUE(c.ok()) << c.error().message();
    ASSERT_EQ((*c)->UsePresignedUrl(), !direct);
    base::Cancel cancel;
    std::atomic<std::int64_t> acknowledged{0};
    PutOptions options;
    options.cancel = &cancel;
    options.acknowledged = [&](std::int64_t n) { acknowledged += n; };
    // held_ is not released between the two rounds, so its count carries over and each round
    // measures from where it starts.
    int before = held_.held();
    auto p = (*c)->FileWithKnownSize(LocalFile("held.bin", content), "held.bin",
                                     static_cast<std::int64_t>(content.size()), options);
    ASSERT_TRUE(p.ok()) << p.error().message();
    // The writer's part tasks are all waiting on the store: Write blocks.
    base::Error writeErr;
    // Write blocks once both slots are taken, so it runs on its own thread and leaves this one
    // free to fire the cancel.
    std::thread writer([&] {
      for (size_t at = 0; at < content.size(); at += 1 << 20) {
        auto n = (*p)->Write(content.data() + at, std::min<size_t>(1 << 20, content.size() - at));
        if (!n.ok()) {
          writeErr = n.error();
          return;
        }
      }
      writeErr = (*p)->Close();
    });
    // Both modes send two parts at once: with two held, no other can start.
    ASSERT_TRUE(held_.AwaitHeld(before + 2));
    int atCancel = held_.held();
    EXPECT_EQ(atCancel, before + 2);
    cancel.Trigger();
    // After the join writeErr can be read without a lock.
    writer.join();
    ASSERT_TRUE(writeErr) << "a cancelled file was completed";
    EXPECT_NE(writeErr.message().find("cancelled"), std::string::npos) << writeErr.message();
    // Its writer is given up on the worker's thread, as the pool does.
    EXPECT_TRUE((*p)->Close());
    (*p)->Abort();
    // An unchanged count shows that the two cancelled parts were not sent again and that no
    // waiting part took their place.
    EXPECT_EQ(held_.held(), atCancel) << "parts were sent or retried after the cancel";
    EXPECT_EQ(acknowledged.load(), 0);
    EXPECT_TRUE(Registered(target).empty());
    if (direct) {
      // Direct mode clears up at the store by deleting the unfinished upload. Pre-signed mode
      // shows its restraint at the platform, where only GETs for URLs may appear and no
      // completion.
      EXPECT_NE(proxy_->log().find("DELETE /"), std::string::npos) << proxy_->log();
    } else {
      for (const auto& r : emu().RequestsTo(target + "/file-upload-info")) EXPECT_EQ(r.method, "GET");
    }
  }
}

TEST_F(HeldTargetTest, PartsCountOnceTheStoreAcknowledgesThem) {
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "pre-signed");
    std::string target = direct ? "/v2/datasets/ds.20" : "/v2/datasets/ds.21";
    // Two parts in direct mode; one (below the pre-signed threshold) otherwise.
    std::string content = s3test::Bytes(7 * 1024 * 1024, direct ? 40 : 41);
    cav::testing::Stall parts;
    // Each round releases its stall, so each needs a fresh one to hold the parts again.
    HoldParts(*proxy_, parts);
    auto c = NewPutterContainer(conn_, target);
    ASSERT_TRUE(c.ok()) << c.error().message();
    // Atomic because this thread reads it while another is inside Close.
    std::atomic<std::int64_t> acknowledged{0};
    PutOptions options;
    options.acknowledged = [&](std::int64_t n) { acknowledged += n; };
    auto p = (*c)->FileWithKnownSize(LocalFile("ack.bin", content), "ack.bin",
                                     static_cast<std::int64_t>(content.size()), options);
    ASSERT_TRUE(p.ok()) << p.error().message();
    // The whole content is handed over on this thread, so Write has to return while the store's
    // answers are still held back.
    ASSERT_TRUE((*p)->Write(content.data(), content.size()).ok());
    base::Error closeErr;
    std::thread closer([&] { closeErr = (*p)->Close(); });
    // At 5 MiB a part, 7 MiB makes two direct parts, 5 + 2, and both fit in the two slots;
    // pre-signed mode sends the file whole.
    ASSERT_TRUE(parts.AwaitHeld(direct ? 2 : 1));
    // Every byte was handed over, none was acknowledged.
    EXPECT_EQ(acknowledged.load(), 0);
    // This has to come before the join, because Close waits for the store's answers.
    parts.Release();
    closer.join();
    ASSERT_FALSE(closeErr) << closeErr.message();
    // The callback's amounts add up to the file exactly, 7,340,032 bytes, with no part counted
    // twice or left out.
    EXPECT_EQ(acknowledged.load(), static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(ReadBack(Registered(target)["ack.bin"]), content);
  }
}

}  // namespace
}  // namespace cav::cartavokit::io

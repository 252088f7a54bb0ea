/*
 * Checks how files are found and fetched from the API, against an emulator that records each
 * request. An entity's href leads to a container, which reads the file listing in pages and hands
 * out one file per NextFile call until an end-of-data error; other containers chain several
 * entities, hold a single file record or list log files. Each file then resolves its content
 * address and opens it for reading. Besides the results, the tests count and inspect the recorded
 * requests, since reading lazily, not asking twice and keeping the token on the API server are
 * part of what must hold.
 */
#include "cartavokit/io/download.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/emulator_fixture.h"

namespace cav::cartavokit::io {
namespace {

using nlohmann::json;

// An entity that is only its href.
class Linked : public connector::Entity {
 public:
  explicit Linked(std::string href, std::string id = "") : href_(std::move(href)), id_(std::move(id)) {}
  std::string Href() const override { return href_; }
  std::string ID() const override { return id_; }
  std::string Name() const override { return id_; }
  // Empty on purpose: a container has to manage with the href alone.
  std::any Model() const override { return {}; }

 private:
  std::string href_, id_;
};

// The name is the part of path after the last slash: "dir/f0.txt" gives "f0.txt". Without a slash,
// rfind returns npos, adding 1 wraps to 0, and the whole path is the name.
json FileRecord(const std::string& id, const std::string& path, int64_t size) {
  return {{"Id", id},
          {"Href", "v1pre3/files/" + id},
          {"Name", path.substr(path.rfind('/') + 1)},
          {"Path", path},
          {"Size", size},
          {"ContentType", "application/octet-stream"},
          {"DateCreated", "2026-12-01T13:40:00.0000000Z"},
          {"DateModified", "2026-12-01T13:41:00Z"}};
}

class DownloadTest : public cav::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    conn_ = Connect();
  }
  // A file listing of n files at path (items at /v1pre3/files/{Id}).
  void Files(const std::string& path, int n, const std::string& prefix) {
    // The listings share one item pattern, so tests that add several give each its own prefix to
    // keep the ids apart. File i has size i.
    emulator::CollectionSpec spec;
    spec.path = path;
    spec.itemPattern = "/v1pre3/files/{Id}";
    emu().store().AddCollection(spec);
    for (int i = 0; i < n; ++i) {
      emu().store().AddRecord(path, FileRecord(prefix + std::to_string(i), "dir/" + prefix + std::to_string(i) + ".txt", i));
    }
  }
  // Collects file names until NextFile fails. The end of the data is itself an error, so any other
  // error is a test failure. It is checked with EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  static std::vector<std::string> Drain(GetterContainer& c) {
    std::vector<std::string> out;
    while (true) {
      auto f = c.NextFile();
      if (!f.ok()) {
        EXPECT_TRUE(connector::IsEndOfData(f.error())) << f.error().message();
        return out;
      }
      out.push_back((*f)->FileName());
    }
  }
  connector::ConnectorPtr conn_;
};

TEST_F(DownloadTest, ListingIsReadLazilyInPages) {
  // 450 files make three pages of at most 200, at offsets 0, 200 and 400, the last one holding 50.
  Files("/v2/datasets/big/files", 450, "f");
  auto c = NewGetterContainer(conn_, false, std::make_shared<Linked>("/v2/datasets/big"));
  // Making the container sends nothing; the first call that needs data does.
  EXPECT_TRUE(emu().Requests().empty());
  // The total comes with the first page, which is kept: draining afterwards costs two more
  // requests, not three.
  auto total = c->Total();
  ASSERT_TRUE(total.ok()) << total.error().message();
  EXPECT_EQ(*total, 450);
  EXPECT_EQ(emu().Requests().size(), 1u);
  EXPECT_EQ(Drain(*c).size(), 450u);
  auto sent = emu().Requests();
  ASSERT_EQ(sent.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].path, "/v2/datasets/big/files");
    EXPECT_EQ(sent[i].Param("Offset"), std::to_string(200 * i));
    EXPECT_EQ(sent[i].Param("Limit"), "200");
    EXPECT_EQ(sent[i].Param("include"), "TotalCount");
  }
  // The end stays the end: asking again gives the same error without another request.
  EXPECT_TRUE(connector::IsEndOfData(c->NextFile().error()));
  EXPECT_EQ(emu().Requests().size(), 3u);
}

TEST_F(DownloadTest, ListingQuery) {
  struct Case {
    bool resolve;
    std::vector<std::string> extensions;
    // Compared as raw text, which also fixes the encoding and the order: parameters are sorted
    // with capitals before small letters, so "include" comes last, and the comma between
    // extensions is sent as %2C.
    std::string query;
  } cases[] = {
      {false, {}, "Limit=200&Offset=0&include=TotalCount"},
      {true, {}, "FileHrefContentResolution=true&Limit=200&Offset=0&include=TotalCount"},
      {true, {"bam", "vcf"}, "Extensions=bam%2Cvcf&FileHrefContentResolution=true&Limit=200&Offset=0&include=TotalCount"},
      {false, {"fastq.gz"}, "Extensions=fastq.gz&Limit=200&Offset=0&include=TotalCount"},
  };
  Files("/v2/datasets/d1/files", 2, "a");
  for (const auto& c : cases) {
    // Cleared so that front() below is the first request of this case's container.
    emu().ClearRequests();
    auto container = NewGetterContainer(conn_, c.resolve, std::make_shared<Linked>("/v2/datasets/d1"), c.extensions);
    ASSERT_TRUE(container->NextFile().ok());
    EXPECT_EQ(emu().Requests().front().rawQuery, c.query);
  }
}

TEST_F(DownloadTest, EmptyAndFailingListings) {
  Files("/v2/datasets/none/files", 0, "x");
  auto empty = NewGetterContainer(conn_, false, std::make_shared<Linked>("/v2/datasets/none"));
  // An empty listing has a total of 0 and is no failure; the fallback of -1 keeps the two apart.
  EXPECT_EQ(empty->Total().value_or(-1), 0);
  EXPECT_TRUE(connector::IsEndOfData(empty->NextFile().error()));

  auto missing = NewGetterContainer(conn_, false, std::make_shared<Linked>("/v2/datasets/nowhere"));
  auto err = missing->NextFile();
  ASSERT_FALSE(err.ok());
  // A missing listing is reported with the server's own message, not as an end of data that would
  // pass for an empty one. The path shows the "/files" added to the href.
  EXPECT_EQ(err.error().message(), "NotFound: The requested resource was not found: /v2/datasets/nowhere/files");

  emu().ClearRequests();
  // None of these can be extended to a listing's path: with "..", for instance, adding "/files"
  // would resolve to /v2/files, a different resource. They are refused by both calls before
  // anything is sent.
  for (const char* bad : {"", "/v2/datasets/", "/v2/datasets/..", "v2/datasets/x"}) {
    auto refused = NewGetterContainer(conn_, false, std::make_shared<Linked>(bad));
    EXPECT_FALSE(refused->Total().ok()) << bad;
    EXPECT_FALSE(refused->NextFile().ok()) << bad;
  }
  EXPECT_TRUE(emu().Requests().empty());

  emulator::Fault f;
  f.path = "/v2/datasets/none/files";
  f.status = 200;
  // Valid JSON in a successful reply, but Size is text where a number belongs.
  f.body = R"({"Items":[{"Id":"1","Size":"large"}],"Paging":{"TotalCount":1,"DisplayedCount":1}})";
  emu().AddFault(f);
  auto undecodable = NewGetterContainer(conn_, false, std::make_shared<Linked>("/v2/datasets/none"));
  EXPECT_FALSE(undecodable->NextFile().ok());
}

TEST_F(DownloadTest, LogFilesAreSortedByName) {
  emulator::CollectionSpec spec;
  spec.path = "/v2/appsessions/9/logfiles";
  emu().store().AddCollection(spec);
  // Added out of order and in mixed case, so that neither insertion order nor a plain byte
  // comparison, which puts "Mid.log" first, gives the expected result.
  for (const char* name : {"zeta.log", "alpha.log", "Mid.log"}) {
    emu().store().AddRecord(spec.path, FileRecord(std::string("l-") + name, std::string("logs/") + name, 1));
  }
  auto logs = LogFiles(conn_, false, std::make_shared<Linked>("/v2/appsessions/9"), {"log"});
  EXPECT_EQ(Drain(*logs), (std::vector<std::string>{"alpha.log", "Mid.log", "zeta.log"}));
  // The order is requested from the server through SortBy and SortDir.
  EXPECT_EQ(emu().Requests().front().rawQuery, "Extensions=log&Limit=200&Offset=0&SortBy=Name&SortDir=asc&include=TotalCount");
}

TEST_F(DownloadTest, MultiEntityContainerRunsThroughTheEntitiesInOrder) {
  Files("/v2/datasets/d1/files", 2, "a");
  // An entity without files in the middle: the container must step over it and not take the end of
  // its listing for its own.
  Files("/v2/datasets/d2/files", 0, "b");
  Files("/v2/datasets/d3/files", 3, "c");
  std::vector<connector::Item> items = {
      EntityPtr(std::make_shared<Linked>("/v2/datasets/d1", "d1")),
      EntityPtr(std::make_shared<Linked>("/v2/datasets/d2", "d2")),
      std::shared_ptr<connector::Entity>(std::make_shared<Linked>("/v2/datasets/d3", "d3")),
  };
  auto collection = connector::NewVirtualPager(items);
  auto multi = NewMultiGetterContainer(conn_, true, std::make_shared<Linked>("/v2/projects/1", "p"), *collection, {"txt"});
  ASSERT_TRUE(multi.ok()) << multi.error().message();
  // The entities are already in memory, so building the container needs no request.
  EXPECT_TRUE(emu().Requests().empty());
  // The sum over the entities, 2 + 0 + 3. Each listing fits in one page, hence three requests.
  auto total = (*multi)->Total();
  ASSERT_TRUE(total.ok());
  EXPECT_EQ(*total, 5);
  EXPECT_EQ(emu().Requests().size(), 3u);
  std::vector<std::string> owners;
  std::vector<std::string> names;
  while (true) {
    auto f = (*multi)->NextFile();
    if (!f.ok()) break;
    names.push_back((*f)->FileName());
    // Entity() is asked after NextFile and names the owner of the file just returned. It moves on
    // with the files, so d2 never shows up.
    owners.push_back((*multi)->Entity()->ID());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a0.txt", "a1.txt", "c0.txt", "c1.txt", "c2.txt"}));
  EXPECT_EQ(owners, (std::vector<std::string>{"d1", "d1", "d3", "d3", "d3"}));
  // Past the end there is no current entity, and the project given at construction does not take
  // its place.
  EXPECT_EQ((*multi)->Entity(), nullptr);
  EXPECT_EQ(emu().Requests().size(), 3u);  // pages were read once, by Total
  for (const auto& r : emu().Requests()) {
    EXPECT_EQ(r.Param("FileHrefContentResolution"), "true");
    EXPECT_EQ(r.Param("Extensions"), "txt");
  }
}

TEST_F(DownloadTest, MultiEntityContainerFailures) {
  // The item is a string and not an entity. This is found when the container is built, before a
  // file is asked for.
  auto notEntities = connector::NewVirtualPager({connector::Item(std::string("ds.1"))});
  auto bad = NewMultiGetterContainer(conn_, false, nullptr, *notEntities);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "entity does not link to files");

  Files("/v2/datasets/d1/files", 1, "a");
  // This collection has to be fetched, and that happens during construction: its failure comes
  // from the factory and not from a later NextFile.
  auto collection = connector::NewPaginator(conn_, *connector::Url::Parse(emu().url() + "/v2/nothing-here"));
  auto unreadable = NewMultiGetterContainer(conn_, false, nullptr, *collection);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().message(), "NotFound: The requested resource was not found: /v2/nothing-here");

  // A failing page of one entity's listing is the container's failure.
  auto items = connector::NewVirtualPager({connector::Item(EntityPtr(std::make_shared<Linked>("/v2/datasets/d1"))),
                                           connector::Item(EntityPtr(std::make_shared<Linked>("/v2/datasets/dx")))});
  auto multi = NewMultiGetterContainer(conn_, false, nullptr, *items);
  ASSERT_TRUE(multi.ok());
  // The total needs both listings, and the second does not exist. The failed call must not use up
  // the first entity's file, which is still delivered next.
  EXPECT_FALSE((*multi)->Total().ok());
  ASSERT_TRUE((*multi)->NextFile().ok());
  auto second = (*multi)->NextFile();
  ASSERT_FALSE(second.ok());
  // Were this an end of data, a caller's loop would stop as if it had received every file.
  EXPECT_FALSE(connector::IsEndOfData(second.error()));
}

TEST_F(DownloadTest, OneFileRecord) {
  emu().store().PutDocument("/v2/files/f9", FileRecord("f9", "reports/summary.pdf", 2048));
  // The record is fetched right here, and Total and the draining are answered from it, so the
  // request count stays at one. The extension filter applies to listings and does not appear in
  // the query.
  auto c = NewFileGetterContainer(conn_, true, std::make_shared<Linked>("/v2/files/f9"), {"pdf"});
  ASSERT_TRUE(c.ok()) << c.error().message();
  auto sent = emu().Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/v2/files/f9");
  EXPECT_EQ(sent[0].rawQuery, "FileHrefContentResolution=true&include=TotalCount");
  EXPECT_EQ((*c)->Total().value_or(-1), 1);
  EXPECT_EQ(Drain(**c), std::vector<std::string>{"summary.pdf"});
  EXPECT_EQ((*c)->Entity()->Href(), "/v2/files/f9");
  EXPECT_EQ(emu().Requests().size(), 1u);

  auto missing = NewFileGetterContainer(conn_, false, std::make_shared<Linked>("/v2/files/none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "NotFound: The requested resource was not found: /v2/files/none");

  // File takes the path as given and does not try another version of it: the record exists under
  // /v2 but not here until the next line adds it.
  auto f = File(conn_, false, "/v1pre3/files/f9");
  EXPECT_FALSE(f.ok());  // not at the older path
  emu().store().PutDocument("/v1pre3/files/f9", FileRecord("f9", "reports/summary.pdf", 2048));
  f = File(conn_, false, entity::Path("/v1pre3/files/%s", "f9"));
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(emu().Requests().back().rawQuery, "include=TotalCount");
  EXPECT_EQ((*f)->FileSize(), 2048);
  // The record's seven fractional digits are all zero and are dropped when the date is formatted.
  EXPECT_EQ((*f)->record().DateCreated.Format(), "2026-12-01T13:40:00Z");
  // A field that the reply leaves out is decoded as empty and is no failure.
  EXPECT_EQ((*f)->record().ETag, "");

  emu().store().PutDocument("/v1pre3/files/bad", {{"Id", "bad"}, {"Size", "2k"}});
  EXPECT_FALSE(File(conn_, false, "/v1pre3/files/bad").ok());
  // A successful reply without a body holds no record, so it must fail and not yield an empty
  // file.
  emu().AddRoute("GET", "/v1pre3/files/quiet",
                 [](emulator::Call&) -> std::optional<emulator::Reply> { return emulator::NoContent(); });
  EXPECT_FALSE(File(conn_, false, "/v1pre3/files/quiet").ok());
}

TEST_F(DownloadTest, ContentAddress) {
  std::string host = emu().url();
  // An absolute address is kept as it is, and a relative one is resolved from the API server's
  // root with or without its leading slash. An empty one is built from the id: "42" gives
  // /v1pre3/files/42/content.
  struct Case {
    std::string hrefContent;
    std::string want;  // "!" for a failure
  } cases[] = {
      {"https://objects.cartavo.example/b/k?X-Amz-Signature=abc", "https://objects.cartavo.example/b/k?X-Amz-Signature=abc"},
      {"v1pre3/files/42/content", host + "/v1pre3/files/42/content"},
      {"/v1pre3/files/42/content?redirect=meta", host + "/v1pre3/files/42/content?redirect=meta"},
      {"", host + "/v1pre3/files/42/content"},
      // A network-path reference: its own server, on the API server's scheme.
      {"//objects.cartavo.example:8443/b/k?X-Amz-Signature=abc", "http://objects.cartavo.example:8443/b/k?X-Amz-Signature=abc"},
      {"//OBJECTS.cartavo.example/b/k", "http://objects.cartavo.example/b/k"},
      {"//objects.cartavo.example:99999/b/k", "!"},
      {"https://bad host/x", "!"},
      {"v1pre3/files/%zz/content", "!"},
  };
  for (const auto& c : cases) {
    entity::models::GetFile r;
    r.Id = "42";
    r.HrefContent = c.hrefContent;
    GetFile f(conn_, r);
    auto u = f.URL();
    if (c.want == "!") {
      EXPECT_FALSE(u.ok()) << c.hrefContent;
    } else {
      ASSERT_TRUE(u.ok()) << c.hrefContent << ": " << u.error().message();
      EXPECT_EQ(*u, c.want);
    }
  }
  // With neither an address nor an id there is nothing to build from.
  GetFile noId(conn_, entity::models::GetFile{});
  EXPECT_FALSE(noId.URL().ok());
}

TEST_F(DownloadTest, ContentIsOpenedWithTheTokenOnlyOnTheApiServer) {
  // Larger than the 8192-byte buffer used below, so reading it takes at least 13 calls that return
  // data.
  const std::string content(100000, 'g');
  std::string elsewhereError;
  emulator::Options other;
  // A second emulator on a port of its own stands for a separate storage server.
  auto elsewhere = emulator::Emulator::Start(other, &elsewhereError);
  ASSERT_NE(elsewhere, nullptr) << elsewhereError;
  // Both servers return the same bytes, so the content cannot show which one was asked; the
  // recorded requests do.
  auto serve = [content](emulator::Call& c) -> std::optional<emulator::Reply> {
    emulator::Reply r;
    r.body = content;
    r.contentType = "application/octet-stream";
    (void)c;
    return r;
  };
  emu().AddRoute("GET", "/v1pre3/files/{id}/content", serve);
  elsewhere->AddRoute("GET", "/objects/{id}", serve);

  struct Case {
    std::string hrefContent;
    // The server that must receive the request, and whether the token may go along.
    emulator::Emulator* server;
    bool token;
  } cases[] = {
      {"", &emu(), true},
      {elsewhere->url() + "/objects/42", elsewhere.get(), false},
      // Written without a scheme: the host it names, with the token only
      // where that is the API server.
      {elsewhere->url().substr(elsewhere->url().find("//")) + "/objects/42", elsewhere.get(), false},
      {emu().url().substr(emu().url().find("//")) + "/v1pre3/files/42/content", &emu(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hrefContent);
    emu().ClearRequests();
    elsewhere->ClearRequests();
    entity::models::GetFile r;
    r.Id = "42";
    r.HrefContent = c.hrefContent;
    r.Size = static_cast<int64_t>(content.size());
    GetFile f(conn_, r);
    auto opened = f.Open();
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    std::string got;
    char buf[8192];
    while (true) {
      auto n = (*opened)->Read(buf, sizeof buf);
      ASSERT_TRUE(n.ok()) << n.error().message();
      // A read of zero bytes marks the end of the content.
      if (*n == 0) break;
      got.append(buf, *n);
    }
    EXPECT_EQ(got, content);
    // The raw digest and not its hex form: 16 bytes is the length of an MD5.
    EXPECT_EQ((*opened)->Sum().size(), 16u);
    EXPECT_FALSE((*opened)->Close());
    auto sent = c.server->Requests();
    // Without a request the loop below would check nothing and still pass.
    ASSERT_FALSE(sent.empty());
    for (const auto& req : sent) {
      // The token header must be present exactly where it is expected: missing on the API server
      // is as wrong as present elsewhere.
      EXPECT_EQ(req.Header("X-Access-Token").empty(), !c.token) << req.path;
      EXPECT_EQ(req.Header("Authorization"), "") << req.path;
    }
    // The server that the address does not name must have seen nothing. The message may call
    // front() because GoogleTest evaluates it only on failure, when the list has an entry.
    emulator::Emulator& other = c.server == &emu() ? *elsewhere : emu();
    EXPECT_TRUE(other.Requests().empty()) << other.Requests().front().path;
  }
}

}  // namespace
}  // namespace cav::cartavokit::io

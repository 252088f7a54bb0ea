// Runs the real cav binary over listings that an in-process emulator serves
// page by page: records and property values written as their pages arrive
// when a later page fails, and pages too large for the memory cav may use
// (an address-space limit set with prlimit) ending with status 3 and a
// message instead of an abort.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "support/cav_process.h"
#include "support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using cav::testing::CavOutcome;
using nlohmann::json;

constexpr const char* kToken = "listing-token-4c1e77a2";
constexpr const char* kProjects = "/v1pre3/users/current/projects";

class ListingProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cav::emulator::Options options;
    options.fixture = json{{"accessToken", kToken}};
    std::string error;
    emu_ = cav::emulator::Emulator::Start(options, &error);
    ASSERT_NE(emu_, nullptr) << error;
    home_ = cav::testing::FreshTestDir("cav_listing_it_");
    fs::create_directories(home_ / ".cartavo");
    std::ofstream(home_ / ".cartavo" / "default.cfg")
        << "apiServer = " << emu_->url() << "\naccessToken = " << kToken << "\n";
  }
  void TearDown() override {
    if (emu_) emu_->Stop();
    fs::remove_all(home_);
  }

  // Serves the project listing with body(offset) for each page.
  void ServeProjects(std::function<cav::emulator::Reply(const cav::emulator::Call&, int offset)> body) {
    emu_->AddRoute("GET", kProjects, [body](cav::emulator::Call& call) -> std::optional<cav::emulator::Reply> {
      return body(call, std::atoi(call.Param("Offset").c_str()));
    });
  }

  CavOutcome Cav(const std::vector<std::string>& args) { return cav::testing::RunCav(CAV_BINARY, home_, args); }

  // cav under an address-space limit of limitBytes.
  CavOutcome LimitedCav(std::size_t limitBytes, const std::vector<std::string>& args) {
    std::vector<std::string> all{"--as=" + std::to_string(limitBytes), "--", CAV_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return cav::testing::RunCav("/usr/bin/prlimit", home_, all);
  }

  std::unique_ptr<cav::emulator::Emulator> emu_;
  fs::path home_;
};

json Project(int i) {
  return json{{"Id", std::to_string(4300000 + i)}, {"Name", "Quorn " + std::to_string(i)}, {"TotalSize", i}};
}

// The first two pages of 200 arrive, the third is refused.
TEST_F(ListingProcessTest, RecordsOfThePagesReadBeforeAFailureAreWritten) {
  ServeProjects([](const cav::emulator::Call& call, int offset) {
    if (offset >= 400) return cav::emulator::Fail(call, 400, "BadRequest", "page refused");
    json items = json::array();
    for (int i = offset; i < offset + 200; ++i) items.push_back(Project(i));
    return cav::emulator::Ok(
        call, json{{"Items", items}, {"TotalCount", 1000}, {"DisplayedCount", 200}, {"Offset", offset}, {"Limit", 200}});
  });
  std::string csv = "Name,Id,TotalSize\n";
  std::string terse;
  for (int i = 0; i < 400; ++i) {
    csv += "Quorn " + std::to_string(i) + "," + std::to_string(4300000 + i) + "," + std::to_string(i) + "\n";
    terse += std::to_string(4300000 + i) + "\n";
  }
  struct C {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"list", "projects", "-f", "csv"}, csv},
      {{"list", "projects", "--terse"}, terse},
      // A table needs every row for its widths, a sorted listing every key.
      {{"list", "projects"}, ""},
      {{"list", "projects", "-f", "csv", "--sort-by", "TotalSize"}, ""},
      {{"list", "projects", "--count"}, ""},
  };
  for (const C& c : cases) {
    CavOutcome r = Cav(c.args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("page refused"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
}

// The limit leaves cav room to start and to read ordinary pages, not to hold
// the page served.
constexpr std::size_t kLimit = 256u << 20;

void ExpectCleanFailure(const CavOutcome& r) {
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("memory"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
}

TEST_F(ListingProcessTest, APageLargerThanMemoryEndsWithAMessage) {
  // One project whose name alone is larger than the limit.
  std::string body = R"({"Response":{"Items":[{"Id":"4300001","Name":")";
  body.append(kLimit + (32u << 20), 'q');
  body += R"("}],"TotalCount":1,"DisplayedCount":1,"Offset":0,"Limit":200},"ResponseStatus":{}})";
  auto shared = std::make_shared<const std::string>(std::move(body));
  ServeProjects([shared](const cav::emulator::Call&, int) {
    cav::emulator::Reply reply;
    reply.body = *shared;
    return reply;
  });
  CavOutcome r = LimitedCav(kLimit, {"list", "projects", "-f", "csv"});
  ExpectCleanFailure(r);
  EXPECT_NE(r.err.find("does not fit in memory"), std::string::npos) << r.err;
  EXPECT_EQ(emu_->RequestsTo(kProjects).size(), 1u) << "a reply too large is not asked for again";
}

TEST_F(ListingProcessTest, APageWhoseDecodedFormIsLargerThanMemoryEndsWithAMessage) {
  // A reply that fits in memory as text but not decoded: millions of small
  // numbers in a field nothing reads.
  std::string body = R"({"Response":{"Items":[{"Id":"4300001","Name":"Quorn","Extra":[0)";
  for (std::size_t i = 0; i < (16u << 20); ++i) body += ",0";
  body += R"(]}],"TotalCount":1,"DisplayedCount":1,"Offset":0,"Limit":200},"ResponseStatus":{}})";
  auto shared = std::make_shared<const std::string>(std::move(body));
  ServeProjects([shared](const cav::emulator::Call&, int) {
    cav::emulator::Reply reply;
    reply.body = *shared;
    return reply;
  });
  ExpectCleanFailure(LimitedCav(kLimit, {"list", "projects", "-f", "csv"}));
  ExpectCleanFailure(LimitedCav(kLimit, {"list", "projects"}));
}

// The same limit is enough for an ordinary listing.
TEST_F(ListingProcessTest, TheLimitLeavesRoomForOrdinaryPages) {
  ServeProjects([](const cav::emulator::Call& call, int offset) {
    json items = json::array();
    for (int i = offset; i < std::min(offset + 200, 1000); ++i) items.push_back(Project(i));
    return cav::emulator::Ok(call, json{{"Items", items},
                                        {"TotalCount", 1000},
                                        {"DisplayedCount", items.size()},
                                        {"Offset", offset},
                                        {"Limit", 200}});
  });
  CavOutcome r = LimitedCav(kLimit, {"list", "projects", "--count"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1000\n");
}

// ---- property values ----

constexpr const char* kDataset = "/v2/datasets/ds.p1";

struct PropertyServed {
  std::string type;
  std::vector<json> values;  // every value of the property, in order
  size_t inlined = 2;        // how many of them the property's own reply carries
  bool linked = true;        // whether the reply links to its items
  int refusedOffset = -1;    // the items page asked at this offset is refused
};

// A value as one paged items record.
json Container(const std::string& type, const json& value) {
  return type.starts_with("map") ? json{{"ContentMap", value}} : json{{"Content", value}};
}

class PropertyValuesTest : public ListingProcessTest {
 protected:
  static std::string ItemsPath(const std::string& name) { return std::string(kDataset) + "/properties/" + name + "/items"; }

  // The dataset ds.p1 and its property name; the items are served two to a
  // page.
  void Serve(const std::string& name, const PropertyServed& p) {
    emu_->store().PutDocument(kDataset, {{"Id", "ds.p1"}, {"Name", "P1"}});
    json inlined = json::array();
    for (size_t i = 0; i < p.inlined; ++i) inlined.push_back(p.values[i]);
    emu_->store().PutDocument(std::string(kDataset) + "/properties/" + name,
                              {{"Name", name},
                               {"Type", p.type},
                               {"Items", inlined},
                               {"ItemsDisplayedCount", p.inlined},
                               {"ItemsTotalCount", p.values.size()},
                               {"HrefItems", p.linked ? ItemsPath(name).substr(1) : ""}});
    emu_->AddRoute("GET", ItemsPath(name), [p](cav::emulator::Call& call) -> std::optional<cav::emulator::Reply> {
      const int offset = std::atoi(call.Param("Offset").c_str());
      if (offset == p.refusedOffset) return cav::emulator::Fail(call, 400, "BadRequest", "page refused");
      json items = json::array();
      for (size_t i = offset; i < std::min<size_t>(offset + 2, p.values.size()); ++i) {
        items.push_back(Container(p.type, p.values[i]));
      }
      return cav::emulator::Ok(call, {{"Items", items},
                                      {"Paging",
                                       {{"TotalCount", p.values.size()},
                                        {"DisplayedCount", items.size()},
                                        {"Offset", offset},
                                        {"Limit", 2}}}});
    });
  }
};

json Map(const std::string& key, const std::string& value) {
  return json::array({json{{"Key", key}, {"Values", {value}}}});
}

// Each value is written as it is read, so the values before a failure stay
// written and the failure ends the command.
TEST_F(PropertyValuesTest, ValuesReadBeforeAFailureAreWritten) {
  const std::vector<json> letters = {"a", "b", "c", "d", "e"};
  const std::vector<json> maps = {Map("lane", "1"), Map("lane", "2"), Map("run", "x<y"), Map("run", "z")};
  struct Case {
    std::string name;
    PropertyServed served;
    std::string out;
    std::string error;  // empty: the command succeeds
  };
  const std::vector<Case> cases = {
      {"Every.Page", {"string[]", letters}, "\"a\"\n\"b\"\n\"c\"\n\"d\"\n\"e\"\n", ""},
      {"Every.Map",
       {"map[]", maps},
       "[{\"Key\":\"lane\",\"Values\":[\"1\"]}]\n[{\"Key\":\"lane\",\"Values\":[\"2\"]}]\n"
       "[{\"Key\":\"run\",\"Values\":[\"x\\u003cy\"]}]\n[{\"Key\":\"run\",\"Values\":[\"z\"]}]\n",
       ""},
      {"Third.Page.Refused",
       {"string[]", letters, 2, true, 4},
       "\"a\"\n\"b\"\n\"c\"\n\"d\"\n",
       "page refused"},
      {"Second.Map.Page.Refused",
       {"map[]", maps, 2, true, 2},
       "[{\"Key\":\"lane\",\"Values\":[\"1\"]}]\n[{\"Key\":\"lane\",\"Values\":[\"2\"]}]\n",
       "page refused"},
      {"No.Link",
       {"string[]", {"a", "b", "c"}, 2, false},
       "\"a\"\n\"b\"\n",
       "property \"No.Link\" holds 2 of its 3 values and has no HrefItems to read the rest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(c.name, c.served);
    CavOutcome r = Cav({"get", "property", "dataset", "-i", "ds.p1", "--property-name", c.name});
    EXPECT_EQ(r.out, c.out);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_EQ(r.status, 3) << r.err;
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
  }
}

// A value that cannot be written ends the walk: no later page is asked for.
TEST_F(PropertyValuesTest, AFailedWriteEndsTheWalk) {
  Serve("Lab.Names", {"string[]", {"a", "b", "c", "d", "e"}});
  const std::string command = "cd '" + home_.string() + "' && env -i PATH=/usr/bin:/bin HOME='" + home_.string() +
                              "' TZ=UTC '" + CAV_BINARY +
                              "' get property dataset -i ds.p1 --property-name Lab.Names >/dev/full 2>stderr; echo $?";
  EXPECT_EQ(cav::testing::ShellOutput(command), "3\n");
  EXPECT_NE(cav::testing::ReadWholeFile(home_ / "stderr").find("space"), std::string::npos)
      << cav::testing::ReadWholeFile(home_ / "stderr");
  EXPECT_EQ(emu_->RequestsTo(ItemsPath("Lab.Names")).size(), 1u);
}
}  // namespace

// The emulator's pages: slices of the stored order when nothing filters or
// sorts (the directives "include" and "FileHrefContentResolution" are no
// filters), and of the filtered or sorted records otherwise.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "emulator/store.h"

namespace cav::emulator {
namespace {

using nlohmann::json;

// Fills a store with 25 records, r00 to r24, and asks it for pages. Each case gives the query
// parameters, the names expected in order and the total, which counts what the filters select and
// not what the page holds. With no Limit a page has ten records, and an offset past the end gives
// an empty page with the full total. For the filtered case, the odd records are r01, r03 up to
// r23, twelve in all, so offset 10 leaves r21 and r23. DisplayedCount must match the records
// returned, not the limit.
TEST(EmulatorPagingTest, PagesAreSlicesOfWhatTheQuerySelects) {
  Store store;
  CollectionSpec spec;
  spec.path = "/v2/datasets/ds.9/files";
  store.AddCollection(spec);
  for (int i = 0; i < 25; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "r%02d", i);
    store.AddRecord(spec.path, json{{"Id", std::to_string(100 + i)}, {"Name", name}, {"Kind", i % 2 ? "odd" : "even"}});
  }
  struct Case {
    const char* what;
    Params params;
    std::vector<std::string> names;
    int64_t total;
  } cases[] = {
      {"the first page", {}, {"r00", "r01", "r02", "r03", "r04", "r05", "r06", "r07", "r08", "r09"}, 25},
      {"the last page, with directives",
       {{"Offset", {"20"}}, {"Limit", {"10"}}, {"include", {"TotalCount"}}, {"FileHrefContentResolution", {"true"}}},
       {"r20", "r21", "r22", "r23", "r24"},
       25},
      {"past the end", {{"Offset", {"30"}}}, {}, 25},
      {"filtered", {{"Kind", {"odd"}}, {"Offset", {"10"}}, {"Limit", {"5"}}}, {"r21", "r23"}, 12},
      {"a key no record has is ignored", {{"Colour", {"blue"}}, {"Limit", {"2"}}}, {"r00", "r01"}, 25},
      {"sorted", {{"SortBy", {"Name"}}, {"SortDir", {"Desc"}}, {"Limit", {"3"}}}, {"r24", "r23", "r22"}, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = store.Page(spec.path, c.params, false);
    ASSERT_EQ(page.error, "");
    std::vector<std::string> names;
    for (const auto& item : page.payload["Items"]) names.push_back(item["Name"].get<std::string>());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(page.payload["Paging"]["TotalCount"], c.total);
    EXPECT_EQ(page.payload["Paging"]["DisplayedCount"], c.names.size());
  }
}

}  // namespace
}  // namespace cav::emulator

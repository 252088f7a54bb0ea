// Listings printed as they are read: which modes write before the last item
// arrives, what each keeps of the items it has seen, what a failure part-way
// leaves written, and that sorted and unsorted output agree.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cartavokit/connector/connector.h"
#include "cartavokit/connector/pager.h"
#include "handlers/encode.h"
#include "records.h"

namespace cav::handlers {
namespace {

namespace connector = cartavokit::connector;
using cli::fields::Value;
using testing::MakeSpecimen;
using testing::MemoryWriter;
using testing::V;

constexpr int kItems = 3000;

// Specimen i: long name and id (so that the output passes several write
// pieces), Size descending with i.
Value Item(int i) {
  return V(MakeSpecimen(fmt::format(
      R"({{"Name": "specimen-{:05d}-abcdefghijklmnopqrstuvwxyz", "Id": "id-{:05d}-0123456789abcdefghijklmnop",
          "Size": {}, "DateCreated": "2026-01-01T00:00:00Z"}})",
      i, i, kItems - i)));
}

// Makes its items as they are asked for and watches them: at every Next it
// notes how many bytes the encoder has written and how many of the items
// already handed out are still alive somewhere.
class WatchingPager : public connector::Paginator {
 public:
  WatchingPager(const MemoryWriter& out, int items) : out_(out), items_(items) {}

  base::Result<connector::Item> Next() override {
    std::size_t live = 0;
    for (const auto& w : handedOut_) live += !w.expired();
    maxLive = std::max(maxLive, live);
    writtenBeforeLast = out_.text().size();
    if (int(handedOut_.size()) == failAfter) return base::Error::New("page at offset 2600: reply cut short");
    if (int(handedOut_.size()) == items_) return connector::EndOfData();
    if (throwAfter >= 0 && int(handedOut_.size()) == throwAfter) throw std::bad_alloc();
    Value v = Item(int(handedOut_.size()));
    handedOut_.push_back(v.owner());
    return connector::Item(std::move(v));
  }
  base::Result<int64_t> Total() override { return items_; }

  std::size_t maxLive = 0;            // the most earlier items alive at one Next
  std::size_t writtenBeforeLast = 0;  // bytes written when the end was asked for
  int failAfter = -1;                 // fail the read after this many items
  int throwAfter = -1;                // throw std::bad_alloc after this many items

 private:
  const MemoryWriter& out_;
  int items_;
  std::vector<std::weak_ptr<const void>> handedOut_;
};

struct Mode {
  std::string name;
  std::function<void(FilteringEncodeHandler&)> set;
  bool writesAsItReads;  // something is written before the last item is read
  bool keepsItems;       // every item stays alive until the end
};

const std::vector<Mode>& Modes() {
  static const std::vector<Mode> modes = {
      {"csv", [](auto& e) { e.Format = "csv"; }, true, false},
      {"json", [](auto& e) { e.Format = "json"; }, true, false},
      {"json list", [](auto& e) { e.Format = "json";
         e.KeepList = true; }, true, false},
      {"yaml", [](auto& e) { e.Format = "yaml"; }, true, false},
      {"xml", [](auto& e) { e.Format = "xml"; }, true, false},
      {"template", [](auto& e) { e.Template = "{{.Name}} {{.Size}}"; }, true, false},
      {"terse", [](auto& e) { e.Terse = true; }, true, false},
      // The count and the table are written at the end, the table because
      // its widths depend on every row; neither keeps the items.
      {"count", [](auto& e) { e.Count = true; }, false, false},
      {"table", [](auto& e) { e.Format = "table"; }, false, false},
      {"sorted csv", [](auto& e) { e.Format = "csv";
         e.Sort.SortBy = "Size"; }, false, false},
      {"sorted template", [](auto& e) { e.Template = "{{.Id}}";
         e.Sort.SortBy = "Name"; }, false, false},
      {"filtered csv", [](auto& e) { e.Format = "csv";
         e.Filters.FilterTerm = "[02468]-abc"; }, true, false},
      // A group template is given every item at once.
      {"group", [](auto& e) { e.Template = "{{len .}}";
         e.Group = true; }, false, true},
  };
  return modes;
}

TEST(StreamTest, ModesWriteAsTheyReadAndKeepOnlyWhatTheyMust) {
  for (const Mode& m : Modes()) {
    MemoryWriter out;
    auto pager = std::make_shared<WatchingPager>(out, kItems);
    FilteringEncodeHandler enc;
    m.set(enc);
    base::Error err = enc.EncodeTo(out, Value::Paginator(pager), {"Name", "Id"}, false);
    ASSERT_FALSE(err) << m.name << ": " << err.message();
    if (m.writesAsItReads) {
      EXPECT_GT(pager->writtenBeforeLast, 0u) << m.name << " waited for the last item";
      EXPECT_GT(out.writes(), 1) << m.name;
    } else {
      EXPECT_EQ(pager->writtenBeforeLast, 0u) << m.name << " wrote before the last item";
    }
    EXPECT_EQ(pager->maxLive, m.keepsItems ? std::size_t(kItems) : 0u) << m.name;

    // The same items from a list print the same bytes.
    std::vector<Value> items;
    for (int i = 0; i < kItems; ++i) items.push_back(Item(i));
    FilteringEncodeHandler again;
    m.set(again);
    MemoryWriter whole;
    ASSERT_FALSE(again.EncodeTo(whole, Value::List(items), {"Name", "Id"}, false)) << m.name;
    EXPECT_EQ(out.text(), whole.text()) << m.name;
  }
}

TEST(StreamTest, SortedOutputMatchesTheSameItemsGivenInOrder) {
  // Items arrive with Size descending; sorted by Size they must print as the
  // reversed list does, in every mode.
  std::vector<Value> reversed;
  for (int i = kItems - 1; i >= 0; --i) reversed.push_back(Item(i));
  for (const std::string format : {"table", "csv", "json", "yaml", "xml"}) {
    MemoryWriter sortedOut, plainOut;
    FilteringEncodeHandler sorted;
    sorted.Format = format;
    sorted.KeepList = true;
    sorted.Sort.SortBy = "Size";
    ASSERT_FALSE(sorted.EncodeTo(sortedOut, Value::Paginator(std::make_shared<WatchingPager>(sortedOut, kItems)),
                                 {"Name", "Size"}, false))
        << format;
    FilteringEncodeHandler plain;
    plain.Format = format;
    plain.KeepList = true;
    ASSERT_FALSE(plain.EncodeTo(plainOut, Value::List(reversed), {"Name", "Size"}, false)) << format;
    EXPECT_EQ(sortedOut.text(), plainOut.text()) << format;
  }
  // One item sorted prints as the object it is, as it does unsorted.
  MemoryWriter one, plainOne;
  FilteringEncodeHandler single;
  single.Format = "json";
  single.Sort.SortBy = "Size";
  ASSERT_FALSE(single.EncodeTo(one, Value::Paginator(std::make_shared<WatchingPager>(one, 1)), {}, false));
  EncodeHandler plain;
  plain.Format = "json";
  ASSERT_FALSE(plain.EncodeTo(plainOne, Item(0), {}, false));
  EXPECT_EQ(one.text().substr(0, 4), "{\n  ") << one.text();
  EXPECT_EQ(one.text(), plainOne.text());
}

TEST(StreamTest, AFailingPageLeavesTheWholeRecordsBeforeIt) {
  struct C {
    std::string name;
    std::function<void(FilteringEncodeHandler&)> set;
    std::string want;  // the output, "" for none
  };
  std::string csv = "Name,Id\n";
  std::string terse;
  for (int i = 0; i < 2600; ++i) {
    csv += fmt::format("specimen-{:05d}-abcdefghijklmnopqrstuvwxyz,id-{:05d}-0123456789abcdefghijklmnop\n", i, i);
    terse += fmt::format("id-{:05d}-0123456789abcdefghijklmnop\n", i);
  }
  const C cases[] = {
      {"csv", [](auto& e) { e.Format = "csv"; }, csv},
      {"terse", [](auto& e) { e.Terse = true; }, terse},
      {"table", [](auto& e) { e.Format = "table"; }, ""},
      {"count", [](auto& e) { e.Count = true; }, ""},
      {"sorted csv", [](auto& e) { e.Format = "csv";
         e.Sort.SortBy = "Size"; }, ""},
  };
  for (const C& c : cases) {
    MemoryWriter out;
    auto pager = std::make_shared<WatchingPager>(out, kItems);
    pager->failAfter = 2600;
    FilteringEncodeHandler enc;
    c.set(enc);
    base::Error err = enc.EncodeTo(out, Value::Paginator(pager), {"Name", "Id"}, false);
    EXPECT_EQ(err.message(), "page at offset 2600: reply cut short") << c.name;
    EXPECT_EQ(out.text(), c.want) << c.name;
  }

  // A JSON list stays open: what was read is there, and no reader takes it
  // for the whole listing.
  MemoryWriter out;
  auto pager = std::make_shared<WatchingPager>(out, kItems);
  pager->failAfter = 2600;
  FilteringEncodeHandler enc;
  enc.Format = "json";
  enc.KeepList = true;
  EXPECT_TRUE(enc.EncodeTo(out, Value::Paginator(pager), {}, false));
  EXPECT_EQ(out.text().substr(0, 4), "[\n  ");
  EXPECT_EQ(out.text().back(), '}');
  EXPECT_NE(out.text().find("id-02599-"), std::string::npos);
}

TEST(StreamTest, ASortedTemplateWritesTheItemsSortedBeforeTheFailingOne) {
  std::vector<Value> items;
  for (int i = 0; i < 5; ++i) items.push_back(Item(i));  // Size 3000 down to 2996
  FilteringEncodeHandler enc;
  enc.Sort.SortBy = "Size";
  enc.Template = R"({{if eq .Size 2999}}{{.Missing}}{{else}}{{.Size}}{{end}})";
  MemoryWriter out;
  base::Error err = enc.EncodeTo(out, Value::List(items), {}, false);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("Missing"), std::string::npos) << err.message();
  EXPECT_EQ(out.text(), "2996\n2997\n2998\n");
}

TEST(StreamTest, KeysThatCannotBeComparedLateInTheListingWriteNothing) {
  // The last item lacks the date that every other one has.
  std::vector<Value> items;
  for (int i = 0; i < kItems; ++i) {
    items.push_back(V(MakeSpecimen(i + 1 < kItems ? R"({"Name": "a", "DateFinished": "2026-01-02T00:00:00Z"})"
                                                  : R"({"Name": "b"})")));
  }
  for (const std::string format : {"csv", "json", "table"}) {
    FilteringEncodeHandler enc;
    enc.Format = format;
    enc.Sort.SortBy = "DateFinished";
    MemoryWriter out;
    EXPECT_EQ(enc.EncodeTo(out, Value::List(items), {"Name"}, false).message(), "Could not make comparison")
        << format;
    EXPECT_EQ(out.text(), "") << format;
  }
  // A lookup failure is reported before a comparison that failed earlier.
  auto json = [](const char* text) { return Value::Json(nlohmann::json::parse(text)); };
  FilteringEncodeHandler enc;
  enc.Format = "csv";
  enc.Sort.SortBy = "v";
  MemoryWriter out;
  base::Error err = enc.EncodeTo(
      out, Value::List({json(R"({"Name":"x","v":1})"), json(R"({"Name":"y","v":"1"})"), json(R"({"Name":"z"})")}),
      {"Name"}, false);
  EXPECT_EQ(err.message(), "Name \"v\" not found in object");
  EXPECT_EQ(out.text(), "");
}

TEST(StreamTest, AnItemTooLargeForMemoryIsAFailureNotAnException) {
  for (const std::string format : {"csv", "table"}) {
    MemoryWriter out;
    auto pager = std::make_shared<WatchingPager>(out, kItems);
    pager->throwAfter = 10;
    FilteringEncodeHandler enc;
    enc.Format = format;
    base::Error err;
    EXPECT_NO_THROW(err = enc.EncodeTo(out, Value::Paginator(pager), {"Name", "Id"}, false)) << format;
    EXPECT_NE(err.message().find("not enough memory"), std::string::npos) << format << ": " << err.message();
  }
}

}  // namespace
}  // namespace cav::handlers

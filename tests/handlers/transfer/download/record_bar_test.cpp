// The entity's record file has a bar of its own where the files have
// theirs, against the emulator and s3rver behind the gate.
#include <gtest/gtest.h>

#include "download_fixture.h"
#include "handlers/transfer/download.h"
#include "handlers/transfer/pool_bars.h"

namespace cav::handlers::transfer {
namespace {

namespace fs = std::filesystem;

class RecordBarTest : public test::DownloadTest {};

// The record file gets a bar of its own where the files have theirs: each
// display of bars begins by detaching console logging and ends by
// attaching it again, so the log counts them.
TEST_F(RecordBarTest, TheRecordHasABarWhereTheFilesHaveTheirs) {
  AddFile("/v2/datasets/ds.rb", "a.txt", "alpha");
  AddFile("/v2/datasets/ds.rb", "b.txt", "beta");
  emulator::CollectionSpec none;
  none.path = "/v2/datasets/ds.none/files";
  none.itemPattern = "/v1pre3/files/{Id}";
  emu().store().AddCollection(none);
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  struct Case {
    const char* what;
    std::string dataset;
    bool bars, summary, noMetadata;
    int displays;  // bar displays shown
  } cases[] = {
      {"per-file bars", "ds.rb", true, false, false, 2},
      {"per-file bars, no record", "ds.rb", true, false, true, 1},
      {"per-file bars, no files", "ds.none", true, false, false, 1},
      {"the summary bar", "ds.rb", true, true, false, 1},
      {"no bars", "ds.rb", false, false, false, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = log_->text().size();
    auto ds = DataSet(c.dataset, "Rec");
    FileOutputHandler h;
    h.Output = (out_ / std::to_string(++n)).string();
    ASSERT_FALSE(h.WriteFiles(*ds->Getter({}), ds, c.bars, c.summary, ConcurrencyOptions{}, {}, c.noMetadata,
                              IncludeExcludeHandler{}));
    const std::string logged = log_->text().substr(before);
    EXPECT_EQ(count(logged, "Disabling console logging to show progress bars..."), c.displays) << logged;
    EXPECT_EQ(count(logged, "console logging re-enabled..."), c.displays) << logged;
    EXPECT_FALSE(BarsRunning());
    EXPECT_EQ(fs::exists(fs::path(h.Output.value) / ("Rec_" + c.dataset + ".json")), !c.noMetadata);
  }
}

}  // namespace
}  // namespace cav::handlers::transfer

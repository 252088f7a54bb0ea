// The entity's record file has a bar of its own where the files have
// theirs, in their columns, against the emulator and s3rver behind the gate.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/utf8.h"
#include "download_fixture.h"
#include "handlers/transfer/download.h"
#include "handlers/transfer/bars/fake_terminal.h"
#include "handlers/transfer/pool_bars.h"

namespace cav::handlers::transfer {
namespace {

namespace fs = std::filesystem;

class RecordBarTest : public test::DownloadTest {};

// The record file gets a bar of its own where the files have theirs, in
// the files' display when they had one: each display of bars begins by
// detaching console logging and ends by attaching it again, so the log
// counts them.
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
      {"per-file bars", "ds.rb", true, false, false, 1},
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

// The record's bar stands in the files' columns: the final drawing lists
// the files and the record, one line each, their bars starting and ending
// in the same columns.
TEST_F(RecordBarTest, TheRecordsBarStandsInTheFilesColumns) {
  AddFile("/v2/datasets/ds.cols", "a.txt", "alpha");
  AddFile("/v2/datasets/ds.cols", "TN-014-T_S1_L001_R1_001.fastq.gz", "ACGT");
  auto term = std::make_shared<testing::FakeTerminal>(120, 20);
  term->MarkOrigin();
  SetBarsTerminal(term);
  auto ds = DataSet("ds.cols", "Rec");
  FileOutputHandler h;
  h.Output = out_.string();
  base::Error err = h.WriteFiles(*ds->Getter({}), ds, true, false, ConcurrencyOptions{}, {}, false,
                                 IncludeExcludeHandler{});
  SetBarsTerminal(nullptr);
  ASSERT_FALSE(err) << err.message();
  std::vector<std::string> lines = term->AllLines();
  SCOPED_TRACE(fmt::format("{}", fmt::join(lines, "\n")));
  auto columns = [](const std::string& line) {
    return std::pair{base::utf8::DisplayWidth(line.substr(0, line.find(" ["))),
                     base::utf8::DisplayWidth(line.substr(0, line.find(']')))};
  };
  std::vector<std::pair<size_t, size_t>> at;
  for (const char* name : {"a.txt ", "TN-014-T_S1_L001_R1_001.fastq.gz ", "Rec_ds.cols.json "}) {
    auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(name, 0) == 0; });
    ASSERT_NE(line, lines.end()) << name;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(name, 0) == 0; }), 1)
        << name;
    ASSERT_NE(line->find(" ["), std::string::npos) << *line;
    at.push_back(columns(*line));
  }
  EXPECT_EQ(at[1], at[0]);
  EXPECT_EQ(at[2], at[0]);
}

}  // namespace
}  // namespace cav::handlers::transfer

// The option records as the parser reads them.
#include <gtest/gtest.h>

#include "flags/parser.h"
#include "flags/record.h"
#include "handlers/args.h"
#include "handlers/encode.h"
#include "handlers/exporters.h"
#include "handlers/patterns.h"
#include "handlers/timeoption.h"

namespace cav::handlers {
namespace {

// Combines the option records the way a command would, so that a single parse can fill them all.
// The parser reaches the members through FlagFields.
struct Listing {
  FilteringEncodeHandler Encoder;
  IncludeExcludeHandler Files;
  EntityHandler Entity;
  ProjectHandler Parent;
  ExecutionStatusHandler Exec;
  InputBioSampleHandler Input;
  JSONExporter Json;
  TimeOption From;

  // The table is built on first use and shared by every parser over a Listing. Each entry ties a
  // member to its tag text. Parent, Exec and Input have no tag, yet the options inside them are
  // still found, as --project-id shows below.
  static const flags::FieldTable& FlagFields() {
    static const auto t = flags::Table<Listing>(
        flags::Field("Encoder", &Listing::Encoder, R"(group:"Encoder Options")"),
        flags::Field("Files", &Listing::Files, R"(group:"File Filtering")"),
        flags::Field("Entity", &Listing::Entity, R"(group:"Entity Options")"),
        flags::Field("Parent", &Listing::Parent),
        flags::Field("Exec", &Listing::Exec),
        flags::Field("Input", &Listing::Input),
        flags::Field("Json", &Listing::Json, R"(group:"JSON Options")"),
        flags::Field("From", &Listing::From, R"(long:"from" description:"Earliest date")"));
    return t;
  }
};

TEST(OptionsTest, ParserFillsTheRecords) {
  Listing l;
  flags::Parser parser(&l, flags::Default, flags::OptionStyle::Posix);
  // The pattern queue is shared by the whole process and may already hold entries from other
  // tests, so the checks count from its present size.
  std::size_t before = PatternQueue().size();
  // Short and long spellings feed the same field: -F and --field both add to Fields, in the order
  // given. A repeated --exec-status likewise adds a value instead of replacing the first.
  auto rest = parser.ParseArgs({"-f", "csv", "-F", "Name", "--field", "Owner.Name", "--terse", "--filter-term", "^a",
                                "--older-than", "10d", "--sort-by", "Size", "--reverse-sort", "--exclude", "*",
                                "--include", "*.csv", "-n", "Harbour", "--project-id", "12", "--exec-status",
                                "Running", "--exec-status", "Complete", "--input-biosample", "TN-1", "-P",
                                "--from", "2026-03-05T00:00:00Z", "rest"});
  ASSERT_TRUE(rest.ok()) << rest.error().message();
  // The one argument that belongs to no option is handed back.
  EXPECT_EQ(*rest, std::vector<std::string>{"rest"});
  EXPECT_EQ(l.Encoder.Format, "csv");
  EXPECT_EQ(std::vector<std::string>(l.Encoder.Fields.begin(), l.Encoder.Fields.end()),
            (std::vector<std::string>{"Name", "Owner.Name"}));
  EXPECT_TRUE(l.Encoder.Terse);
  EXPECT_EQ(l.Encoder.Filters.FilterTerm, "^a");
  // No option above sets this field, so Name is its default; the same goes for DateField and
  // Indent below.
  EXPECT_EQ(l.Encoder.Filters.FilterField, "Name");
  EXPECT_EQ(l.Encoder.DateFilters.OlderThan, "10d");
  EXPECT_EQ(l.Encoder.DateFilters.DateField, "DateCreated");
  EXPECT_EQ(l.Encoder.Sort.SortBy, "Size");
  EXPECT_TRUE(l.Encoder.Sort.Reverse);
  EXPECT_TRUE(l.Files.Active());
  ASSERT_EQ(PatternQueue().size(), before + 2);
  // The exclude entry comes first because --exclude came first on the command line, and that order
  // decides which pattern wins.
  EXPECT_EQ(PatternQueue()[before], "exclude:*");
  EXPECT_EQ(l.Entity.Name, "Harbour");
  EXPECT_EQ(l.Parent.ID, "12");
  EXPECT_EQ(l.Exec.Status, (std::vector<std::string>{"Running", "Complete"}));
  EXPECT_EQ(l.Input.InputBioSample, "TN-1");
  EXPECT_TRUE(l.Json.NoPretty);
  EXPECT_EQ(l.Json.Indent, "  ");
  EXPECT_EQ(l.From.Time.Format(), "2026-03-05T00:00:00Z");

  Listing bad;
  flags::Parser strict(&bad, flags::Default, flags::OptionStyle::Posix);
  // Both bad values must fail during the parse itself, before a command could run with them.
  EXPECT_FALSE(strict.ParseArgs({"-f", "toml"}).ok()) << "the format's choices are enforced";
  EXPECT_FALSE(strict.ParseArgs({"--from", "someday"}).ok());
}

TEST(OptionsTest, DefaultsOfAFreshParse) {
  Listing l;
  flags::Parser parser(&l, flags::Default, flags::OptionStyle::Posix);
  ASSERT_TRUE(parser.ParseArgs({}).ok());
  EXPECT_EQ(l.Encoder.Format, "table");
  EXPECT_FALSE(l.Encoder.KeepList);
  // Active must tell whether this record was given patterns, not whether the shared queue holds
  // some, since an earlier test may have left entries there.
  EXPECT_FALSE(l.Files.Active());
  // A date that wasn't given stays at the zero time, which is how it can be told from a real one.
  EXPECT_TRUE(l.From.IsZero());
}

}  // namespace
}  // namespace cav::handlers

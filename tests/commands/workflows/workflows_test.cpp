// Workflow automation as a library: threshold numbers and files, dependency
// files and payloads, manifest sections and yields, and the default launch
// label on a fixed clock.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>

#include "base/env.h"
#include "base/float_text.h"
#include "base/float_text_cases.h"
#include "cartavokit/entity/workflow.h"
#include "commands/auto/launch.h"
#include "commands/workflows/manifest.h"
#include "commands/workflows/thresholds.h"
#include "commands/workflows/workflow.h"
#include "support/record_text.h"

namespace cav::commands::workflows {
namespace {

namespace entity = cartavokit::entity;

// Shortest decimal digits that name the value, with an exponent for very large or very small
// numbers. The cases mark both switches: 123456 (power 5) stays plain while 1e6 becomes "1e+06",
// and 0.0001 (power -4) stays plain while 0.00005 becomes "5e-05".
TEST(ThresholdValues, ShortestFormsAndExponents) {
  struct Case {
    double value;
    std::string text;
  };
  const std::vector<Case> cases = {{30, "30"},       {0.5, "0.5"},        {1e6, "1e+06"},   {123456, "123456"},
                                   {1234567, "1.234567e+06"}, {0.0001, "0.0001"}, {0.00005, "5e-05"}, {-2.25, "-2.25"},
                                   {0.1, "0.1"}};
  for (const auto& c : cases) EXPECT_EQ(FormatThresholdValue(c.value), c.text) << c.value;
  // The flag tests run this table through Text() as well, so a threshold and a flag value holding
  // the same number keep the same text. A change to one formatter alone fails on one side.
  for (const auto& c : testing::kFloatTextCases) EXPECT_EQ(FormatThresholdValue(c.value), c.text) << c.text;
}

// The text has to be a number from its first character to its last: a blank at either end, a
// decimal comma or a hexadecimal form is refused. "1e999" has valid syntax but overflows a double,
// so it fails too instead of becoming infinity.
TEST(ThresholdValues, NumbersAreReadWithoutLocaleAndOnlyWhenFinite) {
  for (const char* good : {"1.5", "+2", "-0.25", "1e3", "7"}) EXPECT_TRUE(ParseNumber(good).ok()) << good;
  for (const char* bad : {"", "NaN", "nan", "Inf", "-inf", "0x1p3", "1,5", "1.5 ", " 1", "1e999", "two"}) {
    EXPECT_FALSE(ParseNumber(bad).ok()) << bad;
  }
}

// The last header column is open-ended: cells from the fourth on become values. Row b has six
// cells under four names, and its last three give {1, 2.5, 3}. A reader that insisted on equal
// widths would reject this file.
TEST(ThresholdFile, RowsOfAnyWidthUnderAHeaderOfFour) {
  auto rows = ReadThresholdFile("Name,DataSetTypeId,Operator,ThresholdValues\na,t,GreaterThan,1\nb,t,Between,1,2.5,3\n");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].values, std::vector<double>{1});
  EXPECT_EQ((*rows)[1].values, (std::vector<double>{1, 2.5, 3}));
  EXPECT_EQ((*rows)[1].op, "Between");
}

// Null and empty Dependencies are both accepted, the unknown key "Other" is skipped, and parsing
// stops at the bracket that closes the array. An entry without Attributes keeps a null value there
// rather than an empty object.
TEST(DependencyFile, AcceptedShapes) {
  auto deps = ReadDependencyFile(R"([{"Type": "X", "Attributes": {"k": 1}, "Dependencies": null, "Other": 3},
                                    {"Type": "Y", "Dependencies": []}] trailing text is not read)");
  ASSERT_TRUE(deps.ok()) << deps.error().message();
  ASSERT_EQ(deps->size(), 2u);
  EXPECT_EQ((*deps)[0].Attributes.get()["k"], 1);
  EXPECT_TRUE((*deps)[1].Attributes.null());
  // An empty array is a success with no entries, not an error.
  auto empty = ReadDependencyFile("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

// Compares the exact text, so key order counts. The parent's attributes go in as b, a and come out
// as a, b, because nlohmann's default object sorts its keys. The leaf sets nothing but Type, yet
// still gets "{}" and "[]".
TEST(DependencyPayload, EmptyPartsAreWrittenAsEmptyAndNestingIsKept) {
  models::UntypedDependency leaf;
  leaf.Type = "Leaf";
  models::UntypedDependency parent;
  parent.Type = "Parent";
  parent.Attributes = nlohmann::json{{"b", 1}, {"a", "x"}};
  parent.Dependencies.push_back(leaf);
  models::BioSampleYieldDependency yield;
  yield.BioSampleChooserId = "c";
  // A yield of 0 has to appear in the payload as 0. The fields left unset here are written as
  // well, as "" or false.
  yield.RequiredYield = 0;
  // The list holds pointers, which lets untyped and typed dependencies stand side by side in one
  // payload, in the order given.
  entity::WorkflowDependenciesPayload body = entity::NewWorkflowDependenciesPayload("2", {&parent, &yield});
  EXPECT_EQ(schema::EncodeText(schema::Ref(body)),
            R"({"Version":"2","Dependencies":[{"Type":"Parent","Attributes":{"a":"x","b":1},"Dependencies":[)"
            R"({"Type":"Leaf","Attributes":{},"Dependencies":[]}]},{"Type":"BioSampleYield","Attributes":{)"
            R"("BioSampleChooserId":"c","CanUsePrimaryBioSample":false,"Label":"","LibraryPrepId":"",)"
            R"("MixLibraryTypesAllowed":false,"RequiredYield":0},"Dependencies":[]}]})");
  EXPECT_EQ(schema::EncodeText(schema::Ref(entity::NewWorkflowDependenciesPayload("2", {}))),
            R"({"Version":"2","Dependencies":[]})");
}

TEST(Manifest, SectionsAndColumns) {
  auto sections = LoadManifest("; comment\nkey = v\n[Header]\nanything, at all\n[Data]\n\n  BioSample Name,Default Project\n"
                               "x,y\n[Data]\nsecond,ignored\n",
                               "m.csv");
  ASSERT_TRUE(sections.ok()) << sections.error().message();
  EXPECT_TRUE(sections->hasData);
  EXPECT_EQ(sections->dataLine, 6u);
  auto samples = ManifestBioSamples(*sections, "m.csv");
  ASSERT_TRUE(samples.ok()) << samples.error().message();
  ASSERT_EQ(samples->size(), 1u);
  EXPECT_EQ((*samples)[0].BioSampleName, "x");
  // Matching ignores case on both sides but not spaces, so a name with a leading blank is not
  // found and gives -1. Found positions count from zero.
  EXPECT_EQ(HeaderIndex("default project", {"BIOSAMPLE NAME", "Default PROJECT"}), 1);
  EXPECT_EQ(HeaderIndex("default project", {" Default Project"}), -1);
  // A header without rows is a valid manifest with no samples.
  auto headerOnly = LoadManifest("[Data]\nBioSample Name,Default Project\n", "m.csv");
  ASSERT_TRUE(headerOnly.ok());
  auto none = ManifestBioSamples(*headerOnly, "m.csv");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// Both rows have the wrong number of cells, three and one under two columns. LoadManifest still
// succeeds, as the width is checked when ManifestBioSamples reads the rows.
TEST(Manifest, TableErrorsCountLinesFromTheFileStart) {
  // The blank lines before the table, a no-break space on one of them, are
  // counted into the line the table starts on.
  struct Case {
    const char* text;
    const char* prefix;
  } cases[] = {
      {"[Data]\nBioSample Name,Default Project\nx,y,z\n", "m.csv: data section starting on line 2: "},
      {"k = v\n[Data]\n\n\xC2\xA0\r\n  BioSample Name,Default Project\nx\n", "m.csv: data section starting on line 5: "},
  };
  for (const auto& c : cases) {
    auto sections = LoadManifest(c.text, "m.csv");
    ASSERT_TRUE(sections.ok()) << sections.error().message();
    auto samples = ManifestBioSamples(*sections, "m.csv");
    ASSERT_FALSE(samples.ok()) << c.text;
    // rfind from position 0 tests for a prefix, which leaves the wording after the line number
    // open.
    EXPECT_EQ(samples.error().message().rfind(c.prefix, 0), 0u) << samples.error().message();
  }
}

TEST(Manifest, YieldsAreSinglePrecisionInTheirShortestForm) {
  EXPECT_EQ(base::FormatFloat(1.1f, 32), "1.1");
  EXPECT_EQ(base::FormatFloat(40.0f, 32), "40");
  EXPECT_EQ(base::FormatFloat(0.3f, 32), "0.3");
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so it shows that yields pass
  // through single precision.
  auto sections = LoadManifest("[Data]\nBioSample Name,Default Project,Required Yield Gbp\nx,y,1.1\nz,y,16777217\n", "m");
  ASSERT_TRUE(sections.ok());
  auto samples = ManifestBioSamples(*sections, "m");
  ASSERT_TRUE(samples.ok()) << samples.error().message();
  // A float widened straight to double would be about 1.10000002384 and fail here. The stored
  // double is the one named by the float's shortest text, "1.1".
  EXPECT_EQ(*(*samples)[0].RequiredYieldGb, 1.1);
  EXPECT_EQ(*(*samples)[1].RequiredYieldGb, 16777216.0);  // the nearest single-precision value
}

// The label ends in local time, so the zone is set to UTC, and tzset makes the C library take it
// up. Without this the expected hour would depend on the machine. The date itself comes from the
// fake environment's clock.
TEST(LaunchLabel, NameAndLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  base::FakeEnv env;
  EXPECT_EQ(auto_::DefaultLabel("Pellucid Variant Caller", env), "Pellucid Variant Caller 01/15/2027 08:00:00");
}

}  // namespace
}  // namespace cav::commands::workflows

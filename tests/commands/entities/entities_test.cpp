// The kinds' own commands as a library: reading older-generation ids, the
// yield number, and the checks and rows of a biosample import.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/http.h"
#include "commands/entities/biosample.h"
#include "commands/entities/translate.h"
#include "handlers/biosample_import.h"
#include "schema/schema.h"

namespace cav::commands::entities {
namespace {

// The text must hold exactly one dot, and the pieces around it are handed on unchecked: ".7" gives
// an empty kind and the id "7". An empty text has a message of its own, apart from the one for a
// wrong form.
TEST(V1Pre3Id, DatasetIdsSplitAtTheirOneDot) {
  struct Case {
    std::string text, kind, id, error;
  };
  const std::vector<Case> cases = {
      {"ar.123", "ar", "123", ""},
      {"sample.9", "sample", "9", ""},
      {"ds.1", "ds", "1", ""},  // the command refuses the kind, not the form
      {".7", "", "7", ""},
      {"", "", "", "Could not find V1Pre3ID in dataset"},
      {"900820", "", "", "V1Pre3ID not in proper format (900820)"},
      {"a.b.c", "", "", "V1Pre3ID not in proper format (a.b.c)"},
  };
  for (const auto& c : cases) {
    auto ref = SplitV1Pre3Id(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(ref.ok()) << c.text;
      EXPECT_EQ(ref.error().message(), c.error);
      // A failed result has no kind or id to compare.
      continue;
    }
    ASSERT_TRUE(ref.ok()) << c.text << ": " << ref.error().message();
    EXPECT_EQ(ref->kind, c.kind) << c.text;
    EXPECT_EQ(ref->id, c.id) << c.text;
  }
}

TEST(V1Pre3Id, AHugeIdFromADatasetReachesTheMessageCut) {
  auto ref = SplitV1Pre3Id(std::string(100000, '7'));
  ASSERT_FALSE(ref.ok());
  // The bad id is quoted in the message, so without a cut the text would grow to over 100000
  // bytes. Twice the limit leaves room for the words around the shortened id.
  EXPECT_LT(ref.error().message().size(), 2 * base::http::kReplyTextLimit);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(ref.error().message().rfind("V1Pre3ID not in proper format (777", 0), 0u);
  EXPECT_NE(ref.error().message().find("more bytes left out))"), std::string::npos);
}

// Looser than SplitV1Pre3Id about the form: "ar.520001.2" has three pieces and is accepted, since
// only the second is compared. That piece must match whole, so 5200011 doesn't pass for 520001. A
// text without a dot is an error and not a plain false, which is why the result has to be
// unwrapped.
TEST(V1Pre3Id, AppResultMatchesOnTheSecondPiece) {
  EXPECT_TRUE(*NamesAppResult("ar.520001", "520001"));
  EXPECT_TRUE(*NamesAppResult("ar.520001.2", "520001"));
  EXPECT_FALSE(*NamesAppResult("ar.5200011", "520001"));
  EXPECT_FALSE(*NamesAppResult("ar.", "520001"));
  EXPECT_FALSE(*NamesAppResult("520001.ar", "520001"));
  auto bad = NamesAppResult("520001", "520001");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "V1Pre3ID not in proper format (520001)");
}

TEST(RequiredYield, DecimalNumbersOnly) {
  for (const char* good : {"1.5", "+2", "40", "0.25e1", "-3"}) EXPECT_TRUE(handlers::ParseDecimal(good).ok()) << good;
  EXPECT_EQ(*handlers::ParseDecimal("1.1"), 1.1);
  // The C library's strtod would take several of these, such as NaN, the infinities, hex numbers
  // and a leading blank, so the parser has to be stricter than that. 1e999 is well formed but too
  // large for a double.
  for (const char* bad : {"", "NaN", "nan", "Inf", "-infinity", "0x1p3", "0x10", "1,5", " 1", "1 ", "1e999", "ten"}) {
    EXPECT_FALSE(handlers::ParseDecimal(bad).ok()) << bad;
  }
  handlers::DecimalNumber n;
  EXPECT_FALSE(n.UnmarshalFlag("NaN").ok());
  // The same object takes a good value after a refused one.
  EXPECT_TRUE(n.UnmarshalFlag("12.5").ok());
  EXPECT_EQ(n.Value, 12.5);
}

// The smallest import that is accepted: a name and a project, with all else left unset. Tests add
// the fields they are about.
handlers::BioSampleImportHandler Sample(std::string name = "K-20") {
  handlers::BioSampleImportHandler h;
  h.Name = std::move(name);
  h.Project = "Kestrel Panel";
  return h;
}

// The prep request is checked before the pairing, so "Amplicon" without a yield but with the
// matched sample "M" reports the missing yield. A sample label may stand alone, but a matched
// sample or its label calls for all three. A yield without a prep request is fine.
TEST(BioSampleImport, ChecksInTheirOrder) {
  const std::string paired =
      "must provide matched-sample, matched-sample-label and sample-label to create a paired analysis workflow";
  struct Case {
    std::string prepRequest;
    bool yield;
    std::string matched, label, matchedLabel;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"", false, "", "", "", ""},
      {"Amplicon", true, "", "", "", ""},
      {"Amplicon", false, "", "", "", "prep request set but no required yield provided"},
      {"Amplicon", false, "M", "", "", "prep request set but no required yield provided"},
      {"", false, "M", "", "", paired},
      {"", false, "M", "tumor", "", paired},
      {"", false, "M", "", "normal", paired},
      {"", false, "", "", "normal", paired},
      {"", false, "", "tumor", "normal", paired},
      {"", false, "", "tumor", "", ""},
      {"", false, "M", "tumor", "normal", ""},
      {"", true, "", "", "", ""},
  };
  for (const auto& c : cases) {
    handlers::BioSampleImportHandler h = Sample();
    h.PrepRequest = c.prepRequest;
    // Being set is what counts; the number inside is left at its default.
    if (c.yield) h.RequiredYield = handlers::DecimalNumber{};
    handlers::MatchedBioSampleImportHandler m;
    m.MatchedSample = c.matched;
    m.SampleLabel = c.label;
    m.MatchedSampleLabel = c.matchedLabel;
    auto request = BuildBioSampleImport(h, m, false);
    const std::string what = c.prepRequest + "/" + c.matched + "/" + c.label + "/" + c.matchedLabel;
    if (c.error.empty()) {
      // The message is streamed only when the expectation fails, so error() isn't read from a good
      // result.
      EXPECT_TRUE(request.ok()) << what << ": " << request.error().message();
    } else {
      ASSERT_FALSE(request.ok()) << what;
      EXPECT_EQ(request.error().message(), c.error) << what;
    }
  }
}

// ordered_json keeps the fields in the order they were encoded, so comparing the dumped text also
// pins that order.
nlohmann::ordered_json Rows(const BioSampleImportRequest& request) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& r : request.rows) rows.push_back(schema::Encode(schema::Ref(r)));
  return rows;
}

TEST(BioSampleImport, RowsAndFlags) {
  handlers::BioSampleImportHandler h = Sample("K-30-T");
  h.ContainerName = "Plate-2";
  h.RequiredYield = handlers::DecimalNumber{};
  h.RequiredYield->Value = 0;  // a yield of zero is still sent
  h.Metadata = {{"site", "north"}};
  handlers::MatchedBioSampleImportHandler m;
  m.MatchedSample = "K-30-N";
  m.SampleLabel = "tumor";
  m.MatchedSampleLabel = "normal";

  auto strict = BuildBioSampleImport(h, m, false);
  ASSERT_TRUE(strict.ok()) << strict.error().message();
  // The last argument of the build decides this: false asks the platform to treat existing
  // biosamples as errors, true sends no flag at all.
  EXPECT_EQ(strict->flags, std::vector<std::string>{"ExistingBioSamplesAsError"});
  // The matched sample gets its own row, ahead of the sample, and both carry the same
  // AnalysisGroup. Container, yield and properties go on the sample's row alone.
  EXPECT_EQ(Rows(*strict).dump(),
            R"([{"BioSampleName":"K-30-N","DefaultProjectName":"Kestrel Panel","AnalysisGroup":"group",)"
            R"("SampleLabel":"normal"},{"BioSampleName":"K-30-T","DefaultProjectName":"Kestrel Panel",)"
            R"("ContainerName":"Plate-2","AnalysisGroup":"group","SampleLabel":"tumor","RequiredYieldGb":0,)"
            R"("Properties":{"site":"north"}}])");

  auto lenient = BuildBioSampleImport(Sample(), handlers::MatchedBioSampleImportHandler{}, true);
  ASSERT_TRUE(lenient.ok());
  EXPECT_TRUE(lenient->flags.empty());
  // Fields that were not set are left out of the row instead of being sent empty.
  EXPECT_EQ(Rows(*lenient).dump(), R"([{"BioSampleName":"K-20","DefaultProjectName":"Kestrel Panel"}])");
}

}  // namespace
}  // namespace cav::commands::entities

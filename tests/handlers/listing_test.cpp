// Encoders over listings and records served by the platform emulator.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "cartavokit/entity/types/project.h"
#include "cartavokit/instance.h"
#include "emulator/emulator.h"
#include "handlers/config.h"
#include "handlers/encode.h"
#include "handlers/values.h"
#include "records.h"
#include "support/emulator_fixture.h"

namespace cav::handlers {
namespace {

namespace types = cartavokit::entity::types;
using cli::fields::Value;
using testing::MemoryWriter;

// Connects to the emulator that the base fixture provides, so each test can take a fresh instance
// through Instance().
class ListingTest : public cav::testing::EmulatorTest {
 protected:
  cartavokit::Instance Instance() {
    auto i = cartavokit::NewInstance(emu().url(), cav::testing::kDemoToken, cav::testing::kAgent);
    // ASSERT_TRUE can't be used here, because it returns without a value and this function has to
    // return an instance.
    EXPECT_TRUE(i.ok());
    return *i;
  }
};

TEST_F(ListingTest, ProjectListingInEveryFormat) {
  auto pager = types::filters::Projects(Instance().Connector());
  ASSERT_TRUE(pager.ok()) << pager.error().message();
  FilteringEncodeHandler enc;
  enc.Format = "csv";
  // The expected order shows that sizes are compared as numbers: 98211022848 comes before
  // 412334012416, although as text the 4 would sort ahead of the 9.
  enc.Sort.SortBy = "TotalSize";
  enc.Filters.FilterTerm = "^(Exome|Amplicon|RNA)";
  MemoryWriter out;
  // The encoder returns an error that tests false when it is empty, so ASSERT_FALSE means the
  // encoding succeeded.
  ASSERT_FALSE(enc.EncodeTo(out, Value::Paginator(*pager), {"Name", "Id", "TotalSize", "UserOwnedBy.Name"}, false));
  EXPECT_EQ(out.text(),
            "Name,Id,TotalSize,UserOwnedBy.Name\n"
            "Amplicon Panel QC,353310044,2100133888,Dana Whitfield\n"
            "Exome Validation,349901223,98211022848,Genomics Core Lab\n"
            "RNA-Seq Time Course,352018730,412334012416,Dana Whitfield\n");

  // The wrappers a pager hands out become records for every format.
  pager = types::filters::Projects(Instance().Connector(), {"Exome Validation"});
  ASSERT_TRUE(pager.ok());
  EncodeHandler json;
  json.Format = "json";
  // The name filter leaves a single project, and with KeepList it must still come out as an array
  // of one.
  json.KeepList = true;
  MemoryWriter jout;
  ASSERT_FALSE(json.EncodeTo(jout, Value::Paginator(*pager), {}, false));
  auto doc = nlohmann::json::parse(jout.text());
  ASSERT_TRUE(doc.is_array());
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0]["Id"], "349901223");

  for (std::string format : {"xml", "yaml", "table"}) {
    // Each format starts from its own pager, so none depends on how far an earlier encoding has
    // read.
    pager = types::filters::Projects(Instance().Connector(), {"Exome Validation"});
    EncodeHandler e;
    e.Format = format;
    MemoryWriter o;
    ASSERT_FALSE(e.EncodeTo(o, Value::Paginator(*pager), {"Name", "Id"}, false)) << format;
    EXPECT_NE(o.text().find("349901223"), std::string::npos) << format << ":\n" << o.text();
  }
}

TEST_F(ListingTest, WhoamiRecordNeverShowsTheToken) {
  // Serve a token record that carries its secret.
  std::ifstream in(cav::testing::DemoFixturePath());
  // The fixture has to be changed before an emulator starts with it, so this test runs its own,
  // and the local emu hides the base fixture's emu().
  nlohmann::json fixture = nlohmann::json::parse(in);
  // This planted value is the text searched for in each format's output below.
  fixture["documents"]["/v1pre3/oauthv2/token/current"]["AccessToken"] = "tok-8f2e55-secret";
  emulator::Options options;
  options.fixture = fixture;
  std::string error;
  auto emu = emulator::Emulator::Start(options, &error);
  ASSERT_NE(emu, nullptr) << error;
  auto instance = cartavokit::NewInstance(emu->url(), cav::testing::kDemoToken, cav::testing::kAgent);
  ASSERT_TRUE(instance.ok());

  auto config = NewConfig(*instance);
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ((*config)->Name(), "Dana Whitfield");
  EXPECT_EQ((*config)->Email(), "dana.whitfield@lab.example");

  Value v = Value::Holder(*config);
  for (std::string format : {"json", "yaml", "xml", "csv", "table"}) {
    EncodeHandler enc;
    enc.Format = format;
    MemoryWriter out;
    ASSERT_FALSE(enc.EncodeTo(out, v, {"Name", "Id", "Email", "DateCreated", "DateLastActive", "Host", "Scopes"},
                              format == "table"))
        << format;
    EXPECT_EQ(out.text().find("tok-8f2e55-secret"), std::string::npos) << format << ":\n" << out.text();
  }
  EncodeHandler tpl;
  // The template asks for the token by name, which is the most direct way to reach it. It must
  // render as nothing, leaving only the space between the host and the bar in the expected line.
  tpl.Template = "{{.Name}} {{.Id}} {{.Host}} {{.AccessToken}}|{{.DateCreated}}";
  MemoryWriter out;
  ASSERT_FALSE(tpl.EncodeTo(out, v, {}, false));
  EXPECT_EQ(out.text(), "Dana Whitfield 1463462 " + emu->url() + " |2019-03-04 09:12:44 +0000 UTC\n");
  // This emulator was started by the test itself, apart from the base fixture's, so the test also
  // stops it.
  emu->Stop();
}

TEST_F(ListingTest, FailedWhoamiReadsMakeNoRecord) {
  auto instance = cartavokit::NewInstance(emu().url(), "not-the-token", cav::testing::kAgent);
  // A wrong token doesn't stop the instance from being made; the failure shows only when NewConfig
  // reads the record.
  ASSERT_TRUE(instance.ok());
  auto config = NewConfig(*instance);
  EXPECT_FALSE(config.ok());
}

}  // namespace
}  // namespace cav::handlers
